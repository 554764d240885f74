// Receive dispatch and line events.
#include "ReceiveDispatch.h"

#include "AppContext.h"
#include "LocalWait.h"
#include "NamedTimer.h"
#include "PortConnection.h"
#include "Shell.h"

#include <QWidget>

ReceiveDispatch::ReceiveDispatch(AppContext& context, Shell& shell, PortConnection& port)
    : QObject(shell.dialogParent()), Timer2(namedTimer(this, "Timer2", 2000)),
      Timer3(namedTimer(this, "Timer3", 2000)), m_ctx(context), m_shell(shell), m_port(port) {
    connect(&m_ctx.MSComm1, &SerialControl::OnComm, this, &ReceiveDispatch::onComm);
    connect(Timer2, &QTimer::timeout, this, &ReceiveDispatch::onTimer2);
    connect(Timer3, &QTimer::timeout, this, &ReceiveDispatch::onTimer3);
    m_flushPartial.setSingleShot(true);
    m_flushPartial.setInterval(kPartialReplyMs);
    connect(&m_flushPartial, &QTimer::timeout, this, &ReceiveDispatch::flushPartial);
}

void ReceiveDispatch::sendCommand(const QString& frame) {
    SerialControl& comm = m_ctx.MSComm1;
    if (!comm.PortOpen())
        return;
    if (comm.Output(frame.toLatin1() + '\r').isEmpty())
        m_ctx.state.awaitingReply = true;
}

QString ReceiveDispatch::eventText(int code) {
    switch (code) {
    case SerialControl::comEvCTS:
        return QStringLiteral("Change in CTS Detected");
    case SerialControl::comEvDSR:
        return QStringLiteral("Change in DSR Detected");
    case SerialControl::comEvCD:
        return QStringLiteral("Change in CD Detected");
    case SerialControl::comEvRing:
        return QStringLiteral("The Phone is Ringing");
    case SerialControl::comEvEOF:
        return QStringLiteral("End of File Detected");
    default:
        return {};
    }
}

QString ReceiveDispatch::errorText(int code) {
    switch (code) {
    case SerialControl::comEvSend:
    case SerialControl::comEvReceive:
    case SerialControl::comEvCTS:
    case SerialControl::comEvDSR:
    case SerialControl::comEvCD:
    case SerialControl::comEvRing:
    case SerialControl::comEvEOF:
        return {};
    case SerialControl::comEventBreak:
        return QStringLiteral("Break Received");
    case SerialControl::comEventCTSTO:
        return QStringLiteral("CTS Timeout");
    case SerialControl::comEventDSRTO:
        return QStringLiteral("DSR Timeout");
    case SerialControl::comEventFrame:
        return QStringLiteral("Framing Error");
    case SerialControl::comEventOverrun:
        return QStringLiteral("Overrun Error");
    case SerialControl::comEventCDTO:
        return QStringLiteral("Carrier Detect Timeout");
    case SerialControl::comEventRxOver:
        return QStringLiteral("Receive Buffer Overflow");
    case SerialControl::comEventRxParity:
        return QStringLiteral("Parity Error");
    case SerialControl::comEventTxFull:
        return QStringLiteral("Transmit Buffer Full");
    case SerialControl::comEventDCB:
        return QStringLiteral("Error retrieving DCB");
    default:
        return QStringLiteral("Unknown error or event");
    }
}

void ReceiveDispatch::askQuitOrIgnore(const QString& prompt) {
    // One failure box at a time: while one stands, a further bad reply or line error shows in the status
    // panel only.
    if (m_ctx.state.failureBoxOpen)
        return;
    m_ctx.prompts.beep();
    const int answer = m_port.failureBox(QStringLiteral("Click Cancel to quit, OK to ignore."), prompt,
                                         OperatorPrompts::Icon::None,
                                         OperatorPrompts::Ok | OperatorPrompts::Cancel, OperatorPrompts::Ok);
    if (answer == OperatorPrompts::Cancel) {
        // The window shows the closed port exactly as the Port Open command leaves it, and a mode that ran
        // on the line ends as its own stop command ends it.
        m_port.closeAfterFailure();
    } else if (Timer3->isActive()) {
        // Nothing was polled while the box stood: the reply watchdog counts from now.
        Timer3->start();
    }
}

void ReceiveDispatch::onComm() {
    const int code = m_ctx.MSComm1.CommEvent();
    QString event;
    QString error;
    AppState& s = m_ctx.state;
    switch (code) {
    case SerialControl::comEvSend:
        if (s.autoMultiActive)
            m_shell.showReceived(QString());
        else if (!Timer3->isActive() || !m_watchingReply)
            // The watchdog runs from the first drained output after the write that awaits a reply: later
            // writes do not push it back, or a device polled faster than every 2 s would never be reported
            // missing.
            Timer3->start();
        if (!s.autoMultiActive)
            m_watchingReply = s.awaitingReply;
        break;
    case SerialControl::comEvReceive:
        receive(event, error);
        break;
    default:
        event = eventText(code);
        error = errorText(code);
        break;
    }

    if (!event.isEmpty()) {
        m_shell.setPanel(QStringLiteral("Status"), QStringLiteral("Status: ") + event);
        Timer2->start();
    } else if (!error.isEmpty() && m_port.waitingForLine()) {
        // The line went away and the program waits for it: no box, the status bar says so until it is back.
        (void)m_port.takeLostReason();
        Timer2->stop();
        m_shell.setPanel(QStringLiteral("Status"), m_port.lineWaitText());
    } else if (!error.isEmpty()) {
        m_shell.setPanel(QStringLiteral("Status"), QStringLiteral("Status: ") + error);
        const QString lost = m_port.takeLostReason();
        const QString stopped = m_port.takeStoppedMode();
        if (!stopped.isEmpty()) {
            // The line went away under a running mode, which has stopped: one box says so; there is nothing
            // left to quit or ignore.
            m_ctx.prompts.beep();
            m_port.reportLineLost(
                QStringLiteral("The line was lost: %1\nThe %2 was stopped.").arg(lost, stopped));
        } else {
            askQuitOrIgnore(lost.isEmpty() ? error : error + QStringLiteral("\n") + lost);
        }
        Timer2->start();
    }
    // Waits in other handlers re-check what they wait for.
    LocalWait::wake();
}

