// The multi-unit monitor end to end: the whole program on the real window and real timers, its port Com1
// mapped to the simulated line serving the eight devices of its own table. Pages on four panes, then all
// eight on the eight-pane view, and a set point sent from a scroll bar moves the device's reading.
#include "AppContext.h"
#include "AppSettings.h"
#include "DeviceTableFile.h"
#include "DraveloApp.h"
#include "LineControl.h"
#include "LocalWait.h"
#include "NumberText.h"
#include "ScriptedPrompts.h"
#include "SimDeviceTable.h"
#include "frmTerminal.h"

#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>

namespace {
// The program on the simulated line; each device's set point starts at 10% times its number.
struct SimWindow {
    QTemporaryDir dir;
    AppState state;
    std::unique_ptr<AppSettings> settings;
    ScriptedPrompts prompts;
    SystemClock clock;
    std::unique_ptr<LineControl> comm;
    std::unique_ptr<AppContext> ctx;
    std::unique_ptr<DraveloApp> app;

    explicit SimWindow(int devices) {
        LocalWait::resetCancelled();
        qputenv("DRAVELO_COM1", "sim");
        settings = std::make_unique<AppSettings>(dir.filePath(QStringLiteral("settings.ini")));
        settings->write(QStringLiteral("Interface"), QStringLiteral("False"));
        settings->write(QStringLiteral("CommPort"), QStringLiteral("1"));
        settings->write(QStringLiteral("Time_ms"), QStringLiteral("0")); // 50 ms
        state.setupPath = dir.filePath(QStringLiteral("setup.dat"));
        QList<DeviceRecord> table;
        for (int n = 1; n <= devices; ++n) {
            DeviceRecord r = DeviceRecord::newDevice(QString::number(n), QString(QChar(u'A' + n - 1)));
            r.Name = QStringLiteral("Line %1").arg(n);
            r.FlowRange = 100;
            r.EuIndex = 3; // SLPM
            r.AnalogInterface = n % 2 == 0 ? 1 : 0;
            table << r;
        }
        const QString err = writeDeviceTableFile(state.setupPath, table);
        Q_ASSERT(err.isEmpty());
        comm = std::make_unique<LineControl>(settings.get());
        comm->setSimulatedDevices([this] {
            QList<DeviceRecord> records;
            for (int i = 1; i <= state.unitCount; ++i)
                records << state.DeviceTable(i);
            QList<SimDeviceConfig> out = simDevicesFromRecords(records);
            for (int i = 0; i < out.size(); ++i)
                out[i].setPointFraction = 0.1 * (i + 1);
            return out;
        });
        ctx = std::make_unique<AppContext>(
            AppContext{state, *settings, prompts, clock, *comm, QStringLiteral("Dravelo")});
        app = std::make_unique<DraveloApp>(*ctx);
        app->startup();
        app->window().show();
    }
    ~SimWindow() {
        app.reset();
        LocalWait::resetCancelled();
        qunsetenv("DRAVELO_COM1");
    }
    frmTerminal& win() { return app->window(); }
    QLabel* label(const QString& name, int i) {
        return win().findChild<QLabel*>(QStringLiteral("%1(%2)").arg(name).arg(i));
    }
    // The pane's reading is within 1.5 SLPM of `expected` (the simulator adds a little noise).
    bool reads(const QString& name, int pane, double expected) {
        QLabel* l = label(name, pane);
        if (!l || l->text().isEmpty())
            return false;
        return std::fabs(numtext::toNumber(l->text()) - expected) < 1.5;
    }
};
} // namespace

class TestMultiE2E : public QObject {
    Q_OBJECT
private slots:
    void eightDevicesOnTheSimulatedLine() {
        SimWindow t(8);
        frmTerminal& w = t.win();
        QVERIFY(w.mnuAutoM->isEnabled());
        w.routeToolbarButton(QStringLiteral("StartAM"));
        QVERIFY(t.state.autoMultiActive);
        QVERIFY(t.comm->PortOpen());
        QVERIFY(t.comm->target().simulated);

        // Page 1 on four panes: units 1 to 4.
        for (int i = 0; i < 4; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(t.reads(QStringLiteral("lblMDRe"), i, 10.0 * (i + 1)), 3000);
        QVERIFY(w.cmdRightSh->isEnabled());
        QTest::mouseClick(w.cmdRightSh, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(t.label(QStringLiteral("lblMDNum"), 0)->text(), QStringLiteral("5"), 2000);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(t.label(QStringLiteral("lblMDNum"), i)->text(), QString::number(i + 5));
            QTRY_VERIFY_WITH_TIMEOUT(t.reads(QStringLiteral("lblMDRe"), i, 10.0 * (i + 5)), 3000);
        }
        QVERIFY(!w.cmdRightSh->isEnabled());
        QVERIFY(w.cmdLeftSh->isEnabled());
        QTest::mouseClick(w.cmdLeftSh, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(t.label(QStringLiteral("lblMDNum"), 0)->text(), QStringLiteral("1"), 2000);

        w.routeToolbarButton(QStringLiteral("StartAM")); // stops; the port closes after about a second
        QVERIFY(!t.state.autoMultiActive);
        QVERIFY(!t.comm->PortOpen());

        // All eight on the eight-pane view: one page, "Up" stays disabled.
        w.runCommand(QStringLiteral("mnuVM8"));
        w.routeToolbarButton(QStringLiteral("StartAM"));
        QVERIFY(w.fraMulti8->isVisible());
        QVERIFY(!w.fraMulti->isVisible());
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(t.label(QStringLiteral("lblMD8Num"), i)->text(), QString::number(i + 1));
            QTRY_VERIFY_WITH_TIMEOUT(t.reads(QStringLiteral("lblMD8RE"), i, 10.0 * (i + 1)), 3000);
        }
        QVERIFY(!w.cmdRightSh->isEnabled());

        // A set point from a scroll bar reaches the device, whose reading then follows it.
        auto* bar = w.findChild<QScrollBar*>(QStringLiteral("HScMD8(3)"));
        QVERIFY(bar);
        bar->setValue(900);
        QCOMPARE(t.label(QStringLiteral("lblMD8SP"), 3)->text(), QStringLiteral("90"));
        QTRY_VERIFY_WITH_TIMEOUT(t.reads(QStringLiteral("lblMD8RE"), 3, 90.0), 5000);

        w.routeToolbarButton(QStringLiteral("StartAM"));
        QVERIFY(!t.state.autoMultiActive);
        QVERIFY(!t.comm->PortOpen());
        QVERIFY(t.prompts.asked().isEmpty()); // no missing reply, no line error
        t.prompts.verifyAllUsed();
    }
};

QTEST_MAIN(TestMultiE2E)
#include "test_multi_e2e.moc"
