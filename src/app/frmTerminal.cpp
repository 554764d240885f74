// The main window's inventory: menus, toolbar, indicator, panes, Commands frame, status bars and timers.
#include "frmTerminal.h"

#include "Pictures.h"
#include "Terminal.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QVBoxLayout>

// Emits clicked only for the left button on an enabled image, and still passes every press to
// QLabel.
void IndicatorImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled())
        emit clicked();
    QLabel::mousePressEvent(event);
}

namespace {
// Design geometry of the client area (the window's inner area below the menu bar).
constexpr int kClientWidth = 820;
// The client height is shared with the class constant, so other code sizing against the client
// area uses the same figure.
constexpr int kClientHeight = frmTerminal::kClientAreaHeight;
constexpr int kToolBarHeight = 30;
constexpr int kFrameCDWidth = 190;
constexpr int kSendRHeight = 66;
} // namespace

// Maps each toolbar button's key to the menu item it runs. buildCommandBoard adds each button to
// the board under that item's name, so the button is handled together with its menu item.
const QHash<QString, QString> frmTerminal::kToolbarRoutes = {
    {QStringLiteral("OpenLogFile"), QStringLiteral("mnuOpenLog")},
    {QStringLiteral("CloseLogFile"), QStringLiteral("mnuCloseLog")},
    {QStringLiteral("ALogO"), QStringLiteral("mnuFileALogO")},
    {QStringLiteral("ALogC"), QStringLiteral("mnuFileALogC")},
    {QStringLiteral("StartAS"), QStringLiteral("mnuAutoS")},
    {QStringLiteral("StartAM"), QStringLiteral("mnuAutoM")},
    {QStringLiteral("DialPhoneNumber"), QStringLiteral("mnuDial")},
    {QStringLiteral("HangUpPhone"), QStringLiteral("mnuHangUp")},
    {QStringLiteral("Properties"), QStringLiteral("mnuProperties")},
    {QStringLiteral("TransmitTextFile"), QStringLiteral("mnuSendText")},
    // The recorder buttons do what the recorder's menu items do.
    {QStringLiteral("RStart"), QStringLiteral("mnuDRecStart")},
    {QStringLiteral("RStop"), QStringLiteral("mnuDRecStop")},
};

// The builders run before the event filter is installed and before applyResizeRule, because that
// rule moves the toolbar, status bars and frames they create. The window is sized to the design
// client area plus the menu bar's height. buildCommandBoard runs last, so it collects every action
// and widget made above.
frmTerminal::frmTerminal(AppContext& context, QWidget* parent) : QMainWindow(parent), ctx(context) {
    setObjectName(QStringLiteral("frmTerminal"));
    setWindowTitle(designCaption());
    setWindowIcon(pictures::programIcon());

    buildMenus();
    clientArea = new QWidget(this);
    clientArea->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(clientArea);
    buildToolBar();
    buildClientArea();
    buildStatusBars();
    buildTrendDock();
    clientArea->installEventFilter(this);
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    applyResizeRule();
    buildCommandBoard();
    // Single-shot with the Terminal::kShowMs interval. On timeout, any waiting text is shown and
    // the timer restarts, so texts keep appearing at most once per interval. If nothing waits, the
    // timer stays stopped and the next showReceivedSoon shows its text at once.
    m_receivedTimer.setSingleShot(true);
    m_receivedTimer.setInterval(Terminal::kShowMs);
    connect(&m_receivedTimer, &QTimer::timeout, this, [this] {
        if (!m_receivedIsWaiting)
            return;
        m_receivedIsWaiting = false;
        lblRs->setText(m_receivedWaiting);
        m_receivedTimer.start();
    });
}

// Shows the text at once. It stops the timer and drops any waiting text, so a later timeout cannot
// replace this text with an older one.
void frmTerminal::showReceived(const QString& text) {
    m_receivedTimer.stop();
    m_receivedIsWaiting = false;
    lblRs->setText(text);
}

void frmTerminal::showReceivedSoon(const QString& text) {
    // A label's new text costs a layout of its frame: a device streaming hundreds of pieces a second would
    // spend more on the label than on the terminal pane.
    if (m_receivedTimer.isActive()) {
        // For example, if three texts arrive within one interval, the first is shown, the second
        // is stored, and the third replaces the second. At the timeout the third is shown and the
        // timer restarts.
        m_receivedWaiting = text;
        m_receivedIsWaiting = true;
        return;
    }
    lblRs->setText(text);
    m_receivedTimer.start();
}

