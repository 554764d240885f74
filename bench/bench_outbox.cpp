// Benchmark of the outbox (the on-disk queue of MQTT messages), in a temporary folder:
//   - steady publishing: one 200-byte reading appended, handed out and acknowledged at a time, the broker
//     keeping up: wall and CPU time per message, write and read system calls per message;
//   - a backlog: `backlogMB` of readings appended while the broker is away (time per message), then the
//     program started again: the time to open the store and to deliver (hand out and acknowledge) every
//     record, and how much the resident set grew doing it. The segments were just written, so they come
//     from the page cache.
//
// Usage: bench_outbox [backlogMB=200] [folder=a temporary one]
#include "Outbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <utility>

namespace {

constexpr int kPayloadBytes = 200;
const QString kTopic = QStringLiteral("dravelo/station/A/reading");

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/<file> ("syscw" of io, "VmRSS" of status); -1 when unknown.
long long procField(const char* file, const char* field) {
    QFile f(QStringLiteral("/proc/self/") + QLatin1String(file));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// One machine-readable line: "RESULT <name> key=value ...", as scripts/bench.sh gathers them.
void result(const char* name, std::initializer_list<std::pair<const char*, double>> values) {
    std::printf("RESULT %s", name);
    for (const auto& [key, value] : values)
        std::printf(" %s=%.6g", key, value);
    std::printf("\n");
    std::fflush(stdout);
}

QByteArray reading(int i) {
    QByteArray p = "{\"n\":" + QByteArray::number(i) + ",\"flow\":12.345,\"unit\":\"SLPM\",\"pad\":\"";
    p += QByteArray(kPayloadBytes - p.size() - 2, 'x');
    return p + "\"}";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int backlogMb = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    QTemporaryDir tmp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench_outbox-XXXXXX")
                               : QString());
    if (!tmp.isValid()) {
        std::fprintf(stderr, "bench_outbox: no temporary folder\n");
        return 2;
    }
    const QString folder = tmp.filePath(QStringLiteral("outbox"));
    const qint64 limit = qint64(backlogMb + 64) << 20;
    QString error;

    // --- steady publishing ---
    constexpr int kSteady = 200000;
    double steadyUs = 0, steadyCpuUs = 0, writesPer = 0, readsPer = 0;
    {
        Outbox box(folder + QStringLiteral("-steady"), limit);
        if (!box.open(&error)) {
            std::fprintf(stderr, "bench_outbox: %s\n", qPrintable(error));
            return 2;
        }
        const QByteArray payload = reading(0);
        const long long w0 = procField("io", "syscw"), r0 = procField("io", "syscr");
        const double cpu0 = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kSteady; ++i) {
            if (!box.append(kTopic, payload)) {
                std::fprintf(stderr, "bench_outbox: %s\n", qPrintable(box.lastError()));
                return 1;
            }
            const std::optional<OutboxRecord> r = box.next();
            if (!r || r->payload.size() != payload.size())
                return 1;
            box.acknowledge(r->token);
        }
        steadyUs = double(clock.nsecsElapsed()) / 1e3 / kSteady;
        steadyCpuUs = (cpuSeconds() - cpu0) * 1e6 / kSteady;
        writesPer = double(procField("io", "syscw") - w0) / kSteady;
        readsPer = double(procField("io", "syscr") - r0) / kSteady;
        std::printf("steady: %d messages of %d bytes appended, handed out and acknowledged one at a time\n",
                    kSteady, kPayloadBytes);
        std::printf("  %.2f us a message (CPU %.2f us), %.3f write and %.3f read system calls a message\n",
                    steadyUs, steadyCpuUs, writesPer, readsPer);
    }

    // --- a backlog left while the broker was away ---
    const qint64 backlogBytes = qint64(backlogMb) << 20;
    qint64 records = 0;
    double appendUs = 0;
    {
        Outbox box(folder, limit);
        if (!box.open(&error)) {
            std::fprintf(stderr, "bench_outbox: %s\n", qPrintable(error));
            return 2;
        }
        QElapsedTimer clock;
        clock.start();
        while (box.bytesOnDisk() < backlogBytes) {
            if (!box.append(kTopic, reading(int(records)))) {
                std::fprintf(stderr, "bench_outbox: %s\n", qPrintable(box.lastError()));
                return 1;
            }
            ++records;
        }
        appendUs = double(clock.nsecsElapsed()) / 1e3 / double(records);
        std::printf("backlog: %lld messages, %.1f MB on disk, %.2f us a message appended\n", records,
                    double(box.bytesOnDisk()) / 1048576.0, appendUs);
    } // the program ends

    const long long rssBefore = procField("status", "VmRSS");
    QElapsedTimer clock;
    clock.start();
    auto box = std::make_unique<Outbox>(folder, limit);
    if (!box->open(&error)) {
        std::fprintf(stderr, "bench_outbox: %s\n", qPrintable(error));
        return 2;
    }
    const double openS = double(clock.nsecsElapsed()) / 1e9;
    if (box->pending() != records) {
        std::fprintf(stderr, "bench_outbox: %lld pending after the start, %lld stored\n", box->pending(),
                     records);
        return 1;
    }
    long long peakRss = rssBefore;
    qint64 delivered = 0;
    clock.restart();
    while (const std::optional<OutboxRecord> r = box->next()) {
        if (!r->payload.startsWith("{\"n\":" + QByteArray::number(delivered) + ','))
            return 1; // out of order
        box->acknowledge(r->token);
        if (++delivered % 65536 == 0)
            peakRss = std::max(peakRss, procField("status", "VmRSS"));
    }
    const double deliverS = double(clock.nsecsElapsed()) / 1e9;
    peakRss = std::max(peakRss, procField("status", "VmRSS"));
    if (delivered != records || box->pending() != 0) {
        std::fprintf(stderr, "bench_outbox: %lld of %lld delivered\n", delivered, records);
        return 1;
    }
    const double mb = double(backlogBytes) / 1048576.0;
    std::printf("  start: %.3f s to open (every record checked)\n", openS);
    std::printf("  delivered in %.3f s: %.0f MB/s, %.2f us a message; resident set grew by %lld kB at most\n",
                deliverS, mb / deliverS, deliverS * 1e6 / double(records), peakRss - rssBefore);
    result("outbox", {{"us_per_message", steadyUs},
                      {"cpu_us_per_message", steadyCpuUs},
                      {"writes_per_message", writesPer},
                      {"reads_per_message", readsPer},
                      {"backlog_mb", mb},
                      {"backlog_messages", double(records)},
                      {"append_us", appendUs},
                      {"open_s", openS},
                      {"deliver_s", deliverS},
                      {"deliver_mb_per_s", mb / deliverS},
                      {"rss_growth_kb", double(peakRss - rssBefore)}});
    return 0;
}
