// The arithmetic of drawing a trend: decimation of a sample ring to about one min/max pair per pixel
// column, the vertical axis range, and the point nearest to the mouse. Pure, Qt Core only.
#pragma once

#include "SampleRing.h"

#include <QList>
#include <QPointF>

namespace trend {

enum class Field { Reading, SetPoint };

// The points (x: milliseconds since the epoch, y: the field times `scale`) that draw samples
// [first, last) of `ring` between t0 and t1 on `columns` pixel columns: each column keeps its smallest
// and its largest value, in the order they came, so no peak is lost and at most two points per column
// reach the chart. Samples outside [t0, t1] are left out.
[[nodiscard]] QList<QPointF> decimate(const SampleRing& ring, qsizetype first, qsizetype last, qint64 t0,
                                      qint64 t1, int columns, Field field, double scale = 1.0);
// The same over the whole ring, plus the last sample before t0 (drawn as it is), so the line reaches the
// left edge of the view.
[[nodiscard]] QList<QPointF> decimate(const SampleRing& ring, qint64 t0, qint64 t1, int columns, Field field,
                                      double scale = 1.0);
// The same, cut into stretches at gaps: a sample whose reading is NaN is a missed poll, and the line breaks
// there. Each stretch is decimated as above; empty stretches are left out.
[[nodiscard]] QList<QList<QPointF>> decimateStretches(const SampleRing& ring, qint64 t0, qint64 t1,
                                                      int columns, Field field, double scale = 1.0);

struct AxisRange {
    double low = 0.0;
    double high = 1.0;
    friend bool operator==(const AxisRange&, const AxisRange&) = default;
};
// The vertical axis: 0 to the full scale when `toFullScale` (and a full scale is known); otherwise the
// data with a margin of 5 % of its span above and below. A flat line gets 1 % of the full scale (or 1)
// on either side; no data shows 0 to the full scale (or 0 to 1).
[[nodiscard]] AxisRange axisRange(double dataMin, double dataMax, bool hasData, double fullScale,
                                  bool toFullScale);

// The index of the point of `points` nearest to `at`, distances measured in pixels (`pixelsPerX`,
// `pixelsPerY` convert the axes' units); -1 when there is no point.
[[nodiscard]] qsizetype nearestPoint(const QList<QPointF>& points, QPointF at, double pixelsPerX,
                                     double pixelsPerY);

} // namespace trend
