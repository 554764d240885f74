// The failures an operator meets first, end to end over a pseudo-terminal, with boxes that stand while the
// program's timers and the line run on: a device that answers garbage, a device that stays silent, and a
// line that vanishes under a recording monitor. Each shows one box at a time, and nothing is recorded or
// totalled after the line is gone.
#include "E2EProgram.h"

#include "NumberText.h"
#include "PortConnection.h"
#include "SingleUnitMonitor.h"
#include "SingleUnitPane.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

namespace {
const QString kQuitOrIgnore = QStringLiteral("Click Cancel to quit, OK to ignore.");

int polls(const E2EProgram& p) {
    return int(p.received().count(">At\r"));
}
} // namespace

class TestE2EFailureBoxes : public QObject {
    Q_OBJECT
private slots:
    // Polled every 100 ms, a device answering garbage once raised a box per reply. Now the first box holds
    // the monitor while it stands; OK resumes polling (and the next bad reply asks again), Cancel ends it.
    void garblingDeviceOneBoxAtATime() {
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A')});
        QVERIFY2(p.startDevsim({QStringLiteral("--garble"), QStringLiteral("A")}),
                 qPrintable(p.devsim.error));
        p.settings->write(QStringLiteral("Time_ss"), QStringLiteral("1")); // 100 ms
        p.start();
        int atAsk = -1;
        int atAnswer = -1;
        p.prompts.expectMessage(kQuitOrIgnore, QLatin1String(""), OperatorPrompts::Ok)
            .whenAsked([&] { atAsk = polls(p); })
            .holdOpen(2000)
            .then([&] { atAnswer = polls(p); });
        p.prompts.expectMessage(kQuitOrIgnore, QLatin1String(""), OperatorPrompts::Cancel);
        p.win().routeToolbarButton(QStringLiteral("StartAS"));
        QTRY_COMPARE_WITH_TIMEOUT(p.prompts.pending(), 0, 6000);
        QCOMPARE(p.prompts.maxOpen(), 1);
        QVERIFY(atAsk >= 1);
        QVERIFY2(atAnswer - atAsk <= 1,
                 qPrintable(QStringLiteral("%1 polls under the box").arg(atAnswer - atAsk)));
        QCOMPARE(p.prompts.beeps(), 2);
        QVERIFY(!p.state.autoSingleActive);
        QVERIFY(!p.comm->PortOpen());
        p.prompts.verifyAllUsed();
    }

    // A silent device: one "No connection!" box, and no polls and no second box while it stands.
    void silentDeviceOneBoxAtATime() {
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A')});
        QVERIFY2(p.startDevsim({QStringLiteral("--silent"), QStringLiteral("A")}),
                 qPrintable(p.devsim.error));
        p.settings->write(QStringLiteral("Time_ss"), QStringLiteral("1"));
        p.start();
        int atAsk = -1;
        int atAnswer = -1;
        p.prompts
            .expectMessage(QStringLiteral("Communication Error"), QStringLiteral("No connection!"),
                           OperatorPrompts::Ok)
            .whenAsked([&] { atAsk = polls(p); })
            .holdOpen(4500)
            .then([&] { atAnswer = polls(p); });
        p.win().routeToolbarButton(QStringLiteral("StartAS"));
        QTRY_COMPARE_WITH_TIMEOUT(p.prompts.pending(), 0, 9000);
        QCOMPARE(p.prompts.maxOpen(), 1);
        QCOMPARE(p.prompts.messagesAsked(), 1);
        QVERIFY(atAsk >= 2); // one poll at a time, each waiting out its time before the next
        QVERIFY2(atAnswer - atAsk <= 1,
                 qPrintable(QStringLiteral("%1 polls under the box").arg(atAnswer - atAsk)));
        p.win().routeToolbarButton(QStringLiteral("StartAS"));
        QVERIFY(!p.state.autoSingleActive);
        QCOMPARE(p.app->singleView->pane().lblRead->text(), QStringLiteral("---")); // nothing was ever read
    }

