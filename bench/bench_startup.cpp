// Benchmark: start-up time of the real dravelo executable to its first shown window, on the offscreen
// platform with Com1 on the simulated line and a one-device setup.dat beside it. The executable is copied
// into a temporary folder (setup.dat lives beside it; settings go to a temporary XDG folder) and started
// several times with DRAVELO_EXIT_AFTER_SHOWN=1, which makes it print the milliseconds from main() to the
// first exposed window and quit. Also reports the largest resident set of those runs (getrusage of the
// children).
//
// Usage: bench_startup [runs=7]
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 7;

    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("dravelo"));
    if (!QFile::copy(QStringLiteral(DRAVELO_PATH), exe) ||
        !writeDeviceTableFile(dir.filePath(QStringLiteral("setup.dat")),
                              {DeviceRecord::newDevice(QStringLiteral("1"), QStringLiteral("A"))})
             .isEmpty()) {
        std::fprintf(stderr, "cannot prepare %s\n", qPrintable(dir.path()));
        return 2;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DRAVELO_EXIT_AFTER_SHOWN"), QStringLiteral("1"));
    env.insert(QStringLiteral("DRAVELO_COM1"), QStringLiteral("sim"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));

    // The first run loads the executable and Qt's libraries into the page cache: reported apart.
    std::vector<double> inMain, whole;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        QElapsedTimer t;
        t.start();
        p.start(exe, {});
        double wallMs = -1, mainMs = -1;
        QByteArray out;
        while (p.waitForReadyRead(20000)) {
            out += p.readAllStandardOutput();
            const qsizetype at = out.indexOf("DRAVELO_SHOWN_MS=");
            if (at >= 0 && out.indexOf('\n', at) > at) {
                wallMs = double(t.nsecsElapsed()) / 1e6;
                mainMs = out.mid(at + 17, out.indexOf('\n', at) - at - 17).trimmed().toDouble();
                break;
            }
        }
        if (!p.waitForFinished(10000) || wallMs < 0) {
            std::fprintf(stderr, "run %d: no window shown (exit %d): %s\n", i, p.exitCode(),
                         p.readAllStandardError().constData());
            p.kill();
            p.waitForFinished(2000);
            return 1;
        }
        std::printf("run %d: %.1f ms from exec to the shown line, %.1f ms from main()\n", i + 1, wallMs,
                    mainMs);
        if (i > 0) {
            whole.push_back(wallMs);
            inMain.push_back(mainMs);
        }
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const double wholeMedian = median(whole);
    const double mainMedian = median(inMain);
    std::printf("start-up to the first shown window: median %.1f ms (from exec), %.1f ms (from main()), "
                "over %zu warm runs; max resident set %ld kB\n",
                wholeMedian, mainMedian, whole.size(), children.ru_maxrss);
    bench::result("startup", {{"runs", double(whole.size())},
                              {"exec_ms", wholeMedian},
                              {"main_ms", mainMedian},
                              {"exec_min_ms", *std::min_element(whole.begin(), whole.end())},
                              {"exec_max_ms", *std::max_element(whole.begin(), whole.end())},
                              {"max_rss_kb", double(children.ru_maxrss)}});
    return 0;
}
