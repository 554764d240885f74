// Receive dispatch and line events.
#include "ReceiveDispatch.h"

#include "AppContext.h"
#include "LineConversation.h"
#include "LocalWait.h"
#include "NamedTimer.h"
#include "PortConnection.h"
#include "Shell.h"

ReceiveDispatch::ReceiveDispatch(AppContext& context, Shell& shell, PortConnection& port)
    : QObject(shell.owner()), Timer2(namedTimer(this, "Timer2", 2000)), m_ctx(context), m_shell(shell),
      m_port(port), m_conversation(new LineConversation(context.MSComm1, context.clock, this)) {
    Timer3 = m_conversation->Timer3;
    connect(&m_ctx.MSComm1, &SerialControl::OnComm, this, &ReceiveDispatch::onComm);
    connect(Timer2, &QTimer::timeout, this, &ReceiveDispatch::onTimer2);
    connect(m_conversation, &LineConversation::framed, this, &ReceiveDispatch::handleText);
    m_procedureQuiet.setSingleShot(true);
    connect(&m_procedureQuiet, &QTimer::timeout, this, [this] {
        const QString line = m_procedureLine;
        m_procedureLine.clear();
        (void)procedureEnds(line, true);
        LocalWait::wake();
    });
}

void ReceiveDispatch::sendCommand(const QString& frame) {
    LineRequest request;
    request.frame = frame;
    request.address = frame.size() > 1 ? frame.at(1) : QChar();
    request.answerMs = kCommandAnswerMs;
    (void)m_conversation->ask(request, this, [this](const LineOutcome& outcome) {
        switch (outcome.kind) {
        case LineOutcomeKind::Reply:
        case LineOutcomeKind::LineLost:
            break;
        case LineOutcomeKind::BadReply:
            askQuitOrIgnore(QString());
            break;
        case LineOutcomeKind::NoReply:
            reportNoConnection();
            break;
        }
    });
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
    }
}

void ReceiveDispatch::reportNoConnection() {
    if (m_ctx.state.failureBoxOpen)
        return;
    (void)m_port.failureBox(QStringLiteral("Communication Error"), QStringLiteral("No connection!"),
                            OperatorPrompts::Icon::Information, OperatorPrompts::Ok, OperatorPrompts::Ok);
}

void ReceiveDispatch::onComm() {
    const int code = m_ctx.MSComm1.CommEvent();
    QString event;
    QString error;
    AppState& s = m_ctx.state;
    switch (code) {
    case SerialControl::comEvSend:
        // Polling as fast as the line allows, the field follows at screen rate.
        if (s.autoMultiActive && s.pollAsFast)
            m_shell.showReceivedSoon(QString());
        else if (s.autoMultiActive)
            m_shell.showReceived(QString());
        break;
    case SerialControl::comEvReceive:
        // A framed reply or terminal text wakes the waits (handleText); a piece of a reply that is still
        // coming changes nothing a wait looks at, and waking them for every character would cost a pass
        // of the event loop per character.
        receive();
        return;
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

void ReceiveDispatch::receive() {
    // One character per byte.
    const QByteArray bytes = m_ctx.MSComm1.Input();
    if (bytes.isEmpty())
        return;
    // While a request waits for its reply, or a monitor or a program run polls, the line carries replies:
    // the conversation frames them at the line's pace and hands each to the request it answers. Otherwise
    // the text is the terminal's stream.
    if (m_conversation->engaged() || assemblingReplies())
        m_conversation->received(bytes);
    else
        handleText(QString::fromLatin1(bytes));
}

void ReceiveDispatch::handleText(const QString& text) {
    AppState& s = m_ctx.state;
    const bool polling = s.autoSingleActive || s.autoMultiActive || s.programRunning;
    // Replies to polls show as they come (at screen rate when polling as fast as the line allows); text for
    // the terminal may be a stream.
    if (polling && !(s.autoMultiActive && s.pollAsFast))
        m_shell.showReceived(text);
    else
        m_shell.showReceivedSoon(text);
    emit replyReceived(text);
    if (!s.autoSingleActive && !s.autoMultiActive)
        emit terminalText(text);

    // A procedure's closing text is judged whole: the bytes of a line come at the line's pace, so its
    // first and last characters are those of the line (ended by its CR, or by the line falling quiet), not
    // of whatever piece the port delivered.
    if (s.calibrationActive || s.programmingActive) {
        m_procedureLine += text;
        while (true) {
            while (m_procedureLine.startsWith(u'\n'))
                m_procedureLine.remove(0, 1);
            const qsizetype cr = m_procedureLine.indexOf(u'\r');
            if (cr < 0)
                break;
            const QString line = m_procedureLine.left(cr + 1);
            m_procedureLine.remove(0, cr + 1);
            if (procedureEnds(line, false))
                break;
        }
        if (m_procedureLine.size() > LineConversation::kPartialLimit)
            m_procedureLine.clear();
        if (!m_procedureLine.isEmpty() && (s.calibrationActive || s.programmingActive))
            m_procedureQuiet.start(m_conversation->quietMs());
    } else {
        m_procedureLine.clear();
    }
    // Which request a reply answers, and what a wrong or missing one asks of the operator, is the
    // conversation's and its requesters' business.
    LocalWait::wake();
}

bool ReceiveDispatch::procedureEnds(const QString& line, bool quiet) {
    AppState& s = m_ctx.state;
    const QChar first = line.isEmpty() ? QChar() : line.front();
    const QChar last = line.isEmpty() ? QChar() : line.back();
    // The flag is cleared first, so the terminal's stop shows the port as it stands after the procedure.
    if (s.calibrationActive && first == u'U') {
        s.calibrationActive = false;
        m_procedureLine.clear();
        (void)m_port.stopTerminal();
        m_shell.showReceived(QString());
        return true;
    }
    if (s.programmingActive && quiet && last == u'.') {
        s.programmingActive = false;
        m_procedureLine.clear();
        (void)m_port.stopTerminal();
        m_shell.showReceived(QString());
        return true;
    }
    return false;
}

void ReceiveDispatch::onTimer2() {
    m_shell.setPanel(QStringLiteral("Status"), QStringLiteral("Status: "));
    Timer2->stop();
}
