// Manual device commands.
#include "ManualCommands.h"

#include "AppContext.h"
#include "PortConnection.h"
#include "Protocol.h"
#include "ReceiveDispatch.h"
#include "Shell.h"

#include <QWidget>

namespace {
// Receive and Global share this prompt; only their dialog titles differ.
const QString kSetPointPrompt = QStringLiteral("Enter New Value of Set Point");
} // namespace

// The shell's owner is the parent, and each of the four menu names is bound to its handler here.
ManualCommands::ManualCommands(AppContext& context, Shell& shell, PortConnection& port,
                               ReceiveDispatch& dispatch)
    : QObject(shell.owner()), m_ctx(context), m_shell(shell), m_port(port), m_dispatch(dispatch) {
    setObjectName(QStringLiteral("ManualCommands"));
    m_shell.registerCommand(QStringLiteral("mnuCommandsCheck"), [this] { checkLine(); });
    m_shell.registerCommand(QStringLiteral("mnuCommandsTrans"), [this] { transmit(); });
    m_shell.registerCommand(QStringLiteral("mnuCommandsReceive"), [this] { receive(); });
    m_shell.registerCommand(QStringLiteral("mnuCommandsGlobal"), [this] { global(); });
}

// Unlike global, the frame goes through ReceiveDispatch::sendCommand before it is shown as sent.
void ManualCommands::sendToCurrent(const QString& frame) {
    m_dispatch.sendCommand(frame);
    m_shell.showSent(frame);
}

void ManualCommands::checkLine() {
    // A device must be selected and the port opened on demand. If either fails, nothing is sent.
    if (!requireDevice(m_ctx) || !m_port.ensurePortOpen())
        return;
    sendToCurrent(protocol::checkLineFrame(m_ctx.state.currentAddress));
}

void ManualCommands::transmit() {
    if (!requireDevice(m_ctx) || !m_port.ensurePortOpen())
        return;
    sendToCurrent(protocol::readFrame(m_ctx.state.currentAddress));
}

void ManualCommands::receive() {
    if (!requireDevice(m_ctx) || !m_port.ensurePortOpen())
        return;
    const std::optional<QString> answer =
        m_ctx.prompts.input(kSetPointPrompt, QStringLiteral("Recieve Set Point"), {});
    if (!answer || answer->isEmpty())
        return;
    // The value goes out exactly as typed; the device judges it.
    sendToCurrent(protocol::setPointFrame(m_ctx.state.currentAddress, *answer));
}

void ManualCommands::global() {
    // There is no requireDevice here, because the frame addresses every device on the line, so it
    // runs with no current device.
    if (!m_port.ensurePortOpen())
        return;
    const std::optional<QString> answer =
        m_ctx.prompts.input(kSetPointPrompt, QStringLiteral("Recieve Global Set Point"), {});
    if (!answer || answer->isEmpty())
        return;
    const QString frame = protocol::globalFrame(*answer);
    // Straight to the line: no device answers a global set point, so no reply is awaited.
    (void)m_ctx.MSComm1.Output(frame.toLatin1() + '\r');
    m_shell.showSent(frame);
}
