// Per-device sample history of the trend, and its CSV.
#include "TrendHistory.h"

#include "CsvText.h"

#include <cmath>

#include <QDateTime>
#include <QString>

#include <algorithm>

namespace trend {

namespace {
const ShownDevice kNoDevice;
const SampleRing kNoSamples(1);

// A number in the C locale's shortest form ("2.5", "-0.125", "100").
QByteArray number(double v) {
    return QByteArray::number(v, 'g', 12);
}
} // namespace

TrendHistory::TrendHistory(qint64 retentionMs, qsizetype sampleLimit)
    : m_retention(retentionMs), m_limit(std::max<qsizetype>(1, sampleLimit)) {}

TrendHistory::Track& TrendHistory::track(int unit) {
    auto it = m_tracks.find(unit);
    if (it == m_tracks.end())
        it = m_tracks.emplace(unit, Track{ShownDevice{}, SampleRing(m_limit)}).first;
    return it->second;
}

void TrendHistory::describe(const ShownDevice& device) {
    Track& t = track(device.unit);
    // Another device at this place in the table, or the same one in another unit or range: the samples
    // before were taken in the old description and would be read (and exported) in the new one, so a new
    // series starts.
    const bool described = !t.device.address.isEmpty();
    if (described && (t.device.address != device.address || t.device.unitLabel != device.unitLabel ||
                      t.device.fullScale != device.fullScale)) {
        m_total -= t.ring.size();
        t.ring.clear();
    }
    t.device = device;
}

void TrendHistory::add(int unit, const Sample& s) {
    Track& t = track(unit);
    const qsizetype before = t.ring.size();
    t.ring.push(s);
    t.ring.dropBefore(t.ring.newest().ms - m_retention);
    m_total += t.ring.size() - before;
    keepWithinLimit();
}

void TrendHistory::keepWithinLimit() {
    while (m_total > m_limit) {
        Track* oldest = nullptr;
        for (auto& [unit, t] : m_tracks)
            if (!t.ring.isEmpty() && (!oldest || t.ring.oldest().ms < oldest->ring.oldest().ms))
                oldest = &t;
        if (!oldest)
            break;
        oldest->ring.dropOldest();
        --m_total;
    }
}

void TrendHistory::dropOld(qint64 nowMs) {
    for (auto& [unit, t] : m_tracks) {
        const qsizetype before = t.ring.size();
        t.ring.dropBefore(nowMs - m_retention);
        m_total -= before - t.ring.size();
    }
}

const ShownDevice& TrendHistory::device(int unit) const {
    const auto it = m_tracks.find(unit);
    return it == m_tracks.end() ? kNoDevice : it->second.device;
}

const SampleRing& TrendHistory::samples(int unit) const {
    const auto it = m_tracks.find(unit);
    return it == m_tracks.end() ? kNoSamples : it->second.ring;
}

QList<int> TrendHistory::units() const {
    QList<int> out;
    for (const auto& [unit, t] : m_tracks)
        out << unit;
    return out;
}

size_t TrendHistory::bytes() const {
    size_t n = 0;
    for (const auto& [unit, t] : m_tracks)
        n += t.ring.bytes();
    return n;
}

QByteArray TrendHistory::csv(const QList<int>& units, qint64 t0, qint64 t1) const {
    QByteArray out = csvtext::record({"time", "device", "address", "reading", "set_point", "unit"});
    // Merge the devices' rings by time; a tie keeps the order of `units`.
    struct Cursor {
        const Track* track;
        qsizetype next;
    };
    QList<Cursor> cursors;
    for (int unit : units) {
        const auto it = m_tracks.find(unit);
        if (it != m_tracks.end())
            cursors.append({&it->second, it->second.ring.lowerBound(t0)});
    }
    for (;;) {
        Cursor* pick = nullptr;
        for (Cursor& c : cursors) {
            if (c.next >= c.track->ring.size() || c.track->ring.at(c.next).ms > t1)
                continue;
            if (!pick || c.track->ring.at(c.next).ms < pick->track->ring.at(pick->next).ms)
                pick = &c;
        }
        if (!pick)
            break;
        const Sample& s = pick->track->ring.at(pick->next++);
        if (std::isnan(s.reading))
            continue; // a missed poll: the export has no row for it
        const ShownDevice& d = pick->track->device;
        out += csvtext::record({csvtext::isoTime(QDateTime::fromMSecsSinceEpoch(s.ms)),
                                csvtext::field(d.number), csvtext::field(d.address), number(s.reading),
                                number(s.setPoint), csvtext::field(d.unitLabel)});
    }
    return out;
}

} // namespace trend
