// The on-disk queue of MQTT messages: segment files of checked records, and a head saved beside them.
#include "Outbox.h"

#include "Crc32.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr char kSegmentMagic[] = "DRVOUTB\x01";
constexpr qint64 kSegmentHeader = 8;
constexpr quint32 kRecordMarker = 0xD7B0A1C5u;
constexpr qint64 kRecordHeader = 12; // marker, body length, CRC
constexpr quint32 kMaxBody = quint32(1) << 28;
constexpr qint64 kReadChunk = 64 * 1024;
// Appended records are copied into the read buffer (sparing a read of what was just written) while it
// stays under this.
constexpr qint64 kBufferCap = 4 * kReadChunk;
constexpr int kSeqBits = 44;
constexpr quint64 kSeqMask = (quint64(1) << kSeqBits) - 1;
constexpr quint32 kEpochMask = (quint32(1) << (64 - kSeqBits)) - 1;
const QByteArray kHeadFirstLine = QByteArrayLiteral("dravelo outbox 1");
const QString kHeadName = QStringLiteral("head");

enum class Parse {
    Valid,
    Damaged,  // a whole record (marker, a length that fits) whose check fails
    Unframed, // no record starts here, or it runs past the end of what was written
};
struct Parsed {
    Parse kind = Parse::Unframed;
    qint64 size = 0;
};

Parsed parseRecord(const char* data, qint64 available) {
    if (available < kRecordHeader || qFromLittleEndian<quint32>(data) != kRecordMarker)
        return {};
    const quint32 body = qFromLittleEndian<quint32>(data + 4);
    if (body < 2 || body > kMaxBody || kRecordHeader + qint64(body) > available)
        return {};
    const qint64 size = kRecordHeader + body;
    const quint32 crc = crc32::update(crc32::update(0, data + 4, 4), data + kRecordHeader, body);
    if (crc != qFromLittleEndian<quint32>(data + 8) ||
        qFromLittleEndian<quint16>(data + kRecordHeader) > body - 2)
        return {Parse::Damaged, size};
    return {Parse::Valid, size};
}

void decodeRecord(const char* data, qint64 size, OutboxRecord& record) {
    const qsizetype topicSize = qFromLittleEndian<quint16>(data + kRecordHeader);
    const char* topic = data + kRecordHeader + 2;
    record.topic = QString::fromUtf8(topic, topicSize);
    record.payload = QByteArray(topic + topicSize, size - kRecordHeader - 2 - topicSize);
}

// The good records of a segment read whole, from `from` on.
struct Scan {
    qint64 end = 0;      // after the last good record before any damage
    quint64 records = 0; // good records before the damage
    quint64 lost =
        0; // from the damage on: the record there and the good ones found beyond (from `countFrom`)
};

Scan scanRecords(const QByteArray& data, qint64 from, qint64 countFrom) {
    const char* base = data.constData();
    const qint64 size = data.size();
    Scan scan;
    qint64 pos = from;
    Parsed p;
    while (pos < size && (p = parseRecord(base + pos, size - pos)).kind == Parse::Valid) {
        ++scan.records;
        pos += p.size;
    }
    scan.end = pos;
    if (pos >= size)
        return scan;
    // The records after the damage are found again by their markers (the damaged length cannot be trusted).
    const char marker[4] = {char(kRecordMarker & 0xFF), char((kRecordMarker >> 8) & 0xFF),
                            char((kRecordMarker >> 16) & 0xFF), char(kRecordMarker >> 24)};
    const QByteArrayView markerView(marker, 4);
    bool followed = false;
    qint64 at = pos + 1;
    while ((at = data.indexOf(markerView, at)) >= 0) {
        const Parsed q = parseRecord(base + at, size - at);
        if (q.kind == Parse::Valid) {
            followed = true;
            if (at >= countFrom)
                ++scan.lost;
            at += q.size;
        } else {
            ++at;
        }
    }
    // The record at the break is lost too, unless it is only the torn end of what was being written: a
    // record cut short with nothing good after it was never stored whole.
    if ((p.kind == Parse::Damaged || followed) && pos >= countFrom)
        ++scan.lost;
    return scan;
}

struct Head {
    bool found = false;
    quint64 segment = 0;
    qint64 offset = 0;
    quint64 dropped = 0;
};

