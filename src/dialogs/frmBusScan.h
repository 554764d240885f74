// The bus scan dialog (Device > "Scan Bus..."): the reply time-out, a progress bar, Start and Cancel, the
// list of the addresses that answered with their replies, and "Add to Device Table" for the chosen ones.
#pragma once

#include <QDialog>

class BusScan;
class CurrentDevice;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeWidget;
struct AppContext;

class frmBusScan : public QDialog {
    Q_OBJECT
public:
    // The settings key of the reply time-out (group "Properties").
    static constexpr const char* kTimeoutKey = "ScanTimeoutMs";

    frmBusScan(AppContext& context, BusScan& scan, CurrentDevice& currentDevice, QWidget* parent);

    QSpinBox* spnTimeout = nullptr;
    QProgressBar* prgScan = nullptr;
    QLabel* lblStatus = nullptr;
    QTreeWidget* lstFound = nullptr;
    QPushButton* cmdStart = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdClose = nullptr;

public slots:
    // Runs the scan (returns when it has ended).
    void cmdStart_Click();
    void cmdCancel_Click();
    // Adds the checked responders that the table does not hold yet, and saves the table.
    void cmdAdd_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void showRunning(bool running);
    void addFound(QChar address, const QString& reply);
    // Marks the responders whose address the table holds.
    void markKnown();
    // Some responder is not in the table yet.
    [[nodiscard]] bool anyNew() const;

    AppContext& m_ctx;
    BusScan& m_scan;
    CurrentDevice& m_currentDevice;
};
