// The trend in the whole program with the single-unit monitor on the scripted line: the lines hold the
// readings and set points the pane showed, alarm limits and marks, Pause, the window and full-scale
// controls, hovering, the CSV of a short run byte for byte under a German locale, the picture export, and
// the menu item with its stored choice and shortcut.
#include "GermanLocale.h"
#include "LineConversation.h"
#include "ReceiveDispatch.h"
#include "SingleMonitorFixture.h"
#include "TrendFixture.h"

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTest>
#include <cmath>

using namespace singletest;
using namespace trendtest;

class TestTrendWindow : public SingleMonitorTest {
    Q_OBJECT
private slots:
    void singleMonitorLinesHoldWhatThePaneShowed() {
        TestWindow t;
        DeviceRecord d = device("1", "A", 100, 3, 0, "Main line");
        d.AlarmEnabled = 1;
        d.AlarmHighDeviation = 5;
        d.AlarmLowDeviation = 5;
        t.writeSetup({d});
        t.start();
        t.win().runCommand(QStringLiteral("mnuTrend"));
        QVERIFY(t.win().dockTrend->isVisible());
        view(t).cboWindow->setCurrentIndex(0); // 1 minute
        ScriptedDevice dev;
        t.comm.responder = [&dev](const QByteArray& f) { return dev(f); };
        pane(t).hscSetP->setValue(400); // 40.000 SLPM
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        QVERIFY(t.state.autoSingleActive);
        t.app->single->setSamplingInterval(3600000); // only the test's ticks poll

        // Each poll's reply is shown as it comes; every reading differs, so a new label text is a
        // reading shown.
        QList<qint64> shownAt;
        QList<double> shownReadings;
        QList<double> shownSetPoints;
        for (const char* mv : {"2000", "2100", "3000", "2050", "1500", "2600", "2700"}) {
            dev.reading = QByteArray("#") + mv + "\r";
            t.clock.advanceMs(500);
            const QString before = pane(t).lblRead->text();
            tick(t);
            if (pane(t).lblRead->text() != before) {
                shownAt << nowMs(t);
                shownReadings << pane(t).lblRead->text().toDouble();
                shownSetPoints << pane(t).lblSetP->text().toDouble();
            }
        }
        QVERIFY(shownReadings.size() >= 4);
        QVERIFY(shownReadings.contains(60.0) && shownReadings.contains(30.0));
        QCOMPARE(times(line(t, "trendReading")), shownAt);
        QCOMPARE(values(line(t, "trendReading")), shownReadings);
        QCOMPARE(times(line(t, "trendSetPoint")), shownAt);
        QCOMPARE(values(line(t, "trendSetPoint")), shownSetPoints);
        QCOMPARE(shownSetPoints.last(), 40.0);

        // The alarm is on: its limits follow the set point, dashed; both alarms are marked.
        QXYSeries* high = line(t, "trendHighLimit");
        QXYSeries* low = line(t, "trendLowLimit");
        QVERIFY(high && low);
        QCOMPARE(high->pen().style(), Qt::DashLine);
        QCOMPARE(values(high).last(), 45.0);
        QCOMPARE(values(low).last(), 35.0);
        QList<double> alarmed;
        for (qsizetype i = 0; i < shownReadings.size(); ++i)
            if (std::abs(shownReadings[i] - shownSetPoints[i]) >= 5)
                alarmed << shownReadings[i];
        QVERIFY(alarmed.contains(60.0) && alarmed.contains(30.0));
        QCOMPARE(values(line(t, "trendAlarms")), alarmed);
        // Switched off, the limits end where it went off.
        const qsizetype limitPoints = high->points().size();
        pane(t).cmdAContr->click();
        t.clock.advanceMs(500);
        dev.reading = "#2200\r";
        tick(t);
        QCOMPARE(line(t, "trendHighLimit")->points().size(), limitPoints);

        // Hovering over a point names its time and value.
        const QPointF last(double(shownAt.last()), shownReadings.last());
        QXYSeries* reading = line(t, "trendReading");
        const QPointF scenePos = chart(t).chart()->mapToScene(chart(t).chart()->mapToPosition(last, reading));
        const QString hover = chart(t).hoverTextAt(chart(t).mapFromScene(scenePos));
        QVERIFY2(hover.contains(QDateTime::fromMSecsSinceEpoch(shownAt.last()).toString("hh:mm:ss.zzz")),
                 qPrintable(hover));
        QVERIFY2(hover.contains(QStringLiteral("Reading: %1 SLPM").arg(shownReadings.last(), 0, 'f', 3)),
                 qPrintable(hover));

        // The vertical axis: the data with a margin, or the full scale.
        auto* axis = chart(t).valueAxis();
        QVERIFY(axis->min() < 30.0 && axis->min() > 25.0);
        QVERIFY(axis->max() > 60.0 && axis->max() < 65.0);
        view(t).chkFullScale->click();
        QCOMPARE(axis->min(), 0.0);
        QCOMPARE(axis->max(), 100.0);
        // The time axis spans the window chosen, ending now.
        QCOMPARE(chart(t).timeAxis()->max().toMSecsSinceEpoch(), nowMs(t));
        QCOMPARE(chart(t).timeAxis()->min().toMSecsSinceEpoch(), nowMs(t) - 60000);
        view(t).cboWindow->setCurrentIndex(3);
        QCOMPARE(chart(t).timeAxis()->min().toMSecsSinceEpoch(), nowMs(t) - 3600000);
        // In the hour's window a pixel column spans seconds: the readings of the run come down to their
        // smallest and largest.
        QCOMPARE(values(line(t, "trendReading")), QList<double>({60.0, 30.0}));
        view(t).cboWindow->setCurrentIndex(0);

        // Pause freezes the view; the readings are still collected and show once it goes on.
        view(t).cmdPause->click();
        const QList<qint64> frozen = times(line(t, "trendReading"));
        const qint64 frozenEnd = chart(t).timeAxis()->max().toMSecsSinceEpoch();
        for (const char* mv : {"1000", "1100"}) {
            dev.reading = QByteArray("#") + mv + "\r";
            t.clock.advanceMs(500);
            tick(t);
        }
        QCOMPARE(times(line(t, "trendReading")), frozen);
        QCOMPARE(chart(t).timeAxis()->max().toMSecsSinceEpoch(), frozenEnd);
        QCOMPARE(t.app->trendModel->history().samples(1).size(), frozen.size() + 2);
        view(t).cmdPause->click();
        QCOMPARE(times(line(t, "trendReading")).size(), frozen.size() + 2);
        QCOMPARE(values(line(t, "trendReading")).last(), pane(t).lblRead->text().toDouble());
        stopMonitor(t);
        t.prompts.verifyAllUsed();
    }

