// The multi-unit monitor's replies: a missing reply (beep, box, OK goes on, Cancel stops), a late reply,
// the reply limit and the stop wait at midnight, closing the window during a reply wait, and the auto log
// line of a pass written byte for byte.
#include "AutoLog.h"
#include "BusHealth.h"
#include "LineConversation.h"
#include "ReceiveDispatch.h"
#include "test_multi_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>

using namespace multitest;

namespace {
const QString kNoReplyTitle = QStringLiteral("Click Cancel to quit, OK to ignore.");

// The auto log's date-time field: the locale's short date, a blank and hh:mm:ss.
QByteArray stamp(const QDateTime& t) {
    const QString date = QLocale::system().toString(t.date(), QLocale::ShortFormat);
    if (t.time() == QTime(0, 0, 0))
        return date.toLatin1();
    return (date + QLatin1Char(' ') + t.time().toString(QStringLiteral("hh:mm:ss"))).toLatin1();
}
} // namespace

class TestMultiReplies : public QObject {
    Q_OBJECT
private slots:
    void missingReplyAsksOnce() {
        TestWindow t;
        startProgram(t, units(3));
        Line line;
        line.silent = {'B'};
        t.comm.responder = line;
        t.win().runCommand(QStringLiteral("mnuAutoM"));
        tick(t); // A
        // One tick at a time: ticks under the reply wait and under the box send nothing.
        QTimer::singleShot(50, [&t] { monitor(t).onTimerM(); });
        t.prompts.expectMessage(kNoReplyTitle, QStringLiteral(""), OperatorPrompts::Ok).then([&t] {
            monitor(t).onTimerM();
        });
        tick(t); // B: no reply within 0.5 s
        QCOMPARE(t.comm.writes, QByteArrayList({">At\r", ">Bt\r"}));
        QCOMPARE(t.prompts.beeps(), 1);
        QCOMPARE(t.prompts.asked().size(), 1);
        QCOMPARE(t.prompts.asked().first().buttons, OperatorPrompts::Ok | OperatorPrompts::Cancel);
        QCOMPARE(t.prompts.asked().first().icon, OperatorPrompts::Icon::None);
        QVERIFY(t.state.autoMultiActive);
        QCOMPARE(reading(t, 1), QStringLiteral("---")); // B's pane shows the gap
        tick(t);                                        // OK: the poll goes on with C
        QCOMPARE(t.comm.writes, QByteArrayList({">At\r", ">Bt\r", ">Ct\r"}));
        QCOMPARE(reading(t, 2), QStringLiteral("6"));
        QCOMPARE(t.prompts.beeps(), 1);
        tick(t); // A

        // Cancel stops the monitor as its command does, closing the port after about a second.
        t.prompts.expectMessage(kNoReplyTitle, QStringLiteral(""), OperatorPrompts::Cancel).then([&t] {
            QTimer::singleShot(5, [&t] { t.clock.advanceMs(1500); });
        });
        tick(t); // B again
        QCOMPARE(t.prompts.beeps(), 2);
        QVERIFY(!t.state.autoMultiActive);
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(!t.win().fraMulti->isVisible());
        QVERIFY(!t.win().mnuAutoM->isChecked());
        QVERIFY(t.win().mnuFile->menuAction()->isEnabled());
        t.comm.clearWrites();
        tick(t);
        QVERIFY(!t.app->multi->TimerM->isActive());
        QVERIFY(t.comm.writes.isEmpty());
        t.prompts.verifyAllUsed();
    }

