// Current device selection and status panels.
#include "CurrentDevice.h"

#include "EngineeringUnits.h"
#include "frmTerminal.h"

CurrentDevice::CurrentDevice(frmTerminal& window) : QObject(&window), m_win(window), m_ctx(window.ctx)
{
    connect(m_win.cboCurUnit, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            onSelectionChanged();
    });
    connect(m_win.Timer8, &QTimer::timeout, this, &CurrentDevice::onTimer8);
}

void CurrentDevice::showDevicePanels()
{
    AppState& s = m_ctx.state;
    const DeviceRecord& r = s.DeviceTable(s.currentUnit);
    m_win.sbrStatus1->setText(QStringLiteral("AI"), r.AnalogInterface != 0 ? QStringLiteral(" 4-20 mA ") : QStringLiteral(" 0-5 VDC "));
    setEuFactor(s, s.currentUnit);
    applyEuLabel(s, r.EuIndex);
    m_win.sbrStatus1->setText(QStringLiteral("Range"), rangeText(s.DeviceTable(s.currentUnit), s.currentEuLabel));
    m_win.sbrStatus1->setText(QStringLiteral("CRC"), r.CrcEnabled != 0 ? QStringLiteral("CRC: ON") : QStringLiteral("CRC:OFF"));
}

void CurrentDevice::onSelectionChanged()
{
    AppState& s = m_ctx.state;
    const QVariant data = m_win.cboCurUnit->currentData();
    if (!data.isValid())
        return;
    s.currentUnit = DeviceTableArray::clampIndex(data.toInt());
    const DeviceRecord& r = s.DeviceTable(s.currentUnit);
    s.currentAddress = r.Address;
    m_win.lblCurUnit->setText(QString::number(s.unitCount));
    m_win.sbrStatus1->setText(QStringLiteral("Address"), QStringLiteral("Address: ") + s.currentAddress);
    m_win.sbrStatus1->setText(QStringLiteral("Device"), QStringLiteral("Device: ") + r.Number);
    showDevicePanels();
    if (s.autoSingleActive && switchMonitorPane)
        switchMonitorPane();
}

void CurrentDevice::onTimer8()
{
    AppState& s = m_ctx.state;
    // The tick shows the address held now; it does not read the table's Address again.
    m_win.sbrStatus1->setText(QStringLiteral("Address"), QStringLiteral("Address: ") + s.currentAddress);
    m_win.sbrStatus1->setText(QStringLiteral("Device"), QStringLiteral("Device: ") + QString::number(s.currentUnit));
    showDevicePanels();
    m_win.Timer8->stop();
}
