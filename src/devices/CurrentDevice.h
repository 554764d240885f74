// The current device: the selection handling of cboCurUnit, the device status panels and the Timer8
// refresh after the device dialog saved the table.
#pragma once

#include <QObject>
#include <QTimer>

class Shell;
struct AppContext;
class QComboBox;
class QLabel;

class CurrentDevice : public QObject {
    Q_OBJECT
public:
    // The current device frame's list of devices and its "Total in System" label.
    CurrentDevice(AppContext& context, Shell& shell, QComboBox& cboCurUnit, QLabel& lblCurUnit);

    // Runs whenever the selected entry of cboCurUnit changes.
    void onSelectionChanged();
    // Timer8: refreshes the device panels once.
    void onTimer8();
    // The device dialog added a device (as the table's entry `unit`) or removed the entry `unit`; after a
    // removal the first device becomes the current one.
    void deviceAdded(const QString& number, int unit);
    void deviceRemoved(int unit);
    // The device dialog saved the table: the total is shown, and the panels are refreshed once, 50 ms later.
    void deviceTableSaved();

    // Panels "AI", "Range" and "CRC" of the current device (after setEuFactor and applyEuLabel).
    void showDevicePanels();

    QTimer* const Timer8;

signals:
    // Another device became the current one.
    void currentUnitChanged();
    // The device table was written to setup.dat (the device dialog's OK, the bus scan's Add).
    void tableSaved();

private:
    AppContext& m_ctx;
    Shell& m_shell;
    QComboBox& m_list;
    QLabel& m_total;
};