    // A poll of device A is still on the line (A answers 300 ms late) when the operator switches to B: A's
    // late reply is not B's reading. B reads 0 while A reads 80 % of its range.
    void lateReplyOfTheDeviceSwitchedAway() {
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A'), E2EProgram::device(2, u'B')});
        QVERIFY2(p.startDevsim({QStringLiteral("--late"), QStringLiteral("A"), QStringLiteral("--late-ms"),
                                QStringLiteral("300")}),
                 qPrintable(p.devsim.error));
        p.settings->write(QStringLiteral("Time_ss"), QStringLiteral("10")); // 1000 ms
        p.start();
        frmTerminal& w = p.win();
        SingleUnitPane& pane = p.app->singleView->pane();
        w.routeToolbarButton(QStringLiteral("StartAS"));
        pane.hscSetP->setValue(800);
        QTRY_VERIFY_WITH_TIMEOUT(numtext::toNumber(pane.lblRead->text()) > 60.0, 15000);
        // Right after a poll of A has gone out, B becomes current.
        const int before = int(p.received().count(">At\r"));
        QTRY_VERIFY_WITH_TIMEOUT(p.received().count(">At\r") > before, 3000);
        w.cboCurUnit->setCurrentIndex(1);
        double highest = 0;
        for (int i = 0; i < 150; ++i) { // 3 s: A's late reply and three polls of B
            QTest::qWait(20);
            highest = std::max(highest, numtext::toNumber(pane.lblRead->text()));
        }
        QVERIFY2(highest < 1.0, qPrintable(QString::number(highest)));
        QVERIFY(p.received().contains(">Bt\r"));
        QCOMPARE(pane.lblRead->text(), QStringLiteral("0.000"));
        QCOMPARE(p.prompts.beeps(), 0);
        w.routeToolbarButton(QStringLiteral("StartAS"));
        QTRY_VERIFY(!p.state.autoSingleActive);
    }

