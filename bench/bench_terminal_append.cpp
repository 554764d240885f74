// Benchmark: received text appended to the real terminal pane (offscreen) through appendReceivedText, in
// small chunks with the length bound trimming as it goes, with the event loop (and so painting) running
// after every chunk as it does between receive events. Reports CPU seconds per MB as fast as it goes, the
// share of a core at 115200 baud, and beside them what a naive whole-text replacement (read the whole text,
// edit it, set it back for every chunk) costs for the same stream.
//
// Usage: bench_terminal_append [megabytes=1] [chunk bytes=16] [naive kilobytes=64] [events every n chunks=1]
//                              [paced seconds=5]
#include "BenchSupport.h"
#include "DraveloApp.h"
#include "Terminal.h"
#include "TerminalText.h"
#include "frmTerminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// A line with nothing on it: the pane is fed directly.
class IdleLine final : public SerialControl {
public:
    [[nodiscard]] bool PortOpen() const override { return false; }
    [[nodiscard]] QString setPortOpen(bool) override { return QStringLiteral("no port in this benchmark"); }
    [[nodiscard]] QString Output(const QByteArray&) override { return QStringLiteral("no port"); }
    [[nodiscard]] int OutBufferCount() const override { return 0; }
    [[nodiscard]] QByteArray Input() override { return {}; }
    [[nodiscard]] int InBufferCount() const override { return 0; }
    [[nodiscard]] LineStateRead CDHolding() const override { return {}; }
    [[nodiscard]] LineStateRead CTSHolding() const override { return {}; }
    [[nodiscard]] LineStateRead DSRHolding() const override { return {}; }
};

// A device streaming readings: lines of about 40 characters ending in CR LF, a backspace now and then.
QByteArray stream(qsizetype bytes) {
    QByteArray s;
    s.reserve(bytes + 64);
    int n = 0;
    while (s.size() < bytes) {
        s += "#" + QByteArray::number(2500 + (n * 37) % 500) + " flow 12.34 SLPM total 5678.9";
        if (n % 50 == 0)
            s += "x\b";
        s += "\r\n";
        ++n;
    }
    s.truncate(bytes);
    return s;
}

// What appending costs when the whole text is read, edited and set back for every chunk.
void naiveAppend(TerminalEdit* box, const QString& chunk) {
    QString text = box->toPlainText();
    if (text.size() > terminaltext::maxTerminalText)
        text = text.mid(terminaltext::trimCount);
    const terminaltext::Received r = terminaltext::process(chunk);
    if (r.eraseLast && !text.isEmpty())
        text.chop(1);
    text += r.text;
    box->setPlainText(text);
    box->moveCursor(QTextCursor::End);
    box->ensureCursorVisible();
}

int eventsEvery = 1;

struct Run {
    double cpu = 0, wall = 0;
    qsizetype bytes = 0;
};

