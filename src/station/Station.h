// The station: the multi-unit monitor over every device of the table (RS-485) or the single-unit monitor
// over the current device (RS-232), the recorder, bus health, reconnect
// and the publisher, as the window runs them, with no window. Started and stopped by its program.
#pragma once

#include "AppContext.h"
#include "AppSettings.h"
#include "AppState.h"
#include "Clock.h"
#include "LineControl.h"
#include "StationShell.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <memory>

class AutoLog;
class AlarmLog;
class BusHealth;
class MqttPublisher;
class MultiUnitMonitor;
class SingleUnitMonitor;
class PortConnection;
class ReceiveDispatch;

struct StationOptions {
    QString configDir; // holds Dravelo.conf and setup.dat; empty: the window's own
    QString logsDir;   // the auto log and the alarm log
};

class Station final : public QObject {
    Q_OBJECT
public:
    explicit Station(const StationOptions& options, QObject* parent = nullptr);
    ~Station() override;

    // Reads the settings and the table. Returns why the station cannot run with them (empty: it can), and
    // in `summary` what it would run.
    [[nodiscard]] QString check(QString* summary = nullptr);
    // Checks, then opens the auto log, starts the recorder and the monitor (the port opens; a port that is
    // not there yet is looked for again every few seconds). Returns why it could not start.
    [[nodiscard]] QString start();
    // The clean end: the monitor stops and the port closes, the auto log gets its trailer, "offline" is
    // published. Emits finished.
    void stop();
    // The log files are opened anew at their paths (after logrotate moved them away).
    void reopenLogs();

    [[nodiscard]] AppState& state() { return m_state; }

signals:
    void finished();

private:
    void build();
    // What runs ("64 devices on RS-485") and how often, for the journal.
    [[nodiscard]] QString what() const;
    [[nodiscard]] QString pace() const;
    [[nodiscard]] QString deviceName(int unit) const;
    // A poll without a reading, and a reading: the journal says when a device stops and starts answering.
    void missed(int unit, const QString& quality);
    void answered(int unit);
    QHash<int, QString> m_silent; // unit -> why it gave no reading
    void retryOpen();

    StationOptions m_options;
    AppState m_state;
    std::unique_ptr<AppSettings> m_settings;
    StationPrompts m_prompts;
    SystemClock m_clock;
    std::unique_ptr<LineControl> m_comm;
    std::unique_ptr<AppContext> m_ctx;
    StationShell* m_shell = nullptr;
    PortConnection* m_port = nullptr;
    ReceiveDispatch* m_dispatch = nullptr;
    AutoLog* m_autoLog = nullptr;
    AlarmLog* m_alarmLog = nullptr;
    SingleUnitMonitor* m_single = nullptr;
    MultiUnitMonitor* m_multi = nullptr;
    std::unique_ptr<BusHealth> m_health;
    MqttPublisher* m_publisher = nullptr;
    QTimer m_openRetry;
    bool m_checked = false;
    bool m_stopping = false;
};