// The saved head; not found when there is none or it cannot be read (delivery then starts at the oldest
// segment: sending again rather than skipping).
Head readHead(const QString& path) {
    Head head;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return head;
    const QList<QByteArray> lines = file.read(4096).split('\n');
    if (lines.size() < 4 || lines[0] != kHeadFirstLine)
        return head;
    auto field = [&lines](int i, const char* key) {
        const QByteArray prefix = QByteArray(key) + ' ';
        return lines[i].startsWith(prefix) ? lines[i].mid(prefix.size()) : QByteArray();
    };
    bool okSegment = false, okOffset = false, okDropped = false;
    head.segment = field(1, "segment").toULongLong(&okSegment, 16);
    head.offset = field(2, "offset").toLongLong(&okOffset);
    head.dropped = field(3, "dropped").toULongLong(&okDropped);
    head.found = okSegment && okOffset && okDropped && head.offset >= 0;
    if (!head.found)
        head = Head{};
    return head;
}

// Why a write fell short: a write cut short by a full disk reports no error of its own, but leaves the
// reason the rest was refused in errno.
QString writeError(const QFile& file, int savedErrno) {
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    if (savedErrno != 0)
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    return QStringLiteral("the write was cut short");
}

} // namespace

Outbox::Outbox(QString folder, qint64 limitBytes, qint64 segmentBytes)
    : m_folder(std::move(folder)), m_limit(std::max<qint64>(0, limitBytes)),
      m_segmentBytes(std::max<qint64>(1, segmentBytes)) {}

Outbox::~Outbox() {
    if (m_open)
        sync();
}

bool Outbox::fail(QString* error, const QString& message) {
    m_lastError = message;
    if (error)
        *error = message;
    return false;
}

QString Outbox::segmentPath(quint64 id) const {
    return m_folder + QStringLiteral("/%1.seg").arg(id, 16, 16, QLatin1Char('0'));
}

