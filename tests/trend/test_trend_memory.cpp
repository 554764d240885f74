// The trend's memory over a long shift: the operator goes from device to device, an hour on each, and the
// trend keeps every sample of the device in hand while the bytes it holds stay within its budget.
#include "Clock.h"
#include "TrendModel.h"

#include <QTest>
#include <cmath>

using trend::TrendModel;

namespace {

// Stands where the test puts it (UTC, so each step is only an addition).
class StepClock final : public Clock {
public:
    [[nodiscard]] QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(m_ms, Qt::UTC); }
    [[nodiscard]] qint64 elapsedMs() const override { return m_ms - kStart; }
    void advanceMs(qint64 ms) { m_ms += ms; }
    [[nodiscard]] qint64 ms() const { return m_ms; }
    static constexpr qint64 kStart = 1768471200000; // 2026-01-15 10:00 UTC

private:
    qint64 m_ms = kStart;
};

ShownDevice device(int unit) {
    return {unit,
            QString::number(unit),
            QStringLiteral("MFC %1").arg(unit),
            QString(QChar(u'@' + unit)),
            QStringLiteral("SLPM"),
            100.0};
}

// What the trend may hold in all, whatever the devices and modes went through.
constexpr size_t kBudgetBytes = 40u * 1024 * 1024;
constexpr int kDevices = 64;
constexpr int kPollMs = 50;
constexpr int kTicksPerDevice = 60 * 60 * 1000 / kPollMs; // an hour
constexpr int kMissedEvery = 50;                          // one poll in 50 has no reading

// The reading of `unit` at `tick` of its hour (exact in binary, different for every device).
double readingOf(int unit, int tick) {
    return unit * 1000.0 + (tick % 1999) * 0.25;
}
bool missed(int tick) {
    return tick % kMissedEvery == kMissedEvery - 1;
}

} // namespace

class TestTrendMemory : public QObject {
    Q_OBJECT
private slots:
    void deviceAfterDevice_data() {
        QTest::addColumn<bool>("program");
        QTest::newRow("single-unit monitor, deviation alarm on") << false;
        QTest::newRow("program runner") << true;
    }
    // An hour at the fastest poll on each of the 64 devices in turn, through the calls the single-unit
    // monitor and the program runner make. After each device's hour the trend holds no more than its budget,
    // and that device's hour is all there: every sample in order, each missed poll as a gap (NaN).
    void deviceAfterDevice() {
        QFETCH(bool, program);
        StepClock clock;
        TrendModel model(clock);
        size_t most = 0;
        for (int unit = 1; unit <= kDevices; ++unit) {
            if (!program) {
                model.showSingle(device(unit));
                model.singleAlarmSettings(true, 5.0, 5.0);
            } else {
                model.showProgram(device(unit));
                model.programPass({{0.0, 0.0}, {3600.0, 100.0}});
            }
            const qint64 first = clock.ms() + kPollMs;
            for (int tick = 0; tick < kTicksPerDevice; ++tick) {
                clock.advanceMs(kPollMs);
                const bool gap = missed(tick);
                if (!program) {
                    if (gap)
                        model.singleMissed();
                    else
                        model.singleReading(readingOf(unit, tick), unit);
                } else {
                    if (gap)
                        model.programMissed();
                    else
                        model.programReading(readingOf(unit, tick), unit);
                }
            }

            most = std::max(most, model.bytesHeld());
            QVERIFY2(model.bytesHeld() < kBudgetBytes,
                     qPrintable(QStringLiteral("after device %1's hour the trend holds %2 MB")
                                    .arg(unit)
                                    .arg(double(model.bytesHeld()) / 1048576.0, 0, 'f', 1)));
            QVERIFY(model.history().totalSamples() <= model.history().sampleLimit());

            const trend::SampleRing& ring = model.history().samples(unit);
            QCOMPARE(ring.size(), qsizetype(kTicksPerDevice));
            int wrong = 0;
            qsizetype firstWrong = -1;
            for (int tick = 0; tick < kTicksPerDevice; ++tick) {
                const trend::Sample& s = ring.at(tick);
                const bool ok = s.ms == first + qint64(tick) * kPollMs &&
                                (missed(tick) ? std::isnan(s.reading) && std::isnan(s.setPoint)
                                              : s.reading == readingOf(unit, tick) &&
                                                    qFuzzyCompare(s.setPoint, double(unit)));
                if (!ok && wrong++ == 0)
                    firstWrong = tick;
            }
            QVERIFY2(wrong == 0,
                     qPrintable(QStringLiteral("device %1: %2 samples not as taken, the first at %3")
                                    .arg(unit)
                                    .arg(wrong)
                                    .arg(firstWrong)));
            if (!program) {
                // Its alarm limits, one beside every reading.
                const int readings = kTicksPerDevice - kTicksPerDevice / kMissedEvery;
                QCOMPARE(model.limits().size(), qsizetype(readings));
                QCOMPARE(model.limits().newest().reading, unit + 5.0);
            }
        }
        qInfo("the trend held %.1f MB at the most", double(most) / 1048576.0);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TestTrendMemory t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_trend_memory.moc"
