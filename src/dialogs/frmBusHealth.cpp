// Bus health window and its table model.
#include "frmBusHealth.h"

#include "AppContext.h"
#include "CsvText.h"
#include "SaveAs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Both arrays are indexed by the Column enum and must keep its order and its kColumns entries:
// headerData() uses the first, csv() the second.
const char* const kHeaders[] = {"Address",   "Device",      "Polls",        "Replies",
                                "Timeouts",  "Bad replies", "Late replies", "Last (ms)",
                                "Mean (ms)", "95 % (ms)",   "Max (ms)",     "Last reply"};
const char* const kCsvHeaders[] = {"address",      "device",  "polls",   "replies", "timeouts", "bad_replies",
                                   "late_replies", "last_ms", "mean_ms", "p95_ms",  "max_ms",   "last_reply"};
} // namespace

BusHealthModel::BusHealthModel(AppContext& context, BusHealth& health, QObject* parent)
    : QAbstractTableModel(parent), m_ctx(context), m_health(health) {}

// The monotonic and wall-clock times are taken together, so that wallTime() can map reply instants
// to times of day. Expired entries are dropped before the rows are read. When the row count is
// unchanged, the rows are swapped in and one dataChanged covers the whole table instead of a
// reset, which would clear the view's selection. Any change in count resets the model.
void BusHealthModel::refresh() {
    m_refreshedMs = m_ctx.clock.elapsedMs();
    m_refreshedAt = m_ctx.clock.now();
    m_health.expire(m_refreshedMs);
    QList<BusHealth::Row> rows = m_health.rows();
    if (rows.size() == m_rows.size()) {
        m_rows = std::move(rows);
        if (!m_rows.isEmpty())
            emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, kColumns - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int BusHealthModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int BusHealthModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

// The device table is 1-based up to unitCount, and the first record with this address gives the
// number.
QString BusHealthModel::deviceAt(QChar address) const {
    const AppState& s = m_ctx.state;
    for (int i = 1; i <= s.unitCount; ++i)
        if (s.DeviceTable(i).Address == QString(address))
            return s.DeviceTable(i).Number;
    return {};
}

// The offset from the refresh instant is applied to the refresh wall time. For example, if the
// refresh was at 10000 ms and 12:00:00.000, a reply at 9250 ms shows as 11:59:59.250.
QDateTime BusHealthModel::wallTime(qint64 monotonicMs) const {
    if (monotonicMs < 0)
        return {};
    return m_refreshedAt.addMSecs(monotonicMs - m_refreshedMs);
}

// The raw value serves the sort role, the display and the CSV alike. The timing columns are an
// invalid QVariant while no reply has been timed, so they show as blank rather than zero.
QVariant BusHealthModel::value(const BusHealth::Row& r, int column) const {
    const bool timed = r.timed > 0;
    switch (column) {
    case Address:
        return QString(r.address);
    case Device:
        return deviceAt(r.address);
    case Polls:
        return r.polls;
    case Replies:
        return r.replies;
    case Timeouts:
        return r.timeouts;
    case BadReplies:
        return r.badReplies;
    case LateReplies:
        return r.lateReplies;
    case LastMs:
        return timed ? QVariant(r.lastMs) : QVariant();
    case MeanMs:
        return timed ? QVariant(r.meanMs) : QVariant();
    case P95Ms:
        return timed ? QVariant(r.p95Ms) : QVariant();
    case MaxMs:
        return timed ? QVariant(r.maxMs) : QVariant();
    case LastReply:
        return wallTime(r.lastReplyAtMs);
    default:
        return {};
    }
}

// The row is checked against the size because the view may ask between a refresh and its signals.
// SortRole returns the raw number or date so the proxy sorts numerically. The alignment test
// relies on Address and Device being the first two columns.
QVariant BusHealthModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QVariant v = value(m_rows[index.row()], index.column());
    if (role == SortRole)
        return v;
    if (role == Qt::TextAlignmentRole)
        return index.column() <= Device ? int(Qt::AlignCenter) : int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    // The display keeps one decimal for the mean, while the CSV keeps three.
    if (index.column() == MeanMs && v.isValid())
        return QString::number(v.toDouble(), 'f', 1);
    if (index.column() == LastReply)
        return v.toDateTime().isValid() ? v.toDateTime().toString(QStringLiteral("HH:mm:ss.zzz")) : QString();
    return v;
}

QVariant BusHealthModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns)
        return QString::fromLatin1(kHeaders[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// The CSV is written from the rows of the last refresh. An invalid value gives an empty cell.
// Counts and whole milliseconds are written as integers, and text columns go through
// csvtext::field.
QByteArray BusHealthModel::csv() const {
    QByteArrayList header;
    for (const char* h : kCsvHeaders)
        header << h;
    QByteArray out = csvtext::record(header);
    for (const BusHealth::Row& r : m_rows) {
        QByteArrayList cells;
        for (int c = 0; c < kColumns; ++c) {
            const QVariant v = value(r, c);
            if (c == Address || c == Device)
                cells << csvtext::field(v.toString());
            else if (c == LastReply)
                cells << csvtext::isoTime(v.toDateTime());
            else if (c == MeanMs)
                cells << (v.isValid() ? QByteArray::number(v.toDouble(), 'f', 3) : QByteArray());
            else
                cells << (v.isValid() ? QByteArray::number(v.toLongLong()) : QByteArray());
        }
        out += csvtext::record(cells);
    }
    return out;
}

// The proxy sorts by SortRole and starts in address order. The row height is the font height plus
// 8 pixels. Close only hides the dialog, so the object and its model stay, and hideEvent stops the
// timer.
frmBusHealth::frmBusHealth(AppContext& context, BusHealth& health, QWidget* parent)
    : QDialog(parent), m_ctx(context), m_health(health) {
    setObjectName(QStringLiteral("frmBusHealth"));
    setWindowTitle(QStringLiteral("Bus Health"));
    setModal(false);
    m_model = new BusHealthModel(context, health, this);
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_model);
    m_sorted->setSortRole(BusHealthModel::SortRole);
    table = new QTableView(this);
    table->setObjectName(QStringLiteral("tblHealth"));
    table->setModel(m_sorted);
    table->setSortingEnabled(true);
    table->sortByColumn(BusHealthModel::Address, Qt::AscendingOrder);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);

    cmdReset = new QPushButton(QStringLiteral("&Reset"), this);
    cmdSave = new QPushButton(QStringLiteral("Save as CSV..."), this);
    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdReset);
    buttons->addWidget(cmdSave);
    buttons->addStretch();
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addLayout(buttons);
    resize(1040, 360);

    refreshTimer = new QTimer(this);
    refreshTimer->setObjectName(QStringLiteral("TimerHealth"));
    refreshTimer->setInterval(kRefreshMs);
    connect(refreshTimer, &QTimer::timeout, this, &frmBusHealth::refresh);
    connect(cmdReset, &QPushButton::clicked, this, &frmBusHealth::resetFigures);
    connect(cmdSave, &QPushButton::clicked, this, &frmBusHealth::saveCsv);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::hide);
}

void frmBusHealth::refresh() {
    m_model->refresh();
}

// The figures are shown again at once, so the cleared values appear without waiting for the next
// tick.
void frmBusHealth::resetFigures() {
    m_health.reset();
    refresh();
}

// The table is refreshed immediately on show rather than after the first 500 ms tick. The timer
// runs only while the window is visible.
void frmBusHealth::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    refresh();
    refreshTimer->start();
}

void frmBusHealth::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    refreshTimer->stop();
}

void frmBusHealth::saveCsv() {
    // The figures at the moment of the command, also while the operator chooses the file.
    refresh();
    (void)saveWholeFileAs(m_ctx.prompts, QStringLiteral("Save Bus Health"),
                          QStringLiteral("CSV Files (*.csv)|*.csv|All Files (*.*)|*.*"),
                          QStringLiteral("csv"), m_model->csv());
}