bool ReceiveDispatch::assemblingReplies() const {
    const AppState& s = m_ctx.state;
    return s.autoSingleActive || s.autoMultiActive || s.programRunning;
}

void ReceiveDispatch::receive(QString&, QString&) {
    // One character per byte.
    const QByteArray bytes = m_ctx.MSComm1.Input();
    if (!assemblingReplies() && m_partial.isEmpty()) {
        handleText(QString::fromLatin1(bytes));
        return;
    }
    // While a monitor or a program run polls, the line carries replies ending in CR. A reply the line
    // delivers in two pieces is put together before it is read, and two replies that arrive together are
    // read one after the other, so the reading and the #OK of one poll are never mistaken for each other.
    const bool continuing = !m_partial.isEmpty();
    bool replyEnded = false;
    m_partial += bytes;
    while (true) {
        while (m_partial.startsWith('\n'))
            m_partial.remove(0, 1); // the line feed of a reply already handled
        const qsizetype cr = m_partial.indexOf('\r');
        if (cr < 0)
            break;
        qsizetype end = cr + 1;
        if (end < m_partial.size() && m_partial[end] == '\n')
            ++end;
        const QByteArray reply = m_partial.left(end);
        m_partial.remove(0, end);
        replyEnded = true;
        handleText(QString::fromLatin1(reply));
    }
    // A device that never ends its replies with CR must not make the piece grow without bound.
    if (m_partial.size() > kPartialReplyLimit) {
        const QByteArray rest = m_partial;
        m_partial.clear();
        handleText(QString::fromLatin1(rest));
    }
    // A piece without its CR is handed on as it is 150 ms after its first byte, even while more bytes keep
    // coming, so a device that ends its replies otherwise is still heard at any polling rate.
    if (m_partial.isEmpty())
        m_flushPartial.stop();
    else if (replyEnded || !continuing || !m_flushPartial.isActive())
        m_flushPartial.start();
}

void ReceiveDispatch::flushPartial() {
    if (m_partial.isEmpty())
        return;
    const QByteArray rest = m_partial;
    m_partial.clear();
    handleText(QString::fromLatin1(rest));
    LocalWait::wake();
}

void ReceiveDispatch::handleText(const QString& text) {
    AppState& s = m_ctx.state;
    const bool polling = s.autoSingleActive || s.autoMultiActive || s.programRunning;
    // Replies to polls show as they come; text for the terminal may be a stream.
    if (polling)
        m_shell.showReceived(text);
    else
        m_shell.showReceivedSoon(text);
    emit replyReceived(text);
    if (!s.autoSingleActive && !s.autoMultiActive)
        emit terminalText(text);

    const QChar first = text.isEmpty() ? QChar() : text.front();
    const QChar last = text.isEmpty() ? QChar() : text.back();

    // The flag is cleared first, so the terminal's stop shows the port as it stands after the procedure.
    if (s.calibrationActive && first == u'U') {
        s.calibrationActive = false;
        (void)m_port.stopTerminal();
        m_shell.showReceived(QString());
    }
    if (s.programmingActive && last == u'.') {
        s.programmingActive = false;
        (void)m_port.stopTerminal();
        m_shell.showReceived(QString());
    }
    if (s.autoMultiActive && s.multiReplyPending) {
        if (first == u'#')
            s.awaitingReply = false;
        if (s.replySkipCount != 0)
            s.replySkipCount -= 2;
        else
            emit multiReplyReceived(text);
        s.multiReplyPending = false;
    }
    if (s.autoMultiActive)
        return;
    if (s.awaitingReply) {
        if (first == u'#') {
            s.awaitingReply = false;
            Timer3->stop();
        } else {
            askQuitOrIgnore(QString());
        }
    }
}

void ReceiveDispatch::onTimer2() {
    m_shell.setPanel(QStringLiteral("Status"), QStringLiteral("Status: "));
    Timer2->stop();
}

void ReceiveDispatch::onTimer3() {
    AppState& s = m_ctx.state;
    if (!s.awaitingReply)
        return;
    if (!m_ctx.MSComm1.PortOpen()) {
        // The line was closed (by the operator or because it went away): no reply can come, and that is
        // no connection failure of the device.
        Timer3->stop();
        s.awaitingReply = false;
        return;
    }
    // Another failure box stands: the report waits for its answer (the timer stays on).
    if (s.failureBoxOpen)
        return;
    // Stop first: the box is modal and the timer would fire again underneath it.
    Timer3->stop();
    s.awaitingReply = false;
    (void)m_port.failureBox(QStringLiteral("Communication Error"), QStringLiteral("No connection!"),
                            OperatorPrompts::Icon::Information, OperatorPrompts::Ok, OperatorPrompts::Ok);
}
