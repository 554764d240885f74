// The trend's chart: lines per mode, decimated points, axes, legend clicks and hovering.
#include "TrendChart.h"

#include "TrendMath.h"
#include "TrendModel.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace trend {

namespace {
// Spread hues by the golden angle, so neighbours in the table never look alike.
QColor deviceColor(int index) {
    // The golden angle of 137.508 degrees, taken modulo 360, gives each table position a hue far
    // from its neighbours: index 1 gets 137, index 2 gets 275, and index 3 gets 412.524 - 360,
    // truncated to 52. Even positions get value 200 and odd ones 150, so two hues that land close
    // together still differ in brightness.
    const int hue = int(std::fmod(index * 137.508, 360.0));
    return QColor::fromHsv(hue, 230, index % 2 == 0 ? 200 : 150);
}
} // namespace

// QChartView is built first, so chart() already returns the QChart passed to it when m_chart is
// initialised; the axes are made here and added before rebuild(), because addLine attaches every
// new series to both of them.
TrendChart::TrendChart(TrendModel& model, QWidget* parent)
    // Built with its chart: a chart view built without one makes a default chart that a later setChart()
    // would leave behind.
    : QChartView(new QChart, parent), m_model(model), m_chart(chart()), m_timeAxis(new QDateTimeAxis),
      m_valueAxis(new QValueAxis) {
    setObjectName(QStringLiteral("trendChart"));
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_chart->layout()->setContentsMargins(0, 0, 0, 0);
    m_chart->setBackgroundRoundness(0);
    m_timeAxis->setObjectName(QStringLiteral("trendTimeAxis"));
    m_valueAxis->setObjectName(QStringLiteral("trendValueAxis"));
    m_timeAxis->setTickCount(7);
    m_valueAxis->setTickCount(6);
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
    setRenderHint(QPainter::Antialiasing, false);
    // Without mouse tracking, mouseMoveEvent only arrives while a button is held, and hovering
    // would show no tooltip.
    setMouseTracking(true);
    rebuild();
}

// The series is parented to the chart and attached to both axes. Its Line starts with no points
// and no extra stretches, and redraw fills them. The series is returned so Multi mode can connect
// its legend marker.
QLineSeries* TrendChart::addLine(const QString& objectName, const QString& name, const QColor& color,
                                 Qt::PenStyle style, Source source, int unit, const QString& label) {
    auto* s = new QLineSeries(m_chart);
    s->setObjectName(objectName);
    s->setName(name);
    QPen pen(color);
    pen.setWidthF(1.5);
    pen.setStyle(style);
    s->setPen(pen);
    m_chart->addSeries(s);
    s->attachAxis(m_timeAxis);
    s->attachAxis(m_valueAxis);
    m_lines.append({s, source, unit, label, {}, {}});
    return s;
}

// removeAllSeries deletes every series on the chart, including the limit, alarm and stretch
// series. The lists that point at them are emptied so none keeps a deleted pointer. Emptying
// m_legendHidden makes the next showLegendState restyle the freshly built legend.
void TrendChart::rebuild() {
    m_chart->removeAllSeries();
    m_lines.clear();
    m_highLimits.clear();
    m_lowLimits.clear();
    m_alarmMarks = nullptr;
    m_alarmPoints.clear();
    m_legendHidden.clear();
    const TrendHistory& h = m_model.history();
    const QList<int>& units = m_model.modeUnits();
    QLegend* legend = m_chart->legend();
    legend->setAlignment(Qt::AlignTop);
    switch (m_model.mode()) {
    case TrendModel::Mode::None:
        break;
    case TrendModel::Mode::Single: {
        // QList::value gives 0 for an empty list, and unit 0 marks a line with no device, which
        // redraw never hides.
        const int u = units.value(0);
        addLine(QStringLiteral("trendReading"), QStringLiteral("Reading"), QColor(0x1f, 0x5f, 0xbf),
                Qt::SolidLine, Source::Reading, u, QStringLiteral("Reading"));
        addLine(QStringLiteral("trendSetPoint"), QStringLiteral("Set point"), QColor(0x2e, 0x8b, 0x3e),
                Qt::SolidLine, Source::SetPoint, u, QStringLiteral("Set point"));
        // The alarm marks are kept outside m_lines, so legend toggling and the per-line loop in
        // redraw leave them alone; redraw fills them directly in Single mode.
        m_alarmMarks = new QScatterSeries(m_chart);
        m_alarmMarks->setObjectName(QStringLiteral("trendAlarms"));
        m_alarmMarks->setName(QStringLiteral("Alarm"));
        m_alarmMarks->setColor(Qt::red);
        m_alarmMarks->setBorderColor(Qt::darkRed);
        m_alarmMarks->setMarkerSize(8);
        m_chart->addSeries(m_alarmMarks);
        m_alarmMarks->attachAxis(m_timeAxis);
        m_alarmMarks->attachAxis(m_valueAxis);
        break;
    }
    case TrendModel::Mode::Multi:
        legend->setAlignment(Qt::AlignRight);
        // Colours follow the device's position in the mode's unit list, not its unit number.
        for (int i = 0; i < units.size(); ++i) {
            const ShownDevice& d = h.device(units[i]);
            const QString name = d.number + u' ' + d.name;
            QLineSeries* s = addLine(QStringLiteral("trendDevice%1").arg(units[i]), name, deviceColor(i),
                                     Qt::SolidLine, Source::Reading, units[i], name);
            connectLegend(s, units[i]);
        }
        break;
    case TrendModel::Mode::Program:
        // The profile has unit 0, so it can never be hidden and draws from m_model.profile()
        // rather than a device's samples.
        addLine(QStringLiteral("trendProfile"), QStringLiteral("Programmed set point"),
                QColor(0x80, 0x80, 0x80), Qt::DashLine, Source::Profile, 0,
                QStringLiteral("Programmed set point"));
        addLine(QStringLiteral("trendReading"), QStringLiteral("Reading"), QColor(0x1f, 0x5f, 0xbf),
                Qt::SolidLine, Source::Reading, units.value(0), QStringLiteral("Reading"));
        break;
    }
    legend->setVisible(m_model.mode() != TrendModel::Mode::None);
    const QString unit = m_model.axisUnit();
    m_valueAxis->setTitleText(unit);
    // A title is set only for a single device whose unit list is non-empty; every other mode
    // clears a title left by an earlier mode.
    if (m_model.mode() == TrendModel::Mode::Single && !units.isEmpty()) {
        const ShownDevice& d = h.device(units.first());
        m_chart->setTitle(d.number + u' ' + d.name);
    } else {
        m_chart->setTitle(QString());
    }
}

