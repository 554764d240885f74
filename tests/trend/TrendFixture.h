// Helpers of the trend's window tests: the trend's controls and lines found by name in the running program,
// and the points a line was handed.
#pragma once

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "DraveloApp.h"
#include "TestWindow.h"
#include "TrendChart.h"
#include "TrendModel.h"
#include "TrendView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QValueAxis>

namespace trendtest {

inline trend::TrendView& view(TestWindow& t) {
    return *t.app->trendView;
}
inline trend::TrendChart& chart(TestWindow& t) {
    return view(t).chart();
}

// The line (or marks) under this name, as the dock's own refresh timer has drawn it: while a mode runs the
// timer is made to tick at once; after the run, what the view shows is what it drew last.
inline QXYSeries* line(TestWindow& t, const QString& name) {
    QTimer* timer = view(t).refreshTimer;
    if (timer->isActive()) {
        const int interval = timer->interval();
        QSignalSpy ticked(timer, &QTimer::timeout);
        timer->start(1);
        (void)ticked.wait(1000);
        timer->setInterval(interval);
    }
    for (QAbstractSeries* s : chart(t).chart()->series())
        if (s->objectName() == name)
            return qobject_cast<QXYSeries*>(s);
    return nullptr;
}

inline QList<double> values(const QXYSeries* s) {
    QList<double> out;
    if (s)
        for (const QPointF& p : s->points())
            out << p.y();
    return out;
}

inline QList<qint64> times(const QXYSeries* s) {
    QList<qint64> out;
    if (s)
        for (const QPointF& p : s->points())
            out << qint64(p.x());
    return out;
}

// The clock's time of day, as the trend stamps it.
inline qint64 nowMs(TestWindow& t) {
    return t.clock.now().toMSecsSinceEpoch();
}

} // namespace trendtest