    void csvOfAShortRunByteForByte() {
        // A German locale writes "24,68"; the file keeps '.' whatever the locale.
        GermanLocale german;
        QVERIFY2(german.active, GermanLocale::kMissing);
        TestWindow t;
        t.writeSetup({device("1", "A", 100, 3, 0, "Air"), device("2", "B", 20, 5, 1, "Argon")});
        t.start();
        t.win().runCommand(QStringLiteral("mnuTrend"));
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        t.app->single->setSamplingInterval(3600000); // only the test's ticks poll
        LineConversation& line = t.app->dispatch->conversation();
        for (const QByteArray& reply :
             {QByteArray("#1234\r"), QByteArray("#2500\r"), QByteArray(), QByteArray("#4321\r")}) {
            t.clock.advanceMs(250);
            if (!reply.isEmpty()) {
                read(t, reply);
                continue;
            }
            // A poll without a reply: a gap in the trend, and no row in its export.
            tick(t);
            line.onTimeout();
            QTRY_VERIFY(!line.engaged());
            t.clock.advanceMs(-250);
        }
        // The line breaks at the gap: the reading after it is drawn apart.
        QCOMPARE(values(trendtest::line(t, "trendReading")), QList<double>({24.68, 50.0}));
        QCOMPARE(values(trendtest::line(t, "trendReadingStretch")), QList<double>({86.42}));
        const QString path = t.dir.filePath(QStringLiteral("trend.csv"));
        t.prompts.expectSaveFile(QStringLiteral("Save Trend Data"), path);
        view(t).cmdSaveData->click(); // the File menu is held off while the monitor runs
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("time,device,address,reading,set_point,unit\r\n"
                                         "2026-01-15T10:00:00.250Z,1,A,24.68,0,SLPM\r\n"
                                         "2026-01-15T10:00:00.500Z,1,A,50,0,SLPM\r\n"
                                         "2026-01-15T10:00:00.750Z,1,A,86.42,0,SLPM\r\n"));
        QCOMPARE(QDir(t.dir.path()).entryList({QStringLiteral("trend.csv*")}, QDir::Files).size(),
                 1); // no temporary left
        stopMonitor(t);
        QLocale::setDefault(QLocale::c());
        t.prompts.verifyAllUsed();
    }

    void pictureIsThePlotAsPng() {
        TestWindow t;
        t.writeSetup({device("1", "A", 100, 3, 0)});
        t.start();
        t.win().runCommand(QStringLiteral("mnuTrend"));
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        read(t, "#2500\r");
        const QString path = t.dir.filePath(QStringLiteral("trend.png"));
        t.prompts.expectSaveFile(QStringLiteral("Save Trend Picture"), path);
        view(t).cmdSavePicture->click();
        QImage png;
        QVERIFY(png.load(path, "PNG"));
        QCOMPARE(png.size(), chart(t).size() * chart(t).devicePixelRatio());
        stopMonitor(t);
        // Cancelled, nothing is written.
        QFile::remove(path);
        t.prompts.expectSaveFile(QStringLiteral("Save Trend Picture"), QString());
        t.win().runCommand(QStringLiteral("mnuTrendPicture"));
        QVERIFY(!QFile::exists(path));
        t.prompts.verifyAllUsed();
    }

    void storedChoiceShowsTheDock_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("shown");
        QTest::newRow("True") << "True" << true;
        QTest::newRow("False") << "False" << false;
        QTest::newRow("nothing stored") << QString() << false;
        QTest::newRow("anything else") << "yes" << false;
    }
    void storedChoiceShowsTheDock() {
        QFETCH(QString, stored);
        QFETCH(bool, shown);
        TestWindow t;
        if (!stored.isNull())
            t.settings->write(QStringLiteral("ShowTrend"), stored);
        t.writeSetup({device("1", "A", 100, 3, 0)});
        t.start();
        frmTerminal& w = t.win();
        QCOMPARE(w.dockTrend->isVisible(), shown);
        QCOMPARE(w.mnuTrend->isChecked(), shown);
        QCOMPARE(w.dockWidgetArea(w.dockTrend), Qt::BottomDockWidgetArea);
        // The menu item turns it over and stores the choice.
        w.mnuTrend->trigger();
        QCOMPARE(w.dockTrend->isVisible(), !shown);
        QCOMPARE(w.mnuTrend->isChecked(), !shown);
        QCOMPARE(t.settings->read(QStringLiteral("ShowTrend")),
                 shown ? QStringLiteral("False") : QStringLiteral("True"));
        // Closing the dock by its own button is the same choice.
        if (!shown) {
            w.dockTrend->close();
            QVERIFY(!w.mnuTrend->isChecked());
            QCOMPARE(t.settings->read(QStringLiteral("ShowTrend")), QStringLiteral("False"));
        }
    }

    void shortcutClashesWithNoneAndWorksWhileTheMonitorRuns() {
        TestWindow t;
        t.writeSetup({device("1", "A", 100, 3, 0)});
        t.start();
        frmTerminal& w = t.win();
        QVERIFY(!w.mnuTrend->shortcut().isEmpty());
        QSet<QKeySequence> seen;
        for (QAction* a : w.findChildren<QAction*>()) {
            if (a->shortcut().isEmpty())
                continue;
            QVERIFY2(!seen.contains(a->shortcut()),
                     qPrintable(a->objectName() + ' ' + a->shortcut().toString()));
            seen.insert(a->shortcut());
        }
        QCOMPARE(w.mnuTrend->parent(), &w);
        QVERIFY(w.mnuView->actions().contains(w.mnuTrend));
        QCOMPARE(w.mnuTrend->text(), QStringLiteral("&Trend"));

        t.answerLikeDevice();
        w.runCommand(QStringLiteral("mnuAutoS"));
        QVERIFY(!w.mnuView->menuAction()->isEnabled()); // the View submenu is held off while it runs
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keySequence(&w, w.mnuTrend->shortcut());
        QVERIFY(w.dockTrend->isVisible());
        QTest::keySequence(&w, w.mnuTrend->shortcut());
        QVERIFY(!w.dockTrend->isVisible());
        stopMonitor(t);
    }
};

int main(int argc, char** argv) {
    // The CSV writes local time with its offset: the test stands in UTC.
    qputenv("TZ", "UTC");
    QApplication app(argc, argv);
    TestTrendWindow t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_trend_window.moc"
