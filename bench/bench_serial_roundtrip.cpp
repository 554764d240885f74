// Round trip of a read frame (">At" CR -> "#nnnn" CR) through the simulated line and through a pty to
// dravelo-devsim: wall time and CPU time per round trip, printed as a table.
#include "BenchSupport.h"
#include "LocalWait.h"
#include "QSerialPortControl.h"
#include "SimulatedLineControl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <unistd.h>

namespace {

struct Figures {
    int trips = 0;
    int failures = 0;
    double wallMs = 0.0;
    double cpuMs = 0.0;
    double peerCpuMs = -1.0;
};

// Each trip clears the collected reply, sends the read frame and waits until the reply ends in CR.
// A trip that times out adds one to failures and the loop goes on. Peer CPU is taken only when the
// starting reading from cpuMsOf is not negative; otherwise peerCpuMs stays at -1.
Figures run(SerialControl& c, int trips, qint64 peerPid = 0) {
    QByteArray got;
    // A reply may arrive over several receive events, so every chunk is appended. The wake lets
    // the wait end as soon as the CR is in, rather than at its next check.
    QObject::connect(&c, &SerialControl::OnComm, &c, [&] {
        if (c.CommEvent() == SerialControl::comEvReceive) {
            got += c.Input();
            LocalWait::wake();
        }
    });
    // These five trips are not timed, so first-use costs stay out of the figures.
    for (int i = 0; i < 5; ++i) { // warm-up
        got.clear();
        (void)c.Output(">At\r");
        (void)LocalWait::until([&] { return got.endsWith('\r'); }, 2000, 50);
    }
    Figures f;
    // The baselines are taken right before the timer starts, so only the timed trips are counted.
    const double cpu0 = bench::cpuSeconds() * 1000.0;
    const double peer0 = bench::cpuMsOf(peerPid);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < trips; ++i) {
        got.clear();
        (void)c.Output(">At\r");
        // A lost trip adds its whole wait to wallMs and still counts in trips, so it raises
        // ms/trip.
        if (LocalWait::until([&] { return got.endsWith('\r'); }, 2000, 50) != LocalWait::Result::Done)
            ++f.failures;
    }
    f.trips = trips;
    f.wallMs = double(t.nsecsElapsed()) / 1e6;
    f.cpuMs = bench::cpuSeconds() * 1000.0 - cpu0;
    if (peer0 >= 0.0)
        f.peerCpuMs = bench::cpuMsOf(peerPid) - peer0;
    return f;
}

void printRow(const char* name, const Figures& f) {
    // Every figure is divided by f.trips, which main keeps at 1 or more. For example, 200 trips in
    // 1000 ms wall gives 5.000 ms/trip.
    char peer[32] = "-";
    if (f.peerCpuMs >= 0.0)
        std::snprintf(peer, sizeof peer, "%.3f", f.peerCpuMs / f.trips);
    std::printf("| %-38s | %6d | %10.3f | %11.3f | %13s | %4d |\n", name, f.trips, f.wallMs / f.trips,
                f.cpuMs / f.trips, peer, f.failures);
}

// One machine-readable line per row for scripts/bench.sh, printed after the table.
QByteArray g_results;
// For the key "sim_9600" the line reads "RESULT roundtrip_sim_9600 trips=200 ms_per_trip=...
// lost=0".
void noteResult(const char* key, const Figures& f) {
    g_results += QByteArray("RESULT roundtrip_") + key + " trips=" + QByteArray::number(f.trips) +
                 " ms_per_trip=" + QByteArray::number(f.wallMs / f.trips, 'f', 4) +
                 " cpu_ms_per_trip=" + QByteArray::number(f.cpuMs / f.trips, 'f', 4) +
                 " lost=" + QByteArray::number(f.failures) + "\n";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A non-numeric argument makes atoi return 0, and std::max then raises it to 1 trip.
    const int trips = argc > 1 ? std::max(1, atoi(argv[1])) : 200;

    std::printf("Round trip of a read frame (%d trips per row)\n\n", trips);
    std::printf("| %-38s | %6s | %10s | %11s | %13s | %4s |\n", "line", "trips", "ms/trip", "CPU ms/trip",
                "devsim CPU ms", "lost");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", "----------------------------------------", "--------",
                "------------", "-------------", "---------------", "------");

    for (const char* settings : {"9600,n,8,1", "115200,n,8,1"}) {
        SimulatedLineControl sim;
        (void)sim.setSettings(QString::fromLatin1(settings));
        (void)sim.setSThreshold(0);
        (void)sim.setPortOpen(true);
        const QByteArray name = QByteArray("simulated line ") + settings;
        const Figures f = run(sim, trips);
        printRow(name.constData(), f);
        // "sim_9600,n,8,1" is split on commas and its first part, "sim_9600", becomes the key.
        noteResult(QByteArray(QByteArray("sim_") + settings).split(',').value(0).constData(), f);
    }

    for (const char* baud : {"9600", "115200"}) {
        QProcess devsim;
        devsim.start(QStringLiteral(DEVSIM_PATH), {QStringLiteral("--baud"), QString::fromLatin1(baud)});
        if (!devsim.waitForStarted(5000))
            return 1;
        // The first line devsim prints is taken as the pty path. Each read waits up to 5 s, and a
        // timeout ends the whole benchmark with 1.
        while (!devsim.canReadLine())
            if (!devsim.waitForReadyRead(5000))
                return 1;
        const QString path = QString::fromLocal8Bit(devsim.readLine()).trimmed();
        // The control gets a function that returns this same path for whatever int it is passed.
        QSerialPortControl port([path](int) { return path; });
        (void)port.setSThreshold(0);
        // An empty string from setPortOpen is taken as success; any text ends the run with 1.
        if (!port.setPortOpen(true).isEmpty())
            return 1;
        const QByteArray name = QByteArray("pty to dravelo-devsim, ") + baud + " timing";
        const Figures f = run(port, trips, devsim.processId());
        printRow(name.constData(), f);
        noteResult((QByteArray("pty_") + baud).constData(), f);
        (void)port.setPortOpen(false);
        // The port is closed before devsim is asked to end, and the wait gives it up to 5 s.
        devsim.terminate();
        devsim.waitForFinished(5000);
    }
    std::printf(
        "\nms/trip: wall time from Output to the whole reply. CPU ms/trip: this process (user + system);\n"
        "devsim CPU ms: the dravelo-devsim process. lost: trips without a reply within 2 s.\n");
    std::printf("\n%s", g_results.constData());
    return 0;
}
