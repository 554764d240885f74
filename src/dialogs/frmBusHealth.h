// The bus health window (Device > "Bus Health..."): a non-modal table of the bus health figures of every
// address the monitors poll, refreshed at most twice a second while it is shown, sortable by any column,
// with Reset and "Save as CSV".
#pragma once

#include "BusHealth.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDialog>

class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTimer;
struct AppContext;

// The rows of the table, as taken at the last refresh.
class BusHealthModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Address,
        Device,
        Polls,
        Replies,
        Timeouts,
        BadReplies,
        LateReplies,
        LastMs,
        MeanMs,
        P95Ms,
        MaxMs,
        LastReply
    };
    static constexpr int kColumns = LastReply + 1;
    // The role a column sorts by: the number itself, not its text.
    static constexpr int SortRole = Qt::UserRole;

    explicit BusHealthModel(AppContext& context, BusHealth& health, QObject* parent = nullptr);

    // Takes the figures as they stand now.
    void refresh();
    // The table as CSV: a header row, then one row per address; times ISO 8601 with milliseconds and the
    // offset, "." as the decimal separator.
    [[nodiscard]] QByteArray csv() const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // The device number at `address` in the table, empty when none.
    [[nodiscard]] QString deviceAt(QChar address) const;
    // The time of day of a monotonic instant, as of the last refresh; invalid for -1.
    [[nodiscard]] QDateTime wallTime(qint64 monotonicMs) const;
    [[nodiscard]] QVariant value(const BusHealth::Row& r, int column) const;

    AppContext& m_ctx;
    BusHealth& m_health;
    QList<BusHealth::Row> m_rows;
    QDateTime m_refreshedAt;
    qint64 m_refreshedMs = 0;
};

class frmBusHealth : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 500;

    frmBusHealth(AppContext& context, BusHealth& health, QWidget* parent);

    QTableView* table = nullptr;
    QPushButton* cmdReset = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdClose = nullptr;
    QTimer* refreshTimer = nullptr;
    [[nodiscard]] BusHealthModel& model() { return *m_model; }

public slots:
    void refresh();
    void resetFigures();
    void saveCsv();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AppContext& m_ctx;
    BusHealth& m_health;
    BusHealthModel* m_model = nullptr;
    QSortFilterProxyModel* m_sorted = nullptr;
};
