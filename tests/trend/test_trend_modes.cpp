// The trend following the multi-unit monitor (one line per device in %F.S., a legend entry per device that
// hides and shows it) and a program run (the programmed profile and the reading), on the scripted line.
#include "RunnerFixture.h"
#include "TrendFixture.h"
#include "test_multi_fixture.h"

#include <QTest>

using namespace trendtest;

class TestTrendModes : public RunnerTest {
    Q_OBJECT
private slots:
    void multiMonitorOneLinePerDeviceInPercent() {
        TestWindow t;
        QList<DeviceRecord> table = multitest::units(3);
        table[1].FlowRange = 10;
        table[1].EuIndex = 5; // SCCM: full scale 10000
        multitest::startProgram(t, table);
        t.win().runCommand(QStringLiteral("mnuTrend"));
        view(t).cboWindow->setCurrentIndex(0); // 1 minute: a reading per pixel column
        multitest::Line device;
        device.readings['B'] = "400"; // 8 % of full scale
        t.comm.responder = device;
        t.win().runCommand(QStringLiteral("mnuAutoM"));
        QVERIFY(t.state.autoMultiActive);
        for (int i = 0; i < 6; ++i) {
            t.clock.advanceMs(300);
            multitest::tick(t);
        }
        QCOMPARE(multitest::reading(t, 1), QStringLiteral("800")); // 8 % of 10000 SCCM, as the pane shows
        // Units of different engineering units share one axis in %F.S.
        QCOMPARE(values(line(t, "trendDevice1")), QList<double>({2.0, 2.0}));
        QCOMPARE(values(line(t, "trendDevice2")), QList<double>({8.0, 8.0}));
        QCOMPARE(values(line(t, "trendDevice3")), QList<double>({6.0, 6.0}));
        QCOMPARE(chart(t).valueAxis()->titleText(), QStringLiteral("%F.S."));
        view(t).chkFullScale->click();
        QCOMPARE(chart(t).valueAxis()->max(), 100.0);

        // The legend names each device by number and name; a click hides its line, another brings it back.
        QXYSeries* second = line(t, "trendDevice2");
        QCOMPARE(second->name(), QStringLiteral("2 MFC 2"));
        const QList<QLegendMarker*> markers = chart(t).chart()->legend()->markers(second);
        QCOMPARE(markers.size(), 1);
        emit markers.first()->clicked();
        QVERIFY(t.app->trendModel->hidden(2));
        QVERIFY(!line(t, "trendDevice2")->isVisible());
        QVERIFY(markers.first()->isVisible()); // kept, to be clicked back
        QVERIFY(line(t, "trendDevice1")->isVisible());
        // The data export holds what the view shows.
        QVERIFY(!t.app->trendModel->csv().contains(",2,B,"));
        QVERIFY(t.app->trendModel->csv().contains(",3,C,6,"));
        emit markers.first()->clicked();
        QVERIFY(line(t, "trendDevice2")->isVisible());
        QVERIFY(t.app->trendModel->csv().contains(",2,B,800,0,SCCM\r\n"));

        // Hidden when the run stops, a device is shown again by the next run, whatever mode it is.
        emit markers.first()->clicked();
        QVERIFY(t.app->trendModel->hidden(2));
        multitest::stopMonitor(t);
        t.app->trendModel->showSingle(ShownDevice{2, QStringLiteral("2"), QStringLiteral("MFC 2"),
                                                  QStringLiteral("B"), QStringLiteral("SCCM"), 10000.0});
        QVERIFY(!t.app->trendModel->hidden(2));
        t.app->trendModel->singleReading(900.0, 0.0);
        QVERIFY(t.app->trendModel->csv().contains(",2,B,900,0,SCCM\r\n"));
        t.prompts.verifyAllUsed();
    }

    void programRunDrawsTheProfileAndTheReading() {
        TestWindow t;
        startWindow(t, runnertest::device(0, 10.0)); // 100 SLPM, set point 10 % at the start
        t.win().runCommand(QStringLiteral("mnuTrend"));
        program(t, {{"50", "2"}, {"50", "0.5"}});
        drive(t);
        const qint64 start = nowMs(t);
        run(t);
        QVERIFY(!t.state.programRunning);
        view(t).cboWindow->setCurrentIndex(0); // 1 minute: every corner in its own pixel column
        // The program as it was planned: 10 % to 50 % over 2 s, held 0.5 s, then the empty steps jump to 0.
        const QList<QPointF> profile = line(t, "trendProfile")->points();
        QVERIFY(profile.size() >= 3);
        QCOMPARE(profile[0], QPointF(double(start), 10.0));
        QCOMPARE(profile[1], QPointF(double(start + 2000), 50.0));
        QVERIFY(profile.contains(QPointF(double(start + 2500), 50.0)));
        QCOMPARE(profile.last().y(), 0.0);
        // The readings shown (2500 mV: 50 SLPM, 50 %F.S.).
        QCOMPARE(pane(t).lblRe->text(), QStringLiteral("50"));
        const QList<double> readings = values(line(t, "trendReading"));
        QVERIFY(!readings.isEmpty());
        for (double v : readings)
            QCOMPARE(v, 50.0);
        QCOMPARE(chart(t).valueAxis()->titleText(), QStringLiteral("%F.S."));
        // The run ended: the view stays where it ended.
        QVERIFY(!t.app->trendModel->running());
        const qint64 end = chart(t).timeAxis()->max().toMSecsSinceEpoch();
        t.clock.advanceMs(10000);
        view(t).refresh();
        QCOMPARE(chart(t).timeAxis()->max().toMSecsSinceEpoch(), end);
        t.prompts.verifyAllUsed();
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestTrendModes t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_trend_modes.moc"
