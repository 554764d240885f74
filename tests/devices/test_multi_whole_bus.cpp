// The multi-unit monitor over the whole bus: "Poll every device" reads every unit of the table in table
// order whatever page is shown (recorded and published all the same), and "As fast as the line allows"
// sends each read as soon as the last one has its outcome, with the panes following at screen rate.
#include "AutoLog.h"
#include "LocalWait.h"
#include "test_multi_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

using namespace multitest;

namespace {
void choose(TestWindow& t, bool all, bool fast) {
    t.settings->write(QStringLiteral("PollAllUnits"), all ? QStringLiteral("True") : QStringLiteral("False"));
    t.settings->write(QStringLiteral("PollAsFast"), fast ? QStringLiteral("True") : QStringLiteral("False"));
}

QByteArrayList reads(const QByteArrayList& writes) {
    QByteArrayList r;
    for (const QByteArray& w : writes)
        if (w.size() >= 3 && w[2] == 't')
            r << w;
    return r;
}
} // namespace

class TestMultiWholeBus : public QObject {
    Q_OBJECT
private slots:
    // Both choices are read at start-up and written back by the port dialog.
    void choicesStoredAndReadBack() {
        for (const bool on : {true, false}) {
            TestWindow t;
            choose(t, on, !on);
            startProgram(t, units(2));
            QCOMPARE(t.state.pollAllUnits, on);
            QCOMPARE(t.state.pollAsFast, !on);
        }
    }

    // Every unit is read in table order across the pages; the panes show the page's units; paging does not
    // restart the pass; every reading is published and recorded, one field per unit in table order.
    void everyDeviceInTableOrder() {
        TestWindow t;
        choose(t, true, false);
        startProgram(t, units(10));
        t.comm.responder = Line{};
        frmTerminal& w = t.win();
        const QString path = t.dir.filePath(QStringLiteral("bus.log"));
        t.prompts.expectOpenFile(QStringLiteral("Open Auto Log File"), path);
        w.runCommand(QStringLiteral("mnuFileALogO"));
        w.runCommand(QStringLiteral("mnuDRecStart"));
        QSignalSpy shown(&monitor(t), &MultiUnitMonitor::readingShown);
        w.runCommand(QStringLiteral("mnuAutoM"));
        for (int i = 0; i < 6; ++i)
            tick(t);
        w.cmdRightSh->click(); // to the page of units 5 to 8, in the middle of the pass
        tick(t);
        QCOMPARE(number(t, 0), QStringLiteral("5"));
        for (int i = 0; i < 3; ++i)
            tick(t);
        t.app->autoLog->onTimer5(); // due: the next pass's end writes the line
        for (int i = 0; i < 10; ++i)
            tick(t);
        QCOMPARE(reads(t.comm.writes),
                 QByteArrayList({">At\r", ">Bt\r", ">Ct\r", ">Dt\r", ">Et\r", ">Ft\r", ">Gt\r",
                                 ">Ht\r", ">It\r", ">Jt\r", ">At\r", ">Bt\r", ">Ct\r", ">Dt\r",
                                 ">Et\r", ">Ft\r", ">Gt\r", ">Ht\r", ">It\r", ">Jt\r"}));
        // Units off the page were read and handed on (published, trended) all the same.
        QCOMPARE(shown.size(), 20);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(shown[i].at(0).toInt(), i + 1);
        // The page shows its own units' latest readings (unit n reads n x 2 SLPM).
        QCOMPARE(reading(t, 0), QStringLiteral("10"));
        QCOMPARE(reading(t, 3), QStringLiteral("16"));

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray log = f.readAll();
        QVERIFY2(log.contains("Units: 1 2 3 4 5 6 7 8 9 10\r\n"), log.constData());
        QVERIFY2(log.contains(",2.00  4.00  6.00  8.00  10.00  12.00  14.00  16.00  18.00  20.00  \r\n"),
                 log.constData());
        stopMonitor(t);
        t.prompts.verifyAllUsed();
    }

    // As fast as the line allows: each read goes out when the last one has its outcome, nobody ticking the
    // timer; a silent device costs its time-out (and the pause after it) in each round and no more.
    void asFastAsTheLineAllows() {
        TestWindow t;
        choose(t, true, true);
        t.settings->write(QStringLiteral("AskOnNoReply"), QStringLiteral("False"));
        startProgram(t, units(4));
        Line line;
        line.silent << 'C';
        t.comm.responder = line;
        QSignalSpy missed(&monitor(t), &MultiUnitMonitor::readingMissed);
        QElapsedTimer wall;
        wall.start();
        t.win().runCommand(QStringLiteral("mnuAutoM"));
        LocalWait::until([&] { return missed.size() >= 3; }, 10000, 5);
        const qint64 elapsed = wall.elapsed();
        QCOMPARE(missed.size(), 3);
        for (const QList<QVariant>& m : missed)
            QCOMPARE(m.at(0).toInt(), 3);
        const QByteArrayList r = reads(t.comm.writes);
        QVERIFY2(r.size() >= 11, qPrintable(QString::number(r.size())));
        QCOMPARE(r.mid(0, 8),
                 QByteArrayList({">At\r", ">Bt\r", ">Ct\r", ">Dt\r", ">At\r", ">Bt\r", ">Ct\r", ">Dt\r"}));
        // Each round: C's 500 ms time-out and the 500 ms pause for a late reply; the others answer at once.
        QVERIFY2(elapsed < 3 * 1000 + 600, qPrintable(QString::number(elapsed)));
        stopMonitor(t);
    }

    // Polled far faster than the screen shows, a pane takes the latest reading at most 20 times a second.
    void panesFollowAtScreenRate() {
        TestWindow t;
        choose(t, true, true);
        startProgram(t, units(1));
        int n = 0;
        // Every read of A answers a new reading.
        t.comm.responder = [&n](const QByteArray& frame) -> QByteArray {
            if (frame.startsWith(">At"))
                return "#" + QByteArray::number(1000 + (++n % 1000)) + "\r";
            return {};
        };
        QLabel* pane = named(t, QStringLiteral("lblMDRe"), 0);
        QVERIFY(pane);
        int changes = 0;
        QString last;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (pane->text() != last) {
                last = pane->text();
                ++changes;
            }
        });
        watch.start(1);
        QElapsedTimer wall;
        wall.start();
        t.win().runCommand(QStringLiteral("mnuAutoM"));
        LocalWait::until([&] { return n >= 200; }, 20000, 1);
        const qint64 elapsed = wall.elapsed();
        QVERIFY(n >= 200);
        stopMonitor(t);
        QVERIFY2(changes <= elapsed / 50 + 2,
                 qPrintable(
                     QStringLiteral("%1 changes for %2 readings in %3 ms").arg(changes).arg(n).arg(elapsed)));
        // The pane ends on a reading A really answered (a value of the sequence).
        const double shown = pane->text().toDouble();
        QVERIFY2(shown >= 20.0 && shown < 40.0, qPrintable(pane->text()));
    }
};

QTEST_MAIN(TestMultiWholeBus)
#include "test_multi_whole_bus.moc"