// Markers exist only once the series is on the chart, so this runs after addLine. A click flips
// the model's hidden flag for that unit; the chart itself changes nothing here.
void TrendChart::connectLegend(QXYSeries* series, int unit) {
    for (QLegendMarker* marker : m_chart->legend()->markers(series))
        connect(marker, &QLegendMarker::clicked, this,
                [this, unit] { m_model.setHidden(unit, !m_model.hidden(unit)); });
}

// For 3 stretches this makes 2 extra series, and for 0 or 1 it makes none. Extra series are never
// removed: those beyond the stretches get empty lists, so a line that had more gaps earlier draws
// nothing stale. Visibility is set only when it differs from the wanted state.
void TrendChart::drawStretches(Line& line, const QList<QList<QPointF>>& stretches, bool hidden) {
    while (line.stretches.size() < stretches.size() - 1) {
        auto* s = new QLineSeries(m_chart);
        s->setObjectName(line.series->objectName() + QStringLiteral("Stretch"));
        s->setName(line.series->name());
        s->setPen(line.series->pen());
        m_chart->addSeries(s);
        s->attachAxis(m_timeAxis);
        s->attachAxis(m_valueAxis);
        for (QLegendMarker* m : m_chart->legend()->markers(s))
            m->setVisible(false);
        line.stretches.append(s);
    }
    // value(0) yields an empty list when there are no stretches, which clears the main series.
    line.series->replace(stretches.value(0));
    if (line.series->isVisible() == hidden)
        line.series->setVisible(!hidden);
    for (qsizetype k = 0; k < line.stretches.size(); ++k) {
        QLineSeries* s = line.stretches[k];
        s->replace(k + 1 < stretches.size() ? stretches[k + 1] : QList<QPointF>());
        if (s->isVisible() == hidden)
            s->setVisible(!hidden);
    }
}

// Pairs are only ever added. Only the first pair keeps legend entries, so asking for 3 from none
// makes 3 high/low pairs but shows just one "High limit" and one "Low limit" in the legend.
void TrendChart::addLimitSegments(int needed) {
    while (m_highLimits.size() < needed) {
        const bool first = m_highLimits.isEmpty();
        // Both lists grow together, so m_lowLimits[k] exists for every k that redraw takes from
        // m_highLimits.
        for (QList<QLineSeries*>* list : {&m_highLimits, &m_lowLimits}) {
            const bool high = list == &m_highLimits;
            auto* s = new QLineSeries(m_chart);
            s->setObjectName(high ? QStringLiteral("trendHighLimit") : QStringLiteral("trendLowLimit"));
            s->setName(high ? QStringLiteral("High limit") : QStringLiteral("Low limit"));
            QPen pen(high ? QColor(0xc0, 0x30, 0x30) : QColor(0xd0, 0x80, 0x10));
            pen.setStyle(Qt::DashLine);
            pen.setWidthF(1.2);
            s->setPen(pen);
            m_chart->addSeries(s);
            s->attachAxis(m_timeAxis);
            s->attachAxis(m_valueAxis);
            // One legend entry per limit, however many stretches it has.
            if (!first)
                for (QLegendMarker* m : m_chart->legend()->markers(s))
                    m->setVisible(false);
            list->append(s);
        }
    }
}

