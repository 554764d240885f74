// Start-up, shutdown, toolbar routing and the wiring of the subsystems.
#include "DraveloApp.h"

#include "AlarmLog.h"
#include "AutoLog.h"
#include "BusHealth.h"
#include "CurrentDevice.h"
#include "DeviceTableFile.h"
#include "EngineeringUnits.h"
#include "IntervalTables.h"
#include "LineSettingsMenu.h"
#include "LocalWait.h"
#include "Maintenance.h"
#include "ManualCommands.h"
#include "Modem.h"
#include "MqttPublisher.h"
#include "MultiUnitMonitor.h"
#include "MultiUnitPanes.h"
#include "PortConnection.h"
#include "ProgramRunner.h"
#include "ReceiveDispatch.h"
#include "ScreenPlacement.h"
#include "SingleUnitMonitor.h"
#include "SingleUnitPane.h"
#include "StoredSetup.h"
#include "Terminal.h"
#include "TextFileSender.h"
#include "frmAbout.h"
#include "frmBusScan.h"
#include "frmDProp.h"
#include "frmProg.h"
#include "frmProperties.h"
#include "frmTerminal.h"

DraveloApp::DraveloApp(AppContext& context) : m_ctx(context), m_win(std::make_unique<frmTerminal>(context)) {
    m_win->toolbarRouter = [this](const QString& key) { routeToolbar(key); };
    m_win->closeHandler = [this] { return closeWindow(); };
    wireSubsystems();
}

DraveloApp::~DraveloApp() {
    // Nothing may wait on a window that is going away.
    LocalWait::cancelAll();
}