// Actions whose name matches a toolbar button key are skipped, so buttons join the board only
// through kToolbarRoutes under their menu item's name. Both indicator images share the one name
// "indicator". takeDesignStates runs after every target has been added.
void frmTerminal::buildCommandBoard() {
    // Every menu item and whole menu under its own name, and each toolbar button with the item it runs.
    for (QAction* a : findChildren<QAction*>())
        if (!a->objectName().isEmpty() && !m_buttons.contains(a->objectName()))
            m_board.addTarget(a->objectName(), a);
    for (QMenu* m : menuBar()->findChildren<QMenu*>())
        m_board.addTarget(m->objectName(), m);
    for (auto it = kToolbarRoutes.constBegin(); it != kToolbarRoutes.constEnd(); ++it)
        m_board.addTarget(it.value(), m_buttons.value(it.key()));
    m_board.addTarget(QStringLiteral("indicator"), imgConnected);
    m_board.addTarget(QStringLiteral("indicator"), imgNotConnected);
    m_board.addTarget(QStringLiteral("fraCD"), fraCD);
    m_board.takeDesignStates();
}

// The action becomes checkable when first checked. An unknown name is ignored.
void frmTerminal::setCommandChecked(const QString& item, bool checked) {
    if (auto* a = findChild<QAction*>(item)) {
        a->setCheckable(true);
        a->setChecked(checked);
    }
}

// The panel is looked up on sbrStatus first, then sbrStatus1. A key on neither bar is dropped by
// sbrStatus1's setText.
void frmTerminal::setPanel(const QString& key, const QString& text) {
    if (sbrStatus->panel(key))
        sbrStatus->setText(key, text);
    else
        sbrStatus1->setText(key, text);
}

// An empty caption brings back the design caption.
void frmTerminal::setCaption(const QString& caption) {
    setWindowTitle(caption.isEmpty() ? designCaption() : caption);
}

// The terminal pane and the Commands and current device frames take turns. raise puts the terminal
// above the panes that share its area.
void frmTerminal::showTerminalLayout(bool terminal) {
    txtTerm->setVisible(terminal);
    if (terminal) {
        txtTerm->raise();
        txtTerm->setFocus();
    }
    fraSendR->setVisible(!terminal);
    fraCD->setVisible(!terminal);
}

frmTerminal::~frmTerminal() = default;

