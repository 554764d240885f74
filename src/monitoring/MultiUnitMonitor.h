// The multi-unit monitor (RS-485): polls the units of the page shown (or, with "Poll every device", every
// unit of the table) one per TimerM tick (or, "As fast as the line allows", each as soon as the last one has
// its outcome), shows a page of four or eight panes, sends set points from the panes' scroll bars, pages with
// "Up" and "Down", and gathers the readings of a pass into the data recorder's line.
#pragma once

#include "LineConversation.h"

#include <optional>

#include "ShownDevice.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class Shell;
struct AppContext;
class PortConnection;
class ReceiveDispatch;
class AutoLog;
class BusHealth;

// What shows the monitor: the window's panes of the view marked (four or eight) and its paging buttons.
// Without one (the station) the readings go to the recorder, bus health and the publisher only.
class MultiUnitView {
public:
    virtual ~MultiUnitView() = default;
    // How many panes the view marked has.
    [[nodiscard]] virtual int paneSlots() const = 0;
    // Pane `index` (0-based) shown for a unit: its number, name and display unit.
    virtual void fillPane(int index, const QString& number, const QString& name, const QString& unit) = 0;
    virtual void hidePane(int index) = 0;
    virtual void showReading(int index, const QString& text, const QString& toolTip) = 0;
    virtual void clearReading(int index) = 0;
    virtual void showSetPoint(int index, const QString& text) = 0;
    // The view and the paging buttons shown while the monitor runs (the view only once one is marked).
    virtual void showRunning(bool running, bool viewMarked) = 0;
    virtual void enablePageUp(bool enabled) = 0;
    virtual void enablePageDown(bool enabled) = 0;
};

class MultiUnitMonitor : public QObject {
    Q_OBJECT
public:
    // `view` may be none (nullptr): nothing is shown.
    MultiUnitMonitor(AppContext& context, Shell& shell, MultiUnitView* view, PortConnection& port,
                     ReceiveDispatch& dispatch, AutoLog& autoLog);

    // The multi-unit poll cycle.
    QTimer* const TimerM;

    // mnuAutoM / "StartAM": starts the monitor, or stops it (closing the port after about a second).
    void toggle();
    // Stops at once, without the wait and without closing the port (the end of the program).
    void stopNow();

    // TimerM: one polling step. A tick that comes while an earlier one still waits does nothing.
    void onTimerM();
    // The reading in the reply to the read frame of `unit`, shown in pane `pane`.
    void handleMultiReply(const QString& reply, int unit, int pane);
    // The port reopened after the line was lost: the pass starts again at the page's first unit, the record
    // line of the broken pass is dropped and the next record comes one recording interval from now.
    void resumeAfterLineLoss();
    // The readings shown are blanked (the line was lost: they are no longer measured).
    void clearReadings();
    // Paging, called from the tick only.
    void showNextPage();
    void showPreviousPage();
    // "Up" (cmdRightSh) and "Down" (cmdLeftSh): acted on at the end of the next tick.
    void cmdRightSh_Click() { pageUpRequested = true; }
    void cmdLeftSh_Click() { pageDownRequested = true; }
    // A scroll bar of the view shown moved: set point entry for the unit its pane shows.
    void onSetPointScroll(int pane, int position);
    // mnuVM4 / mnuVM8: the view choice.
    void chooseView(int count);
    // Polling every device: the auto log's line that names the units of a record line, in table order
    // (written at each start, and when the log file was opened anew).
    void writeUnitsLine();
    // RS-485 is chosen: the two views can be chosen, and "Four[4]" is marked when neither is.
    void offerViews();

    [[nodiscard]] bool tickRunning() const { return m_tickRunning; }
    // The bus health bookkeeping the polls are counted in; none (nullptr) counts nothing.
    void setBusHealth(BusHealth* health) { m_health = health; }

    // Polling and paging state.
    int pageOffset = 0;    // table entries before the first unit of the page
    int pageFirstUnit = 1; // always pageOffset + 1
    int pageLastUnit = 0;
    int pollUnit = 1; // the unit polled in the present tick
    int pollPane = 1; // its 1-based pane on the page (0: polled off the page)
    QString multiReadFrame;
    bool pageUpRequested = false;
    bool pageDownRequested = false;
    // The readings gathered for the next auto log line; kept over starts and stops.
    QString multiRecordLine;
    bool recordLineComplete = false;

signals:
    // What the panes show, as values, for whoever follows the monitor (the trend).
    // The monitor started on these devices (the whole table, every page).
    void devicesShown(const QList<ShownDevice>& devices);
    // A pane showed this reading of device `unit`, whose set point is `setPoint` (both in its unit).
    void readingShown(int unit, double reading, double setPoint);
    // The poll of device `unit` got no reading: its pane shows a gap; `quality` says why ("no_reply",
    // "bad_reply", "line_lost").
    void readingMissed(int unit, const QString& quality);
    void stopped();

private:
    // One poll: the tick's work.
    void poll();
    // The units a pass reads: the page's, or with "Poll every device" the whole table.
    [[nodiscard]] int firstPolledUnit() const;
    [[nodiscard]] int lastPolledUnit() const;
    // The 1-based pane that shows `unit` on the page shown; 0 when it is not on it.
    [[nodiscard]] int paneOf(int unit) const;
    // A reading (or a gap) into its pane: at once, or polling as fast as the line allows at the next
    // screen refresh.
    void showInPane(int pane, const QString& text, const QString& toolTip);
    void refreshPanes();
    // A frame into the "Transmitted" field: at once, or at screen rate when polling as fast as the line
    // allows.
    void showSent(const QString& frame);
    QString m_sentShown;
    // Steps 5 to 11 of starting (running true) and stopping (false).
    void applyMode(bool running);
    // Page reset to the first page.
    void resetPage();
    // Shows pane `index` filled for `unit`: number, name, display unit.
    void fillPane(int index, int unit);
    [[nodiscard]] int paneSlots() const { return m_view ? m_view->paneSlots() : 0; }
    // Hides every pane, then shows and fills those of the page, clearing their readings.
    void showPage();
    // The reply wait of the read frame just asked for: until its outcome comes; false when the program is
    // closing (touch nothing then).
    [[nodiscard]] bool waitForReply();
    // A poll without a reading: the pane's gap, the bus health, the record line's "-" field.
    void showGap(int unit, int pane, const QString& quality, const QString& why);
    // The no-reply box (when the line asks); false when the program is closing.
    [[nodiscard]] bool askAfterNoReply();
    // The address of pollUnit, as the bus health counts it.
    [[nodiscard]] QChar polledAddress() const;

    AppContext& m_ctx;
    Shell& m_shell;
    MultiUnitView* m_view;
    bool m_viewMarked = false; // a view carries the check mark (from the first choice of RS-485 on)
    void showViewMarks();
    PortConnection& m_port;
    ReceiveDispatch& m_dispatch;
    AutoLog& m_autoLog;
    bool m_tickRunning = false;
    bool m_stopping = false; // the stop's wait runs
    BusHealth* m_health = nullptr;
    // The outcome of the present poll, once it came.
    std::optional<LineOutcome> m_outcome;
    // What the panes show next (pane -> text, tool tip), polling as fast as the line allows.
    QHash<int, std::pair<QString, QString>> m_paneShown;
    QTimer* const m_paneRefresh = new QTimer(this);
};
