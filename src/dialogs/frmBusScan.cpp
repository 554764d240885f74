// Bus scan dialog.
#include "frmBusScan.h"

#include "AppContext.h"
#include "BusScan.h"
#include "CurrentDevice.h"
#include "frmDProp.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// This is the title of every prompt this dialog raises.
const QString kSystemMonitor = QStringLiteral("System Monitor");

// The full address text is compared against each record, 1 to unitCount.
bool inTable(const AppState& s, const QString& address) {
    for (int i = 1; i <= s.unitCount; ++i)
        if (s.DeviceTable(i).Address == address)
            return true;
    return false;
}

// cmdAdd_Click() numbers a new device by its address, so this is called with the address as the
// number.
bool numberUsed(const AppState& s, const QString& number) {
    for (int i = 1; i <= s.unitCount; ++i)
        if (s.DeviceTable(i).Number == number)
            return true;
    return false;
}
} // namespace

// A missing or non-numeric stored time-out reads as 0 and falls back to the default. setValue
// clamps a stored value into the range of 10 to 2000 ms. The progress bar's maximum is the count
// of addresses BusScan probes, and the progress handler ignores the total it is sent.
frmBusScan::frmBusScan(AppContext& context, BusScan& scan, CurrentDevice& currentDevice, QWidget* parent)
    : QDialog(parent), m_ctx(context), m_scan(scan), m_currentDevice(currentDevice) {
    setObjectName(QStringLiteral("frmBusScan"));
    setWindowTitle(QStringLiteral("Scan Bus"));
    spnTimeout = new QSpinBox(this);
    spnTimeout->setObjectName(QStringLiteral("spnTimeout"));
    spnTimeout->setRange(10, 2000);
    spnTimeout->setSingleStep(10);
    spnTimeout->setSuffix(QStringLiteral(" ms"));
    const int stored = m_ctx.settings.read(QLatin1String(kTimeoutKey)).toInt();
    spnTimeout->setValue(stored > 0 ? stored : BusScan::kDefaultTimeoutMs);
    prgScan = new QProgressBar(this);
    prgScan->setRange(0, int(BusScan::addresses().size()));
    prgScan->setValue(0);
    lblStatus = new QLabel(
        QStringLiteral("Sends the read frame to every address and lists those that answer."), this);
    lblStatus->setWordWrap(true);
    lstFound = new QTreeWidget(this);
    lstFound->setObjectName(QStringLiteral("lstFound"));
    lstFound->setHeaderLabels(
        {QStringLiteral("Address"), QStringLiteral("Reply"), QStringLiteral("Device table")});
    lstFound->setRootIsDecorated(false);
    lstFound->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    cmdStart = new QPushButton(QStringLiteral("&Start"), this);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdAdd = new QPushButton(QStringLiteral("&Add to Device Table"), this);
    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdStart->setDefault(true);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Reply time-out per address:"), spnTimeout);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdStart);
    buttons->addWidget(cmdCancel);
    buttons->addStretch();
    buttons->addWidget(cmdAdd);
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(prgScan);
    layout->addWidget(lblStatus);
    layout->addWidget(lstFound);
    layout->addLayout(buttons);
    resize(520, 420);

    connect(cmdStart, &QPushButton::clicked, this, &frmBusScan::cmdStart_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmBusScan::cmdCancel_Click);
    connect(cmdAdd, &QPushButton::clicked, this, &frmBusScan::cmdAdd_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(&m_scan, &BusScan::progress, prgScan, [this](int done, int) { prgScan->setValue(done); });
    connect(&m_scan, &BusScan::responderFound, this,
            [this](const BusScan::Responder& r) { addFound(r.address, r.reply); });
    showRunning(false);
}

// While a scan runs, only Cancel is usable. Afterwards, Add also needs a responder that is not yet
// in the table.
void frmBusScan::showRunning(bool running) {
    cmdStart->setEnabled(!running);
    cmdCancel->setEnabled(running);
    cmdAdd->setEnabled(!running && anyNew());
    cmdClose->setEnabled(!running);
    spnTimeout->setEnabled(!running);
}

// Only rows that markKnown() made checkable are new, whether or not the operator left them
// checked.
bool frmBusScan::anyNew() const {
    for (int i = 0; i < lstFound->topLevelItemCount(); ++i)
        if (lstFound->topLevelItem(i)->flags() & Qt::ItemIsUserCheckable)
            return true;
    return false;
}

// Each new row triggers a re-mark of the whole list, which also sets its check box.
void frmBusScan::addFound(QChar address, const QString& reply) {
    auto* item = new QTreeWidgetItem(lstFound, {QString(address), reply, QString()});
    item->setTextAlignment(0, Qt::AlignCenter);
    lstFound->scrollToItem(item);
    markKnown();
}

// A known row loses its check box. A new row gets one, checked, only the first time: a row that
// already holds a check state keeps the operator's choice. Rows added by cmdAdd_Click() become
// known on the next call.
void frmBusScan::markKnown() {
    const AppState& s = m_ctx.state;
    for (int i = 0; i < lstFound->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lstFound->topLevelItem(i);
        const bool known = inTable(s, item->text(0));
        item->setText(2, known ? QStringLiteral("in the table") : QString());
        // Only new devices can be chosen; they are chosen from the start.
        if (known) {
            item->setData(0, Qt::CheckStateRole, QVariant());
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        } else if (!item->data(0, Qt::CheckStateRole).isValid()) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Checked);
        }
    }
    cmdAdd->setEnabled(!m_scan.running() && anyNew());
}

