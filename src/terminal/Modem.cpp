// Modem dialling and hanging up.
#include "Modem.h"

#include "AppContext.h"
#include "LocalWait.h"
#include "PortConnection.h"
#include "Shell.h"

#include <QWidget>

Modem::Modem(AppContext& context, Shell& shell, PortConnection& port)
    : QObject(shell.owner()), m_ctx(context), m_shell(shell), m_port(port) {
    setObjectName(QStringLiteral("Modem"));
    m_shell.registerCommand(QStringLiteral("mnuDial"), [this] { dial(); });
    m_shell.registerCommand(QStringLiteral("mnuHangUp"), [this] { hangUp(); });
}

void Modem::dial() {
    // No number is offered: the operator types the one to dial.
    const std::optional<QString> answer =
        m_ctx.prompts.input(QStringLiteral("Enter Phone Number:"), QStringLiteral("Dial Number"), QString());
    if (!answer || answer->isEmpty())
        return;
    if (!m_port.ensurePortOpen())
        return;
    m_shell.setCommandEnabled(QStringLiteral("mnuHangUp"), true);
    // The number goes out exactly as typed; a failing write is not reported.
    (void)m_ctx.MSComm1.Output("ATDT" + answer->toLatin1() + "\r\n");
    // The connect time counts from the dialling.
    m_port.startConnectTiming();
}

void Modem::hangUp() {
    if (m_hangingUp)
        return; // the DTR pulse of an earlier click is still running
    m_hangingUp = true;
    SerialControl& comm = m_ctx.MSComm1;
    QString failure;
    auto note = [&failure](const QString& e) {
        if (!e.isEmpty())
            failure = e; // only the last failure is reported
    };
    note(comm.Output("ATH"));
    const bool dtr = comm.DTREnable();
    note(comm.setDTREnable(true));
    note(comm.setDTREnable(false));
    // Held low long enough for the modem to see it; the window stays responsive meanwhile.
    if (dtrPulseMs > 0 && LocalWait::sleepMs(dtrPulseMs) == LocalWait::Result::Cancelled) {
        m_hangingUp = false;
        return; // the program is ending; the port is closed by the shutdown
    }
    note(comm.setDTREnable(dtr));
    m_shell.setCommandEnabled(QStringLiteral("mnuHangUp"), false);
    if (comm.PortOpen())
        note(comm.setPortOpen(false));
    if (!failure.isEmpty())
        m_ctx.prompts.message(QStringLiteral("Dravelo"), failure, OperatorPrompts::Icon::Warning,
                              OperatorPrompts::Ok, OperatorPrompts::Ok);

    // The closed-port state in any case; the terminal mode stays as it was.
    m_shell.setCommandEnabled(QStringLiteral("mnuSendText"), false);
    m_shell.setCommandEnabled(QStringLiteral("mnuHangUp"), false);
    m_shell.setCommandEnabled(QStringLiteral("mnuDial"), true);
    m_shell.setPanel(QStringLiteral("Settings"), QStringLiteral("Settings: "));
    m_shell.setCommandChecked(QStringLiteral("mnuOpen"), false);
    m_shell.showPortIndicator(false);
    m_port.stopConnectTiming();
    m_shell.setPanel(QStringLiteral("Status"), QStringLiteral("Status: "));
    m_hangingUp = false;
}
