// The conversation on the line: requests, reply framing at the line's pace, outcomes, late replies.
#include "LineConversation.h"

#include "Clock.h"
#include "SerialControl.h"

#include <algorithm>
#include <cmath>

// Timer3 limits the wait for the request in flight, m_quiet ends a reply that has no CR, m_guard
// pauses before the next send after a reply is missed, and a lost port fails every request.
LineConversation::LineConversation(SerialControl& comm, Clock& clock, QObject* parent)
    : QObject(parent), Timer3(new QTimer(this)), m_comm(comm), m_clock(clock) {
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setSingleShot(true);
    Timer3->setTimerType(Qt::PreciseTimer);
    connect(Timer3, &QTimer::timeout, this, &LineConversation::onTimeout);
    m_quiet.setSingleShot(true);
    m_quiet.setTimerType(Qt::PreciseTimer);
    connect(&m_quiet, &QTimer::timeout, this, &LineConversation::onQuiet);
    m_guard.setSingleShot(true);
    connect(&m_guard, &QTimer::timeout, this, [this] { sendNext(); });
    connect(&m_comm, &SerialControl::portLost, this, [this] { lineLost(); });
}

// The time of one character on the line; with 10 bits per character at 9600 baud, 10 × 1000 / 9600
// ≈ 1.04 ms. A baud of 0 gives 0.
double LineConversation::charMs() const {
    const LineSettings& l = m_comm.lineSettings();
    return l.baud > 0 ? l.bitsPerChar() * 1000.0 / double(l.baud) : 0.0;
}

int LineConversation::quietMs() const {
    return std::max(kMinQuietMs, int(std::ceil(3.0 * charMs())));
}

// The time to send the frame and its CR and to receive the expected reply, plus the device's
// answer time. At 1.04 ms per character, a 3-character frame with 8 reply characters takes 12 ×
// 1.04 = 12.5, rounded up to 13 ms, and with answerMs 100 this gives 113 ms; negative counts are
// taken as 0.
int LineConversation::timeoutMs(const LineRequest& request) const {
    const double lineMs = charMs() * double(request.frame.size() + 1 + std::max(0, request.replyChars));
    return int(std::ceil(lineMs)) + std::max(0, request.answerMs);
}

bool LineConversation::engaged() const {
    return m_inFlight.has_value() || !m_partial.isEmpty() || m_guard.isActive();
}

// An in-flight request that was withdrawn no longer counts; queued requests are erased when
// withdrawn, so they need no such check.
bool LineConversation::pending(const QObject* owner) const {
    if (m_inFlight && !m_inFlight->withdrawn && m_inFlight->hasOwner && m_inFlight->owner == owner)
        return true;
    return std::any_of(m_queue.begin(), m_queue.end(),
                       [owner](const Pending& p) { return p.hasOwner && p.owner == owner; });
}

// Returns 0, with no callback, while the port is closed. When other requests wait under the same
// replaceKey and keepQueued leaves no room for one more, the new request overwrites the newest of
// them, whose callback is then dropped uncalled. With keepQueued 2 and two waiting, 2 > 1
// replaces; with one waiting, the request is appended. A replacement needs no send, because the
// queue already held a request.
quint64 LineConversation::ask(const LineRequest& request, QObject* owner, Done done) {
    if (!m_comm.PortOpen())
        return 0;
    Pending p;
    p.id = m_nextId++;
    p.request = request;
    p.owner = owner;
    p.hasOwner = owner != nullptr;
    p.done = std::move(done);
    if (!request.replaceKey.isEmpty()) {
        Pending* newest = nullptr;
        int waiting = 0;
        for (Pending& queued : m_queue) {
            if (queued.request.replaceKey == request.replaceKey) {
                newest = &queued;
                ++waiting;
            }
        }
        if (newest && waiting > std::max(0, request.keepQueued - 1)) {
            // The newer request takes the newest waiting one's place in the queue.
            *newest = std::move(p);
            return newest->id;
        }
    }
    const quint64 id = p.id;
    m_queue.push_back(std::move(p));
    sendNext();
    return id;
}

// Bytes already sent cannot be recalled, so the in-flight request is only marked: its reply is
// still framed and consumed, but its callback is skipped.
void LineConversation::withdraw(quint64 id) {
    if (m_inFlight && m_inFlight->id == id) {
        m_inFlight->withdrawn = true;
        return;
    }
    std::erase_if(m_queue, [id](const Pending& p) { return p.id == id; });
}

void LineConversation::withdrawAll(const QObject* owner) {
    if (m_inFlight && m_inFlight->hasOwner && m_inFlight->owner == owner)
        m_inFlight->withdrawn = true;
    std::erase_if(m_queue, [owner](const Pending& p) { return p.hasOwner && p.owner == owner; });
}

