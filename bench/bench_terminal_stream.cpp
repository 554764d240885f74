// Benchmark: the terminal receiving a continuous stream at the pace of a 115200-baud line (11520 bytes/s,
// ten bits a byte). A child process writes device-like reading lines into the master side of a
// pseudo-terminal every 10 ms; the program, built as main() builds it, has Com1 on the pty's slave side
// (the real QSerialPort backend) with the terminal started, so the text goes through the receive handler
// and the terminal into txtTerm (offscreen). Reports the CPU of the program's process and the bytes that
// arrived against the bytes sent in the same time.
//
// With `nocr` the child writes 64 KB of text without a single CR or LF once, at the same pace: one line
// that keeps growing past the terminal's bound. The figures then cover the whole stream, from its first byte
// to its last one shown, and the run ends there (`seconds` is not used).
//
// Usage: bench_terminal_stream [seconds=10] [baud=115200] [plain|stamps|hex: the terminal's view, default
// plain] [lines|nocr: what is written, default lines]
#include "BenchSupport.h"
#include "DraveloApp.h"
#include "PortConnection.h"
#include "Terminal.h"
#include "frmTerminal.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kPaceMs = 10;
constexpr qint64 kLongLineBytes = 64 * 1024;

// Forwards to the program's line control and counts the bytes the program takes from it.
class CountingLine final : public SerialControl {
public:
    explicit CountingLine(SerialControl& inner) : m_inner(inner) {
        QObject::connect(&m_inner, &SerialControl::OnComm, this,
                         [this] { raiseCommEvent(m_inner.CommEvent()); });
    }
    [[nodiscard]] bool PortOpen() const override { return m_inner.PortOpen(); }
    [[nodiscard]] QString setPortOpen(bool open) override { return m_inner.setPortOpen(open); }
    [[nodiscard]] QString Output(const QByteArray& bytes) override { return m_inner.Output(bytes); }
    [[nodiscard]] int OutBufferCount() const override { return m_inner.OutBufferCount(); }
    [[nodiscard]] QByteArray Input() override {
        QByteArray in = m_inner.Input();
        received += in.size();
        return in;
    }
    [[nodiscard]] int InBufferCount() const override { return m_inner.InBufferCount(); }
    [[nodiscard]] LineStateRead CDHolding() const override { return m_inner.CDHolding(); }
    [[nodiscard]] LineStateRead CTSHolding() const override { return m_inner.CTSHolding(); }
    [[nodiscard]] LineStateRead DSRHolding() const override { return m_inner.DSRHolding(); }
    [[nodiscard]] QString portDescription() const override { return m_inner.portDescription(); }

    qint64 received = 0;

private:
    SerialControl& m_inner;
};

// What the child writes: reading lines (1 MB of them, over and over), or `kLongLineBytes` of the same
// readings without their line ends, once.
QByteArray streamText(bool longLine) {
    QByteArray text;
    for (int n = 0; text.size() < (longLine ? kLongLineBytes : 1 << 20); ++n)
        text += "#" + QByteArray::number(2500 + (n * 37) % 500) + " flow 12.34 SLPM total 5678.9" +
                (longLine ? " " : "\r\n");
    if (longLine)
        text.truncate(kLongLineBytes);
    return text;
}

