// The current device: the selection handling of cboCurUnit, the device status panels and the Timer8
// refresh after the device dialog saved the table.
#pragma once

#include <QObject>
#include <functional>

class frmTerminal;
struct AppContext;

class CurrentDevice : public QObject {
    Q_OBJECT
public:
    explicit CurrentDevice(frmTerminal& window);

    // Runs whenever the selected entry of cboCurUnit changes.
    void onSelectionChanged();
    // Timer8: refreshes the device panels once.
    void onTimer8();

    // Panels "AI", "Range" and "CRC" of the current device (after setEuFactor and applyEuLabel).
    void showDevicePanels();

    // Called by the selection handling while the single-unit monitor runs, to switch its pane.
    std::function<void()> switchMonitorPane;

private:
    frmTerminal& m_win;
    AppContext& m_ctx;
};