bool Outbox::open(QString* error) {
    if (m_open)
        return true;
    // What an open that failed half-way may have gathered.
    m_segments.clear();
    m_endSeq = 0;
    m_bytes = 0;
    const QFileInfo info(m_folder);
    if (info.exists() && !info.isDir())
        return fail(error, QStringLiteral("The outbox folder %1 is taken by a file").arg(m_folder));
    if (!info.exists() && !QDir().mkpath(m_folder))
        return fail(error, QStringLiteral("Cannot make the outbox folder %1").arg(m_folder));
    const QDir dir(m_folder);
    if (!dir.isReadable())
        return fail(error, QStringLiteral("Cannot read the outbox folder %1").arg(m_folder));

    std::vector<quint64> ids;
    for (const QString& name : dir.entryList({QStringLiteral("*.seg")}, QDir::Files)) {
        bool ok = false;
        const quint64 id = QStringView(name).left(16).toULongLong(&ok, 16);
        if (ok && name.size() == 20 && id > 0)
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());

    const Head head = readHead(dir.filePath(kHeadName));
    m_dropped = head.dropped;
    bool changed = !head.found;
    quint64 highest = head.segment;
    for (const quint64 id : ids) {
        highest = std::max(highest, id);
        const QString path = segmentPath(id);
        if (head.found && id < head.segment) { // acknowledged; its removal was cut short
            QFile::remove(path);
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return fail(
                error, QStringLiteral("Cannot read the outbox segment %1: %2").arg(path, file.errorString()));
        const QByteArray data = file.readAll();
        file.close();
        const bool last = id == ids.back();
        if (data.size() < kSegmentHeader ||
            std::memcmp(data.constData(), kSegmentMagic, kSegmentHeader) != 0) {
            // Made but never written (a crash right after), or not a segment: whatever records it holds
            // cannot be told apart from noise with certainty, so they count as dropped.
            const Scan scan = scanRecords(data, 0, 0);
            m_dropped += scan.records + scan.lost;
            changed = true;
            QFile::remove(path);
            continue;
        }
        qint64 from = kSegmentHeader;
        qint64 countFrom = kSegmentHeader;
        if (head.found && id == head.segment) {
            from = countFrom = std::clamp<qint64>(head.offset, kSegmentHeader, data.size());
            if (from < data.size() &&
                parseRecord(data.constData() + from, data.size() - from).kind != Parse::Valid) {
                // The head does not fall on a good record: resume at the last good one at or before it
                // (sending again rather than skipping).
                qint64 pos = kSegmentHeader;
                for (Parsed p;
                     (p = parseRecord(data.constData() + pos, data.size() - pos)).kind == Parse::Valid &&
                     pos + p.size <= from;)
                    pos += p.size;
                from = pos;
            }
        }
        const Scan scan = scanRecords(data, from, countFrom);
        qint64 bytes = data.size();
        if (scan.end < bytes) {
            // A torn record at the end (a crash mid-write), or damage: cut it off, so that it is counted once
            // and later records follow the good ones. When it cannot be cut, the segment ends at its last
            // good record all the same, and takes no more records (it holds bytes beyond its end).
            if (QFile::resize(path, scan.end))
                bytes = scan.end;
            m_dropped += scan.lost;
            changed = changed || scan.lost > 0;
        }
        if (scan.records == 0 && !last) { // wholly acknowledged, or nothing good in it
            QFile::remove(path);
            continue;
        }
        m_segments.push_back(Segment{id, from, scan.end, bytes, m_endSeq, scan.records});
        m_endSeq += scan.records;
        m_bytes += bytes;
    }
    m_nextId = highest + 1;
    m_open = true;
    m_sinceSave.start();
    m_headDirty = changed;
    enforceLimit();
    if (m_headDirty)
        saveHead(); // not being able to save it yet is no reason to refuse the records already stored
    return true;
}

std::size_t Outbox::segmentIndex(quint64 seq) const {
    // The last segment whose first record is at or before `seq` (an empty one shares its number with the
    // next, which is the one holding the record).
    const auto it = std::upper_bound(m_segments.begin(), m_segments.end(), seq,
                                     [](quint64 s, const Segment& segment) { return s < segment.firstSeq; });
    return std::size_t(std::max<std::ptrdiff_t>(0, (it - m_segments.begin()) - 1));
}

quint64 Outbox::tokenOf(quint64 seq, quint32 epoch) const {
    return (quint64(epoch) << kSeqBits) | (seq & kSeqMask);
}

Outbox::Position Outbox::headPosition() const {
    if (m_segments.empty()) // everything is gone: past the end of the last segment there was
        return {m_nextId - 1, std::numeric_limits<qint64>::max()};
    if (m_headSeq >= m_endSeq)
        return {m_segments.back().id, m_segments.back().end};
    const Segment& segment = m_segments[segmentIndex(m_headSeq)];
    if (!m_window.empty())
        return {segment.id, m_window.front().offset};
    return {segment.id, m_readSegment == segment.id ? m_readOffset : segment.start};
}

bool Outbox::saveHead() {
    const Position head = headPosition();
    const QByteArray text =
        kHeadFirstLine + "\nsegment " + QByteArray::number(head.segment, 16).rightJustified(16, '0') +
        "\noffset " + QByteArray::number(head.offset) + "\ndropped " + QByteArray::number(m_dropped) + '\n';
    QSaveFile file(QDir(m_folder).filePath(kHeadName));
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        m_lastError =
            QStringLiteral("Cannot save the outbox head in %1: %2").arg(m_folder, file.errorString());
        return false;
    }
    m_headDirty = false;
    m_sinceSave.restart();
    return true;
}

bool Outbox::sync(QString* error) {
    if (!m_open || !m_headDirty)
        return true;
    if (saveHead())
        return true;
    if (error)
        *error = m_lastError;
    return false;
}

qint64 Outbox::pending() const {
    return qint64(m_endSeq - m_headSeq) - m_done;
}

void Outbox::setLimit(qint64 bytes) {
    m_limit = std::max<qint64>(0, bytes);
    if (m_open)
        enforceLimit();
}

void Outbox::removeSegmentFile(quint64 id) {
    const QString path = segmentPath(id);
    // Left behind, it is removed at the next start (it lies below the head).
    if (!QFile::remove(path) && QFile::exists(path))
        m_lastError = QStringLiteral("Cannot remove the outbox segment %1").arg(path);
}

void Outbox::forgetReader() {
    m_reader.close();
    m_readerSegment = 0;
    m_buffer.clear();
    m_bufferStart = 0;
}