    // The line vanishes (devsim killed) under the monitor with the recorder and the totalizer running: one
    // box says so; the monitor has stopped, the auto log gets no row after the loss and the total stays.
    void lineLostUnderTheRecorder() {
        E2EProgram p;
        DeviceRecord d = E2EProgram::device(1, u'A');
        d.TotalizerEnabled = 1;
        p.writeSetup({d});
        QVERIFY2(p.startDevsim(), qPrintable(p.devsim.error));
        p.settings->write(QStringLiteral("Time_ss"), QStringLiteral("1"));
        p.settings->write(QStringLiteral("Time_sr"), QStringLiteral("0")); // the shortest recording interval
        p.settings->write(QStringLiteral("Reconnect"), QStringLiteral("False"));
        p.start();
        frmTerminal& w = p.win();
        SingleUnitPane& pane = p.app->singleView->pane();
        const QString log = p.path(QStringLiteral("auto.log"));
        p.prompts.expectOpenFile(QStringLiteral("Open Auto Log File"), log);
        w.routeToolbarButton(QStringLiteral("ALogO"));
        w.routeToolbarButton(QStringLiteral("RStart"));
        w.routeToolbarButton(QStringLiteral("StartAS"));
        pane.hscSetP->setValue(500);
        QTRY_VERIFY_WITH_TIMEOUT(readAll(log).count("\t,") >= 2, 5000);

        QByteArray logAtLoss;
        double totalAtLoss = -1;
        QString told;
        p.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Ok)
            .whenAsked([&] {
                logAtLoss = readAll(log);
                totalAtLoss = p.state.DeviceTable(1).TotalizerReading;
                told = p.prompts.asked().last().text;
            })
            .holdOpen(1500);
        p.devsim.kill();
        QTRY_COMPARE_WITH_TIMEOUT(p.prompts.pending(), 0, 5000);
        QVERIFY2(told.contains(QStringLiteral("The single-unit monitor was stopped.")), qPrintable(told));
        QVERIFY(!p.state.autoSingleActive);
        QVERIFY(!p.comm->PortOpen());
        QTest::qWait(1500); // longer than a recording interval
        QCOMPARE(readAll(log), logAtLoss);
        QCOMPARE(p.state.DeviceTable(1).TotalizerReading, totalAtLoss);
        QVERIFY(!w.fraSD->isVisible());
        QCOMPARE(p.prompts.messagesAsked(), 1);
        QCOMPARE(p.prompts.maxOpen(), 1);
        p.prompts.verifyAllUsed();
    }

    // A pulled adapter plugged back (devsim killed and started again on the same link): no box, the monitor
    // waits with the line and polls again within 2 s of the device's return, and the auto log has no row
    // dated inside the gap.
    void adapterPulledAndPluggedBack() {
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A')});
        QVERIFY2(p.startDevsim(), qPrintable(p.devsim.error));
        p.settings->write(QStringLiteral("Time_ss"), QStringLiteral("1"));
        p.settings->write(QStringLiteral("Time_sr"), QStringLiteral("0")); // the shortest recording interval
        p.start();
        frmTerminal& w = p.win();
        const QString log = p.path(QStringLiteral("auto.log"));
        p.prompts.expectOpenFile(QStringLiteral("Open Auto Log File"), log);
        w.routeToolbarButton(QStringLiteral("ALogO"));
        w.routeToolbarButton(QStringLiteral("RStart"));
        w.routeToolbarButton(QStringLiteral("StartAS"));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(log).count("\t,") >= 2, 5000);

        p.devsim.kill();
        // A pulled adapter's device node goes with it. A simulator killed outright leaves its link behind,
        // pointing at a pseudo-terminal number that the next one opened (another test's) may take.
        QFile::remove(p.path(QStringLiteral("tty")));
        QTRY_VERIFY_WITH_TIMEOUT(p.app->port->waitingForLine(), 3000);
        const int rowsAtLoss = int(readAll(log).count("\t,"));
        QVERIFY2(p.panel(QStringLiteral("Status")).contains(p.path(QStringLiteral("tty"))),
                 qPrintable(p.panel(QStringLiteral("Status"))));
        QTest::qWait(2500); // longer than two recording intervals
        QCOMPARE(int(readAll(log).count("\t,")), rowsAtLoss);
        QVERIFY(p.state.autoSingleActive);

        const int pollsBefore = polls(p);
        QVERIFY2(p.startDevsim(), qPrintable(p.devsim.error));
        const QTime back = QTime::currentTime();
        QElapsedTimer sinceBack;
        sinceBack.start();
        QTRY_VERIFY_WITH_TIMEOUT(polls(p) > pollsBefore, 3000);
        QVERIFY2(sinceBack.elapsed() <= 2000, qPrintable(QString::number(sinceBack.elapsed())));
        QVERIFY(p.comm->PortOpen());
        QTRY_VERIFY_WITH_TIMEOUT(readAll(log).count("\t,") >= rowsAtLoss + 1, 4000);

        // Every row after the loss is dated after the device came back.
        const QList<QByteArray> rows = readAll(log).split('\n');
        int seen = 0;
        const QRegularExpression time(QStringLiteral("(\\d\\d):(\\d\\d):(\\d\\d),"));
        for (const QByteArray& row : rows) {
            if (!row.contains("\t,") || ++seen <= rowsAtLoss)
                continue;
            const QRegularExpressionMatch m = time.match(QString::fromLatin1(row));
            QVERIFY2(m.hasMatch(), row.constData());
            const QTime at(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
            QVERIFY2(at >= QTime(back.hour(), back.minute(), back.second()), row.constData());
        }
        QCOMPARE(p.prompts.messagesAsked(), 0);
        p.prompts.verifyAllUsed();
    }
};

QTEST_MAIN(TestE2EFailureBoxes)
#include "test_e2e_failure_boxes.moc"