template <typename F> Run feed(const QByteArray& data, int chunk, F&& append) {
    Run r;
    int sinceEvents = 0;
    const double cpu0 = bench::cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    for (qsizetype i = 0; i < data.size(); i += chunk) {
        append(QString::fromLatin1(data.mid(i, chunk)));
        if (++sinceEvents >= eventsEvery) {
            sinceEvents = 0;
            QCoreApplication::processEvents(); // painting and whatever else runs between receive events
        }
    }
    r.wall = double(wall.nsecsElapsed()) / 1e9;
    r.cpu = bench::cpuSeconds() - cpu0;
    r.bytes = data.size();
    return r;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int chunk = argc > 2 ? std::max(1, std::atoi(argv[2])) : 16;
    const double naiveKb = argc > 3 ? std::atof(argv[3]) : 64.0;
    eventsEvery = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
    const double pacedSeconds = argc > 5 ? std::atof(argv[5]) : 5.0;

    bench::ProgramFiles files; // no operator: any prompt is reported and refused
    IdleLine line;
    AppContext ctx = files.context(line);
    DraveloApp program(ctx);
    frmTerminal& w = program.window();
    w.show();
    w.txtTerm->show();
    w.txtTerm->raise();
    QCoreApplication::processEvents();

    const QByteArray data = stream(qsizetype(megabytes * 1024 * 1024));
    const Run cursor = feed(data, chunk, [&](const QString& s) { program.terminal->appendReceivedText(s); });
    const qsizetype lengthAfter = program.terminal->terminalLength();
    const double mb = double(cursor.bytes) / (1024.0 * 1024.0);
    std::printf("terminal append, cursor edits at the end: %.2f MB in %d-byte chunks (%lld chunks)\n", mb,
                chunk, static_cast<long long>((cursor.bytes + chunk - 1) / chunk));
    std::printf("  CPU %.3f s, wall %.3f s -> %.3f CPU s per MB (target < 0.5); text length after: %lld\n",
                cursor.cpu, cursor.wall, cursor.cpu / mb, static_cast<long long>(lengthAfter));

    // Paced like a device streaming at 115200 baud (11520 bytes a second) in 16-byte receive events, with the
    // event loop running in between as in the program: the share of one core it costs.
    double timerPct = 0, pacedPct = 0;
    for (const bool append : {false, true}) {
        program.terminal->flushPending();
        const double bytesPerSecond = 11520.0;
        const QByteArray paced = stream(qsizetype(bytesPerSecond * pacedSeconds));
        qsizetype at = 0;
        QElapsedTimer clock;
        QEventLoop loop;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            const qsizetype due =
                qMin(paced.size(), qsizetype(double(clock.nsecsElapsed()) / 1e9 * bytesPerSecond));
            for (; at + 16 <= due || (at < due && due == paced.size()); at += 16) {
                if (append)
                    program.terminal->appendReceivedText(QString::fromLatin1(paced.mid(at, 16)));
            }
            if (at >= paced.size())
                loop.quit();
        });
        const double cpu0 = bench::cpuSeconds();
        clock.start();
        tick.start();
        loop.exec();
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        const double cpu = bench::cpuSeconds() - cpu0;
        (append ? pacedPct : timerPct) = 100.0 * cpu / wall;
        if (!append) {
            std::printf("pacing timer alone (1 ms ticks, nothing appended): CPU %.3f s over %.1f s = %.2f %% "
                        "of one core\n",
                        cpu, wall, 100.0 * cpu / wall);
            continue;
        }
        std::printf("paced at 115200 baud for %.1f s (%lld bytes, 16-byte events, pacing timer included):\n",
                    wall, static_cast<long long>(paced.size()));
        std::printf("  CPU %.3f s = %.2f %% of one core -> %.3f CPU s per MB\n", cpu, 100.0 * cpu / wall,
                    cpu / (double(paced.size()) / (1024.0 * 1024.0)));
    }

    w.txtTerm->clear();
    const QByteArray naiveData = data.left(qsizetype(naiveKb * 1024));
    // Fill the box to its bound first so the naive run works on a full pane, as a streaming device keeps it.
    program.terminal->appendReceivedText(QString::fromLatin1(data.left(16000)));
    const Run naive = feed(naiveData, chunk, [&](const QString& s) { naiveAppend(w.txtTerm, s); });
    const double naiveMb = double(naive.bytes) / (1024.0 * 1024.0);
    std::printf("naive whole-text replacement: %.3f MB in %d-byte chunks\n", naiveMb, chunk);
    std::printf("  CPU %.3f s, wall %.3f s -> %.2f CPU s per MB (%.0fx the cursor edits)\n", naive.cpu,
                naive.wall, naive.cpu / naiveMb, (naive.cpu / naiveMb) / (cursor.cpu / mb));
    // One machine-readable line for scripts/bench.sh.
    std::printf(
        "RESULT terminal_append mb=%.3f chunk=%d cpu_s_per_mb=%.4f naive_cpu_s_per_mb=%.3f ratio=%.1f "
        "paced_cpu_pct=%.2f pacing_timer_cpu_pct=%.2f length_after=%lld\n",
        mb, chunk, cursor.cpu / mb, naive.cpu / naiveMb, (naive.cpu / naiveMb) / (cursor.cpu / mb), pacedPct,
        timerPct, static_cast<long long>(lengthAfter));
    return lengthAfter <= terminaltext::maxTerminalText + chunk * 2 ? 0 : 1;
}
