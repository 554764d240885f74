// The store every reading passes through on its way to the broker: a bounded queue of MQTT messages on
// disk. Messages are appended to segment files; a sender takes them out in order, hands them to the broker
// and acknowledges each when its PUBACK arrives. While the broker cannot be reached the messages stay on
// disk (at most `limitBytes`, the oldest segments dropped first and counted), survive a restart or a crash
// of the program, and go out in order when the broker is back. Delivery is at least once: after a crash the
// saved head may lag a little behind, and the messages between are sent again; none is lost or skipped.
//
// Files in the folder:
//   <16 hex digits>.seg  a segment: the 8 bytes "DRVOUTB\x01", then records, each
//                          u32 marker 0xD7B0A1C5, u32 body length N, u32 CRC-32 of (the length field and
//                          the body), then the body of N bytes: u16 topic length T, T bytes of topic
//                          (UTF-8), the payload (the rest); every integer little-endian.
//                        Segments are numbered upwards; a new one starts when the next record would take
//                        the current one past `segmentBytes`.
//   head                 where delivery resumes and what was dropped, as text, replaced whole (QSaveFile):
//                          "dravelo outbox 1\nsegment <16 hex digits>\noffset <decimal>\ndropped <decimal>\n"
//                        Segments numbered below the head's are wholly acknowledged.
//
// One thread, no event loop: the caller drives it.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <cstddef>
#include <deque>
#include <optional>

struct OutboxRecord {
    quint64 token = 0; // names the record for Outbox::acknowledge()
    QString topic;
    QByteArray payload;
};

class Outbox {
public:
    static constexpr qint64 kDefaultSegmentBytes = qint64(1) << 20;
    // How often, at most, acknowledging saves the head.
    static constexpr qint64 kHeadSaveIntervalMs = 250;

    // `folder` is created when missing. `limitBytes`: the most the segment files may hold together.
    Outbox(QString folder, qint64 limitBytes, qint64 segmentBytes = kDefaultSegmentBytes);
    ~Outbox(); // saves the head
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Loads what an earlier run left: the segments in order, the head (what was acknowledged) and the
    // dropped count. A record cut off at the end of a segment (a crash mid-write) is cut away; a damaged
    // record ends its segment, and it and the good records after it are counted as dropped. False with a
    // message when the folder cannot be used.
    bool open(QString* error = nullptr);
    [[nodiscard]] bool isOpen() const { return m_open; }

    // Appends one message, handed to the OS before this returns: a crash of the program loses nothing
    // appended. Over the limit, the oldest segments are removed and their unacknowledged records counted as
    // dropped. False with a message when it cannot be stored (full disk, folder gone, larger than the
    // limit): the caller counts it as dropped. What was stored before stays as it was.
    bool append(const QString& topic, const QByteArray& payload, QString* error = nullptr);

    // The next record not handed out yet, in order; nullopt when all are out (or when the segment to read
    // from cannot be opened now: lastError() says why, and the records stay pending).
    std::optional<OutboxRecord> next();
    // The broker has the record. The head advances over the acknowledged prefix (acknowledgements may come
    // in any order; an unknown or stale token is ignored); segments wholly acknowledged are deleted.
    void acknowledge(quint64 token);
    // The connection ended: every record handed out and not acknowledged is handed out again, in order,
    // before any other. Tokens handed out before are stale from now on.
    void rewind();
    // Saves the head now if it moved (it is also saved when a segment is deleted, at most every
    // kHeadSaveIntervalMs while acknowledging, and on destruction). False with a message when it fails.
    bool sync(QString* error = nullptr);

    [[nodiscard]] qint64 pending() const; // records not acknowledged (in flight or waiting)
    [[nodiscard]] qint64 inFlight() const { return m_inFlight; } // handed out, not acknowledged
    [[nodiscard]] quint64 dropped() const { return m_dropped; }  // since the store was made, across runs
    [[nodiscard]] qint64 bytesOnDisk() const { return m_bytes; } // of the segment files
    [[nodiscard]] qint64 limit() const { return m_limit; }
    void setLimit(qint64 bytes); // applies at once (may drop, even the segment being appended to)
    [[nodiscard]] QString folder() const { return m_folder; }
    // The last failure met (writing, reading, saving the head), for the log.
    [[nodiscard]] QString lastError() const { return m_lastError; }

private:
    struct Segment {
        quint64 id = 0;
        qint64 start =
            0;          // offset of its first record counted (the head's, in the segment of the head at open)
        qint64 end = 0; // end of its last good record: where the next one goes
        qint64 bytes = 0;     // the file's size
        quint64 firstSeq = 0; // the run's sequence number of the record at `start`
        quint64 records = 0;  // from `start` on
    };
    enum class State : quint8 { InFlight, Waiting, Done }; // Done: acknowledged, or lost to damage
    struct Entry {                                         // a record from the head to the read position
        qint64 offset = 0;
        quint32 epoch = 0; // of its handing out: tokens of an earlier epoch are stale
        State state = State::InFlight;
    };
    enum class Read { Ok, Damaged, Unavailable };
    struct Position {
        quint64 segment = 0;
        qint64 offset = 0;
    };

    bool fail(QString* error, const QString& message);
    [[nodiscard]] QString segmentPath(quint64 id) const;
    [[nodiscard]] std::size_t segmentIndex(quint64 seq) const;
    [[nodiscard]] Position headPosition() const;
    [[nodiscard]] quint64 tokenOf(quint64 seq, quint32 epoch) const;
    Read readRecord(const Segment& segment, qint64 offset, OutboxRecord& record, qint64& size);
    Read fillBuffer(const Segment& segment, qint64 offset, qint64 need);
    bool saveHead();
    void advanceHead();
    void dropOldestSegment();
    void enforceLimit();
    void removeSegmentFile(quint64 id);
    void cutSegment(std::size_t index, qint64 at);
    void forgetReader();

    QString m_folder;
    qint64 m_limit;
    qint64 m_segmentBytes;
    bool m_open = false;

    std::deque<Segment> m_segments; // oldest first; the last is the one appended to
    std::deque<Entry> m_window;     // the records m_headSeq .. m_readSeq - 1
    quint64 m_headSeq = 0;          // the first record not acknowledged
    quint64 m_readSeq = 0;          // the first record never handed out
    quint64 m_endSeq = 0;           // one past the last record appended
    qint64 m_done = 0;              // entries of the window in state Done
    qint64 m_inFlight = 0;
    qint64 m_waiting = 0;
    std::size_t m_resend = 0; // no entry of the window before this one waits
    quint32 m_epoch = 1;
    quint64 m_readSegment = 0; // the segment of the last record read, and the offset after it
    qint64 m_readOffset = 0;
    quint64 m_nextId = 1;
    quint64 m_dropped = 0;
    qint64 m_bytes = 0;
    bool m_headDirty = false;

    QFile m_writer; // the last segment, unbuffered
    quint64 m_writerSegment = 0;
    QFile m_reader; // the segment being read, unbuffered, through m_buffer
    quint64 m_readerSegment = 0;
    QByteArray m_buffer; // bytes of m_readerSegment from m_bufferStart, all below its end when read
    qint64 m_bufferStart = 0;
    QByteArray m_encoded; // the record being appended
    QElapsedTimer m_sinceSave;
    QString m_lastError;
};
