// The trend dock's content: the window selector (1, 5, 15, 60 minutes), Pause, the full-scale toggle,
// the two exports and the chart. It redraws on a timer while it is visible and the view follows the
// clock, and once on every change of what it shows; hidden, it draws nothing (the model keeps collecting).
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;
class QTimer;
class OperatorPrompts;

namespace trend {

class TrendModel;
class TrendChart;

class TrendView : public QWidget {
    Q_OBJECT
public:
    TrendView(TrendModel& model, OperatorPrompts& prompts, QWidget* parent = nullptr);

    QComboBox* cboWindow = nullptr;
    QPushButton* cmdPause = nullptr;
    QCheckBox* chkFullScale = nullptr;
    QPushButton* cmdSaveData = nullptr;
    QPushButton* cmdSavePicture = nullptr;

    [[nodiscard]] TrendChart& chart() { return *m_chart; }
    // The refresh timer (its interval is the least time between two live redraws).
    QTimer* const refreshTimer;

    // Redraws now (rebuilding the lines when the mode or its devices changed).
    void refresh();
    // "Save Trend Data...": the CSV of what the view holds, written whole through a temporary file.
    void saveData();
    // "Save Trend Picture...": the chart as PNG, written the same way.
    void savePicture();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void onViewChanged();
    void onSamplesAdded();
    void startOrStopTimer();

    TrendModel& m_model;
    OperatorPrompts& m_prompts;
    TrendChart* m_chart;
    QString m_builtFor; // the mode and devices the lines were built for
    bool m_dirty = false;
};

} // namespace trend
