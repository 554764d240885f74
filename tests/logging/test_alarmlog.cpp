// The alarm log through the window: opening, replacing or appending, the line format and the Retry /
// Cancel write procedure.
#include "AlarmLog.h"
#include "LogTestHelpers.h"
#include "TestWindow.h"

#include <QTest>

namespace {
// Every test expects the open-file dialog under this title, so a prompt shown under any other
// title fails its expectation.
const QString kTitle = QStringLiteral("Open Alarm Log File");
}

// Each test builds its own TestWindow, queues the operator's answers on t.prompts beforehand, and
// ends with verifyAllUsed so that a prompt that was never shown also fails.
class TestAlarmLog : public QObject {
    Q_OBJECT
private slots:
    void openAndWrite() {
        TestWindow t;
        t.start();
        const QString path = t.dir.filePath(QStringLiteral("alarm.log"));
        t.prompts.expectOpenFile(kTitle, path);
        t.win().runCommand(QStringLiteral("mnuOALF"));
        // While the alarm log is open its Open menu item stays disabled; closing it enables the
        // item again.
        QVERIFY(t.app->alarmLog->isOpen());
        QVERIFY(!t.win().mnuOALF->isEnabled());
        QCOMPARE(t.prompts.asked().first().text,
                 QStringLiteral("Log Files (*.LOG)|*.log|All Files (*.*)|*.*"));
        t.app->alarmLog->writeAlarmLogLine(QStringLiteral("55.000  14:03:22 "));
        t.app->alarmLog->writeAlarmLogLine(QStringLiteral("44.000  14:03:23 "));
        // Each line is written as given, ending in CR LF, with nothing trimmed or added.
        QCOMPARE(readAll(path), QByteArray("55.000  14:03:22 \r\n44.000  14:03:23 \r\n"));
        t.app->alarmLog->closeAlarmLog();
        QVERIFY(!t.app->alarmLog->isOpen());
        QVERIFY(t.win().mnuOALF->isEnabled());
        t.prompts.verifyAllUsed();
    }

    // The answer to "Replace existing file" decides between keeping the old bytes and starting
    // from an empty file.
    void existingFile_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("No appends after the last byte")
            << int(OperatorPrompts::No) << QByteArray("old line\r\n1.000  10:00:00 \r\n");
        QTest::newRow("Yes starts an empty file")
            << int(OperatorPrompts::Yes) << QByteArray("1.000  10:00:00 \r\n");
    }
    void existingFile() {
        QFETCH(int, answer);
        QFETCH(QByteArray, expected);
        TestWindow t;
        t.start();
        const QString path = t.dir.filePath(QStringLiteral("a.log"));
        // The file already exists before it is opened, so the replace prompt is shown.
        writeFile(path, "old line\r\n");
        t.prompts.expectOpenFile(kTitle, path)
            .expectMessage(QStringLiteral("Dravelo"),
                           QStringLiteral("Replace existing file - ") + path + u'?', answer);
        t.win().runCommand(QStringLiteral("mnuOALF"));
        t.app->alarmLog->writeAlarmLogLine(QStringLiteral("1.000  10:00:00 "));
        QCOMPARE(readAll(path), expected);
        t.prompts.verifyAllUsed();
    }

    void cancellingLeavesNothingOpen() {
        TestWindow t;
        t.start();
        const QString path = t.dir.filePath(QStringLiteral("b.log"));
        writeFile(path, "x");
        // Cancel on the replace prompt goes back to the open-file dialog, which is then cancelled;
        // an empty text matches any message.
        t.prompts.expectOpenFile(kTitle, path)
            .expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Cancel)
            .expectOpenFileCancel(kTitle);
        t.win().runCommand(QStringLiteral("mnuOALF"));
        QVERIFY(!t.app->alarmLog->isOpen());
        QVERIFY(t.win().mnuOALF->isEnabled());
        // The existing file is left exactly as it was.
        QCOMPARE(readAll(path), QByteArray("x"));
        t.prompts.verifyAllUsed();
    }

    void failedWriteRetriedGivesOneLine() {
        TestWindow t;
        t.start();
        const QString path = t.dir.filePath(QStringLiteral("r.log"));
        t.prompts.expectOpenFile(kTitle, path);
        t.win().runCommand(QStringLiteral("mnuOALF"));
        // Counts the calls to the hook, so each call can fail in its own way.
        int calls = 0;
        // The first try gets four bytes through and fails; the retry writes the rest once.
        t.app->alarmLog->file().writeFn = [&calls](QFile& f, const QByteArray& bytes) -> qint64 {
            // The first call writes part of the line, the second fails outright, and the third
            // writes whatever it is given.
            ++calls;
            if (calls == 1)
                return f.write(bytes.left(4));
            if (calls == 2)
                return -1;
            return f.write(bytes);
        };
        // A single Retry answer is enough for the write to succeed.
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Retry);
        t.app->alarmLog->writeAlarmLogLine(QStringLiteral("55.000  14:03:22 "));
        // The line appears exactly once, so the four bytes written by the partial first call are
        // not written again.
        QCOMPARE(readAll(path), QByteArray("55.000  14:03:22 \r\n"));
        QCOMPARE(t.prompts.asked().last().icon, OperatorPrompts::Icon::Critical);
        QCOMPARE(t.prompts.asked().last().buttons, OperatorPrompts::Retry | OperatorPrompts::Cancel);
        // A write that succeeds after a retry leaves the log open.
        QVERIFY(t.app->alarmLog->isOpen());
        t.prompts.verifyAllUsed();
    }

    void cancelClosesTheLog() {
        TestWindow t;
        t.start();
        const QString path = t.dir.filePath(QStringLiteral("c.log"));
        t.prompts.expectOpenFile(kTitle, path);
        t.win().runCommand(QStringLiteral("mnuOALF"));
        // Every write fails, so the only way out is Cancel.
        t.app->alarmLog->file().writeFn = [](QFile&, const QByteArray&) -> qint64 { return -1; };
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Cancel);
        t.app->alarmLog->writeAlarmLogLine(QStringLiteral("1.000  10:00:00 "));
        // Cancel closes the log and enables the Open menu item again.
        QVERIFY(!t.app->alarmLog->isOpen());
        QVERIFY(t.win().mnuOALF->isEnabled());
        // The file was created when it was opened, but nothing reached it.
        QCOMPARE(readAll(path), QByteArray());
        t.prompts.verifyAllUsed();
    }
};

QTEST_MAIN(TestAlarmLog)
#include "test_alarmlog.moc"
