// The trend's history: for each device of the table its description and a ring of (time, reading,
// set point) samples in its engineering unit. Samples older than the retention are dropped, and the
// whole history never holds more than its sample limit: past it the oldest sample of any device goes.
// A ring's storage follows the samples it holds (see SampleRing), so the limit bounds the bytes too: the
// samples themselves and at most two part-filled blocks per device, however many devices took their turn
// (kSampleLimit samples are 3.4 MB). Pure, Qt Core only.
#pragma once

#include "SampleRing.h"
#include "ShownDevice.h"

#include <QByteArray>
#include <QList>
#include <map>

namespace trend {

// The longest window the view offers, and what the history keeps beyond it.
constexpr qint64 kLongestWindowMs = 60 * 60 * 1000;
constexpr qint64 kRetentionMs = kLongestWindowMs + 60 * 1000;
// The line carries one reply per poll, and the fastest poll is 50 ms: the retention at that rate, twice
// over, bounds the samples of all devices together.
constexpr qsizetype kFastestPollMs = 50;
constexpr qsizetype kSampleLimit = 2 * (kRetentionMs / kFastestPollMs);

class TrendHistory {
public:
    explicit TrendHistory(qint64 retentionMs = kRetentionMs, qsizetype sampleLimit = kSampleLimit);

    // Takes the device's description. A device whose address changed is another device: its samples go.
    void describe(const ShownDevice& device);
    // Adds a sample of the device (described or not) and drops what is older than the retention.
    void add(int unit, const Sample& s);
    // Drops every device's samples older than the retention before `nowMs`.
    void dropOld(qint64 nowMs);

    [[nodiscard]] bool has(int unit) const { return m_tracks.count(unit) != 0; }
    // The device's description and samples (empty ones for a device never seen).
    [[nodiscard]] const ShownDevice& device(int unit) const;
    [[nodiscard]] const SampleRing& samples(int unit) const;
    [[nodiscard]] QList<int> units() const;

    [[nodiscard]] qsizetype totalSamples() const { return m_total; }
    [[nodiscard]] qsizetype sampleLimit() const { return m_limit; }
    // Bytes allocated for the samples of every device.
    [[nodiscard]] size_t bytes() const;

    // The CSV of the samples of `units` between t0 and t1 (inclusive), one row per sample in time order:
    // time (ISO 8601, local time with its offset, milliseconds), device number, address, reading,
    // set point, unit. '.' is the decimal separator whatever the locale.
    [[nodiscard]] QByteArray csv(const QList<int>& units, qint64 t0, qint64 t1) const;

private:
    struct Track {
        ShownDevice device;
        SampleRing ring;
    };
    Track& track(int unit);
    void keepWithinLimit();

    std::map<int, Track> m_tracks;
    qint64 m_retention;
    qsizetype m_limit;
    qsizetype m_total = 0;
};

} // namespace trend
