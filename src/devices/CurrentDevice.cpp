// Current device selection and status panels.
#include "CurrentDevice.h"

#include "AppContext.h"
#include "EngineeringUnits.h"
#include "NamedTimer.h"
#include "Shell.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

// The object is parented to the shell's owner, so Qt deletes it with that widget. Timer8 is made
// with a 50 ms interval. deviceTableSaved starts it and onTimer8 stops it on its first tick, so
// each save gives one refresh.
CurrentDevice::CurrentDevice(AppContext& context, Shell& shell, QComboBox& cboCurUnit, QLabel& lblCurUnit)
    : QObject(shell.owner()), Timer8(namedTimer(this, "Timer8", 50)), m_ctx(context), m_shell(shell),
      m_list(cboCurUnit), m_total(lblCurUnit) {
    // The list reports index -1 when it has no selection, as deviceRemoved causes inside its
    // blocker. Such changes are ignored, so currentUnit is never set from an empty selection.
    connect(&m_list, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            onSelectionChanged();
    });
    connect(Timer8, &QTimer::timeout, this, &CurrentDevice::onTimer8);
}

void CurrentDevice::showDevicePanels() {
    AppState& s = m_ctx.state;
    const DeviceRecord& r = s.DeviceTable(s.currentUnit);
    m_shell.setPanel(QStringLiteral("AI"),
                     r.AnalogInterface != 0 ? QStringLiteral(" 4-20 mA ") : QStringLiteral(" 0-5 VDC "));
    // The Range panel is built after these two calls and reads s.currentEuLabel, so this order
    // must stay.
    setEuFactor(s, s.currentUnit);
    applyEuLabel(s, r.EuIndex);
    m_shell.setPanel(QStringLiteral("Range"), rangeText(s.DeviceTable(s.currentUnit), s.currentEuLabel));
    m_shell.setPanel(QStringLiteral("CRC"),
                     r.CrcEnabled != 0 ? QStringLiteral("CRC: ON") : QStringLiteral("CRC:OFF"));
}

void CurrentDevice::onSelectionChanged() {
    AppState& s = m_ctx.state;
    const QVariant data = m_list.currentData();
    if (!data.isValid())
        return;
    // The item data holds the device's table index, set by deviceAdded. It passes through
    // DeviceTableArray::clampIndex before it becomes currentUnit and is used to index the table.
    s.currentUnit = DeviceTableArray::clampIndex(data.toInt());
    const DeviceRecord& r = s.DeviceTable(s.currentUnit);
    s.currentAddress = r.Address;
    m_total.setText(QString::number(s.unitCount));
    m_shell.setPanel(QStringLiteral("Address"), QStringLiteral("Address: ") + s.currentAddress);
    m_shell.setPanel(QStringLiteral("Device"), QStringLiteral("Device: ") + r.Number);
    showDevicePanels();
    emit currentUnitChanged();
}

void CurrentDevice::onTimer8() {
    AppState& s = m_ctx.state;
    // The tick shows the address held now; it does not read the table's Address again.
    m_shell.setPanel(QStringLiteral("Address"), QStringLiteral("Address: ") + s.currentAddress);
    // Unlike onSelectionChanged, the Device panel here shows the table index currentUnit, not the
    // record's Number.
    m_shell.setPanel(QStringLiteral("Device"), QStringLiteral("Device: ") + QString::number(s.currentUnit));
    showDevicePanels();
    Timer8->stop();
}

void CurrentDevice::deviceAdded(const QString& number, int unit) {
    m_list.addItem(number, unit);
}

void CurrentDevice::deviceRemoved(int unit) {
    {
        // The entries after it now name their device's new index.
        const QSignalBlocker block(&m_list);
        // The lookup is by item data, the table index, not by row. If the index is not listed,
        // nothing is removed but the renumbering still runs. Example: removing unit 2 from entries
        // 0,1,2,3,4 leaves 0,1,3,4, which become 0,1,2,3.
        const int at = m_list.findData(unit);
        if (at >= 0)
            m_list.removeItem(at);
        for (int i = 0; i < m_list.count(); ++i) {
            const int index = m_list.itemData(i).toInt();
            if (index > unit)
                m_list.setItemData(i, index - 1);
        }
        // Setting -1 while signals are blocked makes the setCurrentIndex(0) below a real change.
        // It then emits currentIndexChanged even when row 0 was already selected, so
        // onSelectionChanged always runs.
        m_list.setCurrentIndex(-1);
    }
    // The first device becomes current (its selection handling runs).
    m_list.setCurrentIndex(0);
    m_total.setText(QString::number(m_ctx.state.unitCount));
}

void CurrentDevice::deviceTableSaved() {
    m_total.setText(QString::number(m_ctx.state.unitCount));
    // start() restarts the 50 ms interval, so several saves within it give a single refresh.
    Timer8->start();
    emit tableSaved();
}
