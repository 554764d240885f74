// The conversation on the line: every frame that expects a reply is a request, one in flight at a time; the
// bytes that come back are framed into replies at the line's own pace and each request ends in exactly one
// outcome handed to its requester. A reply that comes when no request waits for it is late: counted, shown
// and given to nobody.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>

class SerialControl;
class Clock;

// How a request ended.
enum class LineOutcomeKind {
    Reply,    // a reply that begins with '#'
    BadReply, // a reply that begins with anything else
    NoReply,  // nothing came within the request's time
    LineLost, // the port closed (or went away) before the reply came
};

// What a request asks of the line.
struct LineRequest {
    QString frame;       // without the CR, which the conversation adds
    QChar address;       // the device addressed, for the bookkeeping of late replies
    int answerMs = 500;  // how long the device may take to start its answer, line time not counted
    int replyChars = 16; // the longest reply expected, CR included, for the line time
    // A queued request with the same non-empty key is replaced by a newer one (a set point that moved
    // again before the first one went out), once `keepQueued` of them wait (0: the first one waiting is
    // replaced). Bounds what piles up behind a silent device.
    QString replaceKey;
    int keepQueued = 0;
};

struct LineOutcome {
    LineOutcomeKind kind = LineOutcomeKind::NoReply;
    QString text;          // the reply as framed (its CR included when it had one); empty without a reply
    qint64 sentMs = 0;     // monotonic time the frame was written
    qint64 receivedMs = 0; // monotonic time the reply ended; 0 without a reply
    QChar address;
    QString frame;
    [[nodiscard]] bool replied() const { return kind == LineOutcomeKind::Reply; }
};

class LineConversation : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const LineOutcome&)>;

    LineConversation(SerialControl& comm, Clock& clock, QObject* parent = nullptr);

    // Queues a request; it is written when the ones before it have ended. `done` is called once with its
    // outcome, unless `owner` is gone by then or the request was withdrawn. Returns 0, writing and queueing
    // nothing, when the port is closed; otherwise the request's number.
    quint64 ask(const LineRequest& request, QObject* owner, Done done);
    // The requester no longer wants the outcome of this request (or of all of its requests): a queued one
    // is dropped, one in flight ends without calling its requester, and a reply to it that still comes is
    // late.
    void withdraw(quint64 id);
    void withdrawAll(const QObject* owner);

    // Whether a request of `owner` is queued or in flight.
    [[nodiscard]] bool pending(const QObject* owner) const;
    [[nodiscard]] bool busy() const { return m_inFlight.has_value() || !m_queue.empty(); }
    // Whether received bytes belong to the conversation now (a request waits, a reply is being framed, or
    // the guard after a missed reply runs); otherwise they are free text for the terminal.
    [[nodiscard]] bool engaged() const;

    // Bytes from the line. Framed replies are announced with `framed` before their request's outcome is
    // handed on.
    void received(const QByteArray& bytes);
    // The port closed: the request in flight and every queued one end as LineLost.
    void lineLost();

    // Line timing at the port's present speed.
    [[nodiscard]] double charMs() const;
    // A reply without CR ends when the line has been quiet this long: a few character times, never less
    // than a USB adapter may hold bytes back.
    [[nodiscard]] int quietMs() const;
    // How long a request waits for its reply from the moment it is written.
    [[nodiscard]] int timeoutMs(const LineRequest& request) const;

    static constexpr int kMinQuietMs = 40;
    // The longest piece without CR that is kept; a longer one is handed on as it is.
    static constexpr qsizetype kPartialLimit = 4096;
    // After a missed reply nothing is written for up to this long (the request's answer time, at most
    // this): a device that answers late answers into the pause and is not taken for the next one.
    static constexpr int kMaxGuardMs = 500;

    [[nodiscard]] qint64 lateReplies() const { return m_late; }

    // The reply watchdog ("Timer3"): its tick ends the request in flight as NoReply when nothing of its
    // reply has come. Public so that tests can tick it.
    QTimer* const Timer3;
    void onTimeout();
    // Ends a reply without CR (the quiet timer's tick).
    void onQuiet();

signals:
    // Every reply framed (also late ones), for the window's "Received" field and the terminal.
    void framed(const QString& text);
    // A reply that came when no request waited for it; `address` is the device of the request that ended
    // last (the one most likely late).
    void lateReply(QChar address, const QString& text);

private:
    struct Pending {
        quint64 id = 0;
        LineRequest request;
        QPointer<QObject> owner;
        bool hasOwner = false;
        Done done;
        qint64 sentMs = 0;
        bool withdrawn = false;
    };
    void sendNext();
    void endInFlight(LineOutcomeKind kind, const QString& text);
    void takeReply(const QByteArray& reply);
    void startGuard(int ms);

    SerialControl& m_comm;
    Clock& m_clock;
    std::deque<Pending> m_queue;
    std::optional<Pending> m_inFlight;
    QByteArray m_partial;
    QTimer m_quiet;
    QTimer m_guard;
    quint64 m_nextId = 1;
    QChar m_lastAddress;
    qint64 m_late = 0;
    bool m_sendQueued = false;
};
