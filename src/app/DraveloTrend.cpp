// The wiring of the trend: the monitors' and the runner's values into the trend model, the dock, its menu
// item and the stored choice ("ShowTrend"), and the two exports.
#include "DraveloApp.h"

#include "MultiUnitMonitor.h"
#include "ProgramRunner.h"
#include "SingleUnitMonitor.h"
#include "TrendModel.h"
#include "TrendView.h"
#include "frmTerminal.h"

// Creates the model on the application clock and the view over it, gives the view to the main
// window, then feeds the model from the single-unit monitor, the multi-unit monitor and the
// program runner. Each source's stopped or runEnded signal goes to modeEnded, so the model learns
// where each run finishes. The trend menu items are registered last.
void DraveloApp::wireTrend() {
    frmTerminal& w = *m_win;
    trendModel = new trend::TrendModel(m_ctx.clock, this);
    trendView = new trend::TrendView(*trendModel, m_ctx.prompts);
    w.setTrendView(trendView);
    trend::TrendModel* model = trendModel;

    connect(single, &SingleUnitMonitor::deviceShown, model, &trend::TrendModel::showSingle);
    connect(single, &SingleUnitMonitor::readingShown, model, &trend::TrendModel::singleReading);
    connect(single, &SingleUnitMonitor::readingMissed, model, &trend::TrendModel::singleMissed);
    connect(single, &SingleUnitMonitor::alarmSettingsShown, model, &trend::TrendModel::singleAlarmSettings);
    connect(single, &SingleUnitMonitor::alarmRaised, model, &trend::TrendModel::singleAlarm);
    connect(single, &SingleUnitMonitor::stopped, model, &trend::TrendModel::modeEnded);

    connect(multi, &MultiUnitMonitor::devicesShown, model, &trend::TrendModel::showMulti);
    connect(multi, &MultiUnitMonitor::readingShown, model, &trend::TrendModel::multiReading);
    // The multi monitor's missed reading carries a unit and a text, but the model takes only the
    // unit, so the lambda drops the text.
    connect(multi, &MultiUnitMonitor::readingMissed, model,
            [model](int unit, const QString&) { model->multiMissed(unit); });
    connect(multi, &MultiUnitMonitor::stopped, model, &trend::TrendModel::modeEnded);

    connect(runner, &ProgramRunner::runStarted, model, &trend::TrendModel::showProgram);
    connect(runner, &ProgramRunner::passStarted, model, &trend::TrendModel::programPass);
    connect(runner, &ProgramRunner::readingShown, model, &trend::TrendModel::programReading);
    connect(runner, &ProgramRunner::readingMissed, model, &trend::TrendModel::programMissed);
    connect(runner, &ProgramRunner::runEnded, model, &trend::TrendModel::modeEnded);

    // The menu item flips the stored choice rather than reading the dock, so it and the stored
    // setting move together.
    w.registerCommand(QStringLiteral("mnuTrend"), [this] { setTrendShown(!m_trendShown); });
    // Closing the dock by its own button is the same choice.
    connect(w.dockTrend, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        // Only a real difference counts, and only while the main window is visible. Hiding or
        // closing the main window also hides the dock, and that must not overwrite the stored
        // choice. When setTrendShown itself shows or hides the dock, the values already match, so
        // the signal does not loop back.
        if (visible != m_trendShown && m_win->isVisible())
            setTrendShown(visible);
    });
    w.registerCommand(QStringLiteral("mnuTrendData"), [this] { trendView->saveData(); });
    w.registerCommand(QStringLiteral("mnuTrendPicture"), [this] { trendView->savePicture(); });
}

void DraveloApp::setTrendShown(bool shown) {
    // The flag is set before the dock is shown or hidden, so the visibilityChanged that follows
    // finds the two equal and does nothing.
    m_trendShown = shown;
    m_win->showTrendDock(shown);
    // The choice is written and synced at once, so it is kept without waiting for a later save.
    m_ctx.settings.write(QStringLiteral("ShowTrend"), AppSettings::fromBool(shown));
    m_ctx.settings.sync();
}
