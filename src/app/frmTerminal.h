// The main window: its menus, toolbar, connection indicator, status bars, panes and timers under their
// own names. A thin shell: each subsystem is a controller that works on these controls.
#pragma once

#include "AppContext.h"
#include "CommandBoard.h"
#include "KeyedStatusBar.h"
#include "Shell.h"
#include "TerminalEdit.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <functional>

// One of the two connection pictures; a click on it toggles the port.
class IndicatorImage : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class frmTerminal : public QMainWindow, public Shell {
    Q_OBJECT
public:
    explicit frmTerminal(AppContext& context, QWidget* parent = nullptr);
    ~frmTerminal() override;

    AppContext& ctx;

    // --- menus (whole menus) ---
    QMenu* mnuFile = nullptr;
    QMenu* mnuCommands = nullptr;
    QMenu* mnuPort = nullptr;
    QMenu* Device = nullptr;
    QMenu* mnuDRec = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* mnuMSComm = nullptr;
    QMenu* Properties = nullptr; // "&Settings" submenu of the Terminal menu
    QMenu* mnuCall = nullptr;
    QMenu* mnuHelp = nullptr;

    // --- menu items ---
    QAction* mnuOpenLog = nullptr;
    QAction* mnuCloseLog = nullptr;
    QAction* mnuFileALogO = nullptr;
    QAction* mnuFileALogC = nullptr;
    QAction* mnuOALF = nullptr;
    QAction* mnuSendText = nullptr;
    QAction* mnuFileExit = nullptr;
    QAction* mnuCommandsCheck = nullptr;
    QAction* mnuCommandsTrans = nullptr;
    QAction* mnuCommandsReceive = nullptr;
    QAction* mnuCommandsGlobal = nullptr;
    QAction* mnuAutoS = nullptr;
    QAction* mnuAutoM = nullptr;
    QAction* mnuCommProg = nullptr;
    QAction* mnuOpen = nullptr;
    QAction* mnuProperties = nullptr;
    QAction* mnuDRecStart = nullptr;
    QAction* mnuDRecStop = nullptr;
    QAction* mnuVM4 = nullptr;
    QAction* mnuVM8 = nullptr;
    QAction* mnuVM16 = nullptr;
    QAction* mnuDProperties = nullptr;
    QAction* mnuDProg = nullptr;
    QAction* mnuDCal = nullptr;
    QAction* mnuStart = nullptr;
    QAction* mnuStop = nullptr;
    QAction* mnuInputLen = nullptr;
    QAction* mnuRThreshold = nullptr;
    QAction* mnuSThreshold = nullptr;
    QAction* mnuParRep = nullptr;
    QAction* mnuDTREnable = nullptr;
    QAction* mnuHCD = nullptr;
    QAction* mnuHCTS = nullptr;
    QAction* mnuHDSR = nullptr;
    QAction* mnuDial = nullptr;
    QAction* mnuHangUp = nullptr;
    QAction* mnuHelpA = nullptr;
    // The trend: shown and hidden from Device > View, its exports in the File menu.
    QAction* mnuTrend = nullptr;
    QAction* mnuTrendData = nullptr;
    QAction* mnuTrendPicture = nullptr;

    // --- toolbar and connection indicator ---
    QToolBar* tbrToolBar = nullptr;
    QFrame* Frame1 = nullptr;
    IndicatorImage* imgConnected = nullptr;
    IndicatorImage* imgNotConnected = nullptr;

    // --- central area ---
    QWidget* clientArea = nullptr;
    TerminalEdit* txtTerm = nullptr;
    QGroupBox* fraSD = nullptr;
    QFrame* fraCD = nullptr;
    QComboBox* cboCurUnit = nullptr;
    QLabel* lblCurUnit = nullptr;
    QGroupBox* fraMulti = nullptr;
    QGroupBox* fraMulti8 = nullptr;
    QGroupBox* fraProg = nullptr;
    QPushButton* cmdPCancel = nullptr;
    QPushButton* cmdLeftSh = nullptr;
    QPushButton* cmdRightSh = nullptr;

