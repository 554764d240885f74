// Benchmark: Transmit Text File over the real serial backend (QSerialPort) into one end of a socat
// pseudo-terminal pair, with `cat` copying the other end into a file. Reports bytes per second, the CPU this
// process used, and whether the bytes received equal the file's.
//
// Usage: bench_textfile_send [kilobytes=1024] [buffer size=512]
// Needs socat and cat on the PATH.
#include "BenchSupport.h"
#include "DraveloApp.h"
#include "PortConnection.h"
#include "QSerialPortControl.h"
#include "frmTerminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qsizetype bytes = qsizetype((argc > 1 ? std::atof(argv[1]) : 1024.0) * 1024);
    const int bufferSize = argc > 2 ? std::atoi(argv[2]) : 512;

    // No setup.dat: the program is not started up, only its window and the port are used.
    bench::ProgramFiles files;
    const QTemporaryDir& dir = files.dir;
    const QString sendEnd = dir.filePath(QStringLiteral("ttyA"));
    const QString readEnd = dir.filePath(QStringLiteral("ttyB"));
    const QString received = dir.filePath(QStringLiteral("received.bin"));
    const QString source = dir.filePath(QStringLiteral("source.txt"));

    // The file: text lines with every byte value mixed in now and then.
    QByteArray data;
    data.reserve(bytes);
    for (int n = 0; data.size() < bytes; ++n) {
        data += "line " + QByteArray::number(n) + " of the text file being transmitted\r\n";
        if (n % 16 == 0)
            data += char(n % 256);
    }
    data.truncate(bytes);
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return 2;
    }

    QProcess socat;
    socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + sendEnd,
                                          QStringLiteral("pty,raw,echo=0,link=") + readEnd});
    if (!socat.waitForStarted(3000) ||
        !waitFor([&] { return QFileInfo::exists(sendEnd) && QFileInfo::exists(readEnd); }, 5000)) {
        std::fprintf(stderr, "socat did not start\n");
        return 2;
    }
    QProcess reader;
    reader.setStandardOutputFile(received);
    reader.start(QStringLiteral("cat"), {readEnd});
    if (!reader.waitForStarted(3000)) {
        std::fprintf(stderr, "cat did not start\n");
        return 2;
    }
    QThread::msleep(100); // cat has the reading end open

    // No operator: the file dialog names the file to send; any other prompt is reported and refused.
    const bench::Prompts& prompts = files.prompts;
    files.prompts.openPath = source;
    QSerialPortControl line([&](int) { return sendEnd; });
    (void)line.setSettings(QStringLiteral("115200,n,8,1"));
    if (const QString e = line.setOutBufferSize(bufferSize); !e.isEmpty()) {
        std::fprintf(stderr, "buffer size %d: %s\n", bufferSize, qPrintable(e));
        return 2;
    }
    AppContext ctx = files.context(line);
    double cpu = 0, wall = 0;
    {
        DraveloApp program(ctx);
        frmTerminal& w = program.window();
        w.show();
        w.runCommand(QStringLiteral("mnuOpen"));
        if (!line.PortOpen()) {
            std::fprintf(stderr, "the port did not open\n");
            return 2;
        }
        const double cpu0 = bench::cpuSeconds();
        QElapsedTimer t;
        t.start();
        w.runCommand(QStringLiteral("mnuSendText"));
        wall = double(t.nsecsElapsed()) / 1e9;
        cpu = bench::cpuSeconds() - cpu0;
        (void)program.port->drainOutput();
        (void)line.setPortOpen(false);
    }
    const bool arrived = waitFor([&] { return QFileInfo(received).size() >= data.size(); }, 10000);
    QThread::msleep(100);
    reader.kill();
    reader.waitForFinished(2000);
    socat.kill();
    socat.waitForFinished(2000);

    QFile in(received);
    const QByteArray got = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    const bool same = got == data;
    std::printf("text file transmission over a pseudo-terminal (real QSerialPort backend), buffer %d bytes\n",
                bufferSize);
    std::printf("  %lld bytes in %.3f s = %.0f bytes/s; CPU %.3f s (%.1f %% of one core)\n",
                static_cast<long long>(data.size()), wall, double(data.size()) / wall, cpu,
                100.0 * cpu / wall);
    std::printf("  received %lld bytes: %s%s\n", static_cast<long long>(got.size()),
                same ? "identical to the file" : "DIFFERENT from the file",
                arrived ? "" : " (timed out waiting)");
    if (prompts.unexpected)
        std::printf("  %d unexpected prompt(s)\n", prompts.unexpected);
    // One machine-readable line for scripts/bench.sh.
    std::printf("RESULT textfile_send bytes=%lld seconds=%.4f bytes_per_s=%.0f cpu_s=%.4f cpu_pct=%.3f "
                "received=%lld identical=%d buffer=%d prompts=%d\n",
                static_cast<long long>(data.size()), wall, double(data.size()) / wall, cpu,
                100.0 * cpu / wall, static_cast<long long>(got.size()), same ? 1 : 0, bufferSize,
                prompts.unexpected);
    return same && prompts.unexpected == 0 ? 0 : 1;
}
