// The trend dock's content: controls, refresh and exports.
#include "TrendView.h"

#include "OperatorPrompts.h"
#include "SaveAs.h"
#include "TrendChart.h"
#include "TrendModel.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace trend {

namespace {
// The least time between two live redraws: the view moves by about a pixel per 100 ms in the shortest
// window, and a redraw a second keeps the chart's share of the CPU small. Longer windows redraw once the
// view has moved by a pixel column. The multi-unit monitor reads each device only once per round of the
// table (3.2 s for 64 devices at 50 ms), so its many lines are redrawn every two seconds.
constexpr int kRefreshMs = 1000;
constexpr int kManyLinesRefreshMs = 2000;
} // namespace

TrendView::TrendView(TrendModel& model, OperatorPrompts& prompts, QWidget* parent)
    : QWidget(parent), refreshTimer(new QTimer(this)), m_model(model), m_prompts(prompts),
      m_chart(new TrendChart(model, this)) {
    setObjectName(QStringLiteral("trendView"));
    refreshTimer->setObjectName(QStringLiteral("TimerTrend"));
    refreshTimer->setInterval(kRefreshMs);

    cboWindow = new QComboBox(this);
    cboWindow->setObjectName(QStringLiteral("cboTrendWindow"));
    for (int minutes : TrendModel::windowChoicesMinutes())
        cboWindow->addItem(QStringLiteral("%1 min").arg(minutes), minutes);
    cboWindow->setCurrentIndex(
        int(TrendModel::windowChoicesMinutes().indexOf(int(model.windowMs() / 60000))));
    cboWindow->setToolTip(QStringLiteral("Time window"));
    cmdPause = new QPushButton(QStringLiteral("Pause"), this);
    cmdPause->setObjectName(QStringLiteral("cmdTrendPause"));
    cmdPause->setCheckable(true);
    cmdPause->setToolTip(QStringLiteral("Freeze the view; readings are still collected"));
    chkFullScale = new QCheckBox(QStringLiteral("Full scale"), this);
    chkFullScale->setObjectName(QStringLiteral("chkTrendFullScale"));
    chkFullScale->setToolTip(QStringLiteral("Scale the vertical axis to the full scale instead of the data"));
    cmdSaveData = new QPushButton(QStringLiteral("Save Data..."), this);
    cmdSaveData->setObjectName(QStringLiteral("cmdTrendSaveData"));
    cmdSavePicture = new QPushButton(QStringLiteral("Save Picture..."), this);
    cmdSavePicture->setObjectName(QStringLiteral("cmdTrendSavePicture"));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 4, 0);
    bar->addWidget(cboWindow);
    bar->addWidget(cmdPause);
    bar->addWidget(chkFullScale);
    bar->addStretch();
    bar->addWidget(cmdSaveData);
    bar->addWidget(cmdSavePicture);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(bar);
    layout->addWidget(m_chart, 1);
    // Room for a readable plot: axis labels, a few grid lines and the legend.
    m_chart->setMinimumHeight(200);

    connect(cboWindow, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_model.setWindowMinutes(cboWindow->itemData(i).toInt()); });
    connect(cmdPause, &QPushButton::toggled, this, [this](bool on) { m_model.setPaused(on); });
    connect(chkFullScale, &QCheckBox::toggled, this, [this](bool on) { m_model.setToFullScale(on); });
    connect(cmdSaveData, &QPushButton::clicked, this, &TrendView::saveData);
    connect(cmdSavePicture, &QPushButton::clicked, this, &TrendView::savePicture);
    connect(refreshTimer, &QTimer::timeout, this, [this] {
        if (m_dirty || m_model.live())
            refresh();
    });
    connect(&m_model, &TrendModel::viewChanged, this, &TrendView::onViewChanged);
    connect(&m_model, &TrendModel::samplesAdded, this, &TrendView::onSamplesAdded);
}

void TrendView::refresh() {
    QString builtFor = QString::number(int(m_model.mode()));
    for (int unit : m_model.modeUnits()) {
        const ShownDevice& d = m_model.history().device(unit);
        builtFor += u'|' + QString::number(unit) + u' ' + d.number + u' ' + d.name + u' ' + d.unitLabel;
    }
    if (builtFor != m_builtFor) {
        m_builtFor = builtFor;
        m_chart->rebuild();
    }
    m_dirty = false;
    m_chart->redraw();
}

void TrendView::onViewChanged() {
    if (isVisible())
        refresh();
    else
        m_dirty = true;
    startOrStopTimer();
}

void TrendView::onSamplesAdded() {
    // Drawn at the next tick of the refresh timer; a paused view stays as it is.
    if (!m_model.paused())
        m_dirty = true;
}

void TrendView::startOrStopTimer() {
    const int columns = std::max(100, m_chart->width() - 80);
    const int least = m_model.mode() == TrendModel::Mode::Multi ? kManyLinesRefreshMs : kRefreshMs;
    refreshTimer->setInterval(std::max<int>(least, int(m_model.windowMs() / columns)));
    if (isVisible() && m_model.running())
        refreshTimer->start();
    else
        refreshTimer->stop();
}

void TrendView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    startOrStopTimer();
}

void TrendView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    refreshTimer->stop();
}

void TrendView::saveData() {
    // What the view holds at the moment of the command, also while the operator chooses the file.
    const QByteArray csv = m_model.csv();
    (void)saveWholeFileAs(m_prompts, QStringLiteral("Save Trend Data"),
                          QStringLiteral("CSV Files (*.csv)|*.csv|All Files (*.*)|*.*"),
                          QStringLiteral("csv"), csv);
}

void TrendView::savePicture() {
    refresh();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    m_chart->grab().save(&buffer, "PNG");
    (void)saveWholeFileAs(m_prompts, QStringLiteral("Save Trend Picture"),
                          QStringLiteral("PNG Images (*.png)|*.png|All Files (*.*)|*.*"),
                          QStringLiteral("png"), png);
}

} // namespace trend
