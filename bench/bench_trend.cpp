// Benchmark of the trend dock.
//   single [seconds=12]: the single-unit monitor at 50 ms on the simulated line (auto log and recorder on, as
//       bench_single_monitor), the same run measured in alternating quarters with the trend dock hidden and
//       shown: CPU of each, and their ratio.
//   multi [seconds=12]: the multi-unit monitor, 64 devices at 50 ms, 8-pane page, dock shown: CPU.
//   all [seconds=12]: the three below, one after another (the report's run).
//   memory: one hour of 64 devices fed through a manual clock at the multi-unit monitor's fastest rate (one
//       reading per 50 ms tick, round the table), the dock shown and redrawn every 10 simulated seconds:
//       the history's bytes, the growth of the resident set, the points drawn; then the same hour with every
//       device read every 50 ms (more than one line carries), which the history's sample limit bounds;
//       then the single-unit monitor at 50 ms with its deviation alarm on, an hour on each of the 64
//       devices in turn (the operator going from device to device): the bytes the history and the whole
//       trend hold at the most, and the growth of the resident set.
//   switching: that last run alone.
#include "BenchSupport.h"
#include "DraveloApp.h"
#include "EngineeringUnits.h"
#include "LocalWait.h"
#include "MultiUnitMonitor.h"
#include "SimulatedLineControl.h"
#include "SingleUnitMonitor.h"
#include "TrendChart.h"
#include "TrendModel.h"
#include "TrendView.h"
#include "frmTerminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

class ManualClock final : public Clock {
public:
    [[nodiscard]] QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(m_ms); }
    [[nodiscard]] qint64 elapsedMs() const override { return m_ms - kStart; }
    void advanceMs(qint64 ms) { m_ms += ms; }
    static constexpr qint64 kStart = 1768471200000; // 2026-01-15 10:00 UTC
private:
    qint64 m_ms = kStart;
};

QList<DeviceRecord> table(int count) {
    static const char kAddresses[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz123456789!$%";
    QList<DeviceRecord> out;
    for (int n = 1; n <= count; ++n) {
        DeviceRecord r =
            DeviceRecord::newDevice(QString::number(n), QString(QChar::fromLatin1(kAddresses[n - 1])));
        r.Name = QStringLiteral("MFC %1").arg(n);
        r.FlowRange = 100;
        r.EuIndex = 3;
        r.AnalogInterface = n % 2;
        out << r;
    }
    return out;
}

// CPU percent of one core over `ms` of events.
double cpuOver(int ms) {
    const double c0 = bench::cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    bench::runEvents(ms);
    return 100.0 * (bench::cpuSeconds() - c0) / (double(wall.nsecsElapsed()) / 1e9);
}

int single(int seconds) {
    bench::ProgramFiles files(table(1));
    files.settings.write(QStringLiteral("Time_ss"), QStringLiteral("0")); // 50 ms
    files.settings.write(QStringLiteral("Time_sr"), QStringLiteral("0"));
    files.prompts.openPath = files.dir.filePath(QStringLiteral("bench.log"));
    SimulatedLineControl sim([&files] { return bench::tableDevices(files.state); });
    AppContext ctx = files.context(sim);
    DraveloApp program(ctx);
    program.startup();
    program.window().show();
    program.window().runCommand(QStringLiteral("mnuFileALogO"));
    program.window().runCommand(QStringLiteral("mnuDRecStart"));
    program.window().runCommand(QStringLiteral("mnuAutoS"));
    if (!files.state.autoSingleActive)
        return 1;
    bench::runEvents(1000);
    // Alternating quarters, so a change of load on the machine touches both alike.
    const int quarter = seconds * 250;
    double hidden = 0.0;
    double shown = 0.0;
    for (int i = 0; i < 2; ++i) {
        program.setTrendShown(false);
        hidden += cpuOver(quarter) / 2.0;
        program.setTrendShown(true);
        bench::runEvents(200); // laid out and first drawn
        shown += cpuOver(quarter) / 2.0;
    }
    const qsizetype points = program.trendView->chart().pointsDrawn();
    program.single->stopNow();
    std::printf("single-unit monitor, 50 ms: CPU %.2f %% without the dock, %.2f %% with it (%.2fx); %lld "
                "points drawn\n",
                hidden, shown, shown / hidden, (long long)points);
    bench::result("trend_single", {{"seconds", double(seconds)},
                                   {"cpu_hidden_pct", hidden},
                                   {"cpu_shown_pct", shown},
                                   {"ratio", shown / hidden},
                                   {"prompts", double(files.prompts.unexpected)}});
    return 0;
}

struct EventCount : QObject {
    QMap<QString, int> counts;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint || e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest)
            ++counts[o->objectName() + u':' + QString::number(int(e->type()))];
        return false;
    }
    QString text() const {
        QStringList l;
        for (auto it = counts.begin(); it != counts.end(); ++it)
            l << it.key() + u'=' + QString::number(it.value());
        return l.join(u' ');
    }
};