    // A reply that comes after its poll's time is late: counted and dropped, never taken as the reply of the
    // unit polled next.
    void lateReplyIsNeverTheNextUnits() {
        TestWindow t;
        startProgram(t, units(3));
        Line line;
        line.silent = {'B'};
        t.comm.responder = line;
        t.win().runCommand(QStringLiteral("mnuAutoM"));
        tick(t); // A
        t.prompts.expectMessage(kNoReplyTitle, QStringLiteral(""), OperatorPrompts::Ok);
        tick(t);                // B: no reply, OK
        t.comm.feed("#4000\r"); // B's reply, late
        settle();
        QCOMPARE(reading(t, 1), QStringLiteral("---"));
        QCOMPARE(reading(t, 2), QString());
        QCOMPARE(t.app->dispatch->conversation().lateReplies(), 1);
        // Counted in bus health for B, the device whose request it came after.
        qint64 lateOfB = -1;
        for (const BusHealth::Row& r : t.app->busHealth->rows())
            if (r.address == u'B')
                lateOfB = r.lateReplies;
        QCOMPARE(lateOfB, qint64(1));
        tick(t); // C: its own reply
        QCOMPARE(reading(t, 2), QStringLiteral("6"));
        t.prompts.verifyAllUsed();
    }

    // With AskOnNoReply off, a dead device opens no box: its pane shows the gap, and the others are polled
    // on, pass after pass.
    void unattendedLineRunsPastADeadDevice() {
        TestWindow t;
        QList<DeviceRecord> table = units(64); // a full line; the page shows the first four
        table[62].Address = QStringLiteral("!");
        table[63].Address = QStringLiteral("#");
        startProgram(t, table);
        t.state.askOnNoReply = false;
        Line line;
        line.silent = {'B'};
        t.comm.responder = line;
        t.win().runCommand(QStringLiteral("mnuAutoM"));
        for (int i = 0; i < 8; ++i)
            tick(t);
        QCOMPARE(t.comm.writes,
                 QByteArrayList({">At\r", ">Bt\r", ">Ct\r", ">Dt\r", ">At\r", ">Bt\r", ">Ct\r", ">Dt\r"}));
        QCOMPARE(t.prompts.asked().size(), 0);
        QCOMPARE(t.prompts.beeps(), 0);
        QCOMPARE(reading(t, 1), QStringLiteral("---"));
        QCOMPARE(reading(t, 2), QStringLiteral("6"));
        QVERIFY(!reading(t, 0).isEmpty() && reading(t, 0) != QStringLiteral("---"));
        QVERIFY(t.state.autoMultiActive);
    }

    void replyLimitAndStopHoldAtMidnight() {
        TestWindow t;
        t.clock.set(QDateTime(QDate(2026, 1, 15), QTime(23, 59, 59, 800)));
        startProgram(t, units(2));
        Line line;
        line.silent = {'A'};
        t.comm.responder = line;
        t.win().runCommand(QStringLiteral("mnuAutoM"));
        QTimer::singleShot(200, [&t] { t.clock.advanceMs(400); }); // the day changes during the wait
        t.prompts.expectMessage(kNoReplyTitle, QStringLiteral(""), OperatorPrompts::Ok);
        QElapsedTimer real;
        real.start();
        tick(t);
        QVERIFY(real.elapsed() < 5000); // the wait ended
        QCOMPARE(t.prompts.beeps(), 1);

        // Stopping at 23:59:59.7 waits about a second, not until the time of day comes round again.
        t.clock.set(QDateTime(QDate(2026, 1, 15), QTime(23, 59, 59, 700)));
        real.restart();
        t.win().runCommand(QStringLiteral("mnuAutoM"));
        QVERIFY(real.elapsed() < 5000);
        QVERIFY(!t.comm.PortOpen());
        t.prompts.verifyAllUsed();
    }

    void closingDuringTheReplyWait() {
        TestWindow t;
        startProgram(t, units(2));
        Line line;
        line.silent = {'A'};
        t.comm.responder = line;
        t.win().runCommand(QStringLiteral("mnuAutoM"));
        QTimer::singleShot(50, [&t] { t.win().close(); });
        tick(t); // the window closes under the wait: no box, nothing touched afterwards
        QVERIFY(!t.state.autoMultiActive);
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(!t.win().isVisible());
        QCOMPARE(t.prompts.beeps(), 0);
        QVERIFY(t.prompts.asked().isEmpty());
    }