void Outbox::advanceHead() {
    std::size_t popped = 0;
    while (!m_window.empty() && m_window.front().state == State::Done) {
        m_window.pop_front();
        --m_done;
        ++m_headSeq;
        ++popped;
    }
    if (popped > 0) {
        m_resend = m_resend > popped ? m_resend - popped : 0;
        m_headDirty = true;
    }
    // The head has moved past every record of the oldest segment: it goes.
    while (m_segments.size() > 1 && m_headSeq >= m_segments[1].firstSeq) {
        const Segment gone = m_segments.front();
        m_segments.pop_front();
        m_bytes -= gone.bytes;
        if (m_readerSegment == gone.id)
            forgetReader();
        saveHead(); // first, so that a crash between the two leaves a head past it
        removeSegmentFile(gone.id);
    }
}

void Outbox::dropOldestSegment() {
    const Segment gone = m_segments.front();
    const quint64 newHead = m_segments.size() > 1 ? m_segments[1].firstSeq : m_endSeq;
    quint64 lost = 0;
    std::size_t popped = 0;
    while (m_headSeq < newHead && !m_window.empty()) {
        switch (m_window.front().state) {
        case State::Done:
            --m_done;
            break;
        case State::InFlight:
            --m_inFlight;
            ++lost;
            break;
        case State::Waiting:
            --m_waiting;
            ++lost;
            break;
        }
        m_window.pop_front();
        ++m_headSeq;
        ++popped;
    }
    m_resend = m_resend > popped ? m_resend - popped : 0;
    if (m_headSeq < newHead) { // the window is empty: none of the rest was handed out
        lost += newHead - m_headSeq;
        m_headSeq = m_readSeq = newHead;
    }
    m_dropped += lost;
    m_headDirty = true;
    m_segments.pop_front();
    m_bytes -= gone.bytes;
    if (m_writerSegment == gone.id) {
        m_writer.close();
        m_writerSegment = 0;
    }
    if (m_readerSegment == gone.id)
        forgetReader();
    saveHead();
    removeSegmentFile(gone.id);
    advanceHead(); // the new first record may have been acknowledged already
}

void Outbox::enforceLimit() {
    while (m_bytes > m_limit && !m_segments.empty())
        dropOldestSegment();
}

void Outbox::cutSegment(std::size_t index, qint64 at) {
    Segment& segment = m_segments[index];
    const bool cut = m_writerSegment == segment.id ? m_writer.resize(at) && m_writer.seek(at)
                                                   : QFile::resize(segmentPath(segment.id), at);
    if (cut) { // else it takes no more records (bytes beyond its end)
        m_bytes -= segment.bytes - at;
        segment.bytes = at;
    }
    segment.end = at;
    if (m_readerSegment == segment.id)
        forgetReader();
}