void DraveloApp::wireSubsystems() {
    frmTerminal& w = *m_win;

    // --- port connection and receive dispatch ---
    port = new PortConnection(m_ctx, w);
    dispatch = new ReceiveDispatch(m_ctx, w, *port);
    connect(w.cmdPCancel, &QPushButton::clicked, port, &PortConnection::cmdPCancel_Click);
    currentDevice = new CurrentDevice(m_ctx, w, *w.cboCurUnit, *w.lblCurUnit);

    // --- main window commands ---
    w.registerCommand(QStringLiteral("mnuFileExit"), [this] { exitCommand(); });
    w.registerCommand(QStringLiteral("mnuHelpA"), [this] {
        frmAbout about(m_win.get());
        about.exec();
    });

    // --- single-device console (devices, logging) ---
    autoLog = new AutoLog(m_ctx, w);
    alarmLog = new AlarmLog(m_ctx, w);
    singleView = new SingleUnitPaneView(*w.fraSD);
    single = new SingleUnitMonitor(m_ctx, w, singleView, *port, *dispatch, *autoLog, *alarmLog);
    singleView->follow(*single);
    connect(currentDevice, &CurrentDevice::currentUnitChanged, single, [this] {
        if (m_ctx.state.autoSingleActive)
            single->switchPane();
    });
    stopActivities.append([this] { single->stopNow(); });
    closeAlarmLog = [this] { alarmLog->closeAlarmLog(); };
    closeFilesAtEnd.append([this] {
        autoLog->closeAtEnd(); // no trailer at the end of the program
        alarmLog->closeAlarmLog();
    });

    // --- terminal tools ---
    terminal = new Terminal(m_ctx, w, *w.txtTerm);
    connect(dispatch, &ReceiveDispatch::terminalText, terminal, &Terminal::appendReceivedText);
    closeCommLog = [this] { terminal->closeCommLog(); };
    new ManualCommands(m_ctx, w, *port, *dispatch);
    new LineSettingsMenu(m_ctx, w);
    new Modem(m_ctx, w, *port);
    auto* textSender = new TextFileSender(m_ctx, w);
    // Closing the window ends a running transmission first.
    stopActivities.append([textSender] { textSender->stop(); });

    // --- multi-unit monitor ---
    auto* multiView = new MultiUnitPaneView({*w.fraMulti, *w.fraMulti8, *w.cmdLeftSh, *w.cmdRightSh},
                                            m_ctx.state.paneCount, &w);
    multi = new MultiUnitMonitor(m_ctx, w, multiView, *port, *dispatch, *autoLog);
    multiView->follow(*multi);
    // Closing the window stops a running monitor first (no wait, the port is closed by the closing steps).
    stopActivities.append([this] { multi->stopNow(); });
    // A lost line that comes back: the monitor that waited measures again.
    connect(port, &PortConnection::lineWaitStarted, single, &SingleUnitMonitor::clearReplies);
    connect(port, &PortConnection::lineWaitStarted, multi, &MultiUnitMonitor::clearReadings);
    connect(port, &PortConnection::lineResumed, single, &SingleUnitMonitor::resumeAfterLineLoss);
    connect(port, &PortConnection::lineResumed, multi, &MultiUnitMonitor::resumeAfterLineLoss);

    // --- dialogs ---
    // Both dialogs are modal, built when opened and discarded when closed.
    w.registerCommand(QStringLiteral("mnuProperties"), [this] {
        const AppState& s = m_ctx.state;
        if (s.autoSingleActive || s.autoMultiActive)
            return;
        portDialog()->exec();
    });
    w.registerCommand(QStringLiteral("mnuDProperties"), [this] {
        const AppState& s = m_ctx.state;
        if (s.autoSingleActive || s.autoMultiActive || s.programRunning || s.calibrationActive ||
            s.programmingActive)
            return;
        // Without a loaded table, OK would overwrite setup.dat with a table that was never read.
        if (!requireDevice(m_ctx))
            return;
        deviceDialog()->exec();
    });

    // --- programs ---
    runner = new ProgramRunner(m_ctx, w, *w.fraProg, *port, *dispatch, *autoLog);
    // The editor is modal, built when opened and discarded when closed; it opens only while nothing else
    // runs.
    w.registerCommand(QStringLiteral("mnuCommProg"), [this] {
        const AppState& s = m_ctx.state;
        if (s.autoSingleActive || s.autoMultiActive || s.programRunning || s.calibrationActive ||
            s.programmingActive)
            return;
        programEditor()->exec();
    });
    // Closing the window during a run acts as Quit; the closing steps then close the port.
    stopActivities.append([this] { runner->stopForShutdown(); });

    // --- trend ---
    wireTrend();
    wirePublish();

    // --- bus health and bus scan ---
    wireBusTools();

    // --- maintenance ---
    auto* maintenance = new Maintenance(m_ctx, w, *port, *terminal);
    // Closing the window ends a waiting calibration or programming first.
    stopActivities.append([maintenance] { maintenance->stopForShutdown(); });

    // A line that closes under a running mode (the device vanished, or Cancel in a failure box) ends that
    // mode as its own stop command does; nothing is polled, recorded, totalled or alarmed after the loss.
    port->stopRunningMode = [this, textSender](bool keepResumable) -> QString {
        AppState& s = m_ctx.state;
        // The monitors wait for a line that comes back and poll again then.
        if (keepResumable && (s.autoSingleActive || s.autoMultiActive))
            return {};
        if (s.autoSingleActive) {
            single->toggle();
            return QStringLiteral("single-unit monitor");
        }
        if (s.autoMultiActive) {
            multi->toggle();
            return QStringLiteral("multi-unit monitor");
        }
        if (s.programRunning) {
            runner->Command1_Click(); // Quit
            return QStringLiteral("program run");
        }
        if (s.textTransmissionActive) {
            textSender->stop();
            return QStringLiteral("text file transmission");
        }
        if (s.calibrationActive || s.programmingActive) {
            const QString what =
                s.calibrationActive ? QStringLiteral("calibration") : QStringLiteral("device programming");
            port->cmdPCancel_Click();
            return what;
        }
        return {};
    };
}

std::unique_ptr<frmProperties> DraveloApp::portDialog() {
    auto dialog = std::make_unique<frmProperties>(m_ctx, *m_win, *port);
    connect(dialog.get(), &frmProperties::lineTypeChosen, this,
            [this](bool rs232) { applyLineType(rs232, true); });
    connect(dialog.get(), &frmProperties::singleSamplingIntervalChosen, single,
            &SingleUnitMonitor::setSamplingInterval);
    connect(dialog.get(), &frmProperties::recordingIntervalChosen, autoLog, &AutoLog::setRecordingInterval);
    addPublishPage(*dialog);
    return dialog;
}

std::unique_ptr<frmDProp> DraveloApp::deviceDialog() {
    return std::make_unique<frmDProp>(m_ctx, *currentDevice, m_win.get());
}

std::unique_ptr<frmProg> DraveloApp::programEditor() {
    return std::make_unique<frmProg>(m_ctx, *runner, m_win.get());
}

void DraveloApp::routeToolbar(const QString& key) {
    const auto it = frmTerminal::kToolbarRoutes.constFind(key);
    if (it != frmTerminal::kToolbarRoutes.constEnd())
        m_win->runCommand(*it);
}

void DraveloApp::loadDeviceTable() {
    AppState& s = m_ctx.state;
    stored_setup::loadDeviceTable(s);
    QComboBox* list = m_win->cboCurUnit;
    const QSignalBlocker block(list);
    list->clear();
    for (int unit = 1; unit <= s.unitCount; ++unit)
        list->addItem(s.DeviceTable(unit).Number, unit);
    list->setCurrentIndex(-1);
}

