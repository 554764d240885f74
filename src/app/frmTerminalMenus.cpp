// The main window's menus and toolbar: every menu item and toolbar button with its name, caption, shortcut
// and picture, and the connection indicator at the toolbar's end.
#include "frmTerminal.h"

#include "Pictures.h"

#include <QHBoxLayout>
#include <QMenuBar>
#include <QToolBar>

// Builds one menu item owned by the window. The object name is the item's name, so the string that
// names it here is the key that runCommand, setCommandEnabled and setCommandChecked use. A
// shortcut gets the window context, so it works while the window is active and no menu is open. An
// empty sequence means no shortcut.
QAction* frmTerminal::addItem(QMenu* menu, const char* name, const QString& caption,
                              const QKeySequence& shortcut, bool enabled) {
    auto* a = new QAction(caption, this);
    a->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty()) {
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::WindowShortcut);
    }
    a->setEnabled(enabled);
    menu->addAction(a);
    // The name is copied into a QString and captured by value. The lambda then holds no char
    // pointer. A click runs whatever command is registered under that name when the click happens,
    // so controllers can register their commands after the menus are built.
    const QString itemName = QLatin1String(name);
    connect(a, &QAction::triggered, this, [this, itemName] { runCommand(itemName); });
    return a;
}

// Menus go onto the bar in the order they are built: File, Commands, CommPort, Device, Terminal,
// Call, Help. Each submenu sits inside its parent at the point where it is created.
void frmTerminal::buildMenus() {
    QMenuBar* bar = menuBar();
    // A null parent puts the menu on the menu bar; any other parent makes it a submenu. The object
    // name is set either way, the same as for items.
    auto menu = [&](QMenu* parentMenu, const char* name, const QString& caption) {
        QMenu* m = parentMenu ? parentMenu->addMenu(caption) : bar->addMenu(caption);
        m->setObjectName(QLatin1String(name));
        return m;
    };

    mnuFile = menu(nullptr, "mnuFile", QStringLiteral("&File"));
    mnuOpenLog = addItem(mnuFile, "mnuOpenLog", QStringLiteral("&Open Log File..."));
    // This item starts disabled, as do the Close AutoLog, Transmit, Recorder, view-size and Hang
    // Up items. The matching toolbar buttons built below also start disabled.
    mnuCloseLog = addItem(mnuFile, "mnuCloseLog", QStringLiteral("&Close Log File"), {}, false);
    mnuFile->addSeparator();
    mnuFileALogO = addItem(mnuFile, "mnuFileALogO", QStringLiteral("Open A&utoLog File"),
                           QKeySequence(Qt::CTRL | Qt::Key_O));
    mnuFileALogC = addItem(mnuFile, "mnuFileALogC", QStringLiteral("CloseAu&toLog File"),
                           QKeySequence(Qt::CTRL | Qt::Key_C), false);
    mnuFile->addSeparator();
    mnuOALF = addItem(mnuFile, "mnuOALF", QStringLiteral("Open A&larm LogFile"));
    mnuFile->addSeparator();
    mnuSendText = addItem(mnuFile, "mnuSendText", QStringLiteral("&Transmit Text File..."), {}, false);
    mnuFile->addSeparator();
    mnuFileExit = addItem(mnuFile, "mnuFileExit", QStringLiteral("E&xit"));

    mnuCommands = menu(nullptr, "mnuCommands", QStringLiteral("&Commands"));
    mnuCommandsCheck = addItem(mnuCommands, "mnuCommandsCheck", QStringLiteral("&Check Line"),
                               QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuCommandsTrans = addItem(mnuCommands, "mnuCommandsTrans", QStringLiteral("&Transmit"),
                               QKeySequence(Qt::CTRL | Qt::Key_T));
    mnuCommandsReceive = addItem(mnuCommands, "mnuCommandsReceive", QStringLiteral("&Receive"),
                                 QKeySequence(Qt::CTRL | Qt::Key_R));
    mnuCommandsGlobal = addItem(mnuCommands, "mnuCommandsGlobal", QStringLiteral("&Global"),
                                QKeySequence(Qt::CTRL | Qt::Key_G));
    mnuCommands->addSeparator();
    mnuAutoS =
        addItem(mnuCommands, "mnuAutoS", QStringLiteral("Auto&Singl"), QKeySequence(Qt::CTRL | Qt::Key_A));
    mnuAutoM =
        addItem(mnuCommands, "mnuAutoM", QStringLiteral("Auto&Multi"), QKeySequence(Qt::CTRL | Qt::Key_M));
    mnuCommands->addSeparator();
    mnuCommProg =
        addItem(mnuCommands, "mnuCommProg", QStringLiteral("Program Mode"), QKeySequence(Qt::Key_F9));

    mnuPort = menu(nullptr, "mnuPort", QStringLiteral("&CommPort"));
    mnuOpen = addItem(mnuPort, "mnuOpen", QStringLiteral("Port &Open"));
    // Being checkable lets the item show whether the port is open. A click on the connection
    // indicator runs this same "mnuOpen" command.
    mnuOpen->setCheckable(true);
    mnuPort->addSeparator();
    mnuProperties = addItem(mnuPort, "mnuProperties", QStringLiteral("Properties..."));

    Device = menu(nullptr, "Device", QStringLiteral("&Device"));
    mnuDRec = menu(Device, "mnuDRec", QStringLiteral("&Recorder"));
    mnuDRecStart = addItem(mnuDRec, "mnuDRecStart", QStringLiteral("St&art"), {}, false);
    mnuDRecStop = addItem(mnuDRec, "mnuDRecStop", QStringLiteral("St&op"), {}, false);
    mnuView = menu(Device, "mnuView", QStringLiteral("View"));
    mnuVM4 =
        addItem(mnuView, "mnuVM4", QStringLiteral("Four[4]"), QKeySequence(Qt::CTRL | Qt::Key_F4), false);
    mnuVM8 =
        addItem(mnuView, "mnuVM8", QStringLiteral("Eight[8]"), QKeySequence(Qt::CTRL | Qt::Key_F8), false);
    mnuVM16 = addItem(mnuView, "mnuVM16", QStringLiteral("Sixteen[16]"), QKeySequence(Qt::SHIFT | Qt::Key_F6),
                      false);
    // The three view sizes are made checkable here, but nothing in this code makes them exclusive.
    // The caller sets each check mark through setCommandChecked.
    for (QAction* a : {mnuVM4, mnuVM8, mnuVM16})
        a->setCheckable(true);
    Device->addSeparator();
    mnuDProperties = addItem(Device, "mnuDProperties", QStringLiteral("Properties..."),
                             QKeySequence(Qt::CTRL | Qt::Key_D));
    // These two items keep no member pointer. They can be reached only by their names,
    // "mnuBusHealth" and "mnuScanBus".
    addItem(Device, "mnuBusHealth", QStringLiteral("Bus &Health..."));
    addItem(Device, "mnuScanBus", QStringLiteral("&Scan Bus..."));
    Device->addSeparator();
    mnuDProg =
        addItem(Device, "mnuDProg", QStringLiteral("&Programming"), QKeySequence(Qt::CTRL | Qt::Key_P));
    mnuDCal = addItem(Device, "mnuDCal", QStringLiteral("&Calibrate"), QKeySequence(Qt::CTRL | Qt::Key_L));

    mnuMSComm = menu(nullptr, "mnuMSComm", QStringLiteral("&Terminal"));
    mnuStart = addItem(mnuMSComm, "mnuStart", QStringLiteral("&Start"), QKeySequence(Qt::Key_F1));
    mnuStop = addItem(mnuMSComm, "mnuStop", QStringLiteral("&Stop"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    mnuMSComm->addSeparator();
    Properties = menu(mnuMSComm, "Properties", QStringLiteral("&Settings"));
    mnuInputLen = addItem(Properties, "mnuInputLen", QStringLiteral("&InputLen..."));
    mnuRThreshold = addItem(Properties, "mnuRThreshold", QStringLiteral("&RThreshold..."));
    mnuSThreshold = addItem(Properties, "mnuSThreshold", QStringLiteral("&SThreshold..."));
    mnuParRep = addItem(Properties, "mnuParRep", QStringLiteral("P&arityReplace..."));
    mnuDTREnable = addItem(Properties, "mnuDTREnable", QStringLiteral("&DTREnable"));
    mnuDTREnable->setCheckable(true);
    Properties->addSeparator();
    mnuHCD = addItem(Properties, "mnuHCD", QStringLiteral("&CDHolding..."));
    mnuHCTS = addItem(Properties, "mnuHCTS", QStringLiteral("CTSH&olding..."));
    mnuHDSR = addItem(Properties, "mnuHDSR", QStringLiteral("DSRHo&lding..."));
    // The terminal's view options: display only, each stored.
    mnuMSComm->addSeparator();
    // The two view options are built and made checkable in one expression. Their only handles are
    // "mnuShowTimestamps" and "mnuShowHex".
    for (QAction* a : {addItem(mnuMSComm, "mnuShowTimestamps", QStringLiteral("Show &Timestamps")),
                       addItem(mnuMSComm, "mnuShowHex", QStringLiteral("Show &Hex"))})
        a->setCheckable(true);

    mnuCall = menu(nullptr, "mnuCall", QStringLiteral("C&all"));
    mnuDial = addItem(mnuCall, "mnuDial", QStringLiteral("&Dial Phone Number..."));
    mnuHangUp = addItem(mnuCall, "mnuHangUp", QStringLiteral("&Hang Up Phone"), {}, false);

    mnuHelp = menu(nullptr, "mnuHelp", QStringLiteral("&Help"));
    mnuHelpA = addItem(mnuHelp, "mnuHelpA", QStringLiteral("&About"));
}

// The key does three jobs: it is the object name, the lookup key for button(), and the action's
// data. The toolbar's actionTriggered handler reads the data to route a click. m_buttonKeys keeps
// the buttons in insertion order, which the QHash does not. The picture number is passed unchanged
// to pictures::toolbar.
QAction* frmTerminal::addButton(const QString& key, int picture, const QString& description,
                                const QString& toolTip, bool enabled) {
    QAction* a = tbrToolBar->addAction(QIcon(pictures::toolbar(picture)), description);
    a->setObjectName(key);
    a->setData(key);
    a->setToolTip(toolTip);
    a->setStatusTip(description);
    a->setEnabled(enabled);
    m_buttons.insert(key, a);
    m_buttonKeys << key;
    return a;
}

// The toolbar is a child of clientArea, not a toolbar area of the main window. buildClientArea
// must therefore run first, or the toolbar is built without a parent.
void frmTerminal::buildToolBar() {
    tbrToolBar = new QToolBar(clientArea);
    tbrToolBar->setObjectName(QStringLiteral("tbrToolBar"));
    tbrToolBar->setIconSize(QSize(16, 16));
    // The toolbar cannot be moved or floated, so it stays where the client area's layout puts it.
    tbrToolBar->setMovable(false);
    tbrToolBar->setFloatable(false);
    tbrToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);

    addButton(QStringLiteral("OpenLogFile"), 1, QStringLiteral("Open Log File..."),
              QStringLiteral("Open Log File..."), true);
    addButton(QStringLiteral("CloseLogFile"), 2, QStringLiteral("Close Log File"),
              QStringLiteral("Close Log File"), false);
    tbrToolBar->addSeparator();
    addButton(QStringLiteral("ALogO"), 3, QStringLiteral("Open Auto Log File"),
              QStringLiteral("Open Auto Log File"), true);
    addButton(QStringLiteral("ALogC"), 4, QStringLiteral("Close Auto Log File"),
              QStringLiteral("Close Auto Log File"), false);
    tbrToolBar->addSeparator();
    addButton(QStringLiteral("StartAS"), 5, QStringLiteral("Start AutoSingl Unit Mode "),
              QStringLiteral("Start / StopAutoSingl Unit Mode"), true);
    addButton(QStringLiteral("StartAM"), 6, QStringLiteral("Start/Stop Multi Unit Mode "),
              QStringLiteral("Start/Stop AutoMulti Mode"), true);
    tbrToolBar->addSeparator();
    addButton(QStringLiteral("DialPhoneNumber"), 7, QStringLiteral("Dial Phone Number..."),
              QStringLiteral("Dial Phone Number..."), true);
    addButton(QStringLiteral("HangUpPhone"), 8, QStringLiteral("Hang Up Phone"),
              QStringLiteral("Hang Up Phone"), false);
    tbrToolBar->addSeparator();
    addButton(QStringLiteral("Properties"), 9, QStringLiteral("Properties..."),
              QStringLiteral("Properties..."), true);
    tbrToolBar->addSeparator();
    addButton(QStringLiteral("TransmitTextFile"), 10, QStringLiteral("Transmit Text File..."),
              QStringLiteral("Transmit Text File..."), false);
    // Four separators in a row leave a wider gap before the two recorder buttons.
    for (int i = 0; i < 4; ++i)
        tbrToolBar->addSeparator();
    addButton(QStringLiteral("RStart"), 11, QStringLiteral("Start Recording"),
              QStringLiteral("Start Recording"), false);
    addButton(QStringLiteral("RStop"), 12, QStringLiteral("Stop Recorder "), QStringLiteral("Stop Recorder"),
              false);

    // Toolbar buttons are not connected to runCommand directly. Every click goes through
    // routeToolbarButton with the button's key, and the key is mapped to a menu item from there.
    // An action with empty data is ignored.
    connect(tbrToolBar, &QToolBar::actionTriggered, this, [this](QAction* a) {
        const QString key = a->data().toString();
        if (!key.isEmpty())
            routeToolbarButton(key);
    });

    // The connection indicator: two pictures of the same size at the same place inside a borderless frame.
    Frame1 = new QFrame(tbrToolBar);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameStyle(QFrame::NoFrame);
    Frame1->setAutoFillBackground(true);
    Frame1->setBackgroundRole(QPalette::Window);
    // The frame is 28 by 26 pixels. Both pictures are 24-pixel pixmaps, stretched by
    // setScaledContents to cover the whole frame, so one picture hides the other completely.
    Frame1->setFixedSize(28, 26);
    // Both pictures are children of Frame1. The later sibling, imgNotConnected, is drawn on top
    // unless bringToFront changes the order.
    imgConnected = new IndicatorImage(Frame1);
    imgNotConnected = new IndicatorImage(Frame1);
    imgConnected->setObjectName(QStringLiteral("imgConnected"));
    imgNotConnected->setObjectName(QStringLiteral("imgNotConnected"));
    imgConnected->setPixmap(pictures::connected(24));
    imgNotConnected->setPixmap(pictures::notConnected(24));
    for (IndicatorImage* img : {imgConnected, imgNotConnected}) {
        img->setGeometry(0, 0, Frame1->width(), Frame1->height());
        img->setScaledContents(true);
        img->setToolTip(QStringLiteral("Toggles Port"));
        // Only the front picture gets clicks, because it covers the other one. Either picture runs
        // "mnuOpen", so a click toggles the port the same way the CommPort menu item does.
        connect(img, &IndicatorImage::clicked, this, [this] { runCommand(QStringLiteral("mnuOpen")); });
    }
    // The indicator starts out showing the port as closed. showPortIndicator switches the picture
    // later.
    bringToFront(imgNotConnected);
}
