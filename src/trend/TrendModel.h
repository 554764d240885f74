// What the trend shows: it takes the values the monitors and the program runner publish, stamps them with
// the clock, keeps them in the history, and knows which mode's devices the view follows, its time window,
// Pause, the full-scale toggle and the devices hidden from the legend. Qt Core only; the chart draws it.
#pragma once

#include "ShownDevice.h"
#include "TrendHistory.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QSet>

#include <map>

class Clock;

namespace trend {

class TrendModel : public QObject {
    Q_OBJECT
public:
    enum class Mode { None, Single, Multi, Program };

    explicit TrendModel(Clock& clock, QObject* parent = nullptr);

    // --- the single-unit monitor ---
    // It started, or shows another device.
    void showSingle(const ShownDevice& device);
    void singleReading(double reading, double setPoint);
    // The deviation alarm switched on or off, with its deviations: while on, the limits are drawn.
    void singleAlarmSettings(bool on, double highDeviation, double lowDeviation);
    // An alarm was raised at this reading (high or low).
    void singleAlarm(bool high, double reading);

    // --- the multi-unit monitor ---
    void showMulti(const QList<ShownDevice>& devices);
    void multiReading(int unit, double reading, double setPoint);

    // --- the program runner ---
    void showProgram(const ShownDevice& device);
    // A pass starts: its programmed profile as (seconds from now, %F.S.) corners.
    void programPass(const QList<QPointF>& profilePct);
    // A reading in the device's unit and the set point applied, in %F.S.
    void programReading(double reading, double setPointPct);
    // A poll without a reading: the line breaks there (a gap sample, NaN, that no export carries).
    void singleMissed();
    void multiMissed(int unit);
    void programMissed();

    // The mode stopped: the view stays where it ended.
    void modeEnded();

    // --- the view ---
    [[nodiscard]] Mode mode() const { return m_mode; }
    [[nodiscard]] bool running() const { return m_running; }
    // The devices of the mode, in table order (hidden ones included).
    [[nodiscard]] const QList<int>& modeUnits() const { return m_units; }
    // Lines in %F.S. (multi-unit monitor, program run) rather than the device's unit.
    [[nodiscard]] bool inPercent() const { return m_mode == Mode::Multi || m_mode == Mode::Program; }
    // The vertical axis' unit and the full scale in it.
    [[nodiscard]] QString axisUnit() const;
    [[nodiscard]] double axisFullScale() const;
    // A device's value in the axis' unit.
    [[nodiscard]] double scaleOf(int unit) const;

    static const QList<int>& windowChoicesMinutes();
    [[nodiscard]] qint64 windowMs() const { return m_windowMs; }
    void setWindowMinutes(int minutes);
    [[nodiscard]] bool paused() const { return m_paused; }
    void setPaused(bool paused);
    [[nodiscard]] bool toFullScale() const { return m_toFullScale; }
    void setToFullScale(bool on);
    [[nodiscard]] bool hidden(int unit) const { return m_hidden.contains(unit); }
    void setHidden(int unit, bool hidden);

    // The view's time range: it ends now while a mode runs, where Pause froze it, or where the mode ended.
    [[nodiscard]] qint64 viewEnd() const;
    [[nodiscard]] qint64 viewStart() const { return viewEnd() - m_windowMs; }
    // The view follows the clock (a mode runs and the view is not paused).
    [[nodiscard]] bool live() const { return m_running && !m_paused; }

    [[nodiscard]] const TrendHistory& history() const { return m_history; }
    // Single-unit alarm limits (reading: high limit, set point: low limit; a NaN sample ends a stretch).
    [[nodiscard]] const SampleRing& limits() const { return extrasOfShown().limits; }
    // Alarm moments (reading: the reading, set point: +1 high, -1 low).
    [[nodiscard]] const SampleRing& alarms() const { return extrasOfShown().alarms; }
    // The programmed profile (reading: %F.S.).
    [[nodiscard]] const SampleRing& profile() const { return m_profile; }
    // The devices drawn (the mode's, less the hidden ones).
    [[nodiscard]] QList<int> shownUnits() const;
    // The CSV of what the view holds: every sample of the devices drawn within the view's time range.
    [[nodiscard]] QByteArray csv() const;
    // Bytes held by the samples' storage: the history, every device's alarm limits and marks, the profile.
    [[nodiscard]] size_t bytesHeld() const;

signals:
    // New samples came.
    void samplesAdded();
    // The lines to draw changed: another mode or device, window, Pause, full scale or a hidden device.
    void viewChanged();

private:
    void begin(Mode mode, const QList<int>& units);
    [[nodiscard]] qint64 nowMs() const;
    void added(qint64 ms);

    // A device's alarm limits and alarm marks: they belong to that device, and are drawn on its plot only.
    struct Extras {
        SampleRing limits;
        SampleRing alarms;
        Extras();
    };
    // The extras of the device the single-unit monitor shows (an empty pair outside it).
    [[nodiscard]] const Extras& extrasOfShown() const;
    [[nodiscard]] Extras& extrasOf(int unit);

    Clock& m_clock;
    TrendHistory m_history;
    std::map<int, Extras> m_extras;
    SampleRing m_profile;
    Mode m_mode = Mode::None;
    bool m_running = false;
    QList<int> m_units;
    QSet<int> m_hidden;
    qint64 m_windowMs = 5 * 60 * 1000;
    bool m_paused = false;
    qint64 m_pausedAt = 0;
    qint64 m_endedAt = 0;
    bool m_toFullScale = false;
    bool m_alarmOn = false;
    double m_highDeviation = 0.0;
    double m_lowDeviation = 0.0;
};

} // namespace trend
