// Bus scan: one read frame per address, a reply wait per address, the port left as found.
#include "BusScan.h"

#include "AppContext.h"
#include "LineConversation.h"
#include "LocalWait.h"
#include "PortConnection.h"
#include "ReceiveDispatch.h"
#include "Shell.h"

#include <QScopeGuard>
#include <optional>

namespace {
const QString kSystemMonitor = QStringLiteral("System Monitor");
} // namespace

BusScan::BusScan(AppContext& context, Shell& shell, PortConnection& port, ReceiveDispatch& dispatch)
    : QObject(shell.owner()), m_ctx(context), m_shell(shell), m_port(port), m_dispatch(dispatch) {}

QString BusScan::addresses() {
    return busscan::addresses();
}

QString BusScan::refusal() const {
    const AppState& s = m_ctx.state;
    if (s.rs232Selected)
        return QStringLiteral("The bus scan works on an RS-485 line only.\n"
                              "Choose RS-485 in the port properties first.");
    if (s.anyModeRunning() || s.calibrationActive || s.programmingActive || m_running)
        return QStringLiteral("The bus scan cannot run while a monitor, a program run, a transmission or "
                              "a procedure uses the line.\nStop it first.");
    // A wait for a lost line belongs to what ran on it: the scan does not take the line from under it.
    if (m_port.waitingForLine())
        return QStringLiteral("The program waits for the lost line to come back.\n"
                              "Close the port (CommPort > Open) to end the wait, then scan.");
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
    m_responders.clear();
    m_shell.setModeRunning(Shell::Mode::BusScan, true);
    const auto end = qScopeGuard([this] {
        m_running = false;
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
    LineConversation& line = m_dispatch.conversation();
    const LineRequest request = busscan::probeRequest(address, timeoutMs);
    std::optional<LineOutcome> outcome;
    const quint64 id = line.ask(request, this, [&outcome](const LineOutcome& o) {
        outcome = o;
        LocalWait::wake();
    });
    m_shell.showSent(request.frame);
    if (id == 0)
        return false;
    // The conversation ends the request at its time-out; the wait's own limit is a guard only.
    const LocalWait::Result r = LocalWait::until([&] { return outcome.has_value() || m_cancelled; },
                                                 line.timeoutMs(request) + 5000, 0);
    if (!outcome)
        line.withdraw(id); // cancelled: a reply that still comes is late
    if (r == LocalWait::Result::Cancelled || !comm.PortOpen())
        return false;
    if (const std::optional<Responder> found = outcome ? busscan::responder(*outcome) : std::nullopt) {
        m_responders << *found;
        emit responderFound(*found);
    }
    return true;
}

void BusScan::cancel() {
    if (!m_running)
        return;
    m_cancelled = true;
    LocalWait::wake();
}
