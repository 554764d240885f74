// Calibration and device programming procedures.
#include "Maintenance.h"

#include "AppContext.h"
#include "LocalWait.h"
#include "PortConnection.h"
#include "Shell.h"
#include "Terminal.h"

#include <QWidget>

namespace {
const QString kSystemMonitor = QStringLiteral("System Monitor");

} // namespace

Maintenance::Maintenance(AppContext& context, Shell& shell, PortConnection& port, Terminal& terminal)
    : QObject(shell.owner()), m_ctx(context), m_shell(shell), m_port(port), m_terminal(terminal) {
    m_shell.registerCommand(QStringLiteral("mnuDCal"), [this] { calibrate(); });
    m_shell.registerCommand(QStringLiteral("mnuDProg"), [this] { programDevice(); });
}

// --- texts ---

QString Maintenance::calibrationQuestion() {
    return QStringLiteral("Warning! Calibration data will be changed.\rDo you want to calibrate the device?");
}
QString Maintenance::calibrationCaption() {
    return QStringLiteral("Dravelo - Calibration Mode ");
}
QString Maintenance::calibratedMessage() {
    return QStringLiteral(
        "Device has been calibrated. Cycle the power on the Device.\r"
        "New calibration constants will be loaded at powerup.  Click [OK] button when doen!");
}
QString Maintenance::calibrationInterruptedMessage() {
    return QStringLiteral(
        "Calibration was interrupted! Cycle the power on the Device.\r"
        "Old calibration constants will be loaded at powerup.  Click [OK] button when doen!");
}
QString Maintenance::programmingQuestion() {
    return QStringLiteral("Do you want to program the device? \rAll setting will be changed!");
}
QString Maintenance::programmingCaption() {
    return QStringLiteral("Dravelo - Programming Device");
}
QString Maintenance::preparationMessage() {
    return QStringLiteral(
        "Turn OFF the power on the Device.\r Install JP1 in position 2-3. Click [OK] button when doen!");
}
QString Maintenance::programmingStartText() {
    return QStringLiteral("Upply power to the device and follow on screen inctruction.\r\n");
}
QString Maintenance::programmingClosingMessage() {
    return QStringLiteral("Turn OFF the power on the Device. Install JP1 in position 1-2. \r"
                          "Turn ON the power on the Device. Click [OK] button when doen!");
}

// --- commands ---

void Maintenance::calibrate() {
    if (!requireDevice(m_ctx))
        return;
    run(Kind::Calibration);
}

void Maintenance::programDevice() {
    if (!requireDevice(m_ctx))
        return;
    run(Kind::Programming);
}

void Maintenance::stopForShutdown() {
    if (!m_waiting)
        return;
    m_stopRequested = true;
    m_ctx.state.calibrationActive = false;
    m_ctx.state.programmingActive = false;
    LocalWait::wake();
}

void Maintenance::run(Kind kind) {
    // The menus are disabled while a procedure runs; a shortcut that still reaches here finds one running.
    if (m_running)
        return;
    m_running = true;
    m_shell.showDeviceFrames(false);

    const QString question = kind == Kind::Calibration ? calibrationQuestion() : programmingQuestion();
    const int answer = m_ctx.prompts.message(kSystemMonitor, question, OperatorPrompts::Icon::Warning,
                                             OperatorPrompts::Yes | OperatorPrompts::No, OperatorPrompts::No);
    if (answer == OperatorPrompts::Yes && !runConfirmed(kind))
        return; // the window is closing: nothing here may be touched any more

    m_shell.showDeviceFrames(true);
    m_running = false;
}

bool Maintenance::runConfirmed(Kind kind) {
    AppState& s = m_ctx.state;
    SerialControl& comm = m_ctx.MSComm1;
    const bool calibration = kind == Kind::Calibration;

    enterProcedureMode(calibration ? calibrationCaption() : programmingCaption());
    if (!calibration)
        informSystemMonitor(preparationMessage());

    bool& active = calibration ? s.calibrationActive : s.programmingActive;
    active = true;
    m_port.startTerminal();
    if (!comm.PortOpen()) {
        // The port could not be opened (togglePort has shown why): nothing can reach the device, so the
        // procedure ends at once instead of waiting for an end marker that cannot come.
        active = false;
        leaveProcedureMode();
        return true;
    }

    if (calibration) {
        m_terminal.showText(QString());
        // Written straight to the port: no reply is awaited and lblTr keeps its text.
        (void)comm.Output(QByteArray(">") + s.currentAddress.toLatin1() + "c\r");
    } else {
        m_terminal.showText(programmingStartText());
    }
    m_shell.showProcedureCancel(true);

    // The receive dispatch clears the flag on the device's end marker, Cancel clears it too; both wake us.
    m_waiting = true;
    m_stopRequested = false;
    const LocalWait::Result r = LocalWait::until([&active] { return !active; }, -1, 0);
    if (r == LocalWait::Result::Cancelled)
        return false;
    m_waiting = false;

    active = false;
    m_shell.showProcedureCancel(false);
    if (calibration) {
        // A window close that the operator then aborted also interrupted the calibration.
        if (s.calibrationCancelled || m_stopRequested) {
            informSystemMonitor(calibrationInterruptedMessage());
            s.calibrationCancelled = false;
        } else {
            informSystemMonitor(calibratedMessage());
        }
    } else {
        informSystemMonitor(programmingClosingMessage());
    }
    m_stopRequested = false;
    leaveProcedureMode();
    return true;
}

void Maintenance::enterProcedureMode(const QString& caption) {
    // The procedure holds off the other modes and what would change the line under it.
    m_shell.setModeRunning(Shell::Mode::Procedure, true);
    m_shell.setCaption(caption);
}

void Maintenance::leaveProcedureMode() {
    m_shell.setCaption(QString());
    m_shell.setModeRunning(Shell::Mode::Procedure, false);
}

void Maintenance::informSystemMonitor(const QString& text) {
    m_ctx.prompts.inform(kSystemMonitor, text, OperatorPrompts::Icon::Information);
}