// Sends only when nothing is in flight, no guard pause is running and no unframed bytes remain.
// The timeout starts before the output; if the output fails, the request ends as LineLost, unless
// it was already ended while the output ran.
void LineConversation::sendNext() {
    if (m_inFlight || m_queue.empty() || m_guard.isActive() || !m_partial.isEmpty())
        return;
    if (!m_comm.PortOpen()) {
        lineLost();
        return;
    }
    m_inFlight = std::move(m_queue.front());
    m_queue.pop_front();
    Pending& p = *m_inFlight;
    p.sentMs = m_clock.elapsedMs();
    m_lastAddress = p.request.address;
    Timer3->start(timeoutMs(p.request));
    const QString error = m_comm.Output(p.request.frame.toLatin1() + '\r');
    if (!error.isEmpty() && m_inFlight && m_inFlight->id == p.id)
        endInFlight(LineOutcomeKind::LineLost, QString());
}

// Leading line feeds are dropped, and each CR, with an LF right after it, ends a reply. Bytes
// "#12\r\n#3" give the reply "#12\r\n" and leave "#3" for the quiet timer. Unframed bytes beyond
// kPartialLimit are taken as one reply.
void LineConversation::received(const QByteArray& bytes) {
    m_partial += bytes;
    while (true) {
        while (m_partial.startsWith('\n'))
            m_partial.remove(0, 1); // the line feed after a reply's CR
        const qsizetype cr = m_partial.indexOf('\r');
        if (cr < 0)
            break;
        qsizetype end = cr + 1;
        if (end < m_partial.size() && m_partial[end] == '\n')
            ++end;
        const QByteArray reply = m_partial.left(end);
        m_partial.remove(0, end);
        takeReply(reply);
    }
    if (m_partial.size() > kPartialLimit) {
        const QByteArray rest = m_partial;
        m_partial.clear();
        takeReply(rest);
    }
    if (m_partial.isEmpty()) {
        m_quiet.stop();
        if (!m_inFlight)
            sendNext();
    } else {
        // A reply without CR ends when the line has been quiet for a few character times after its last
        // byte.
        m_quiet.start(quietMs());
    }
}

// The line fell quiet after bytes without a CR: they are taken as a reply.
void LineConversation::onQuiet() {
    if (m_partial.isEmpty())
        return;
    const QByteArray rest = m_partial;
    m_partial.clear();
    takeReply(rest);
    if (!m_inFlight)
        sendNext();
}

// A reply starting with '#' is a Reply, anything else a BadReply. With nothing in flight it is
// counted as late and credited to the last address sent to.
void LineConversation::takeReply(const QByteArray& reply) {
    const QString text = QString::fromLatin1(reply);
    emit framed(text);
    if (m_inFlight) {
        endInFlight(text.startsWith(u'#') ? LineOutcomeKind::Reply : LineOutcomeKind::BadReply, text);
        return;
    }
    ++m_late;
    emit lateReply(m_lastAddress, text);
}

// With bytes still arriving, the request waits for its CR or for quiet. Otherwise it ends as
// NoReply, and the guard, started first, holds back the send queued by endInFlight until the
// guard's own timeout sends.
void LineConversation::onTimeout() {
    if (!m_inFlight)
        return;
    if (!m_comm.PortOpen()) {
        lineLost();
        return;
    }
    if (!m_partial.isEmpty())
        return; // a reply is on its way: it ends at its CR or when the line falls quiet
    const int guard = std::min(m_inFlight->request.answerMs, kMaxGuardMs);
    startGuard(guard);
    endInFlight(LineOutcomeKind::NoReply, QString());
}

// Zero or negative means no pause.
void LineConversation::startGuard(int ms) {
    if (ms > 0)
        m_guard.start(ms);
}

// The request is moved out before its callback runs, so the callback may ask again. receivedMs is
// 0 when there is no text. A withdrawn request gets no call, nor does an owned one whose owner
// pointer now reads null.
void LineConversation::endInFlight(LineOutcomeKind kind, const QString& text) {
    Pending p = std::move(*m_inFlight);
    m_inFlight.reset();
    Timer3->stop();
    LineOutcome outcome;
    outcome.kind = kind;
    outcome.text = text;
    outcome.sentMs = p.sentMs;
    outcome.receivedMs = text.isEmpty() ? 0 : m_clock.elapsedMs();
    outcome.address = p.request.address;
    outcome.frame = p.request.frame;
    // The next request goes out from the event loop, after the requester has taken this outcome (it may
    // ask again at once, or a box it opens may hold it).
    if (!m_sendQueued && !m_queue.empty()) {
        // The flag keeps one queued send at a time, however many outcomes end before it runs.
        m_sendQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_sendQueued = false;
                sendNext();
            },
            Qt::QueuedConnection);
    }
    if (!p.withdrawn && (!p.hasOwner || p.owner) && p.done)
        p.done(outcome);
}

// The queue is swapped out first, so the in-flight outcome queues no send, and callbacks that ask
// again start a fresh queue. Each waiting request then gets a LineLost outcome without text or
// times.
void LineConversation::lineLost() {
    m_partial.clear();
    m_quiet.stop();
    m_guard.stop();
    std::deque<Pending> queued;
    queued.swap(m_queue);
    if (m_inFlight)
        endInFlight(LineOutcomeKind::LineLost, QString());
    for (Pending& p : queued) {
        if ((!p.hasOwner || p.owner) && p.done) {
            LineOutcome outcome;
            outcome.kind = LineOutcomeKind::LineLost;
            outcome.address = p.request.address;
            outcome.frame = p.request.frame;
            p.done(outcome);
        }
    }
}