    // --- Commands frame ---
    QGroupBox* fraSendR = nullptr;
    QLabel* lblSend = nullptr;
    QLabel* lblTr = nullptr;
    QLabel* lblResiv = nullptr;
    QLabel* lblRs = nullptr;

    // --- status bars ---
    KeyedStatusBar* sbrStatus1 = nullptr;
    KeyedStatusBar* sbrStatus = nullptr;

    // --- docks ---
    // The trend, under the central area; hidden until shown.
    QDockWidget* dockTrend = nullptr;
    // Puts the trend's view into its dock.
    void setTrendView(QWidget* view) { dockTrend->setWidget(view); }
    // Shows or hides the trend dock and marks mnuTrend to match.
    void showTrendDock(bool shown);

    // The toolbar button with this key ("StartAS"), or null.
    [[nodiscard]] QAction* button(const QString& key) const { return m_buttons.value(key); }
    [[nodiscard]] QStringList buttonKeys() const { return m_buttonKeys; }

    // Brings one of the two indicator pictures to the front.
    void bringToFront(IndicatorImage* image);
    [[nodiscard]] IndicatorImage* frontIndicator() const { return m_front; }

    // --- Shell: what the subsystems ask of the window ---
    // Commands by menu item name ("mnuAutoS"): the controllers register what the item runs; the menu item,
    // and the toolbar button routed to it, call it.
    void registerCommand(const QString& itemName, std::function<void()> command) override;
    [[nodiscard]] bool hasCommand(const QString& itemName) const { return m_commands.contains(itemName); }
    void runCommand(const QString& itemName) override;
    void setCommandEnabled(const QString& item, bool enabled) override { m_board.setEnabled(item, enabled); }
    [[nodiscard]] bool commandEnabled(const QString& item) const override { return m_board.enabled(item); }
    void setCommandChecked(const QString& item, bool checked) override;
    void setModeRunning(Mode mode, bool running) override { m_board.setModeRunning(mode, running); }
    [[nodiscard]] bool modeRunning(Mode mode) const { return m_board.modeRunning(mode); }
    void setPanel(const QString& key, const QString& text) override;
    void setCaption(const QString& caption) override;
    void showSent(const QString& frame) override { lblTr->setText(frame); }
    void showReceived(const QString& text) override;
    void showReceivedSoon(const QString& text) override;
    void showPortIndicator(bool open) override { bringToFront(open ? imgConnected : imgNotConnected); }
    void showTerminalLayout(bool terminal) override;
    void showProcedureCancel(bool shown) override { cmdPCancel->setVisible(shown); }
    void showDeviceFrames(bool shown) override {
        fraSendR->setVisible(shown);
        fraCD->setVisible(shown);
    }
    [[nodiscard]] QWidget* dialogParent() override { return this; }
    [[nodiscard]] QObject* owner() override { return this; }

    // Which menu item each toolbar button runs ("StartAS" runs "mnuAutoS").
    static const QHash<QString, QString> kToolbarRoutes;

    // Toolbar click routing by key (the wiring sets the handler; tests call routeToolbarButton).
    std::function<void(const QString& key)> toolbarRouter;
    void routeToolbarButton(const QString& key);

    // Closing the window (by its frame or by Exit): the wiring decides; return false to keep the window.
    std::function<bool()> closeHandler;

    // Places Frame1, fraSendR and fraCD by the resize rule.
    void applyResizeRule();

    // The client area's design height, which the panes' places are laid out for.
    static constexpr int kClientAreaHeight = 560;

    // The design caption.
    static QString designCaption() { return QStringLiteral("Dravelo"); }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildToolBar();
    void buildClientArea();
    void buildStatusBars();
    void buildCommandBoard();
    void buildTrendDock();
    QAction* addItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut = {},
                     bool enabled = true);
    QAction* addButton(const QString& key, int picture, const QString& description, const QString& toolTip,
                       bool enabled);

    QHash<QString, QAction*> m_buttons;
    QStringList m_buttonKeys;
    QHash<QString, std::function<void()>> m_commands;
    CommandBoard m_board;
    IndicatorImage* m_front = nullptr;
    // lblRs under a stream: the latest text waits here until the interval is over.
    QTimer m_receivedTimer;
    QString m_receivedWaiting;
    bool m_receivedIsWaiting = false;
};
