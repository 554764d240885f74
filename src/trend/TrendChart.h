// The trend's chart: a time axis, a value axis and the lines of the mode that runs, drawn from the model
// decimated to about one min/max pair per pixel column, so drawing does not grow with the history.
// Single-unit monitor: reading, set point, dashed alarm limits while the alarm is on, alarm moments marked.
// Multi-unit monitor: one line per device in %F.S., a legend entry per device that hides or shows it.
// Program run: the programmed profile and the reading in %F.S. Hovering shows the nearest point.
#pragma once

#include <QChartView>
#include <QHash>
#include <QList>
#include <QPointF>

class QLineSeries;
class QScatterSeries;
class QXYSeries;
class QDateTimeAxis;
class QValueAxis;

namespace trend {

class TrendModel;

class TrendChart : public QChartView {
    Q_OBJECT
public:
    TrendChart(TrendModel& model, QWidget* parent = nullptr);

    // Builds the lines for the model's mode and devices.
    void rebuild();
    // Hands the lines their points for the view's time range and scales the axes.
    void redraw();

    // What hovering at `chartPos` (a point in the chart view) shows; empty away from every line.
    [[nodiscard]] QString hoverTextAt(QPointF viewPos) const;
    [[nodiscard]] QDateTimeAxis* timeAxis() const { return m_timeAxis; }
    [[nodiscard]] QValueAxis* valueAxis() const { return m_valueAxis; }
    // Points handed to the chart at the last redraw, over all lines.
    [[nodiscard]] qsizetype pointsDrawn() const { return m_pointsDrawn; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // What a line draws: a device's readings or set points, or the programmed profile.
    enum class Source { Reading, SetPoint, Profile };
    struct Line {
        QXYSeries* series = nullptr;
        Source source = Source::Reading;
        int unit = 0;  // the device it draws (0: none)
        QString label; // what hovering names
        QList<QPointF> points;
        // The line's later stretches after gaps (missed polls): drawn alike, with no legend entry of their
        // own.
        QList<QLineSeries*> stretches;
    };
    // The line's stretches drawn: the first on its own series, the others on extra ones made as needed.
    void drawStretches(Line& line, const QList<QList<QPointF>>& stretches, bool hidden);
    QLineSeries* addLine(const QString& objectName, const QString& name, const QColor& color,
                         Qt::PenStyle style, Source source, int unit, const QString& label);
    void addLimitSegments(int needed);
    void connectLegend(QXYSeries* series, int unit);
    void showLegendState();
    [[nodiscard]] int plotColumns() const;

    TrendModel& m_model;
    QChart* m_chart;
    QDateTimeAxis* m_timeAxis;
    QValueAxis* m_valueAxis;
    QList<Line> m_lines;
    // Single-unit monitor only: a pair of dashed lines per stretch the alarm was on, and the alarm marks.
    QList<QLineSeries*> m_highLimits;
    QList<QLineSeries*> m_lowLimits;
    QScatterSeries* m_alarmMarks = nullptr;
    QList<QPointF> m_alarmPoints;
    qsizetype m_pointsDrawn = 0;
    QList<bool> m_legendHidden; // the hidden state the legend shows, line by line
};

} // namespace trend