// The child: waits for the go byte, then writes `text` at `bytesPerSecond` until killed, over and over, or
// once and then waits to be killed.
[[noreturn]] void writeStream(int master, int go, double bytesPerSecond, const QByteArray& text, bool once) {
    char c = 0;
    if (::read(go, &c, 1) != 1)
        _exit(1);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    qint64 sent = 0;
    for (qint64 k = 1;; ++k) {
        qint64 due = qint64(double(k * kPaceMs) * bytesPerSecond / 1000.0);
        if (once && due >= text.size()) {
            due = text.size();
            if (sent >= due)
                for (;;)
                    ::pause();
        }
        while (sent < due) {
            const qint64 at = sent % text.size();
            const qint64 n = std::min(due - sent, qint64(text.size()) - at);
            const ssize_t w = ::write(master, text.constData() + at, size_t(n));
            if (w < 0 && errno != EINTR)
                _exit(1);
            if (w > 0)
                sent += w;
        }
        timespec next = start;
        next.tv_nsec += long((k * kPaceMs) % 1000) * 1000000L;
        next.tv_sec += time_t((k * kPaceMs) / 1000) + next.tv_nsec / 1000000000L;
        next.tv_nsec %= 1000000000L;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int baud = argc > 2 ? std::max(300, std::atoi(argv[2])) : 115200;
    const double bytesPerSecond = baud / 10.0;
    const QByteArray view = argc > 3 ? QByteArray(argv[3]) : QByteArray("plain");
    const bool longLine = argc > 4 && QByteArray(argv[4]) == "nocr";
    const QByteArray text = streamText(longLine);

    // The pty and the writer come first, before Qt starts any thread.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    int go[2] = {-1, -1};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ::pipe(go) != 0) {
        std::perror("pty");
        return 2;
    }
    const QString slave = QString::fromLocal8Bit(ptsname(master));
    const pid_t writer = fork();
    if (writer < 0) {
        std::perror("fork");
        return 2;
    }
    if (writer == 0) {
        ::close(go[1]);
        writeStream(master, go[0], bytesPerSecond, text, longLine);
    }
    ::close(go[0]);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int status = 0;
    {
        QApplication app(argc, argv);
        bench::MainLikeProgram m(slave);
        if (view == "stamps")
            m.settings.write(QStringLiteral("TerminalTimestamps"), QStringLiteral("True"));
        if (view == "hex")
            m.settings.write(QStringLiteral("TerminalHex"), QStringLiteral("True"));
        CountingLine line(m.comm);
        AppContext ctx{m.state, m.settings, m.prompts, m.clock, line, QStringLiteral("Dravelo")};
        DraveloApp program(ctx);
        program.startup();
        frmTerminal& w = program.window();
        w.show();
        (void)line.setSettings(QStringLiteral("%1,n,8,1").arg(baud));
        (void)m.comm.setSettings(QStringLiteral("%1,n,8,1").arg(baud));
        w.runCommand(QStringLiteral("mnuStart"));
        if (!line.PortOpen()) {
            std::fprintf(stderr, "the port did not open on %s\n", qPrintable(slave));
            status = 1;
        } else if (longLine) {
            // From the go byte on: the line grows from nothing, past the terminal's bound, to its last byte
            // shown.
            const double cpu0 = bench::cpuSeconds();
            QElapsedTimer t;
            t.start();
            [[maybe_unused]] const ssize_t started = ::write(go[1], "g", 1);
            const qint64 limitMs = qint64(3000.0 * double(kLongLineBytes) / bytesPerSecond) + 5000;
            while (line.received < kLongLineBytes && t.elapsed() < limitMs)
                bench::runEvents(20);
            const double streamed = double(t.nsecsElapsed()) / 1e9;
            bench::runEvents(3 * Terminal::kShowMs);
            program.terminal->flushPending();
            const double wall = double(t.nsecsElapsed()) / 1e9;
            const double cpu = bench::cpuSeconds() - cpu0;
            std::printf("terminal (%s view) receiving %lld bytes without a CR at %d baud on %s\n",
                        view.constData(), static_cast<long long>(kLongLineBytes), baud, qPrintable(slave));
            std::printf("  CPU %.3f s over %.1f s (%.1f s of them streaming) = %.2f %% of one core\n", cpu,
                        wall, streamed, 100.0 * cpu / wall);
            std::printf("  received %lld of %lld bytes; terminal length %lld\n",
                        static_cast<long long>(line.received), static_cast<long long>(kLongLineBytes),
                        static_cast<long long>(program.terminal->terminalLength()));
            const QByteArray name =
                view == "plain" ? QByteArray("terminal_stream_nocr") : "terminal_stream_nocr_" + view;
            bench::result(name.constData(), {{"seconds", wall},
                                             {"baud", double(baud)},
                                             {"bytes", double(line.received)},
                                             {"cpu_s", cpu},
                                             {"cpu_pct", 100.0 * cpu / wall},
                                             {"prompts", double(m.prompts.unexpected)}});
            ::kill(writer, SIGKILL);
            (void)program.port->stopTerminal();
            status = line.received == kLongLineBytes && m.prompts.unexpected == 0 ? 0 : 1;
        } else {
            [[maybe_unused]] const ssize_t started = ::write(go[1], "g", 1);
            bench::runEvents(1000); // the stream is flowing and the box is full to its bound
            const qint64 got0 = line.received;
            const double cpu0 = bench::cpuSeconds();
            const long sw0 = bench::wakeUps();
            QElapsedTimer t;
            t.start();
            bench::runEvents(seconds * 1000);
            const double wall = double(t.nsecsElapsed()) / 1e9;
            const double cpu = bench::cpuSeconds() - cpu0;
            const long switches = bench::wakeUps() - sw0;
            const qint64 got = line.received - got0;
            const double expected = bytesPerSecond * wall;
            std::printf("terminal (%s view) receiving a %d-baud stream on %s (%.0f bytes/s sent)\n",
                        view.constData(), baud, qPrintable(slave), bytesPerSecond);
            std::printf("  CPU %.3f s over %.1f s = %.2f %% of one core, %.0f wake-ups/s\n", cpu, wall,
                        100.0 * cpu / wall, double(switches) / wall);
            std::printf("  received %lld bytes = %.0f bytes/s (%.1f %% of what was sent meanwhile); "
                        "terminal length %lld\n",
                        static_cast<long long>(got), double(got) / wall, 100.0 * double(got) / expected,
                        static_cast<long long>(program.terminal->terminalLength()));
            const QByteArray name =
                view == "plain" ? QByteArray("terminal_stream") : "terminal_stream_" + view;
            bench::result(name.constData(), {{"seconds", wall},
                                             {"baud", double(baud)},
                                             {"cpu_pct", 100.0 * cpu / wall},
                                             {"wakeups_per_s", double(switches) / wall},
                                             {"received_bytes_per_s", double(got) / wall},
                                             {"received_pct", 100.0 * double(got) / expected},
                                             {"prompts", double(m.prompts.unexpected)}});
            ::kill(writer, SIGKILL);
            (void)program.port->stopTerminal();
            status = m.prompts.unexpected == 0 ? 0 : 1;
        }
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(master);
    return status;
}
