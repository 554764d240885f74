// Bus scan: one read frame per address, a reply wait per address, the port left as found.
#include "BusScan.h"

#include "AppContext.h"
#include "LocalWait.h"
#include "PortConnection.h"
#include "Protocol.h"
#include "ReceiveDispatch.h"
#include "Shell.h"

#include <QScopeGuard>
#include <QWidget>

namespace {
const QString kSystemMonitor = QStringLiteral("System Monitor");
} // namespace

BusScan::BusScan(AppContext& context, Shell& shell, PortConnection& port, ReceiveDispatch& dispatch)
    : QObject(shell.dialogParent()), m_ctx(context), m_shell(shell), m_port(port) {
    connect(&dispatch, &ReceiveDispatch::replyReceived, this, &BusScan::onText);
}

QString BusScan::addresses() {
    QString out;
    for (char16_t c = 0x21; c < 0x7F; ++c)
        if (c != u'"')
            out += QChar(c);
    return out;
}

QString BusScan::refusal() const {
    const AppState& s = m_ctx.state;
    if (s.rs232Selected)
        return QStringLiteral("The bus scan works on an RS-485 line only.\n"
                              "Choose RS-485 in the port properties first.");
    if (s.anyModeRunning() || s.calibrationActive || s.programmingActive || m_running)
        return QStringLiteral("The bus scan cannot run while a monitor, a program run, a transmission or "
                              "a procedure uses the line.\nStop it first.");
    return {};
}

BusScan::Outcome BusScan::run(int timeoutMs) {
    const QString refused = refusal();
    if (!refused.isEmpty()) {
        m_ctx.prompts.inform(kSystemMonitor, refused, OperatorPrompts::Icon::Warning);
        return Outcome::Failed;
    }
    SerialControl& comm = m_ctx.MSComm1;
    const bool wasOpen = comm.PortOpen();
    if (!wasOpen && !m_port.togglePort())
        return Outcome::Failed; // togglePort showed why
    m_running = true;
    m_cancelled = false;
    // Nothing sent before the scan is awaited any more: its replies come from the scanned devices.
    m_ctx.state.awaitingReply = false;
    m_responders.clear();
    m_shell.setModeRunning(Shell::Mode::BusScan, true);
    const auto end = qScopeGuard([this] {
        m_running = false;
        m_listening = false;
        if (!LocalWait::isCancelled())
            m_shell.setModeRunning(Shell::Mode::BusScan, false);
    });

    const QString all = addresses();
    Outcome outcome = Outcome::Finished;
    for (int i = 0; i < all.size(); ++i) {
        if (!probe(all[i], timeoutMs)) {
            if (LocalWait::isCancelled())
                return Outcome::Closing;
            outcome = comm.PortOpen() ? Outcome::Cancelled : Outcome::Failed;
            break;
        }
        emit progress(i + 1, int(all.size()));
        if (m_cancelled) {
            outcome = Outcome::Cancelled;
            break;
        }
    }
    // The port as it was found: closed again when the scan opened it (and not reopened by a wait for a
    // line that went away during the scan).
    if (!wasOpen && comm.PortOpen())
        (void)m_port.togglePort();
    else if (!wasOpen)
        m_port.endLineWait();
    return outcome;
}

bool BusScan::probe(QChar address, int timeoutMs) {
    SerialControl& comm = m_ctx.MSComm1;
    if (!comm.PortOpen())
        return false;
    m_reply.clear();
    m_listening = true;
    // Written directly: no reply is marked as awaited, so a silent address raises no failure box.
    const QString frame = protocol::readFrame(QString(address));
    const QString error = comm.Output(frame.toLatin1() + '\r');
    m_shell.showSent(frame);
    if (!error.isEmpty()) {
        m_listening = false;
        m_ctx.prompts.inform(kSystemMonitor, error, OperatorPrompts::Icon::Warning);
        return false;
    }
    const auto complete = [this] { return m_reply.contains(u'\r'); };
    const LocalWait::Result r = LocalWait::until(
        [&] { return complete() || m_cancelled || !comm.PortOpen(); }, std::max(1, timeoutMs), 0);
    m_listening = false;
    if (r == LocalWait::Result::Cancelled || !comm.PortOpen())
        return false;
    // A reply cut short by the time-out still shows that something answers at this address.
    if (!m_reply.isEmpty()) {
        const Responder found{address, m_reply.section(u'\r', 0, 0).trimmed()};
        m_responders << found;
        emit responderFound(found);
    }
    return true;
}

void BusScan::onText(const QString& text) {
    if (!m_listening)
        return;
    m_reply += text;
    LocalWait::wake();
}

void BusScan::cancel() {
    if (!m_running)
        return;
    m_cancelled = true;
    LocalWait::wake();
}
