// Calibration and device programming procedures.
#include "Maintenance.h"

#include "LocalWait.h"
#include "PortConnection.h"
#include "frmTerminal.h"

namespace {
const QString kSystemMonitor = QStringLiteral("System Monitor");

// Keys of the toolbar buttons a procedure disables.
const char* const kDisabledButtons[] = {"OpenLogFile", "ALogO",            "DialPhoneNumber", "HangUpPhone",
                                        "Properties",  "TransmitTextFile", "StartAS",         "StartAM"};
} // namespace

Maintenance::Maintenance(frmTerminal& window, PortConnection& port)
    : QObject(&window), m_win(window), m_ctx(window.ctx), m_port(port)
{
    m_win.registerCommand(QStringLiteral("mnuDCal"), [this] { calibrate(); });
    m_win.registerCommand(QStringLiteral("mnuDProg"), [this] { programDevice(); });
}

// --- texts ---

QString Maintenance::calibrationQuestion()
{
    return QStringLiteral("Warning! Calibration data will be changed.\rDo you want to calibrate the device?");
}
QString Maintenance::calibrationCaption() { return QStringLiteral("Dravelo - Calibration Mode "); }
QString Maintenance::calibratedMessage()
{
    return QStringLiteral("Device has been calibrated. Cycle the power on the Device.\r"
                          "New calibration constants will be loaded at powerup.  Click [OK] button when doen!");
}
QString Maintenance::calibrationInterruptedMessage()
{
    return QStringLiteral("Calibration was interrupted! Cycle the power on the Device.\r"
                          "Old calibration constants will be loaded at powerup.  Click [OK] button when doen!");
}
QString Maintenance::programmingQuestion()
{
    return QStringLiteral("Do you want to program the device? \rAll setting will be changed!");
}
QString Maintenance::programmingCaption() { return QStringLiteral("Dravelo - Programming Device"); }
QString Maintenance::preparationMessage()
{
    return QStringLiteral("Turn OFF the power on the Device.\r Install JP1 in position 2-3. Click [OK] button when doen!");
}
QString Maintenance::programmingStartText()
{
    return QStringLiteral("Upply power to the device and follow on screen inctruction.\r\n");
}
QString Maintenance::programmingClosingMessage()
{
    return QStringLiteral("Turn OFF the power on the Device. Install JP1 in position 1-2. \r"
                          "Turn ON the power on the Device. Click [OK] button when doen!");
}

// --- commands ---

void Maintenance::calibrate()
{
    if (!m_win.requireDevice())
        return;
    run(Kind::Calibration);
}

void Maintenance::programDevice()
{
    if (!m_win.requireDevice())
        return;
    run(Kind::Programming);
}

void Maintenance::stopForShutdown()
{
    if (!m_waiting)
        return;
    m_stopRequested = true;
    m_ctx.state.calibrationActive = false;
    m_ctx.state.programmingActive = false;
    LocalWait::wake();
}

void Maintenance::run(Kind kind)
{
    // The menus are disabled while a procedure runs; a shortcut that still reaches here finds one running.
    if (m_running)
        return;
    m_running = true;
    m_win.fraSendR->hide();
    m_win.fraCD->hide();

    const QString question = kind == Kind::Calibration ? calibrationQuestion() : programmingQuestion();
    const int answer = m_ctx.prompts.message(kSystemMonitor, question, OperatorPrompts::Icon::Warning,
                                             OperatorPrompts::Yes | OperatorPrompts::No, OperatorPrompts::No);
    if (answer == OperatorPrompts::Yes && !runConfirmed(kind))
        return; // the window is closing: nothing here may be touched any more

    m_win.fraSendR->show();
    m_win.fraCD->show();
    m_running = false;
}

bool Maintenance::runConfirmed(Kind kind)
{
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
        m_win.txtTerm->clear();
        // Written straight to the port: no reply is awaited and lblTr keeps its text.
        (void)comm.Output(QByteArray(">") + s.currentAddress.toLatin1() + "c\r");
        disablePortButtons();
    } else {
        disablePortButtons();
        m_win.txtTerm->setPlainText(programmingStartText());
        m_win.txtTerm->moveCursor(QTextCursor::End);
    }
    m_win.cmdPCancel->setText(QStringLiteral("Cancel"));
    m_win.cmdPCancel->show();

    // The receive dispatch clears the flag on the device's end marker, Cancel clears it too; both wake us.
    m_waiting = true;
    m_stopRequested = false;
    const LocalWait::Result r = LocalWait::until([&active] { return !active; }, -1, 0);
    if (r == LocalWait::Result::Cancelled)
        return false;
    m_waiting = false;

    active = false;
    m_win.cmdPCancel->hide();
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

void Maintenance::enterProcedureMode(const QString& caption)
{
    for (QMenu* menu : {m_win.mnuFile, m_win.mnuCommands, m_win.mnuPort, m_win.Device, m_win.mnuMSComm, m_win.mnuCall})
        frmTerminal::setMenuEnabled(menu, false);
    m_openLogFileWasEnabled = m_win.button(QStringLiteral("OpenLogFile"))->isEnabled();
    m_aLogOWasEnabled = m_win.button(QStringLiteral("ALogO"))->isEnabled();
    for (const char* key : kDisabledButtons)
        m_win.button(QLatin1String(key))->setEnabled(false);
    m_win.setWindowTitle(caption);
}

void Maintenance::leaveProcedureMode()
{
    m_win.setWindowTitle(frmTerminal::designCaption());
    for (QMenu* menu : {m_win.mnuFile, m_win.mnuCommands, m_win.mnuPort, m_win.Device, m_win.mnuMSComm, m_win.mnuCall})
        frmTerminal::setMenuEnabled(menu, true);
    // A log file opened before the procedure is still open: its open button stays off.
    m_win.button(QStringLiteral("OpenLogFile"))->setEnabled(m_openLogFileWasEnabled);
    m_win.button(QStringLiteral("ALogO"))->setEnabled(m_aLogOWasEnabled);
    m_win.button(QStringLiteral("DialPhoneNumber"))->setEnabled(true);
    m_win.button(QStringLiteral("Properties"))->setEnabled(true);
    m_win.button(QStringLiteral("StartAS"))->setEnabled(true);
    m_win.button(QStringLiteral("StartAM"))->setEnabled(!m_ctx.state.rs232Selected);
    // HangUpPhone and TransmitTextFile keep what stopTerminal left: they follow the port.
}

void Maintenance::disablePortButtons()
{
    m_win.button(QStringLiteral("DialPhoneNumber"))->setEnabled(false);
    m_win.button(QStringLiteral("HangUpPhone"))->setEnabled(false);
    m_win.button(QStringLiteral("TransmitTextFile"))->setEnabled(false);
}

void Maintenance::informSystemMonitor(const QString& text)
{
    m_ctx.prompts.inform(kSystemMonitor, text, OperatorPrompts::Icon::Information);
}