void DraveloApp::startup() {
    frmTerminal& w = *m_win;
    AppState& s = m_ctx.state;
    AppSettings& store = m_ctx.settings;

    if (AppSettings::toBool(store.read(QStringLiteral("ShowTrend")), false))
        setTrendShown(true);
    startPublishing();
    w.txtTerm->clear();
    QPalette pal = w.txtTerm->palette();
    pal.setColor(QPalette::Text, Qt::blue);
    w.txtTerm->setPalette(pal);
    s.autoSingleActive = false;
    w.setCaption(QString());
    w.showPortIndicator(false);
    centreOnScreen(w);

    const QString err = stored_setup::applyLineSettings(m_ctx);
    if (!err.isEmpty()) {
        m_ctx.prompts.message(m_ctx.title, err, OperatorPrompts::Icon::Warning, OperatorPrompts::Ok,
                              OperatorPrompts::Ok);
        s.startupEndedEarly = true;
        return;
    }
    loadDeviceTable();
    stored_setup::readChoices(m_ctx);
    single->setSamplingInterval(s.singleSamplingMsText.toInt());
    autoLog->setRecordingInterval(s.recordingIntervalMsText.toInt());
    const int curUnit = s.currentUnit;
    w.cboCurUnit->setCurrentIndex(curUnit - 1);
    w.lblCurUnit->setText(QString::number(s.unitCount));

    w.setPanel(QStringLiteral("Interface"),
               s.rs232Selected ? QStringLiteral("Interface: RS232") : QStringLiteral("Interface: RS485"));
    applyLineType(s.rs232Selected, false);
    w.setCommandEnabled(QStringLiteral("mnuStop"), false);
    w.setPanel(QStringLiteral("Comport"),
               QStringLiteral("COM Port: Com") + store.read(QStringLiteral("CommPort")));
    const DeviceRecord& r = s.DeviceTable(s.currentUnit);
    w.setPanel(QStringLiteral("Address"), QStringLiteral("Address: ") + s.currentAddress);
    w.setPanel(QStringLiteral("Device"), QStringLiteral("Device: ") + r.Number);
    currentDevice->showDevicePanels();
}

void DraveloApp::applyLineType(bool rs232, bool chosenInDialog) {
    // The multi-unit monitor exists on RS-485 only; its views become choosable there.
    m_win->setCommandEnabled(QStringLiteral("mnuAutoM"), !rs232);
    if (chosenInDialog)
        m_win->setCommandEnabled(QStringLiteral("mnuView"), !rs232);
    if (!rs232)
        multi->offerViews();
}

void DraveloApp::showStartupProblems() {
    AppState& s = m_ctx.state;
    if (s.startupProblems.isEmpty())
        return;
    const QString text =
        QStringLiteral("Problems were found in the device table %1; the file was not changed:\n\n%2")
            .arg(s.setupPath, s.startupProblems.join(u'\n'));
    s.startupProblems.clear();
    m_ctx.prompts.message(m_ctx.title, text, OperatorPrompts::Icon::Warning, OperatorPrompts::Ok,
                          OperatorPrompts::Ok);
}

void DraveloApp::saveCurrentUnit() {
    m_ctx.settings.write(QStringLiteral("Cur_unit"), QString::number(m_ctx.state.currentUnit));
    m_ctx.settings.sync();
}

void DraveloApp::exitCommand() {
    // Whatever runs stops first, so no wait outlives the window.
    for (const auto& stop : stopActivities)
        stop();
    if (closeAlarmLog)
        closeAlarmLog();
    if (m_ctx.MSComm1.PortOpen()) {
        if (LocalWait::sleepMs(500) == LocalWait::Result::Cancelled)
            return;
        if (!port->togglePort())
            return;
    }
    saveCurrentUnit();
    m_win->close();
}

bool DraveloApp::closeWindow() {
    if (m_closed)
        return true;
    if (m_closing)
        return false; // a close is already in progress (its drain wait is running)
    m_closing = true;
    for (const auto& stop : stopActivities)
        stop();
    SerialControl& comm = m_ctx.MSComm1;
    if (comm.PortOpen()) {
        if (!port->drainOutput()) {
            m_closing = false;
            if (!LocalWait::isCancelled())
                return false; // Abort: the window stays open and the port stays open
        }
        (void)comm.setPortOpen(false);
    }
    if (closeCommLog)
        closeCommLog();
    saveCurrentUnit();
    for (const auto& close : closeFilesAtEnd)
        close();
    m_closed = true;
    m_closing = false;
    LocalWait::cancelAll();
    return true;
}