// The time-out is stored before the scan, so it is kept even if the scan is cancelled. run()
// returns only when the scan has ended, and meanwhile the progress and responder signals fill in
// the dialog.
void frmBusScan::cmdStart_Click() {
    if (m_scan.running())
        return;
    m_ctx.settings.write(QLatin1String(kTimeoutKey), QString::number(spnTimeout->value()));
    lstFound->clear();
    prgScan->setValue(0);
    lblStatus->setText(QStringLiteral("Scanning..."));
    showRunning(true);
    const BusScan::Outcome outcome = m_scan.run(spnTimeout->value());
    if (outcome == BusScan::Outcome::Closing)
        return; // the program is closing: touch nothing
    showRunning(false);
    const int found = lstFound->topLevelItemCount();
    switch (outcome) {
    case BusScan::Outcome::Finished:
        lblStatus->setText(QStringLiteral("Scan finished: %1 address(es) answered.").arg(found));
        break;
    case BusScan::Outcome::Cancelled:
        lblStatus->setText(QStringLiteral("Scan cancelled: %1 address(es) answered so far.").arg(found));
        break;
    // Any outcome besides Finished or Cancelled gets the generic message.
    default:
        lblStatus->setText(QStringLiteral("The scan did not run to its end."));
        break;
    }
}

void frmBusScan::cmdCancel_Click() {
    m_scan.cancel();
}

void frmBusScan::reject() {
    // Esc or the window's close button during a scan cancels the scan; the dialog closes once it ended.
    if (m_scan.running()) {
        m_scan.cancel();
        return;
    }
    QDialog::reject();
}

// Ignoring the event keeps the window open; cancel() only asks the scan to stop.
void frmBusScan::closeEvent(QCloseEvent* event) {
    if (m_scan.running()) {
        m_scan.cancel();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void frmBusScan::cmdAdd_Click() {
    AppState& s = m_ctx.state;
    // Start-up ended before it read setup.dat: saving now would replace the operator's table with the
    // scanned devices alone.
    if (s.startupEndedEarly) {
        const QString text = QStringLiteral(
            "The device table was not loaded at start-up: adding devices now would replace setup.dat with "
            "the scanned devices alone.\nCorrect the port settings, then restart the program.");
        lblStatus->setText(QStringLiteral("No device was added: the device table was not loaded."));
        m_ctx.prompts.inform(kSystemMonitor, text, OperatorPrompts::Icon::Warning);
        return;
    }
    QStringList added;
    QStringList refused;
    for (int i = 0; i < lstFound->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lstFound->topLevelItem(i);
        const QString address = item->text(0);
        // Unchecked rows, and addresses already in the table, are skipped.
        if (item->checkState(0) != Qt::Checked || inTable(s, address))
            continue;
        // Each refused address is listed with its reason, and the loop goes on with the remaining
        // rows.
        if (s.unitCount >= kMaxDevices) {
            refused << QStringLiteral("%1 (the table holds 64 devices)").arg(address);
            continue;
        }
        if (numberUsed(s, address)) {
            refused << QStringLiteral("%1 (another device has the number %1)").arg(address);
            continue;
        }
        // A new device as the device dialog makes one, numbered by its address.
        ++s.unitCount;
        s.DeviceTable(s.unitCount) = DeviceRecord::newDevice(address, address);
        m_currentDevice.deviceAdded(address, s.unitCount);
        added << address;
    }
    // The whole table is saved once, after the loop, and only when something was added. A failure
    // leaves saved false for the message.
    bool saved = true;
    if (!added.isEmpty()) {
        // Saved as the device dialog's OK saves (which shows a failure itself).
        QList<DeviceRecord> records;
        for (int i = 1; i <= s.unitCount; ++i)
            records << s.DeviceTable(i);
        saved = frmDProp::saveDeviceTable(m_ctx, m_currentDevice, records);
    }
    // Re-marking turns the added rows into known ones and disables Add when no new row is left.
    markKnown();
    // For example, with A and B checked and the number B already in use, the text is "Added to the
    // device table: A." followed by "Not added: B (another device has the number B).", and only
    // the refusal raises a prompt.
    QString text = added.isEmpty() ? QStringLiteral("No device was added.")
                                   : QStringLiteral("Added to the device table: %1.").arg(added.join(u' '));
    if (!saved)
        text += QStringLiteral(" The file was not saved.");
    if (!refused.isEmpty())
        text += QStringLiteral("\nNot added: ") + refused.join(QStringLiteral("; ")) + u'.';
    lblStatus->setText(text);
    if (!refused.isEmpty())
        m_ctx.prompts.inform(kSystemMonitor, text, OperatorPrompts::Icon::Warning);
}