bool Outbox::append(const QString& topic, const QByteArray& payload, QString* error) {
    if (!m_open)
        return fail(error, QStringLiteral("The outbox is not open"));
    const QByteArray topicBytes = topic.toUtf8();
    if (topicBytes.size() > 0xFFFF)
        return fail(error, QStringLiteral("The topic of the message is longer than 65535 bytes"));
    const qint64 body = 2 + topicBytes.size() + payload.size();
    const qint64 size = kRecordHeader + body;
    if (body > kMaxBody || kSegmentHeader + size > m_limit)
        return fail(error, QStringLiteral("A message of %1 bytes does not fit in the outbox (limit %2 bytes)")
                               .arg(size)
                               .arg(m_limit));

    // A new segment when the last one is full (one record alone may exceed the size), could not stay under
    // the limit together with this record, or holds bytes past its last good record that could not be cut.
    const bool fresh =
        m_segments.empty() || m_segments.back().bytes != m_segments.back().end ||
        (m_segments.back().end > kSegmentHeader &&
         (m_segments.back().end + size > m_segmentBytes || m_segments.back().end + size > m_limit));
    const qint64 lead = fresh ? kSegmentHeader : 0;
    m_encoded.resize(lead + size);
    char* out = m_encoded.data();
    if (fresh)
        std::memcpy(out, kSegmentMagic, kSegmentHeader);
    char* rec = out + lead;
    qToLittleEndian<quint32>(kRecordMarker, rec);
    qToLittleEndian<quint32>(quint32(body), rec + 4);
    qToLittleEndian<quint16>(quint16(topicBytes.size()), rec + kRecordHeader);
    std::memcpy(rec + kRecordHeader + 2, topicBytes.constData(), topicBytes.size());
    std::memcpy(rec + kRecordHeader + 2 + topicBytes.size(), payload.constData(), payload.size());
    qToLittleEndian<quint32>(crc32::update(crc32::update(0, rec + 4, 4), rec + kRecordHeader, body), rec + 8);

    if (fresh) {
        const quint64 id = m_nextId;
        const QString path = segmentPath(id);
        m_writer.close();
        m_writerSegment = 0;
        m_writer.setFileName(path);
        errno = 0;
        if (!m_writer.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered))
            return fail(
                error,
                QStringLiteral("Cannot make the outbox segment %1: %2").arg(path, m_writer.errorString()));
        if (m_writer.write(m_encoded) != m_encoded.size()) {
            const QString why = writeError(m_writer, errno);
            m_writer.close();
            QFile::remove(path);
            return fail(error, QStringLiteral("Cannot write to the outbox segment %1: %2").arg(path, why));
        }
        ++m_nextId;
        m_writerSegment = id;
        m_segments.push_back(Segment{id, kSegmentHeader, lead + size, lead + size, m_endSeq, 1});
        m_bytes += lead + size;
    } else {
        Segment& tail = m_segments.back();
        const QString path = segmentPath(tail.id);
        if (m_writerSegment != tail.id) {
            m_writer.close();
            m_writer.setFileName(path);
            if (!m_writer.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
                return fail(error, QStringLiteral("Cannot open the outbox segment %1: %2")
                                       .arg(path, m_writer.errorString()));
            m_writerSegment = tail.id;
        }
        errno = 0;
        const qint64 written =
            m_writer.pos() == tail.end || m_writer.seek(tail.end) ? m_writer.write(m_encoded) : -1;
        if (written != size) {
            const QString why = writeError(m_writer, errno);
            // Part of the record may have reached the file: cut it back so the next record follows the last
            // good one. When even that fails, the segment takes no more records (bytes beyond its end).
            const qint64 now = m_writer.size();
            if (now != tail.end && !(m_writer.resize(tail.end) && m_writer.seek(tail.end))) {
                m_bytes += now - tail.bytes;
                tail.bytes = now;
            }
            return fail(error, QStringLiteral("Cannot write to the outbox segment %1: %2").arg(path, why));
        }
        if (m_readerSegment == tail.id && m_bufferStart + m_buffer.size() == tail.end &&
            m_buffer.size() + size <= kBufferCap)
            m_buffer.append(rec, size);
        tail.end += size;
        m_bytes += tail.end - tail.bytes;
        tail.bytes = tail.end;
        ++tail.records;
    }
    ++m_endSeq;
    enforceLimit();
    if (fresh)
        advanceHead(); // the segment left may be wholly acknowledged
    return true;
}

Outbox::Read Outbox::fillBuffer(const Segment& segment, qint64 offset, qint64 need) {
    const qint64 n = std::min(std::max(need, kReadChunk), segment.end - offset);
    if (n < need)
        return Read::Damaged;
    m_buffer.resize(n);
    m_bufferStart = offset;
    const qint64 got = m_reader.seek(offset) ? m_reader.read(m_buffer.data(), n) : -1;
    if (got < 0) {
        m_buffer.clear();
        m_lastError = QStringLiteral("Cannot read the outbox segment %1: %2")
                          .arg(m_reader.fileName(), m_reader.errorString());
        return Read::Unavailable;
    }
    m_buffer.resize(got);
    return got < need ? Read::Damaged : Read::Ok; // shorter than written: cut by someone else
}