int multi(int seconds) {
    bench::ProgramFiles files(table(64));
    files.settings.write(QStringLiteral("Interface"), QStringLiteral("False"));
    files.settings.write(QStringLiteral("Time_ms"), QStringLiteral("0")); // 50 ms
    files.settings.write(QStringLiteral("Time_mr"), QStringLiteral("0"));
    files.prompts.openPath = files.dir.filePath(QStringLiteral("bench.log"));
    files.prompts.answer = OperatorPrompts::Ok;
    SimulatedLineControl sim([&files] { return bench::tableDevices(files.state); });
    AppContext ctx = files.context(sim);
    DraveloApp program(ctx);
    program.startup();
    program.window().show();
    program.window().runCommand(QStringLiteral("mnuVM8"));
    program.window().runCommand(QStringLiteral("mnuFileALogO"));
    program.window().runCommand(QStringLiteral("mnuDRecStart"));
    program.window().runCommand(QStringLiteral("mnuAutoM"));
    if (!files.state.autoMultiActive)
        return 1;
    program.setTrendShown(true);
    bench::runEvents(1000);
    EventCount events;
    program.trendView->chart().viewport()->installEventFilter(&events);
    program.trendView->installEventFilter(&events);
    program.window().installEventFilter(&events);
    const int half = seconds * 500;
    const double shownA = cpuOver(half);
    program.setTrendShown(false);
    const double hidden = cpuOver(half);
    program.setTrendShown(true);
    bench::runEvents(200);
    const double shownB = cpuOver(half);
    const double shown = (shownA + shownB) / 2.0;
    const qsizetype samples = program.trendModel->history().totalSamples();
    // What one redraw costs: handing the points over, and painting the chart.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 20; ++i)
        program.trendView->refresh();
    const double refreshMs = double(timer.nsecsElapsed()) / 1e6 / 20;
    timer.restart();
    for (int i = 0; i < 20; ++i)
        (void)program.trendView->chart().grab();
    const double paintMs = double(timer.nsecsElapsed()) / 1e6 / 20;
    std::printf("events: %s\n", qPrintable(events.text()));
    std::printf("one redraw: %.2f ms to hand the points over, %.2f ms to paint\n", refreshMs, paintMs);
    program.multi->stopNow();
    std::printf(
        "multi-unit monitor, 64 devices, 50 ms: CPU %.2f %% with the dock (%.2f %% without); %lld samples\n",
        shown, hidden, (long long)samples);
    bench::result("trend_multi", {{"seconds", double(seconds * 1.5)},
                                  {"cpu_shown_pct", shown},
                                  {"cpu_hidden_pct", hidden},
                                  {"samples", double(samples)},
                                  {"prompts", double(files.prompts.unexpected)}});
    return 0;
}

