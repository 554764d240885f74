// Manual device commands.
#include "ManualCommands.h"

#include "PortConnection.h"
#include "ReceiveDispatch.h"
#include "AppContext.h"
#include "Shell.h"

#include <QWidget>

namespace {
// The four frames, kept here because the device protocol library sits above the serial library; the carriage
// return is added by the sender.
QString checkLineFrame(const QString& address) { return u'>' + address + u's'; }
QString readFrame(const QString& address) { return u'>' + address + u't'; }
QString setPointFrame(const QString& address, const QString& value) { return u'>' + address + u'r' + value; }
// Address 0 with the letter g reaches every device; none answers.
QString globalFrame(const QString& value) { return QStringLiteral(">0g") + value; }

const QString kSetPointPrompt = QStringLiteral("Enter New Value of Set Point");
} // namespace

ManualCommands::ManualCommands(AppContext& context, Shell& shell, PortConnection& port, ReceiveDispatch& dispatch)
    : QObject(shell.dialogParent()), m_ctx(context), m_shell(shell), m_port(port), m_dispatch(dispatch)
{
    setObjectName(QStringLiteral("ManualCommands"));
    m_shell.registerCommand(QStringLiteral("mnuCommandsCheck"), [this] { checkLine(); });
    m_shell.registerCommand(QStringLiteral("mnuCommandsTrans"), [this] { transmit(); });
    m_shell.registerCommand(QStringLiteral("mnuCommandsReceive"), [this] { receive(); });
    m_shell.registerCommand(QStringLiteral("mnuCommandsGlobal"), [this] { global(); });
}

void ManualCommands::sendToCurrent(const QString& frame)
{
    m_dispatch.sendCommand(frame);
    m_shell.showSent(frame);
}

void ManualCommands::checkLine()
{
    if (!requireDevice(m_ctx) || !m_port.ensurePortOpen())
        return;
    sendToCurrent(checkLineFrame(m_ctx.state.currentAddress));
}

void ManualCommands::transmit()
{
    if (!requireDevice(m_ctx) || !m_port.ensurePortOpen())
        return;
    sendToCurrent(readFrame(m_ctx.state.currentAddress));
}

void ManualCommands::receive()
{
    if (!requireDevice(m_ctx) || !m_port.ensurePortOpen())
        return;
    const std::optional<QString> answer = m_ctx.prompts.input(kSetPointPrompt, QStringLiteral("Recieve Set Point"), {});
    if (!answer || answer->isEmpty())
        return;
    // The value goes out exactly as typed; the device judges it.
    sendToCurrent(setPointFrame(m_ctx.state.currentAddress, *answer));
}

void ManualCommands::global()
{
    if (!m_port.ensurePortOpen())
        return;
    const std::optional<QString> answer =
        m_ctx.prompts.input(kSetPointPrompt, QStringLiteral("Recieve Global Set Point"), {});
    if (!answer || answer->isEmpty())
        return;
    const QString frame = globalFrame(*answer);
    // Straight to the line: no device answers a global set point, so no reply is awaited.
    (void)m_ctx.MSComm1.Output(frame.toLatin1() + '\r');
    m_shell.showSent(frame);
}