Outbox::Read Outbox::readRecord(const Segment& segment, qint64 offset, OutboxRecord& record, qint64& size) {
    if (m_readerSegment != segment.id) {
        forgetReader();
        m_reader.setFileName(segmentPath(segment.id));
        if (!m_reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            m_lastError = QStringLiteral("Cannot open the outbox segment %1: %2")
                              .arg(m_reader.fileName(), m_reader.errorString());
            // A segment removed from a folder still there is gone; a folder gone may come back.
            return QFileInfo(m_folder).isDir() && !m_reader.exists() ? Read::Damaged : Read::Unavailable;
        }
        m_readerSegment = segment.id;
    }
    auto buffered = [&](qint64 n) {
        return offset >= m_bufferStart && offset + n <= m_bufferStart + m_buffer.size();
    };
    if (!buffered(kRecordHeader))
        if (const Read r = fillBuffer(segment, offset, kRecordHeader); r != Read::Ok)
            return r;
    const char* at = m_buffer.constData() + (offset - m_bufferStart);
    if (qFromLittleEndian<quint32>(at) != kRecordMarker)
        return Read::Damaged;
    size = kRecordHeader + qint64(qFromLittleEndian<quint32>(at + 4));
    if (size > kRecordHeader + kMaxBody || offset + size > segment.end)
        return Read::Damaged;
    if (!buffered(size)) {
        if (const Read r = fillBuffer(segment, offset, size); r != Read::Ok)
            return r;
        at = m_buffer.constData();
    }
    if (parseRecord(at, size).kind != Parse::Valid)
        return Read::Damaged;
    decodeRecord(at, size, record);
    return Read::Ok;
}

std::optional<OutboxRecord> Outbox::next() {
    if (!m_open)
        return std::nullopt;
    for (;;) {
        OutboxRecord record;
        qint64 size = 0;
        if (m_waiting > 0) { // handed out before the connection ended: again, first
            while (m_window[m_resend].state != State::Waiting)
                ++m_resend;
            Entry& entry = m_window[m_resend];
            const quint64 seq = m_headSeq + m_resend;
            switch (readRecord(m_segments[segmentIndex(seq)], entry.offset, record, size)) {
            case Read::Ok:
                entry.state = State::InFlight;
                entry.epoch = m_epoch;
                --m_waiting;
                ++m_inFlight;
                ++m_resend;
                record.token = tokenOf(seq, m_epoch);
                return record;
            case Read::Damaged: // read well once, not any more: this record is lost
                entry.state = State::Done;
                --m_waiting;
                ++m_done;
                ++m_dropped;
                m_headDirty = true;
                advanceHead();
                continue;
            case Read::Unavailable:
                return std::nullopt;
            }
        }
        if (m_readSeq >= m_endSeq)
            return std::nullopt;
        const std::size_t index = segmentIndex(m_readSeq);
        const Segment& segment = m_segments[index];
        const qint64 offset = m_readSegment == segment.id ? m_readOffset : segment.start;
        switch (readRecord(segment, offset, record, size)) {
        case Read::Ok:
            m_window.push_back(Entry{offset, m_epoch, State::InFlight});
            record.token = tokenOf(m_readSeq, m_epoch);
            ++m_readSeq;
            ++m_inFlight;
            m_resend = m_window.size();
            m_readSegment = segment.id;
            m_readOffset = offset + size;
            return record;
        case Read::Damaged: {
            // Changed since it was written: the rest of the segment cannot be found, and counts as dropped.
            const quint64 lost = segment.firstSeq + segment.records - m_readSeq;
            Q_ASSERT(lost > 0); // the segment holds m_readSeq
            m_readSegment = segment.id;
            m_readOffset = offset;
            cutSegment(index, offset);
            for (quint64 i = 0; i < lost; ++i)
                m_window.push_back(Entry{offset, m_epoch, State::Done});
            m_done += qint64(lost);
            m_readSeq += lost;
            m_resend = m_window.size();
            m_dropped += lost;
            m_headDirty = true;
            advanceHead();
            continue;
        }
        case Read::Unavailable:
            return std::nullopt;
        }
    }
}

void Outbox::acknowledge(quint64 token) {
    const quint64 seq = token & kSeqMask;
    if (!m_open || seq < m_headSeq || seq >= m_readSeq)
        return;
    Entry& entry = m_window[seq - m_headSeq];
    if (entry.state != State::InFlight || entry.epoch != quint32(token >> kSeqBits))
        return;
    entry.state = State::Done;
    --m_inFlight;
    ++m_done;
    if (seq != m_headSeq)
        return;
    advanceHead();
    if (m_headDirty && m_sinceSave.elapsed() >= kHeadSaveIntervalMs)
        saveHead();
}

void Outbox::rewind() {
    for (Entry& entry : m_window)
        if (entry.state == State::InFlight) {
            entry.state = State::Waiting;
            ++m_waiting;
        }
    m_inFlight = 0;
    m_resend = 0;
    m_epoch = (m_epoch + 1) & kEpochMask;
    if (m_epoch == 0)
        m_epoch = 1;
}