// Widgets are placed at fixed design coordinates, starting 34 pixels down, below the 30-pixel
// toolbar. The four pane frames share one rectangle, 820 - 190 - 24 = 606 wide and 330 high, and
// each starts hidden.
void frmTerminal::buildClientArea() {
    const int top = kToolBarHeight + 4;

    txtTerm = new TerminalEdit(clientArea);
    txtTerm->setObjectName(QStringLiteral("txtTerm"));
    txtTerm->setGeometry(4, top, kClientWidth - 8, kClientHeight - top - 50);
    txtTerm->hide();

    auto frame = [&](const char* name, const QString& title, const QRect& geometry) {
        auto* f = new QGroupBox(title, clientArea);
        f->setObjectName(QLatin1String(name));
        f->setGeometry(geometry);
        f->hide();
        return f;
    };
    const QRect paneRect(6, top, kClientWidth - kFrameCDWidth - 24, 330);
    fraSD = frame("fraSD", QString(), paneRect);
    // Grey, drawn with the palette (a style sheet here would make every label inside paint through it).
    fraSD->setAutoFillBackground(true);
    QPalette grey = fraSD->palette();
    grey.setColor(QPalette::Window, QColor(0xc8, 0xc8, 0xc8));
    fraSD->setPalette(grey);
    fraMulti = frame("fraMulti", QStringLiteral("Auto Multi Mode"), paneRect);
    fraMulti8 = frame("fraMulti8", QStringLiteral("Auto Multi Mode"), paneRect);
    fraProg = frame("fraProg", QString(), paneRect);

    cmdLeftSh = new QPushButton(QStringLiteral("Down"), clientArea);
    cmdLeftSh->setObjectName(QStringLiteral("cmdLeftSh"));
    cmdRightSh = new QPushButton(QStringLiteral("Up"), clientArea);
    cmdRightSh->setObjectName(QStringLiteral("cmdRightSh"));
    // QRect::bottom() is top + height - 1, so with top 34 the pane's bottom is 363 and the buttons
    // sit at y 369. They start hidden and disabled.
    cmdLeftSh->setGeometry(paneRect.left(), paneRect.bottom() + 6, 80, 26);
    cmdRightSh->setGeometry(paneRect.left() + 86, paneRect.bottom() + 6, 80, 26);
    for (QPushButton* b : {cmdLeftSh, cmdRightSh}) {
        b->hide();
        b->setEnabled(false);
    }

    cmdPCancel = new QPushButton(QStringLiteral("Cancel"), clientArea);
    cmdPCancel->setObjectName(QStringLiteral("cmdPCancel"));
    cmdPCancel->setGeometry(kClientWidth - 110, top + 6, 90, 28);
    cmdPCancel->hide();

    // Current device frame.
    fraCD = new QFrame(clientArea);
    fraCD->setObjectName(QStringLiteral("fraCD"));
    fraCD->setFrameStyle(QFrame::Box | QFrame::Sunken);
    // The current device frame starts at x 616 (820 - 190 - 14). applyResizeRule then moves it
    // horizontally and keeps its y.
    fraCD->setGeometry(kClientWidth - kFrameCDWidth - 14, top, kFrameCDWidth, 150);
    auto* cdLayout = new QVBoxLayout(fraCD);
    auto* lblCD = new QLabel(QStringLiteral("Current   devise:"), fraCD);
    lblCD->setObjectName(QStringLiteral("Label1"));
    cboCurUnit = new QComboBox(fraCD);
    cboCurUnit->setObjectName(QStringLiteral("cboCurUnit"));
    cboCurUnit->setEditable(false);
    auto* lblTotal = new QLabel(QStringLiteral("Total in  System:"), fraCD);
    lblTotal->setObjectName(QStringLiteral("Label4"));
    lblCurUnit = new QLabel(fraCD);
    lblCurUnit->setObjectName(QStringLiteral("lblCurUnit"));
    lblCurUnit->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblCurUnit->setAlignment(Qt::AlignCenter);
    cdLayout->addWidget(lblCD);
    cdLayout->addWidget(cboCurUnit);
    cdLayout->addSpacing(8);
    cdLayout->addWidget(lblTotal);
    cdLayout->addWidget(lblCurUnit);
    cdLayout->addStretch();

    // Commands frame: the last frame sent and the last text received.
    fraSendR = new QGroupBox(QStringLiteral("Commands:"), clientArea);
    fraSendR->setObjectName(QStringLiteral("fraSendR"));
    auto* grid = new QGridLayout(fraSendR);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setVerticalSpacing(2);
    lblSend = new QLabel(QStringLiteral("Transmited"), fraSendR);
    lblSend->setObjectName(QStringLiteral("lblSend"));
    lblResiv = new QLabel(QStringLiteral(" Received"), fraSendR);
    lblResiv->setObjectName(QStringLiteral("lblResiv"));
    lblTr = new QLabel(fraSendR);
    lblTr->setObjectName(QStringLiteral("lblTr"));
    lblRs = new QLabel(fraSendR);
    lblRs->setObjectName(QStringLiteral("lblRs"));
    // Both value labels are sunken panels painted with the Base colour, fixed at one text line
    // plus 4 pixels. They show plain text only, so received characters are never read as rich
    // text.
    for (QLabel* l : {lblTr, lblRs}) {
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setAutoFillBackground(true);
        l->setBackgroundRole(QPalette::Base);
        l->setTextFormat(Qt::PlainText);
        l->setFixedHeight(fontMetrics().height() + 4);
    }
    // Named for assistive tools; a label with a name also skips announcing every new text as a new name.
    lblTr->setAccessibleName(QStringLiteral("Transmited"));
    lblRs->setAccessibleName(QStringLiteral("Received"));
    grid->addWidget(lblSend, 0, 0);
    grid->addWidget(lblTr, 0, 1);
    grid->addWidget(lblResiv, 1, 0);
    grid->addWidget(lblRs, 1, 1);
    grid->setColumnStretch(1, 1);
    // Only the design size is set here; applyResizeRule gives the frame the client width and
    // places it above the status bars.
    fraSendR->resize(kClientWidth, kSendRHeight);
}