    void recordLineOfAPass() {
        TestWindow t;
        startProgram(t, {unit(1), unit(2, 1)});
        Line line;
        line.readings['A'] = "1234";  // 24.68 SLPM
        line.readings['B'] = "12000"; // 50 SLPM on 4 to 20 mA
        t.comm.responder = line;
        frmTerminal& w = t.win();
        const QString path = t.dir.filePath(QStringLiteral("multi.log"));
        t.prompts.expectOpenFile(QStringLiteral("Open Auto Log File"), path);
        w.runCommand(QStringLiteral("mnuFileALogO"));
        w.runCommand(QStringLiteral("mnuDRecStart"));
        w.runCommand(QStringLiteral("mnuAutoM"));
        QVERIFY(t.state.recorderOn);
        QVERIFY(w.mnuDRecStop->isEnabled()); // the recorder stays in reach while the monitor runs

        tick(t);
        tick(t); // pass 1 ends: nothing due, its readings wait for the line
        QCOMPARE(reading(t, 0), QStringLiteral("24.68"));
        QCOMPARE(reading(t, 1), QStringLiteral("50"));
        t.app->autoLog->onTimer5(); // the interval falls due
        QVERIFY(t.state.recordDue);
        line.readings['A'] = "3000";
        t.comm.responder = line;
        tick(t);
        tick(t); // pass 2 ends: the line holds pass 1's readings
        QVERIFY(!t.state.recordDue);
        const QByteArray when = stamp(t.clock.now());

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QByteArray headerLine2 = "Date/Time          ,Flow\t,Total\r\n";
        const qsizetype header = bytes.indexOf(headerLine2);
        QVERIFY(header > 0);
        QCOMPARE(bytes.mid(header + headerLine2.size()), when + ",24.68  50.00  \r\n");

        // Pass 3 gathers anew; due during pass 4, the line written at its end holds pass 3's readings.
        tick(t);
        tick(t);
        t.app->autoLog->onTimer5();
        tick(t);
        tick(t);
        f.seek(0);
        QVERIFY(f.readAll().endsWith(when + ",24.68  50.00  \r\n" + when + ",60.00  50.00  \r\n"));
        t.prompts.verifyAllUsed();
    }

    // The line is lost while the page's last unit waits for its reply: the broken pass writes no row.
    void lossDuringTheLastPollWritesNoRow() {
        TestWindow t;
        startProgram(t, {unit(1), unit(2)});
        Line line;
        t.comm.responder = line;
        frmTerminal& w = t.win();
        const QString path = t.dir.filePath(QStringLiteral("multi.log"));
        t.prompts.expectOpenFile(QStringLiteral("Open Auto Log File"), path);
        w.runCommand(QStringLiteral("mnuFileALogO"));
        w.runCommand(QStringLiteral("mnuDRecStart"));
        w.runCommand(QStringLiteral("mnuAutoM"));
        tick(t);
        tick(t); // pass 1 ends: nothing due
        t.app->autoLog->onTimer5();
        QVERIFY(t.state.recordDue);
        tick(t); // A
        line.silent = {'B'};
        t.comm.responder = line;
        QTimer::singleShot(50, &t.comm, [&t] { t.comm.lose(QStringLiteral("device removed")); });
        tick(t); // B: the line goes while it waits
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QByteArray headerLine2 = "Date/Time          ,Flow\t,Total\r\n";
        const qsizetype header = bytes.indexOf(headerLine2);
        QVERIFY(header > 0);
        QCOMPARE(bytes.mid(header + headerLine2.size()), QByteArray());
        QVERIFY(t.state.recordDue);
    }
};

QTEST_MAIN(TestMultiReplies)
#include "test_multi_replies.moc"