// One simulated hour: `perTick` readings every 50 ms, round the 64 devices.
struct HourResult {
    qsizetype samples = 0;
    size_t historyBytes = 0;
    long rssGrowthKb = 0;
    qsizetype pointsDrawn = 0;
    double seconds = 0.0;
};
HourResult feedHour(int perTick) {
    bench::ProgramFiles files(table(64));
    ManualClock clock;
    SimulatedLineControl sim([&files] { return bench::tableDevices(files.state); });
    AppContext ctx{files.state, files.settings, files.prompts, clock, sim, QStringLiteral("Dravelo")};
    DraveloApp program(ctx);
    program.startup();
    program.window().show();
    program.setTrendShown(true);
    program.trendView->cboWindow->setCurrentIndex(3); // 60 minutes
    bench::runEvents(300);
    QList<ShownDevice> devices;
    for (int u = 1; u <= 64; ++u)
        devices << shownDevice(files.state, u);
    trend::TrendModel& model = *program.trendModel;
    model.showMulti(devices);
    const long rss0 = bench::statusKb("VmRSS");
    QElapsedTimer wall;
    wall.start();
    int unit = 0;
    constexpr int kTicks = 3600 * 20;
    for (int tick = 0; tick < kTicks; ++tick) {
        clock.advanceMs(50);
        for (int k = 0; k < perTick; ++k) {
            unit = unit % 64 + 1;
            const double v = 50.0 + 20.0 * std::sin(tick * 0.001 + unit);
            model.multiReading(unit, v, 50.0);
        }
        if (tick % 200 == 0) // every 10 simulated seconds
            program.trendView->refresh();
    }
    program.trendView->refresh();
    HourResult r;
    r.seconds = double(wall.nsecsElapsed()) / 1e9;
    r.samples = model.history().totalSamples();
    r.historyBytes = model.history().bytes();
    r.rssGrowthKb = bench::statusKb("VmRSS") - rss0;
    r.pointsDrawn = program.trendView->chart().pointsDrawn();
    return r;
}

// An hour of the single-unit monitor at 50 ms on each of the 64 devices in turn, the deviation alarm on
// (alarm limits kept beside every reading); the dock shown on the 60-minute window and redrawn every
// minute, the event loop let run after each device's hour. The bytes held are taken then, and their largest
// figure kept.
struct SwitchingResult {
    qsizetype samples = 0;
    size_t historyBytes = 0; // the largest figure over the run
    size_t trendBytes = 0;   // history, alarm limits and marks, profile: the largest figure
    long rssGrowthKb = 0;
    qsizetype pointsDrawn = 0;
    double seconds = 0.0;
};
SwitchingResult feedSwitching() {
    bench::ProgramFiles files(table(64));
    ManualClock clock;
    SimulatedLineControl sim([&files] { return bench::tableDevices(files.state); });
    AppContext ctx{files.state, files.settings, files.prompts, clock, sim, QStringLiteral("Dravelo")};
    DraveloApp program(ctx);
    program.startup();
    program.window().show();
    program.setTrendShown(true);
    program.trendView->cboWindow->setCurrentIndex(3); // 60 minutes
    bench::runEvents(300);
    trend::TrendModel& model = *program.trendModel;
    const long rss0 = bench::statusKb("VmRSS");
    QElapsedTimer wall;
    wall.start();
    SwitchingResult r;
    constexpr int kTicksPerDevice = 3600 * 20;
    for (int unit = 1; unit <= 64; ++unit) {
        model.showSingle(shownDevice(files.state, unit));
        model.singleAlarmSettings(true, 5.0, 5.0);
        for (int tick = 0; tick < kTicksPerDevice; ++tick) {
            clock.advanceMs(50);
            model.singleReading(50.0 + 20.0 * std::sin(tick * 0.001 + unit), 50.0);
            if (tick % 1200 == 0) // every simulated minute
                program.trendView->refresh();
        }
        // The program's event loop runs all along; here it runs once an hour, for what Qt leaves to it (the
        // chart's lines of the device before, deleted later), which would otherwise pile up.
        bench::runEvents(10);
        r.historyBytes = std::max(r.historyBytes, model.history().bytes());
        r.trendBytes = std::max(r.trendBytes, model.bytesHeld());
    }
    program.trendView->refresh();
    model.modeEnded();
    r.seconds = double(wall.nsecsElapsed()) / 1e9;
    r.samples = model.history().totalSamples();
    r.rssGrowthKb = bench::statusKb("VmRSS") - rss0;
    r.pointsDrawn = program.trendView->chart().pointsDrawn();
    return r;
}

