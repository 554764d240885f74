// Benchmark: the multi-unit monitor with 64 devices at 50 ms on the simulated line, once without
// publishing and once publishing every reading to a mosquitto broker on loopback. Reports the CPU of the
// program's process in each run and their ratio, how many of the readings shown reached a subscriber
// (mosquitto_sub in its own process, so its work is not counted), and the delay from the reading to its
// arrival (median and 95th percentile).
//
// With `backlog`, the outage instead: the monitor runs while the broker is down, then the broker comes back
// and the backlog of readings kept in the outbox goes out. Reports how many readings were shown, how many
// reached the subscriber (each once, in order), how long the client took to come back and how long the
// backlog took to deliver once connected.
//
// Usage: bench_mqtt [seconds=15]
//        bench_mqtt backlog [outage_seconds=600]
#include "../tests/publish/MqttBroker.h"
#include "BenchSupport.h"
#include "DraveloApp.h"
#include "LocalWait.h"
#include "MqttPublisher.h"
#include "MultiUnitMonitor.h"
#include "SimulatedLineControl.h"
#include "frmTerminal.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int kDevices = 64;
const QString kPrefix = QStringLiteral("bench/station");

QList<DeviceRecord> table() {
    QList<DeviceRecord> t;
    static const char kAddresses[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz123456789!$%";
    for (int n = 1; n <= kDevices; ++n) {
        DeviceRecord r =
            DeviceRecord::newDevice(QString::number(n), QString(QChar::fromLatin1(kAddresses[n - 1])));
        r.FlowRange = 100;
        r.EuIndex = 3;
        r.AnalogInterface = n % 2;
        t << r;
    }
    return t;
}

struct Run {
    double cpuPct = 0.0;
    double seconds = 0.0;
    int readings = 0; // readings the panes showed
    bool ok = false;
};

// One run of the multi-unit monitor; with `brokerPort` > 0 the program publishes to it. With `broker`,
// the broker is stopped once the program connected and started again when the run ends: the readings of
// the run wait in the outbox, and the run goes on until they all went out.
struct Backlog {
    double reconnectS = -1; // from the broker's restart to the client connected
    double deliverS = -1;   // from connected to the outbox empty
};
Run runMonitor(int seconds, int brokerPort, MqttBroker* outage = nullptr, Backlog* backlog = nullptr) {
    Run run;
    LocalWait::resetCancelled(); // the program of the run before cancelled every wait as it closed
    bench::ProgramFiles files(table());
    AppState& state = files.state;
    files.settings.write(QStringLiteral("Interface"), QStringLiteral("False"));
    files.settings.write(QStringLiteral("Time_ms"), QStringLiteral("0")); // 50 ms
    files.prompts.answer = OperatorPrompts::Ok;
    if (brokerPort > 0) {
        QSettings& s = files.settings.store();
        s.beginGroup(QStringLiteral("Publish"));
        s.setValue(QStringLiteral("Enabled"), QStringLiteral("True"));
        s.setValue(QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        s.setValue(QStringLiteral("Port"), QString::number(brokerPort));
        s.setValue(QStringLiteral("TopicPrefix"), kPrefix);
        s.endGroup();
    }
    SimulatedLineControl sim([&state] { return bench::tableDevices(state); });
    bench::TimedLine line(sim);
    AppContext ctx = files.context(line);
    DraveloApp program(ctx);
    program.startup();
    program.window().show();
    if (brokerPort > 0) {
        LocalWait::until([&] { return program.publisher->client().state() == MqttClient::State::Connected; },
                         10000);
        if (program.publisher->client().state() != MqttClient::State::Connected) {
            std::fprintf(stderr, "the publisher did not connect: %s\n",
                         qPrintable(program.publisher->statusText()));
            return run;
        }
    }
    QObject::connect(program.multi, &MultiUnitMonitor::readingShown, [&run] { ++run.readings; });
    if (outage)
        outage->stop(); // readings from now on wait in the outbox
    program.window().runCommand(QStringLiteral("mnuAutoM"));
    if (!state.autoMultiActive) {
        std::fprintf(stderr, "the monitor did not start\n");
        return run;
    }
    const double cpu0 = bench::cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    bench::runEvents(seconds * 1000);
    run.seconds = double(wall.nsecsElapsed()) / 1e9;
    run.cpuPct = 100.0 * (bench::cpuSeconds() - cpu0) / run.seconds;
    program.multi->stopNow();
    bench::runEvents(200); // what is on its way goes out
    if (outage && backlog) {
        QElapsedTimer back;
        back.start();
        if (!outage->restart()) {
            std::fprintf(stderr, "the broker did not restart: %s\n", qPrintable(outage->error()));
            return run;
        }
        MqttPublisher& p = *program.publisher;
        LocalWait::until([&] { return p.client().state() == MqttClient::State::Connected; }, 120000);
        backlog->reconnectS = double(back.nsecsElapsed()) / 1e9;
        QElapsedTimer deliver;
        deliver.start();
        LocalWait::until([&] { return p.queued() == 0; }, 600000);
        backlog->deliverS = double(deliver.nsecsElapsed()) / 1e9;
        bench::runEvents(500);
    }
    run.ok = true;
    return run;
}

// Delays (ms) from each reading's time to its arrival, from mosquitto_sub's "%U %p" lines.
std::vector<double> delays(const QString& path) {
    std::vector<double> d;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return d;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const int space = line.indexOf(' ');
        if (space < 0)
            continue;
        const double arrivedMs = line.left(space).toDouble() * 1000.0;
        const QJsonObject o = QJsonDocument::fromJson(line.mid(space + 1)).object();
        const QDateTime taken =
            QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        if (taken.isValid())
            d.push_back(arrivedMs - double(taken.toMSecsSinceEpoch()));
    }
    return d;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Each device's reading times as received, to find repeats and readings out of order.
struct Arrivals {
    int received = 0;
    int repeated = 0;
    int outOfOrder = 0;
};
Arrivals arrivals(const QString& path) {
    Arrivals a;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return a;
    QHash<QString, QString> last; // device number -> last time
    QSet<QString> seen;           // number + time
    for (const QByteArray& line : f.readAll().split('\n')) {
        const int space = line.indexOf(' ');
        if (space < 0)
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line.mid(space + 1)).object();
        const QString number = o.value(QStringLiteral("number")).toString();
        const QString time = o.value(QStringLiteral("time")).toString();
        ++a.received;
        if (seen.contains(number + u' ' + time))
            ++a.repeated;
        seen.insert(number + u' ' + time);
        if (last.contains(number) && time < last.value(number))
            ++a.outOfOrder;
        last.insert(number, time);
    }
    return a;
}

int backlogRun(int seconds, MqttBroker& broker, QProcess& sub, const QString& received) {
    Backlog backlog;
    const Run run = runMonitor(seconds, broker.port(), &broker, &backlog);
    if (!run.ok)
        return 1;
    // mosquitto_sub reconnects every second and subscribes again, so it is back before the client (which
    // waits up to a minute between attempts by then).
    sub.terminate();
    sub.waitForFinished(3000);
    const Arrivals a = arrivals(received);
    std::printf("outage of %d s: %d readings shown by the multi-unit monitor (64 devices, 50 ms)\n", seconds,
                run.readings);
    std::printf("broker back -> client connected: %.1f s; backlog delivered in %.1f s\n", backlog.reconnectS,
                backlog.deliverS);
    std::printf("received: %d (repeated %d, out of order %d)\n", a.received, a.repeated, a.outOfOrder);
    bench::result("mqtt_backlog", {{"outage_seconds", seconds},
                                   {"readings", run.readings},
                                   {"received", a.received},
                                   {"repeated", a.repeated},
                                   {"out_of_order", a.outOfOrder},
                                   {"lost", run.readings - (a.received - a.repeated)},
                                   {"reconnect_s", backlog.reconnectS},
                                   {"deliver_s", backlog.deliverS}});
    return a.received - a.repeated == run.readings && a.outOfOrder == 0 ? 0 : 1;
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool backlogMode = argc > 1 && QByteArray(argv[1]) == "backlog";
    const int seconds = backlogMode ? (argc > 2 ? std::max(1, atoi(argv[2])) : 600)
                                    : (argc > 1 ? std::max(1, atoi(argv[1])) : 15);
    // The outbox goes to a folder of this run's own.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());

    MqttBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(broker.error()));
        return 1;
    }
    QTemporaryDir dir;
    const QString received = dir.filePath(QStringLiteral("received.txt"));
    QProcess sub;
    sub.setStandardOutputFile(received);
    sub.start(QStandardPaths::findExecutable(QStringLiteral("mosquitto_sub")),
              {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
               QString::number(broker.port()), QStringLiteral("-t"), kPrefix + QStringLiteral("/+/reading"),
               QStringLiteral("-F"), QStringLiteral("%U %p")});
    if (!sub.waitForStarted()) {
        std::fprintf(stderr,
                     "mosquitto_sub did not start (scripts/setup-deps.sh installs mosquitto-clients)\n");
        return 1;
    }
    bench::runEvents(300); // subscribed
    if (backlogMode)
        return backlogRun(seconds, broker, sub, received);

    const Run off = runMonitor(seconds, 0);
    const Run on = runMonitor(seconds, broker.port());
    bench::runEvents(500);
    sub.terminate();
    sub.waitForFinished(3000);
    if (!off.ok || !on.ok)
        return 1;
    const std::vector<double> d = delays(received);
    const double ratio = off.cpuPct > 0 ? on.cpuPct / off.cpuPct : 0;
    std::printf("multi-unit monitor, %d devices, 50 ms, %d s per run, broker on 127.0.0.1:%d\n", kDevices,
                seconds, broker.port());
    std::printf("CPU without publishing: %.2f %% (%d readings)\n", off.cpuPct, off.readings);
    std::printf("CPU publishing:         %.2f %% (%d readings) = %.2fx\n", on.cpuPct, on.readings, ratio);
    std::printf("received by the subscriber: %zu of %d readings\n", d.size(), on.readings);
    std::printf("delay reading -> arrival: median %.1f ms, 95th percentile %.1f ms, max %.1f ms\n",
                percentile(d, 0.5), percentile(d, 0.95), percentile(d, 1.0));
    bench::result("mqtt", {{"seconds", seconds},
                           {"cpu_off_pct", off.cpuPct},
                           {"cpu_on_pct", on.cpuPct},
                           {"ratio", ratio},
                           {"readings", on.readings},
                           {"received", double(d.size())},
                           {"received_pct", on.readings ? 100.0 * double(d.size()) / on.readings : 0},
                           {"median_delay_ms", percentile(d, 0.5)},
                           {"p95_delay_ms", percentile(d, 0.95)}});
    return 0;
}