// Before the chart is laid out the plot area can be a few pixels or empty. The widget width less
// 80, but at least 50, stands in: a 300 px widget gives 220 columns and a 100 px one gives 50.
int TrendChart::plotColumns() const {
    const int w = int(m_chart->plotArea().width());
    return w > 10 ? w : std::max(50, width() - 80);
}

void TrendChart::redraw() {
    const qint64 t0 = m_model.viewStart();
    const qint64 t1 = m_model.viewEnd();
    const int columns = plotColumns();
    double lo = 0.0;
    double hi = 0.0;
    // lo and hi gather the extremes of every point drawn; any stays false when nothing is drawn,
    // and axisRange then gets no data range.
    bool any = false;
    auto take = [&](const QList<QPointF>& points) {
        for (const QPointF& p : points) {
            if (!any) {
                lo = hi = p.y();
                any = true;
            }
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
    };
    m_pointsDrawn = 0;
    // The time axis first: the lines then lay out their new points once.
    m_timeAxis->setFormat(m_model.windowMs() > 15 * 60 * 1000 ? QStringLiteral("hh:mm")
                                                              : QStringLiteral("hh:mm:ss"));
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(t0), QDateTime::fromMSecsSinceEpoch(t1));
    for (Line& line : m_lines) {
        // Only lines tied to a device can be hidden; their points are emptied so hovering and the
        // value range ignore them.
        const bool hidden = line.unit != 0 && m_model.hidden(line.unit);
        if (hidden) {
            line.points.clear();
        } else if (line.source == Source::Profile) {
            line.points = decimate(m_model.profile(), t0, t1, columns, Field::Reading);
        } else {
            const Field f = line.source == Source::SetPoint ? Field::SetPoint : Field::Reading;
            // A missed poll breaks the line: it is never drawn across a gap.
            const QList<QList<QPointF>> stretches = decimateStretches(
                m_model.history().samples(line.unit), t0, t1, columns, f, m_model.scaleOf(line.unit));
            line.points.clear();
            // The stretches are joined into one list so that hovering and the value range see
            // every point of the line. The continue skips the replace below, since drawStretches
            // has already handed the points to the series.
            for (const QList<QPointF>& stretch : stretches)
                line.points += stretch;
            drawStretches(line, stretches, hidden);
            take(line.points);
            m_pointsDrawn += line.points.size();
            continue;
        }
        line.series->replace(line.points);
        if (line.series->isVisible() == hidden)
            line.series->setVisible(!hidden);
        take(line.points);
        m_pointsDrawn += line.points.size();
    }
    if (m_model.mode() == TrendModel::Mode::Single) {
        // The limits: one pair of dashed lines per stretch the alarm was on.
        const SampleRing& limits = m_model.limits();
        // A NaN reading ends a stretch. Running i up to size() closes the last one. With readings
        // at indices 2..5 of [a, b, NaN, c] and size 6, starting from 2, this gives {2,4} and
        // {5,6}. Consecutive NaNs add nothing, because i is not past start.
        QList<std::pair<qsizetype, qsizetype>> stretches;
        qsizetype start = limits.lowerBound(t0);
        for (qsizetype i = start; i <= limits.size(); ++i) {
            if (i == limits.size() || std::isnan(limits.at(i).reading)) {
                if (i > start)
                    stretches.append({start, i});
                start = i + 1;
            }
        }
        addLimitSegments(int(stretches.size()));
        // Pairs beyond this redraw's stretches get empty lists, which clears limits drawn on an
        // earlier redraw.
        for (int k = 0; k < m_highLimits.size(); ++k) {
            QList<QPointF> high;
            QList<QPointF> low;
            if (k < stretches.size()) {
                // The limits ring holds the high limit in its reading field and the low limit in
                // its set-point field.
                high = decimate(limits, stretches[k].first, stretches[k].second, t0, t1, columns,
                                Field::Reading);
                low = decimate(limits, stretches[k].first, stretches[k].second, t0, t1, columns,
                               Field::SetPoint);
            }
            m_highLimits[k]->replace(high);
            m_lowLimits[k]->replace(low);
            take(high);
            take(low);
            m_pointsDrawn += high.size() + low.size();
        }
        const SampleRing& alarms = m_model.alarms();
        // The alarm marks are never passed to take, so they do not widen the value axis.
        m_alarmPoints =
            decimate(alarms, alarms.lowerBound(t0), alarms.size(), t0, t1, columns, Field::Reading);
        m_alarmMarks->replace(m_alarmPoints);
        m_pointsDrawn += m_alarmPoints.size();
    }
    const AxisRange r = axisRange(lo, hi, any, m_model.axisFullScale(), m_model.toFullScale());
    m_valueAxis->setRange(r.low, r.high);
    showLegendState();
}

