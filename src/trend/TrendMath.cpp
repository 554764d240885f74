// Decimation, axis range and nearest point of the trend.
#include "TrendMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trend {

namespace {
double value(const Sample& s, Field f) {
    return f == Field::Reading ? s.reading : s.setPoint;
}
} // namespace

QList<QPointF> decimate(const SampleRing& ring, qsizetype first, qsizetype last, qint64 t0, qint64 t1,
                        int columns, Field field, double scale) {
    QList<QPointF> out;
    // An empty or reversed window yields no points; this also keeps `span` positive for the column
    // arithmetic below.
    if (t1 <= t0)
        return out;
    // At least one column, and the index range is clamped to the ring, so a `last` beyond the
    // ring's size is harmless.
    columns = std::max(1, columns);
    first = std::max<qsizetype>(first, 0);
    last = std::min(last, ring.size());
    const double span = double(t1 - t0);
    int column = -1;
    qsizetype lowIdx = -1;
    qsizetype highIdx = -1;
    // Emits the column's extremes in index order, which is time order; a column whose lowest and
    // highest are the same sample gives one point.
    auto flush = [&] {
        if (lowIdx < 0)
            return;
        const qsizetype a = std::min(lowIdx, highIdx);
        const qsizetype b = std::max(lowIdx, highIdx);
        out.append({double(ring.at(a).ms), value(ring.at(a), field) * scale});
        if (b != a)
            out.append({double(ring.at(b).ms), value(ring.at(b), field) * scale});
    };
    for (qsizetype i = first; i < last; ++i) {
        const Sample& s = ring.at(i);
        if (s.ms < t0)
            continue;
        if (s.ms > t1)
            break;
        // The column is proportional to the time within the window, clamped so a sample exactly at
        // t1 falls into the last column: with t0 = 0, t1 = 1000 and 100 columns, ms 505 gives 50
        // and ms 1000 gives 100, clamped to 99.
        const int c = std::min(columns - 1, int(double(s.ms - t0) * columns / span));
        const double v = value(s, field);
        // The first sample of a new column flushes the previous column and starts this one's
        // extremes at itself.
        if (c != column) {
            flush();
            column = c;
            lowIdx = highIdx = i;
            continue;
        }
        // Strict comparisons keep the earliest of equal values, and a NaN value never replaces an
        // extreme.
        if (v < value(ring.at(lowIdx), field))
            lowIdx = i;
        if (v > value(ring.at(highIdx), field))
            highIdx = i;
    }
    // The last column still holds its extremes after the loop.
    flush();
    return out;
}

QList<QPointF> decimate(const SampleRing& ring, qint64 t0, qint64 t1, int columns, Field field,
                        double scale) {
    const qsizetype first = ring.lowerBound(t0);
    QList<QPointF> out;
    if (t1 <= t0)
        return out;
    if (first > 0) {
        const Sample& before = ring.at(first - 1);
        out.append({double(before.ms), value(before, field) * scale});
    }
    // Passes the ring's size as `last`, so the window bounds alone end the scan.
    out.append(decimate(ring, first, ring.size(), t0, t1, columns, field, scale));
    return out;
}

QList<QList<QPointF>> decimateStretches(const SampleRing& ring, qint64 t0, qint64 t1, int columns,
                                        Field field, double scale) {
    QList<QList<QPointF>> out;
    if (t1 <= t0)
        return out;
    const qsizetype first = ring.lowerBound(t0);
    QList<QPointF> lead;
    if (first > 0 && !std::isnan(ring.at(first - 1).reading)) {
        const Sample& before = ring.at(first - 1);
        lead.append({double(before.ms), value(before, field) * scale});
    }
    qsizetype start = first;
    // The loop runs one past the last index, so the final stretch is closed too; a stretch also
    // closes at the first sample after t1. The gap test looks at the reading even when drawing the
    // set point.
    for (qsizetype i = first; i <= ring.size(); ++i) {
        const bool end = i == ring.size() || ring.at(i).ms > t1;
        if (!end && !std::isnan(ring.at(i).reading))
            continue;
        // The lead point joins only the first stretch; the NaN sample itself is excluded, since
        // the range ends before i.
        QList<QPointF> points = lead + decimate(ring, start, i, t0, t1, columns, field, scale);
        lead.clear();
        if (!points.isEmpty())
            out.append(points);
        if (end)
            break;
        // The next stretch starts just after the gap sample.
        start = i + 1;
    }
    return out;
}

// Data from 10 to 20 gives 9.5 to 20.5; a flat line at 5 with full scale 200 gets a pad of 2,
// giving 3 to 7.
AxisRange axisRange(double dataMin, double dataMax, bool hasData, double fullScale, bool toFullScale) {
    const bool scaleKnown = fullScale > 0.0 && std::isfinite(fullScale);
    if ((toFullScale && scaleKnown) || !hasData)
        return {0.0, scaleKnown ? fullScale : 1.0};
    const double span = dataMax - dataMin;
    if (span <= 0.0) {
        const double pad = scaleKnown ? fullScale * 0.01 : 1.0;
        return {dataMin - pad, dataMax + pad};
    }
    return {dataMin - span * 0.05, dataMax + span * 0.05};
}

// Compares squared pixel distances, which order points the same as true distances; on a tie the
// earlier point wins, and an empty list returns -1.
qsizetype nearestPoint(const QList<QPointF>& points, QPointF at, double pixelsPerX, double pixelsPerY) {
    qsizetype best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < points.size(); ++i) {
        const double dx = (points[i].x() - at.x()) * pixelsPerX;
        const double dy = (points[i].y() - at.y()) * pixelsPerY;
        const double d = dx * dx + dy * dy;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

} // namespace trend
