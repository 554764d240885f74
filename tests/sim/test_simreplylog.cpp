// The reply log: what the simulator tells of each answer (times, frame, bytes, faults), the text of a log
// line with its escapes, and the file appended and flushed line by line.
#include "DeviceSimulator.h"
#include "SimDeviceTable.h"
#include "SimReplyLog.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Reads the whole file; a file that cannot be opened reads as empty, so a missing log fails the
// comparison instead of the test crashing.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds device A with its faults picked by substring of the row's fault text, so "garble split"
// sets both garble and split. The 300 ms delay is always set but only the late row turns it on.
SimDeviceConfig deviceA(const QString& fault) {
    SimDeviceConfig c;
    c.address = u'A';
    c.faults.silent = fault.contains(u"silent");
    c.faults.late = fault.contains(u"late");
    c.faults.lateMs = 300;
    c.faults.garble = fault.contains(u"garble");
    c.faults.split = fault.contains(u"split");
    c.faults.framing = fault.contains(u"framing");
    return c;
}

} // namespace

class TestSimReplyLog : public QObject {
    Q_OBJECT
private slots:
    // What the simulator tells of one answer, 1 ms a character and a 3 ms turnaround.
    void toldOfEachAnswer_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("startMs");
        QTest::addColumn<QString>("named");
        // The frame ends at 1000 ms and the turnaround adds 3 ms, so an answer starts at 1003; the
        // late row adds 300 ms to give 1303. A silent device still gets a start time and a named
        // fault, with no bytes. Two faults are named joined by "+", and garbling turns "#0\r" into
        // "?0\r".
        QTest::newRow("answered") << "" << QByteArray("#0\r") << 1003.0 << "ok";
        QTest::newRow("dropped by a silent fault") << "silent" << QByteArray() << 1003.0 << "silent";
        QTest::newRow("late") << "late" << QByteArray("#0\r") << 1303.0 << "late";
        QTest::newRow("garbled and split")
            << "garble split" << QByteArray("?0\r") << 1003.0 << "garble+split";
        QTest::newRow("framing") << "framing" << QByteArray("#0\r") << 1003.0 << "framing";
    }
    void toldOfEachAnswer() {
        QFETCH(QString, fault);
        DeviceSimulator sim({deviceA(fault)});
        sim.setNoise(0.0);
        sim.setCharTimeMs(1.0);
        sim.setTurnaroundMs(3.0);
        QList<SimReply> told;
        sim.onReply([&told](const SimReply& r) { told << r; });
        // One frame in, so exactly one reply must be told, stamped with the frame's own time of
        // 1000 ms.
        sim.receive(">At\r", 1000.0);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0].frameMs, 1000.0);
        QCOMPARE(told[0].address, QChar(u'A'));
        QCOMPARE(told[0].frame, QByteArray(">At\r"));
        QTEST(told[0].bytes, "bytes");
        QTEST(told[0].startMs, "startMs");
        QTEST(told[0].fault, "named");
        // What was told is what comes on the line, first byte one character after the start.
        const QList<SimEmission> due = sim.takeDue(100000.0);
        QByteArray all;
        for (const SimEmission& e : due)
            all += e.bytes;
        QCOMPARE(all, told[0].bytes);
        // A silent device emits nothing, so there is no first byte to time. Otherwise, at 1 ms a
        // character, the first byte lands at 1003 + 1 = 1004 ms, or 1304 ms when late.
        if (!due.isEmpty())
            QCOMPARE(due.first().atMs, told[0].startMs + 1.0);
    }

    // Two answers on one line: the second starts when the first has crossed it.
    void secondAnswerStartsWhenTheLineIsFree() {
        DeviceSimulator sim(defaultSimDevices());
        sim.setNoise(0.0);
        sim.setCharTimeMs(2.0);
        sim.setTurnaroundMs(3.0);
        QList<SimReply> told;
        sim.onReply([&told](const SimReply& r) { told << r; });
        // Both frames arrive together at 100 ms. A answers at 103, and its three bytes at 2 ms
        // each hold the line until 109. So C starts at 109, not at 103 as its own turnaround alone
        // would give.
        sim.receive(">At\r>Ct\r", 100.0);
        QCOMPARE(told.size(), 2);
        QCOMPARE(told[0].startMs, 103.0);
        QCOMPARE(told[1].address, QChar(u'C'));
        QCOMPARE(told[1].startMs, 109.0); // "#0\r" takes 6 ms
        // The expected answer depends on device C of the default table giving "#4000\r".
        QCOMPARE(told[1].bytes, QByteArray("#4000\r"));
    }

    // Dialogue texts are answers too: the calibration prompt, with the frame that started it.
    void dialogueTextsAreTold() {
        DeviceSimulator sim(defaultSimDevices());
        sim.setCharTimeMs(0.0);
        QList<SimReply> told;
        sim.onReply([&told](const SimReply& r) { told << r; });
        sim.receive(">Bc\r", 10.0);
        QVERIFY(!told.isEmpty());
        QCOMPARE(told[0].address, QChar(u'B'));
        QCOMPARE(told[0].frame, QByteArray(">Bc\r"));
        QVERIFY(!told[0].bytes.isEmpty());
        QCOMPARE(told[0].fault, QStringLiteral("ok"));
        told.clear();
        // The lone carriage return is itself told as the frame of the next reply, so replies are
        // not only tied to addressed frames.
        sim.receive("\r", 20.0); // the operator's answer, byte by byte
        QVERIFY(!told.isEmpty());
        QCOMPARE(told[0].frame, QByteArray("\r"));
    }

    void escapes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("escaped");
        // Printable bytes pass through unchanged. CR, LF and tab become letter escapes, and a
        // backslash is doubled. Every other byte below 0x20, 0x7F, or at 0x80 and above becomes \x
        // with two uppercase hex digits.
        QTest::newRow("plain") << QByteArray(">At") << QByteArray(">At");
        QTest::newRow("CR") << QByteArray("#0\r") << QByteArray("#0\\r");
        QTest::newRow("LF and tab") << QByteArray("a\nb\tc") << QByteArray("a\\nb\\tc");
        QTest::newRow("backslash") << QByteArray("a\\b") << QByteArray("a\\\\b");
        QTest::newRow("control and high bytes")
            << QByteArray("\x01\x7f\xff", 3) << QByteArray("\\x01\\x7F\\xFF");
        // The explicit length of 3 keeps the NUL and the "b" after it, since the constructor would
        // otherwise stop at the NUL.
        QTest::newRow("NUL") << QByteArray("a\0b", 3) << QByteArray("a\\x00b");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void escapes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, escaped);
        QCOMPARE(escapeLineBytes(bytes), escaped);
    }

    void lines_data() {
        QTest::addColumn<double>("startMs");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<double>("frameMs");
        QTest::addColumn<QByteArray>("line");
        // The six fields are start time, address, escaped frame, escaped bytes, fault and frame
        // time. They are tab-separated, with times printed to three decimals and a newline at the
        // end.
        QTest::newRow("answered") << 1003.25 << "A" << QByteArray(">At\r") << QByteArray("#2500\r") << "ok"
                                  << 1000.0 << QByteArray("1003.250\tA\t>At\\r\t#2500\\r\tok\t1000.000\n");
        QTest::newRow("dropped") << 12.3456 << "C" << QByteArray(">Ct\r") << QByteArray() << "silent"
                                 << 9.3456 << QByteArray("12.346\tC\t>Ct\\r\t\tsilent\t9.346\n");
        QTest::newRow("garbled and split")
            << 0.0 << "B" << QByteArray(">Br2.5\r") << QByteArray("?OK\r") << "garble+split" << 0.0
            << QByteArray("0.000\tB\t>Br2.5\\r\t?OK\\r\tgarble+split\t0.000\n");
        // Escaping the tab inside the answer keeps the line at exactly six fields.
        QTest::newRow("a tab in the answer stays in its field")
            << 5.0 << "A" << QByteArray("\r") << QByteArray("x\ty\r\n") << "ok" << 2.0
            << QByteArray("5.000\tA\t\\r\tx\\ty\\r\\n\tok\t2.000\n");
    }
    void lines() {
        QFETCH(double, startMs);
        QFETCH(QString, address);
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, fault);
        QFETCH(double, frameMs);
        QFETCH(QByteArray, line);
        // Aggregate order is frame time, start time, address, frame, bytes, fault; the address is
        // the first character of the row's string.
        const SimReply r{frameMs, startMs, address[0], frame, bytes, fault};
        const QByteArray got = replyLogLine(r);
        QCOMPARE(got, line);
        // However odd the bytes, a line always has exactly five separators and one terminator.
        QCOMPARE(got.count('\t'), 5);
        QCOMPARE(got.count('\n'), 1);
    }

    // Appended to what the file held, each line readable as soon as it is written.
    void fileAppendedAndFlushedPerLine() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("replies.log"));
        {
            // The earlier content is written and the file is closed at the end of this scope,
            // before the log opens it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier\n");
        }
        SimReplyLog log;
        QVERIFY(log.open(path));
        const SimReply first{1.0, 4.0, u'A', ">At\r", "#0\r", QStringLiteral("ok")};
        const SimReply second{10.0, 13.0, u'B', ">Bt\r", {}, QStringLiteral("silent")};
        log.write(first);
        // The log is still open here, so the line must already be on disk. It follows the old
        // content rather than replacing it.
        QCOMPARE(readFile(path), "earlier\n" + replyLogLine(first));
        log.write(second);
        QCOMPARE(readFile(path), "earlier\n" + replyLogLine(first) + replyLogLine(second));
    }

    void unwritableFileIsRefused() {
        QTemporaryDir dir;
        SimReplyLog log;
        QString error;
        // A path inside a missing folder fails to open. It must report a non-empty reason and
        // leave the log closed.
        QVERIFY(!log.open(dir.filePath(QStringLiteral("no/such/folder/replies.log")), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!log.isOpen());
    }
};

// Runs without a GUI application object, since nothing here needs a display.
QTEST_GUILESS_MAIN(TestSimReplyLog)
#include "test_simreplylog.moc"