// After rebuild, m_legendHidden is empty, so the first call always restyles the legend.
void TrendChart::showLegendState() {
    if (m_model.mode() != TrendModel::Mode::Multi)
        return;
    // Restyling the entries lays the legend out again: only when a device was hidden or shown.
    QList<bool> state;
    for (const Line& line : m_lines)
        state << m_model.hidden(line.unit);
    if (state == m_legendHidden)
        return;
    m_legendHidden = state;
    for (const Line& line : m_lines) {
        const bool hidden = m_model.hidden(line.unit);
        for (QLegendMarker* marker : m_chart->legend()->markers(line.series)) {
            marker->setVisible(true); // a hidden line keeps its entry, greyed, to be clicked back
            QColor c = line.series->color();
            // An alpha of 60 out of 255 greys the swatch while keeping the line's hue
            // recognisable.
            c.setAlpha(hidden ? 60 : 255);
            marker->setBrush(c);
            marker->setLabelBrush(hidden ? QBrush(Qt::gray) : m_chart->legend()->labelBrush());
        }
    }
}

QString TrendChart::hoverTextAt(QPointF viewPos) const {
    // The mouse position goes from view coordinates through the scene into the chart's own
    // coordinates, where plotArea is measured.
    const QPointF chartPos = m_chart->mapFromScene(mapToScene(viewPos.toPoint()));
    const QRectF plot = m_chart->plotArea();
    if (!plot.contains(chartPos) || m_valueAxis->max() <= m_valueAxis->min())
        return {};
    const double t0 = double(m_timeAxis->min().toMSecsSinceEpoch());
    const double t1 = double(m_timeAxis->max().toMSecsSinceEpoch());
    if (t1 <= t0)
        return {};
    // Scales are in pixels per unit. For a plot 600 px wide spanning 60000 ms, pxPerX is 0.01, so
    // a cursor 300 px from the left edge maps to t0 + 30000. y is measured down from the axis
    // maximum, because the top of the plot is the maximum.
    const double pxPerX = plot.width() / (t1 - t0);
    const double pxPerY = plot.height() / (m_valueAxis->max() - m_valueAxis->min());
    const QPointF at(t0 + (chartPos.x() - plot.left()) / pxPerX,
                     m_valueAxis->max() - (chartPos.y() - plot.top()) / pxPerY);
    const QString* bestLabel = nullptr;
    QPointF best;
    double bestDistance = 0.0;
    auto consider = [&](const QList<QPointF>& points, const QString& label) {
        const qsizetype i = nearestPoint(points, at, pxPerX, pxPerY);
        if (i < 0)
            return;
        // The distances are compared in pixels, so a millisecond and a value unit weigh as they
        // look on screen.
        const double dx = (points[i].x() - at.x()) * pxPerX;
        const double dy = (points[i].y() - at.y()) * pxPerY;
        const double d = dx * dx + dy * dy;
        if (!bestLabel || d < bestDistance) {
            // The label is kept by pointer. The lines' labels live in m_lines and the alarm label
            // is static, so the pointer still holds when the text is built.
            bestLabel = &label;
            best = points[i];
            bestDistance = d;
        }
    };
    for (const Line& line : m_lines)
        if (line.series->isVisible())
            consider(line.points, line.label);
    static const QString alarm = QStringLiteral("Alarm");
    // Outside Single mode m_alarmPoints is empty, since rebuild clears it, so it is never picked.
    consider(m_alarmPoints, alarm);
    if (!bestLabel)
        return {};
    return QStringLiteral("%1  %2: %3 %4")
        .arg(QDateTime::fromMSecsSinceEpoch(qint64(best.x())).toString(QStringLiteral("hh:mm:ss.zzz")),
             *bestLabel, QString::number(best.y(), 'f', 3), m_model.axisUnit());
}

void TrendChart::mouseMoveEvent(QMouseEvent* event) {
    const QString text = hoverTextAt(event->position());
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), text, this);
    // The base class still gets the event, so QChartView's own mouse handling goes on.
    QChartView::mouseMoveEvent(event);
}

// Without this, a tooltip could stay up after the cursor leaves the chart, because mouseMoveEvent
// no longer arrives.
void TrendChart::leaveEvent(QEvent* event) {
    QToolTip::hideText();
    QChartView::leaveEvent(event);
}

} // namespace trend