// In sbrStatus1, only Range has a stretch of 1, so it takes all the spare width. In sbrStatus,
// Status and Settings split the spare width 2 to 1.
void frmTerminal::buildStatusBars() {
    sbrStatus1 = new KeyedStatusBar(QStringLiteral("sbrStatus1"), clientArea);
    sbrStatus1->addPanel(QStringLiteral("Interface"), QStringLiteral("Interface: "),
                         QStringLiteral("Type of Communication Interface"), 110);
    sbrStatus1->addPanel(QStringLiteral("Comport"), QStringLiteral("COM Port:"),
                         QStringLiteral("Current Number of Communication Port"), 110);
    sbrStatus1->addPanel(QStringLiteral("Device"), QStringLiteral("Device:"),
                         QStringLiteral("Number of the Current Device"), 90);
    sbrStatus1->addPanel(QStringLiteral("Address"), QStringLiteral("Address:"),
                         QStringLiteral("Address for Current Device"), 90);
    sbrStatus1->addPanel(QStringLiteral("AI"), QString(), QStringLiteral("Analog Interface"), 80);
    sbrStatus1->addPanel(QStringLiteral("Range"), QString(), QStringLiteral("Flow Range"), 110, 1);
    sbrStatus1->addPanel(QStringLiteral("CRC"), QString(), QStringLiteral("Error Check Status"), 70);

    sbrStatus = new KeyedStatusBar(QStringLiteral("sbrStatus"), clientArea);
    sbrStatus->addPanel(QStringLiteral("Status"), QStringLiteral("Status:"),
                        QStringLiteral("Communications Port Status"), 260, 2);
    sbrStatus->addPanel(QStringLiteral("Settings"), QStringLiteral("Settings:"),
                        QStringLiteral("Communications Port Settings"), 180, 1);
    sbrStatus->addPanel(QStringLiteral("ConnectTime"), QString(), QStringLiteral("Connect Time"), 90);
}

// Records which indicator image was raised last, as well as raising it.
void frmTerminal::bringToFront(IndicatorImage* image) {
    image->raise();
    m_front = image;
}

// Registering a name again replaces the earlier command.
void frmTerminal::registerCommand(const QString& itemName, std::function<void()> command) {
    m_commands.insert(itemName, std::move(command));
}

// Unknown names and empty functions do nothing.
void frmTerminal::runCommand(const QString& itemName) {
    const auto it = m_commands.constFind(itemName);
    if (it != m_commands.constEnd() && *it) {
        const std::function<void()> command = *it; // a command may re-register while it runs
        command();
    }
}

// Hands the button key to the router if one is set; otherwise the press is ignored.
void frmTerminal::routeToolbarButton(const QString& key) {
    if (toolbarRouter)
        toolbarRouter(key);
}

// From the bottom up, the rule stacks sbrStatus, then sbrStatus1, then the Commands frame. Frame1
// is centred vertically in the toolbar, its left edge at 1.5 of its widths from the right; a
// 40-pixel Frame1 in an 820-pixel client area lands at x 760. The right edge of fraCD stays half a
// Frame1 width from the client's right, at 820 - 190 - 20 = 610.
void frmTerminal::applyResizeRule() {
    const int w = clientArea->width();
    const int h = clientArea->height();
    // The toolbar and the two status bars follow the window by their alignment.
    tbrToolBar->setGeometry(0, 0, w, kToolBarHeight);
    sbrStatus->setGeometry(0, h - sbrStatus->height(), w, sbrStatus->height());
    sbrStatus1->setGeometry(0, h - sbrStatus->height() - sbrStatus1->height(), w, sbrStatus1->height());
    fraSendR->resize(w, fraSendR->height());

    Frame1->move(int(w - 1.5 * Frame1->width()), (kToolBarHeight - Frame1->height()) / 2);
    Frame1->raise();
    fraSendR->move(0, h - sbrStatus->height() - sbrStatus1->height() - fraSendR->height());
    fraCD->move(int(w - fraCD->width() - 0.5 * Frame1->width()), fraCD->y());
}

// The rule is reapplied on every resize and on show, because the client area's size at show can
// differ from its size at construction.
bool frmTerminal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == clientArea && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        applyResizeRule();
    return QMainWindow::eventFilter(watched, event);
}

// A close handler that returns false cancels the close. With no handler set, the close is
// accepted.
void frmTerminal::closeEvent(QCloseEvent* event) {
    if (closeHandler && !closeHandler()) {
        event->ignore();
        return;
    }
    event->accept();
}