void reportSwitching(const SwitchingResult& s) {
    std::printf(
        "an hour on each of 64 devices in turn, single-unit monitor at 50 ms, alarm on: %lld samples, "
        "history %.2f MB and trend %.2f MB at the most, resident set +%.2f MB, %lld points drawn "
        "(%.1f s)\n",
        (long long)s.samples, s.historyBytes / 1048576.0, s.trendBytes / 1048576.0, s.rssGrowthKb / 1024.0,
        (long long)s.pointsDrawn, s.seconds);
}

int switching() {
    const SwitchingResult s = feedSwitching();
    reportSwitching(s);
    bench::result("trend_switching", {{"switching_samples", double(s.samples)},
                                      {"switching_history_mb", s.historyBytes / 1048576.0},
                                      {"switching_trend_mb", s.trendBytes / 1048576.0},
                                      {"switching_rss_growth_mb", s.rssGrowthKb / 1024.0}});
    return 0;
}

int memory() {
    const long base = bench::statusKb("VmRSS");
    const HourResult line = feedHour(1);
    const HourResult every = feedHour(64);
    const SwitchingResult switched = feedSwitching();
    const long hwm = bench::statusKb("VmHWM");
    std::printf(
        "one hour, 64 devices, one reading per 50 ms: %lld samples, history %.2f MB, resident set +%.2f MB, "
        "%lld points drawn (%.1f s)\n",
        (long long)line.samples, line.historyBytes / 1048576.0, line.rssGrowthKb / 1024.0,
        (long long)line.pointsDrawn, line.seconds);
    std::printf(
        "one hour, every device every 50 ms: %lld samples kept (the limit), history %.2f MB, resident set "
        "+%.2f MB, %lld points drawn (%.1f s)\n",
        (long long)every.samples, every.historyBytes / 1048576.0, every.rssGrowthKb / 1024.0,
        (long long)every.pointsDrawn, every.seconds);
    reportSwitching(switched);
    std::printf("process: resident set %.1f MB before, peak %.1f MB\n", base / 1024.0, hwm / 1024.0);
    bench::result("trend_memory", {{"samples", double(line.samples)},
                                   {"history_mb", line.historyBytes / 1048576.0},
                                   {"rss_growth_mb", line.rssGrowthKb / 1024.0},
                                   {"points", double(line.pointsDrawn)},
                                   {"every_samples", double(every.samples)},
                                   {"every_history_mb", every.historyBytes / 1048576.0},
                                   {"every_rss_growth_mb", every.rssGrowthKb / 1024.0},
                                   {"switching_samples", double(switched.samples)},
                                   {"switching_history_mb", switched.historyBytes / 1048576.0},
                                   {"switching_trend_mb", switched.trendBytes / 1048576.0},
                                   {"switching_rss_growth_mb", switched.rssGrowthKb / 1024.0},
                                   {"peak_rss_mb", hwm / 1024.0}});
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QByteArray what = argc > 1 ? QByteArray(argv[1]) : QByteArray("memory");
    const int seconds = argc > 2 ? std::max(4, atoi(argv[2])) : 12;
    if (what == "single")
        return single(seconds);
    if (what == "multi")
        return multi(seconds);
    if (what == "switching")
        return switching();
    if (what == "all") {
        // Each program cancels every wait as it ends; the next one starts afresh.
        int rc = single(seconds);
        LocalWait::resetCancelled();
        rc |= multi(seconds);
        LocalWait::resetCancelled();
        return rc | memory();
    }
    return memory();
}
