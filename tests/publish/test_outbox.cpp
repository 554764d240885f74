// The outbox: messages kept on disk for the broker, handed out in order, acknowledged, bounded in bytes,
// kept across restarts and crashes, and kept intact when the disk or the folder fails.
#include "Crc32.h"
#include "Outbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

namespace {

constexpr int kPayloadSize = 40;

// Record `i`: its number between '#' and the rest filler, so that it can be found in a segment file.
QByteArray payloadOf(int i, qsizetype size = kPayloadSize) {
    QByteArray p = '#' + QByteArray::number(i).rightJustified(4, '0') + '#';
    return p + QByteArray(std::max<qsizetype>(0, size - p.size()), 'x');
}

QString topicOf(int i) {
    return QStringLiteral("plant/%1/reading").arg(QChar(u'A' + i % 3));
}

QList<int> range(int from, int to) {
    QList<int> r;
    for (int i = from; i < to; ++i)
        r << i;
    return r;
}

bool appendRange(Outbox& box, int from, int to) {
    for (int i = from; i < to; ++i)
        if (!box.append(topicOf(i), payloadOf(i)))
            return false;
    return true;
}

// The number of a record handed out, or -1 when its topic or payload is not the one appended.
int numberOf(const OutboxRecord& r) {
    const int i = r.payload.mid(1, 4).toInt();
    return r.topic == topicOf(i) && r.payload == payloadOf(i, r.payload.size()) ? i : -1;
}

// Takes `count` records (all that are left when negative), acknowledging them when `ack`.
QList<int> take(Outbox& box, bool ack, int count = -1, QList<quint64>* tokens = nullptr) {
    QList<int> out;
    while (count < 0 || out.size() < count) {
        const std::optional<OutboxRecord> r = box.next();
        if (!r)
            break;
        out << numberOf(*r);
        if (tokens)
            *tokens << r->token;
        if (ack)
            box.acknowledge(r->token);
    }
    return out;
}

QStringList segmentFiles(const QString& folder) {
    QStringList files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.seg")}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

qint64 segmentFileBytes(const QString& folder) {
    qint64 n = 0;
    for (const QString& f : segmentFiles(folder))
        n += QFileInfo(f).size();
    return n;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A copy of the folder as it is now: what a crash at this moment would leave.
bool copyFolder(const QString& from, const QString& to) {
    if (!QDir().mkpath(to))
        return false;
    for (const QString& name : QDir(from).entryList(QDir::Files))
        if (!QFile::copy(from + u'/' + name, to + u'/' + name))
            return false;
    return true;
}

// The records (by number) whose payloads a segment file holds, in order.
QList<int> recordsIn(const QString& path) {
    const QByteArray bytes = readAll(path);
    QList<int> found;
    for (qsizetype at = 0; (at = bytes.indexOf('#', at)) >= 0 && at + 5 < bytes.size(); ++at) {
        if (bytes[at + 5] == '#') {
            found << bytes.mid(at + 1, 4).toInt();
            at += 5;
        }
    }
    return found;
}

std::unique_ptr<Outbox> openBox(const QString& folder, qint64 limit, qint64 segmentBytes) {
    auto box = std::make_unique<Outbox>(folder, limit, segmentBytes);
    QString error;
    if (!box->open(&error)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    return box;
}

// Ends the run of `box`, if any (saving its head), and starts another on `folder`.
std::unique_ptr<Outbox> reopen(std::unique_ptr<Outbox>& box, const QString& folder, qint64 limit,
                               qint64 segmentBytes) {
    box.reset();
    return openBox(folder, limit, segmentBytes);
}

// Files larger than `bytes` cannot be written while it lives: the disk is full for them.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit l = m_saved;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
};

constexpr qint64 kNoLimit = qint64(1) << 40;

} // namespace

class TestOutbox : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_folder;

private slots:
    void initTestCase() {
        // Past the file size limit a write fails with EFBIG instead of the process being killed.
        std::signal(SIGXFSZ, SIG_IGN);
    }
    void init() {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        m_folder = m_tmp->filePath(QStringLiteral("spool/outbox")); // made by open()
    }

    void crc32CheckValues_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint32>("crc");
        QTest::newRow("nothing") << QByteArray() << quint32(0);
        QTest::newRow("one byte") << QByteArray("a") << quint32(0xE8B7BE43);
        QTest::newRow("check value") << QByteArray("123456789") << quint32(0xCBF43926);
        QTest::newRow("sentence") << QByteArray("The quick brown fox jumps over the lazy dog")
                                  << quint32(0x414FA339);
    }
    void crc32CheckValues() {
        QFETCH(QByteArray, bytes);
        QFETCH(quint32, crc);
        QCOMPARE(crc32::update(0, bytes.constData(), bytes.size()), crc);
        // In two pieces, split anywhere (every length of the pieces, whole steps and the bytes left over).
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            const quint32 first = crc32::update(0, bytes.constData(), cut);
            QCOMPARE(crc32::update(first, bytes.constData() + cut, bytes.size() - cut), crc);
        }
    }

    void recordsGoOutInOrderAcrossSegmentsAndRestarts() {
        auto box = openBox(m_folder, kNoLimit, 250); // three records a segment
        QVERIFY(box);
        QVERIFY(appendRange(*box, 0, 7));
        QVERIFY(box->append(topicOf(7), payloadOf(7, 1000))); // larger than a segment: one of its own
        QVERIFY(appendRange(*box, 8, 20));
        QVERIFY(segmentFiles(m_folder).size() > 4);
        QCOMPARE(box->pending(), 20);
        QCOMPARE(box->bytesOnDisk(), segmentFileBytes(m_folder));

        QCOMPARE(take(*box, true, 5), range(0, 5));
        QCOMPARE(take(*box, false, 3), range(5, 8)); // in flight when the program ends
        QCOMPARE(box->pending(), 15);
        QCOMPARE(box->inFlight(), 3);

        box = reopen(box, m_folder, kNoLimit, 250);
        QVERIFY(box);
        QCOMPARE(box->pending(), 15);
        QCOMPARE(box->inFlight(), 0);
        QCOMPARE(take(*box, true, 3), range(5, 8));
        // Appended while reading keeps up, each record taken right after it was written.
        for (int i = 20; i < 30; ++i) {
            QCOMPARE(take(*box, true), range(i == 20 ? 8 : i - 1, i)); // what was left, then nothing
            QVERIFY(box->append(topicOf(i), payloadOf(i)));
        }
        QCOMPARE(take(*box, true), QList<int>{29});
        QCOMPARE(box->pending(), 0);
        QCOMPARE(box->dropped(), quint64(0));
        // Wholly acknowledged segments are gone; the one appended to stays.
        QCOMPARE(segmentFiles(m_folder).size(), 1);
        QCOMPARE(box->bytesOnDisk(), segmentFileBytes(m_folder));

        box = reopen(box, m_folder, kNoLimit, 250);
        QVERIFY(box);
        QCOMPARE(box->pending(), 0);
        QVERIFY(!box->next());
        QVERIFY(appendRange(*box, 30, 32));
        QCOMPARE(take(*box, true), range(30, 32));
    }

    void aCrashResendsRatherThanLoses() {
        auto box = openBox(m_folder, kNoLimit, 250);
        QVERIFY(box);
        QVERIFY(appendRange(*box, 0, 30));
        QCOMPARE(take(*box, true, 10), range(0, 10));
        QCOMPARE(take(*box, false, 5), range(10, 15));
        // A crash now: the head saved may lag behind the acknowledgements, never run ahead of them.
        const QString crashed = m_tmp->filePath(QStringLiteral("crashed"));
        QVERIFY(copyFolder(m_folder, crashed));
        auto after = openBox(crashed, kNoLimit, 250);
        QVERIFY(after);
        const QList<int> resent = take(*after, true);
        QVERIFY2(!resent.isEmpty() && resent.first() <= 10, qPrintable(QString::number(resent.value(0))));
        QCOMPARE(resent, range(resent.first(), 30));
        QCOMPARE(after->dropped(), quint64(0));
    }

    void rewindResendsTheUnacknowledgedInOrder_data() {
        QTest::addColumn<int>("handedOut");
        QTest::addColumn<QList<int>>("acknowledged");
        QTest::addColumn<QList<int>>("afterRewind");
        QTest::newRow("nothing handed out") << 0 << QList<int>{} << range(0, 6);
        QTest::newRow("none acknowledged") << 4 << QList<int>{} << range(0, 6);
        QTest::newRow("a prefix acknowledged") << 4 << QList<int>{0, 1} << range(2, 6);
        QTest::newRow("out of order") << 4 << QList<int>{3, 1} << QList<int>{0, 2, 4, 5};
        QTest::newRow("only the first missing") << 4 << QList<int>{1, 2, 3} << QList<int>{0, 4, 5};
        QTest::newRow("all handed out acknowledged") << 4 << QList<int>{2, 0, 3, 1} << range(4, 6);
    }
    void rewindResendsTheUnacknowledgedInOrder() {
        QFETCH(int, handedOut);
        QFETCH(QList<int>, acknowledged);
        QFETCH(QList<int>, afterRewind);
        auto box = openBox(m_folder, kNoLimit, 100); // a record a segment
        QVERIFY(box);
        QVERIFY(appendRange(*box, 0, 6));
        QList<quint64> tokens;
        QCOMPARE(take(*box, false, handedOut, &tokens), range(0, handedOut));
        for (int i : acknowledged)
            box->acknowledge(tokens[i]);
        const qint64 pending = 6 - acknowledged.size();
        QCOMPARE(box->pending(), pending);

        box->rewind(); // the connection ended
        QCOMPARE(box->inFlight(), 0);
        QCOMPARE(take(*box, false), afterRewind);
        // The tokens of the first connection are stale: they acknowledge nothing handed out again.
        for (quint64 t : tokens)
            box->acknowledge(t);
        QCOMPARE(box->pending(), pending);
        QCOMPARE(box->inFlight(), afterRewind.size());

        box->rewind(); // and once more: still the same records, in the same order
        QList<quint64> third;
        QCOMPARE(take(*box, false, -1, &third), afterRewind);
        for (quint64 t : third)
            box->acknowledge(t);
        QCOMPARE(box->pending(), 0);
        QCOMPARE(box->inFlight(), 0);
    }

    void acknowledgementsOutOfOrder() {
        auto box = openBox(m_folder, kNoLimit, 100);
        QVERIFY(box);
        QVERIFY(appendRange(*box, 0, 6));
        QList<quint64> tokens;
        QCOMPARE(take(*box, false, -1, &tokens), range(0, 6));
        box->acknowledge(tokens[2]);
        box->acknowledge(tokens[1]);
        // Again, and tokens never handed out: nothing changes.
        box->acknowledge(tokens[2]);
        box->acknowledge(0);
        box->acknowledge(~quint64(0));
        QCOMPARE(box->pending(), 4);
        QCOMPARE(box->inFlight(), 4);

        // The head stays at the first record not acknowledged: a restart now sends it and all after it.
        QVERIFY(box->sync());
        const QString stopped = m_tmp->filePath(QStringLiteral("stopped"));
        QVERIFY(copyFolder(m_folder, stopped));
        auto copy = openBox(stopped, kNoLimit, 100);
        QVERIFY(copy);
        QCOMPARE(take(*copy, false), range(0, 6));

        // The first one acknowledged: the head moves over the three.
        box->acknowledge(tokens[0]);
        QCOMPARE(box->pending(), 3);
        box = reopen(box, m_folder, kNoLimit, 100);
        QVERIFY(box);
        QCOMPARE(take(*box, false), range(3, 6));
    }

    void theLimitDropsTheOldestSegmentsAndCountsThem_data() {
        QTest::addColumn<int>("appended");
        QTest::addColumn<bool>("over");
        QTest::newRow("under the limit") << 10 << false;
        QTest::newRow("twice the limit") << 60 << true;
        QTest::newRow("ten times the limit") << 300 << true;
    }
    void theLimitDropsTheOldestSegmentsAndCountsThem() {
        QFETCH(int, appended);
        QFETCH(bool, over);
        constexpr qint64 kLimit = 2000;
        constexpr qint64 kSegment = 300;
        auto box = openBox(m_folder, kLimit, kSegment);
        QVERIFY(box);
        QVERIFY(appendRange(*box, 0, appended));
        QVERIFY(box->bytesOnDisk() <= kLimit);
        QCOMPARE(box->bytesOnDisk(), segmentFileBytes(m_folder));
        const quint64 dropped = box->dropped();
        QCOMPARE(dropped > 0, over);
        QCOMPARE(box->pending(), appended - qint64(dropped));
        // Whole segments went, the oldest first: the oldest file left begins with the first record kept.
        QCOMPARE(recordsIn(segmentFiles(m_folder).first()).value(0), int(dropped));

        // The count is kept across a restart, and goes on from there.
        box = reopen(box, m_folder, kLimit, kSegment);
        QVERIFY(box);
        QCOMPARE(box->dropped(), dropped);
        QVERIFY(appendRange(*box, appended, appended + 60));
        QVERIFY(box->dropped() > dropped);
        const int total = appended + 60;
        const quint64 droppedNow = box->dropped();
        QCOMPARE(take(*box, true), range(int(droppedNow), total));
        box = reopen(box, m_folder, kLimit, kSegment);
        QVERIFY(box);
        QCOMPARE(box->dropped(), droppedNow);
        QCOMPARE(box->pending(), 0);
    }

    void recordsInFlightInADroppedSegment() {
        auto box = openBox(m_folder, 1000, 250); // three records a segment
        QVERIFY(box);
        QVERIFY(appendRange(*box, 0, 6));
        QList<quint64> tokens;
        QCOMPARE(take(*box, false, 5, &tokens), range(0, 5));
        box->acknowledge(tokens[3]); // out of order, in the second segment
        int n = 6;
        while (box->dropped() == 0) {
            QVERIFY(box->append(topicOf(n), payloadOf(n)));
            ++n;
        }
        // The first segment went with its three records in flight; the head passes the one acknowledged.
        const QList<int> oldestFile = recordsIn(segmentFiles(m_folder).first());
        QCOMPARE(oldestFile.value(0), 3);
        QCOMPARE(box->dropped(), quint64(3));
        QCOMPARE(box->inFlight(), 1);
        QCOMPARE(box->pending(), n - 4);
        for (int i = 0; i < 3; ++i) // the broker got them after all: too late, and no harm
            box->acknowledge(tokens[i]);
        QCOMPARE(box->pending(), n - 4);
        box->acknowledge(tokens[4]);
        QCOMPARE(box->pending(), n - 5);

        QCOMPARE(take(*box, false, 1), QList<int>{5});
        box->rewind();
        QCOMPARE(take(*box, true), range(5, n));
        QCOMPARE(box->pending(), 0);
        QCOMPARE(segmentFiles(m_folder).size(), 1); // the head went past every other segment
        box = reopen(box, m_folder, 1000, 250);
        QVERIFY(box);
        QCOMPARE(take(*box, false), QList<int>{});
        QCOMPARE(box->dropped(), quint64(3));
    }

    void aLowerLimitAppliesAtOnce() {
        auto box = openBox(m_folder, kNoLimit, 300);
        QVERIFY(box);
        QVERIFY(appendRange(*box, 0, 40));
        QCOMPARE(take(*box, false, 2), range(0, 2));
        box->setLimit(1000);
        QVERIFY(box->bytesOnDisk() <= 1000);
        QCOMPARE(box->bytesOnDisk(), segmentFileBytes(m_folder));
        const int oldest = int(box->dropped());
        QVERIFY(oldest > 2);
        QCOMPARE(take(*box, false), range(oldest, 40));

        // Below a single record: everything goes, even the segment being appended to, and nothing fits.
        box->setLimit(10);
        QCOMPARE(box->dropped(), quint64(40));
        QCOMPARE(box->pending(), 0);
        QCOMPARE(segmentFiles(m_folder), QStringList());
        QString error;
        QVERIFY(!box->append(topicOf(40), payloadOf(40), &error));
        QVERIFY(!error.isEmpty());

        // Started again with nothing stored: what is appended now is what the next start finds.
        box = reopen(box, m_folder, kNoLimit, 300);
        QVERIFY(box);
        QCOMPARE(box->pending(), 0);
        QVERIFY(appendRange(*box, 41, 43));
        box = reopen(box, m_folder, kNoLimit, 300);
        QVERIFY(box);
        QCOMPARE(box->dropped(), quint64(40));
        QCOMPARE(take(*box, true), range(41, 43));
    }

    void aBacklogIsReadWhileReadingsKeepComing() {
        auto box = openBox(m_folder, kNoLimit, 300 * 1024);
        QVERIFY(box);
        QVERIFY(appendRange(*box, 0, 3000)); // far behind in one segment, then across the next
        QList<int> taken;
        for (int i = 3000; i < 6000; ++i) {
            QVERIFY(box->append(topicOf(i), payloadOf(i)));
            taken << take(*box, true, 1);
        }
        taken << take(*box, true);
        QCOMPARE(taken, range(0, 6000));
        QCOMPARE(box->pending(), 0);
    }

    void aRecordSpoiledWhileStoredIsDroppedWhenRead_data() {
        QTest::addColumn<int>("record");
        QTest::addColumn<bool>("removeSegment"); // else one byte of the record's payload changes
        QTest::addColumn<QList<int>>("lost");
        QTest::newRow("changed") << 4 << false << QList<int>{4, 5};
        QTest::newRow("its segment removed") << 4 << true << QList<int>{3, 4, 5};
        QTest::newRow("changed in the segment appended to") << 10 << false << QList<int>{10, 11};
    }
    void aRecordSpoiledWhileStoredIsDroppedWhenRead() {
        QFETCH(int, record);
        QFETCH(bool, removeSegment);
        QFETCH(QList<int>, lost);
        auto box = openBox(m_folder, kNoLimit, 250); // three records a segment
        QVERIFY(box);
        QVERIFY(appendRange(*box, 0, 12));
        QString path;
        for (const QString& f : segmentFiles(m_folder))
            if (recordsIn(f).contains(record))
                path = f;
        QVERIFY(!path.isEmpty());
        if (removeSegment) {
            QVERIFY(QFile::remove(path));
        } else {
            QByteArray bytes = readAll(path);
            const qsizetype at = bytes.indexOf(payloadOf(record)) + 10;
            bytes[at] = char(bytes[at] ^ 0x5A);
            QVERIFY(writeAll(path, bytes));
        }
        QList<int> expected;
        for (int i = 0; i < 12; ++i)
            if (!lost.contains(i))
                expected << i;
        QCOMPARE(take(*box, true), expected);
        QCOMPARE(box->dropped(), quint64(lost.size()));
        QCOMPARE(box->pending(), 0);
        QVERIFY(appendRange(*box, 12, 13));
        QCOMPARE(take(*box, true), QList<int>{12});
        box = reopen(box, m_folder, kNoLimit, 250);
        QVERIFY(box);
        QCOMPARE(take(*box, false), QList<int>{});
        QCOMPARE(box->dropped(), quint64(lost.size()));
    }

    void aTornRecordAtTheEndIsCutOff_data() {
        QTest::addColumn<int>("kept"); // bytes of the last record left; negative: all but that many
        QTest::newRow("a byte of it") << 1;
        QTest::newRow("inside its header") << 7;
        QTest::newRow("all but its last byte") << -1;
    }
    void aTornRecordAtTheEndIsCutOff() {
        QFETCH(int, kept);
        auto box = openBox(m_folder, kNoLimit, 300);
        QVERIFY(box);
        QVERIFY(appendRange(*box, 0, 9));
        const QString last = segmentFiles(m_folder).last();
        const qint64 before = QFileInfo(last).size();
        QVERIFY(appendRange(*box, 9, 10));
        const qint64 after = QFileInfo(last).size();
        QVERIFY(after > before); // the last record went into that segment
        box.reset();
        QVERIFY(QFile::resize(last, kept >= 0 ? before + kept : after + kept));

        box = reopen(box, m_folder, kNoLimit, 300);
        QVERIFY(box);
        QCOMPARE(QFileInfo(last).size(), before);
        QCOMPARE(box->pending(), 9);
        QCOMPARE(box->dropped(), quint64(0));
        // The next record follows the last good one, not the torn bytes.
        QVERIFY(appendRange(*box, 10, 11));
        QList<int> expected = range(0, 9);
        expected << 10;
        QCOMPARE(take(*box, false), expected);
        box = reopen(box, m_folder, kNoLimit, 300);
        QVERIFY(box);
        QCOMPARE(take(*box, true), expected);
        QCOMPARE(box->dropped(), quint64(0));
    }

    void aDamagedRecordEndsItsSegment_data() {
        QTest::addColumn<int>("record");
        QTest::addColumn<int>("byte"); // from the start of the record (the marker, the length, ...)
        QTest::newRow("payload, first record stored") << 0 << 20;
        QTest::newRow("payload, last record of a segment") << 2 << 30;
        QTest::newRow("payload, middle segment") << 7 << 20;
        QTest::newRow("marker") << 4 << 0;
        QTest::newRow("length") << 4 << 5;
        QTest::newRow("check value") << 4 << 9;
        QTest::newRow("topic length") << 4 << 12;
        QTest::newRow("segment appended to") << 13 << 25;
    }
    void aDamagedRecordEndsItsSegment() {
        QFETCH(int, record);
        QFETCH(int, byte);
        auto box = openBox(m_folder, kNoLimit, 250); // three records a segment
        QVERIFY(box);
        QVERIFY(appendRange(*box, 0, 15));
        box.reset();
        const QStringList files = segmentFiles(m_folder);
        QString path;
        QList<int> inFile;
        for (const QString& f : files)
            if (recordsIn(f).contains(record))
                path = f, inFile = recordsIn(f);
        QVERIFY(!path.isEmpty());
        QVERIFY(inFile.size() > 1);
        // Lost: the damaged record and those after it in its segment.
        const QList<int> lost = inFile.mid(inFile.indexOf(record));
        QList<int> expected;
        for (int i = 0; i < 15; ++i)
            if (!lost.contains(i))
                expected << i;

        QByteArray bytes = readAll(path);
        // Where the record starts: its payload follows the marker, length, check value, topic length, topic.
        const qsizetype start = bytes.indexOf(payloadOf(record)) - (12 + 2 + topicOf(record).size());
        bytes[start + byte] = char(bytes[start + byte] ^ 0x5A);
        QVERIFY(writeAll(path, bytes));

        box = reopen(box, m_folder, kNoLimit, 250);
        QVERIFY(box);
        QCOMPARE(box->dropped(), quint64(lost.size()));
        QCOMPARE(box->pending(), expected.size());
        QCOMPARE(take(*box, false), expected);
        // Counted once: a restart finds the same.
        box = reopen(box, m_folder, kNoLimit, 250);
        QVERIFY(box);
        QCOMPARE(box->dropped(), quint64(lost.size()));
        QVERIFY(appendRange(*box, 15, 16));
        expected << 15;
        QCOMPARE(take(*box, true), expected);
    }

    void aHeadNotToBeTrustedSendsAgainRatherThanSkips_data() {
        QTest::addColumn<QString>("head");
        QTest::addColumn<QList<int>>("sent");
        QTest::newRow("as saved") << "" << range(3, 6);
        QTest::newRow("missing") << "missing" << range(0, 6);
        QTest::newRow("cut short") << "cut short" << range(0, 6);
        QTest::newRow("offset inside a record") << "inside" << range(3, 6);
    }
    void aHeadNotToBeTrustedSendsAgainRatherThanSkips() {
        QFETCH(QString, head);
        QFETCH(QList<int>, sent);
        auto box = openBox(m_folder, kNoLimit, 1000);
        QVERIFY(box);
        QVERIFY(appendRange(*box, 0, 6));
        QCOMPARE(take(*box, true, 3), range(0, 3));
        box.reset();
        const QString path = QDir(m_folder).filePath(QStringLiteral("head"));
        QByteArray text = readAll(path);
        QVERIFY(text.contains("\noffset "));
        if (head == u"missing") {
            QVERIFY(QFile::remove(path));
        } else if (head == u"cut short") {
            QVERIFY(writeAll(path, text.left(text.indexOf("\noffset "))));
        } else if (head == u"inside") {
            const qsizetype at = text.indexOf("\noffset ") + 8;
            const qsizetype end = text.indexOf('\n', at);
            text.replace(at, end - at, QByteArray::number(text.mid(at, end - at).toLongLong() + 5));
            QVERIFY(writeAll(path, text));
        }
        box = openBox(m_folder, kNoLimit, 1000);
        QVERIFY(box);
        QCOMPARE(take(*box, false), sent);
        QCOMPARE(box->dropped(), quint64(0));
    }

    void aFileInPlaceOfTheFolderIsRefused() {
        QVERIFY(QDir().mkpath(QFileInfo(m_folder).path()));
        QVERIFY(writeAll(m_folder, "notes"));
        Outbox box(m_folder, kNoLimit);
        QString error;
        QVERIFY(!box.open(&error));
        QVERIFY2(error.contains(m_folder), qPrintable(error));
        QVERIFY(!box.append(topicOf(0), payloadOf(0)));
        QCOMPARE(readAll(m_folder), QByteArray("notes"));
    }

    void anUnwritableFolderKeepsWhatWasStored_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("a file in its place") << "replaced";
        QTest::newRow("made read-only") << "read-only";
    }
    void anUnwritableFolderKeepsWhatWasStored() {
        QFETCH(QString, how);
        auto box = openBox(m_folder, kNoLimit, 10); // every record in a segment of its own
        QVERIFY(box);
        QVERIFY(appendRange(*box, 0, 3));
        const QString away = m_folder + QStringLiteral(".away");
        if (how == u"replaced") {
            QVERIFY(QDir().rename(m_folder, away));
            QVERIFY(writeAll(m_folder, "notes"));
        } else {
            QVERIFY(QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::ExeOwner));
            QFile probe(QDir(m_folder).filePath(QStringLiteral("probe")));
            if (probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                QSKIP("this user writes into read-only folders");
            }
        }
        QString error;
        QVERIFY(!box->append(topicOf(3), payloadOf(3), &error));
        QVERIFY2(error.contains(m_folder), qPrintable(error));
        QCOMPARE(box->lastError(), error);
        QCOMPARE(box->pending(), 3);
        if (how == u"replaced") { // nothing to read from until the folder is back; nothing lost either
            QVERIFY(!box->next());
            QCOMPARE(box->pending(), 3);
            QVERIFY(QFile::remove(m_folder));
            QVERIFY(QDir().rename(away, m_folder));
        } else {
            QCOMPARE(take(*box, false, 1), QList<int>{0}); // reading goes on
            box->rewind();
            QVERIFY(QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        QVERIFY(appendRange(*box, 4, 5));
        const QList<int> stored{0, 1, 2, 4};
        QCOMPARE(take(*box, false), stored);
        box = reopen(box, m_folder, kNoLimit, 10);
        QVERIFY(box);
        QCOMPARE(take(*box, true), stored);
        QCOMPARE(box->dropped(), quint64(0));
    }

    void aFullDiskKeepsWhatWasStored_data() {
        QTest::addColumn<qint64>("segmentBytes");
        QTest::addColumn<qint64>("room"); // bytes the file written to may still grow by
        QTest::newRow("mid-record") << qint64(1000) << qint64(20);
        QTest::newRow("before the record") << qint64(1000) << qint64(0);
        QTest::newRow("a new segment") << qint64(10) << qint64(5);
    }
    void aFullDiskKeepsWhatWasStored() {
        QFETCH(qint64, segmentBytes);
        QFETCH(qint64, room);
        auto box = openBox(m_folder, kNoLimit, segmentBytes);
        QVERIFY(box);
        QVERIFY(appendRange(*box, 0, 2));
        const QStringList files = segmentFiles(m_folder);
        const qint64 bytes = segmentFileBytes(m_folder);
        // A new segment starts empty; the one appended to has its records.
        const qint64 fileLimit = (segmentBytes < 100 ? 0 : QFileInfo(files.last()).size()) + room;
        QString error;
        bool appended = true;
        {
            const FileSizeLimit full{rlim_t(fileLimit)};
            appended = box->append(topicOf(2), payloadOf(2), &error);
        }
        QVERIFY(!appended);
        QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(error));
        QCOMPARE(segmentFiles(m_folder), files);
        QCOMPARE(segmentFileBytes(m_folder), bytes);
        QCOMPARE(box->bytesOnDisk(), bytes);

        QVERIFY(appendRange(*box, 3, 4)); // room again
        const QList<int> stored{0, 1, 3};
        QCOMPARE(take(*box, false), stored);
        box = reopen(box, m_folder, kNoLimit, segmentBytes);
        QVERIFY(box);
        QCOMPARE(take(*box, true), stored);
        QCOMPARE(box->dropped(), quint64(0));
    }
};

QTEST_GUILESS_MAIN(TestOutbox)
#include "test_outbox.moc"
