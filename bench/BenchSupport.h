// Helpers of the benchmarks: CPU time, peak memory, prompts no operator answers, the program built on the
// simulated line as main() builds it, and the RESULT line that scripts/bench.sh gathers into the report.
#pragma once

#include "AppContext.h"
#include "DeviceTableFile.h"
#include "LineControl.h"
#include "SimDeviceTable.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/resource.h>

#include <cstdio>
#include <initializer_list>
#include <utility>

namespace bench {

// User + system CPU seconds of this process.
inline double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Voluntary context switches of this process (every thread): how often it went to sleep and woke up
// again. Involuntary ones are left out: they count the other processes competing for the cores.
inline long wakeUps() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw;
}

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when unknown.
inline long statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Lets the event loop run for `ms` milliseconds (timers, painting, the line).
inline void runEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One machine-readable line: "RESULT <name> key=value ...", gathered by scripts/bench.sh.
inline void result(const char* name, std::initializer_list<std::pair<const char*, double>> values) {
    std::printf("RESULT %s", name);
    for (const auto& [key, value] : values)
        std::printf(" %s=%.6g", key, value);
    std::printf("\n");
    std::fflush(stdout);
}

// No operator: open-file dialogs answer `openPath`; any message box is reported on stderr and counted.
class Prompts final : public OperatorPrompts {
public:
    QString openPath;
    int unexpected = 0;
    int message(const QString& title, const QString& text, Icon, int, int) override {
        ++unexpected;
        std::fprintf(stderr, "prompt: %s: %s\n", qPrintable(title), qPrintable(text));
        return Cancel;
    }
    std::optional<QString> input(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> openFile(const QString&, const QString&, int, const QString&) override {
        if (openPath.isEmpty())
            return std::nullopt;
        return openPath;
    }
    std::optional<QString> saveFile(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    void beep() override {}
};

// What main() builds, in a temporary folder: a setup.dat of one 0-5 V device "A" at number 1, a settings
// file whose Com1 leads to `com1` ("sim" for the simulated line), and the line control main() uses, with
// the simulated line serving the devices of the program's own table.
struct MainLikeProgram {
    explicit MainLikeProgram(const QString& com1)
        : settings(dir.filePath(QStringLiteral("settings.ini"))), comm(&settings) {
        state.setupPath = dir.filePath(QStringLiteral("setup.dat"));
        DeviceRecord dev = DeviceRecord::newDevice(QStringLiteral("1"), QStringLiteral("A"));
        ok = writeDeviceTableFile(state.setupPath, {dev}).isEmpty();
        settings.setPortPath(1, com1);
        prompts.openPath = dir.filePath(QStringLiteral("bench.log"));
        comm.setSimulatedDevices([this] {
            QList<DeviceRecord> records;
            for (int i = 1; i <= state.unitCount; ++i)
                records << state.DeviceTable(i);
            return simDevicesFromRecords(records);
        });
    }

    QTemporaryDir dir;
    bool ok = false;
    AppState state;
    AppSettings settings;
    Prompts prompts;
    SystemClock clock;
    LineControl comm;
    AppContext ctx{state, settings, prompts, clock, comm, QStringLiteral("Dravelo"), {}};
};

} // namespace bench
