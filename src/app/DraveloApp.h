// The application: builds the main window and every subsystem controller, runs start-up, and handles
// Exit, closing the window and the toolbar's routing.
#pragma once

#include "AppContext.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>

class frmTerminal;
class PortConnection;
class ReceiveDispatch;
class CurrentDevice;
class Terminal;
class SingleUnitMonitor;
class SingleUnitPaneView;
class MultiUnitMonitor;
class AutoLog;
class AlarmLog;
class ProgramRunner;
class frmProperties;
class frmDProp;
class frmProg;
class BusHealth;
class BusScan;
class frmBusHealth;
class frmBusScan;
namespace trend {
class TrendModel;
class TrendView;
} // namespace trend
class MqttPublisher;

class DraveloApp : public QObject {
    Q_OBJECT
public:
    explicit DraveloApp(AppContext& context);
    ~DraveloApp() override;

    [[nodiscard]] frmTerminal& window() { return *m_win; }
    [[nodiscard]] AppContext& context() { return m_ctx; }

    // The window's load handling: applies stored settings, reads the device table, selects the current
    // device and fills the panels. Shows what was wrong in setup.dat once, after the window is shown.
    void startup();
    // Reads setup.dat into the table and fills cboCurUnit.
    void loadDeviceTable();
    // Shows the problems start-up found in setup.dat, once.
    void showStartupProblems();

    // The Exit command.
    void exitCommand();
    // The window-closing steps; false when the operator chose Abort (the window stays open).
    [[nodiscard]] bool closeWindow();

    // The modal dialogs, built as their commands build them (their requests to the window wired).
    [[nodiscard]] std::unique_ptr<frmProperties> portDialog();
    [[nodiscard]] std::unique_ptr<frmDProp> deviceDialog();
    [[nodiscard]] std::unique_ptr<frmProg> programEditor();
    [[nodiscard]] std::unique_ptr<frmBusScan> scanDialog();

    // Toolbar click routing by key.
    void routeToolbar(const QString& key);

    // Controllers.
    PortConnection* port = nullptr;
    ReceiveDispatch* dispatch = nullptr;
    CurrentDevice* currentDevice = nullptr;
    // The terminal pane (txtTerm): received text, the communications log; the procedures use it too.
    Terminal* terminal = nullptr;
    SingleUnitMonitor* single = nullptr;
    SingleUnitPaneView* singleView = nullptr; // the single-unit monitor's pane
    MultiUnitMonitor* multi = nullptr;
    AutoLog* autoLog = nullptr;
    AlarmLog* alarmLog = nullptr;
    ProgramRunner* runner = nullptr;
    // The trend: what the modes showed over time, and its view in the trend dock.
    trend::TrendModel* trendModel = nullptr;
    trend::TrendView* trendView = nullptr;
    // Shows or hides the trend dock and stores the choice.
    void setTrendShown(bool shown);
    [[nodiscard]] bool trendShown() const { return m_trendShown; }
    // The MQTT publisher (off unless the Publish settings turn it on) and its status panel "Mqtt".
    MqttPublisher* publisher = nullptr;

    // The bus tools: what the monitors count of every address they poll, its window (made when first
    // opened, then shown again), and the bus scan.
    std::unique_ptr<BusHealth> busHealth;
    frmBusHealth* healthWindow = nullptr;
    BusScan* busScan = nullptr;
    void showBusHealth();

    // Hooks the subsystems fill in.
    // Stops whatever runs (monitor, program run, transmission, procedure) before the program ends.
    QList<std::function<void()>> stopActivities;
    // Closes the alarm log (Exit step 1), the communications log (closing step 2), and every other file
    // without further writes (end of program).
    std::function<void()> closeAlarmLog;
    std::function<void()> closeCommLog;
    QList<std::function<void()>> closeFilesAtEnd;

private:
    void wireSubsystems();
    void wireTrend();
    void wirePublish();
    void startPublishing();
    void addPublishPage(frmProperties& dialog);
    void wireBusTools();
    // The line type's commands: the multi-unit monitor and its views on RS-485 only.
    void applyLineType(bool rs232, bool chosenInDialog);
    void saveCurrentUnit();

    AppContext& m_ctx;
    std::unique_ptr<frmTerminal> m_win;
    bool m_trendShown = false;
    bool m_closing = false;
    bool m_closed = false;
};
