// The station's assembly, start, stop and log reopening.
#include "Station.h"

#include "AlarmLog.h"
#include "AutoLog.h"
#include "BusHealth.h"
#include "IntervalTables.h"
#include "Journal.h"
#include "MqttPublisher.h"
#include "MultiUnitMonitor.h"
#include "PortConnection.h"
#include "PublishSettings.h"
#include "ReadingGap.h"
#include "ReceiveDispatch.h"
#include "SetupLocation.h"
#include "SimDeviceTable.h"
#include "SingleUnitMonitor.h"
#include "StoredSetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Time between tries to open the port after start() found it closed: 5000 ms, so a missing adapter
// is looked for again every five seconds until it opens, the line wait takes over, or the station
// stops.
constexpr int kOpenRetryMs = 5000;

} // namespace

// The order of construction matters: m_comm reads m_settings, and m_ctx holds references to
// m_state, m_settings, m_prompts, m_clock and m_comm, so each is made before what uses it. With no
// configDir the settings and device table are the window's own; otherwise both files are looked
// for in that directory.
Station::Station(const StationOptions& options, QObject* parent) : QObject(parent), m_options(options) {
    if (m_options.configDir.isEmpty()) {
        m_settings = std::make_unique<AppSettings>();
        m_state.setupPath = windowSetupFilePath();
    } else {
        const QDir dir(m_options.configDir);
        m_settings = std::make_unique<AppSettings>(dir.filePath(QStringLiteral("Dravelo.conf")));
        m_state.setupPath = dir.filePath(QStringLiteral("setup.dat"));
    }
    // The log folder is settled first because both log paths below are built from it.
    if (m_options.logsDir.isEmpty())
        m_options.logsDir = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                .filePath(QStringLiteral("station"));
    m_prompts.autoLogPath = QDir(m_options.logsDir).filePath(QStringLiteral("auto.log"));
    m_prompts.alarmLogPath = QDir(m_options.logsDir).filePath(QStringLiteral("alarm.log"));
    m_comm = std::make_unique<LineControl>(m_settings.get());
    // A port mapped to "sim" serves the devices of the station's own table.
    m_comm->setSimulatedDevices([this] {
        QList<DeviceRecord> records;
        for (int i = 1; i <= m_state.unitCount; ++i)
            records << m_state.DeviceTable(i);
        return simDevicesFromRecords(records);
    });
    m_ctx = std::make_unique<AppContext>(
        AppContext{m_state, *m_settings, m_prompts, m_clock, *m_comm, QStringLiteral("Dravelo")});
    // Only set up here; start() starts the timer, and only when the port is still closed after the
    // monitor started.
    m_openRetry.setInterval(kOpenRetryMs);
    connect(&m_openRetry, &QTimer::timeout, this, &Station::retryOpen);
}

// After stop() the publisher is already gone and m_publisher is null, so this delete does nothing
// then.
Station::~Station() {
    // The publisher says "offline" as it goes, before the rest it follows.
    delete m_publisher;
    m_publisher = nullptr;
    if (m_comm && m_comm->PortOpen())
        (void)m_comm->setPortOpen(false);
}

// The checks run in a fixed order and the first one that fails is returned: settings file, line
// settings, device table file, table contents, publishing settings. m_checked is set only when all
// pass, and summary is written only then and only if given.
QString Station::check(QString* summary) {
    AppState& s = m_state;
    if (m_settings->store().status() != QSettings::NoError)
        return QStringLiteral("%1 cannot be read").arg(m_settings->store().fileName());
    const QString lineError = stored_setup::applyLineSettings(*m_ctx);
    if (!lineError.isEmpty())
        return QStringLiteral("the line settings in %1: %2").arg(m_settings->store().fileName(), lineError);
    if (!QFileInfo::exists(s.setupPath))
        return QStringLiteral("there is no device table at %1").arg(s.setupPath);
    stored_setup::loadDeviceTable(s);
    if (!s.startupProblems.isEmpty())
        return QStringLiteral("the device table %1: %2")
            .arg(s.setupPath, s.startupProblems.join(QStringLiteral("; ")));
    stored_setup::readChoices(*m_ctx);
    // Unattended: a dead device is marked, never waited on; every device of the table is read. As fast as the
    // line allows unless the settings say otherwise.
    s.askOnNoReply = false;
    s.pollAllUnits = true;
    // A missing PollAsFast key reads as "True"; text that toBool cannot read also falls back to
    // true.
    s.pollAsFast =
        AppSettings::toBool(m_settings->read(QStringLiteral("PollAsFast"), QStringLiteral("True")), true);
    const PublishSettings publish = PublishSettings::load(m_settings->store());
    // Publishing settings with a problem stop the station only when publishing is enabled.
    if (publish.Enabled && !publish.problem().isEmpty())
        return QStringLiteral("the publishing settings: %1").arg(publish.problem());
    if (summary)
        *summary =
            QStringLiteral("%1 on %2 (%3), polled %4; auto log %5; publishing %6")
                .arg(what(), m_comm->portDescription(), m_comm->Settings(), pace(), m_prompts.autoLogPath,
                     publish.Enabled ? QStringLiteral("to %1:%2").arg(publish.Host).arg(publish.Port)
                                     : QStringLiteral("off"));
    m_checked = true;
    return {};
}

// On RS-232 it names only the current unit; on RS-485 only the count, as in "64 devices on
// RS-485".
QString Station::what() const {
    const AppState& s = m_state;
    if (s.rs232Selected)
        return QStringLiteral("device %1 (address %2) on RS-232")
            .arg(s.DeviceTable(s.currentUnit).Number, s.DeviceTable(s.currentUnit).Address);
    return QStringLiteral("%1 devices on RS-485").arg(s.unitCount);
}

QString Station::deviceName(int unit) const {
    const DeviceRecord& r = m_state.DeviceTable(unit);
    return QStringLiteral("device %1 (address %2)").arg(r.Number, r.Address);
}

// m_silent keeps the last quality reported for each unit, so a unit that misses poll after poll
// with the same quality gives one warning; if its quality changes, say from no answer to bad
// replies, it is warned about again. A lost line is neither stored nor reported here.
void Station::missed(int unit, const QString& quality) {
    // A lost line is said once for all of them.
    if (quality == readinggap::kLineLost || m_silent.value(unit) == quality)
        return;
    m_silent.insert(unit, quality);
    journal::warning(deviceName(unit) + (quality == readinggap::kBadReply
                                             ? QStringLiteral(" gives bad replies")
                                             : QStringLiteral(" does not answer")));
}

// Only a unit that was in m_silent gets the notice, so ordinary readings write nothing.
void Station::answered(int unit) {
    if (m_silent.remove(unit))
        journal::notice(deviceName(unit) + QStringLiteral(" answers again"));
}

// The interval indices are zero-based and the text helpers take them plus one. On RS-485 with
// pollAsFast the interval text is computed but not shown.
QString Station::pace() const {
    const AppState& s = m_state;
    QString ms;
    if (s.rs232Selected) {
        singleSamplingIntervalText(s.timeSsIndex + 1, ms);
        return QStringLiteral("every %1 ms").arg(ms);
    }
    multiSamplingIntervalText(s.timeMsIndex + 1, ms);
    return s.pollAsFast ? QStringLiteral("as fast as the line allows")
                        : QStringLiteral("every %1 ms").arg(ms);
}

// Runs once from start(). The port must exist before the dispatch and both monitors, which hold it
// by reference; both monitors share one BusHealth. toInt() yields 0 if singleSamplingMsText is not
// a number.
void Station::build() {
    m_shell = new StationShell(this);
    StationShell& shell = *m_shell;
    m_port = new PortConnection(*m_ctx, shell);
    m_dispatch = new ReceiveDispatch(*m_ctx, shell, *m_port);
    m_autoLog = new AutoLog(*m_ctx, shell);
    m_alarmLog = new AlarmLog(*m_ctx, shell);
    m_single = new SingleUnitMonitor(*m_ctx, shell, nullptr, *m_port, *m_dispatch, *m_autoLog, *m_alarmLog);
    m_multi = new MultiUnitMonitor(*m_ctx, shell, nullptr, *m_port, *m_dispatch, *m_autoLog);
    m_health = std::make_unique<BusHealth>();
    m_single->setBusHealth(m_health.get());
    m_multi->setBusHealth(m_health.get());
    m_single->setSamplingInterval(m_state.singleSamplingMsText.toInt());
    // When the line is lost, old replies and readings are cleared; when it returns, each monitor
    // resumes on its own.
    connect(m_port, &PortConnection::lineWaitStarted, m_single, &SingleUnitMonitor::clearReplies);
    connect(m_port, &PortConnection::lineWaitStarted, m_multi, &MultiUnitMonitor::clearReadings);
    connect(m_port, &PortConnection::lineResumed, m_single, &SingleUnitMonitor::resumeAfterLineLoss);
    connect(m_port, &PortConnection::lineResumed, m_multi, &MultiUnitMonitor::resumeAfterLineLoss);
    connect(m_port, &PortConnection::lineResumed, this,
            [] { journal::notice(QStringLiteral("the line is back")); });
    connect(m_port, &PortConnection::lineWaitStarted, this, [this] {
        journal::warning(QStringLiteral("the line was lost: %1").arg(m_port->lineWaitText()));
    });
    // The monitor waits for a line that comes back and polls again then; nothing else runs here.
    m_port->stopRunningMode = [this](bool keepResumable) -> QString {
        if (keepResumable)
            return {};
        if (m_state.autoSingleActive) {
            m_single->toggle();
            return QStringLiteral("single-unit monitor");
        }
        if (m_state.autoMultiActive) {
            m_multi->toggle();
            return QStringLiteral("multi-unit monitor");
        }
        return {};
    };

    // Parented to the station, yet deleted explicitly in stop() and the destructor so its going
    // comes at a known point.
    m_publisher = new MqttPublisher(m_state, m_clock, this);
    connect(m_single, &SingleUnitMonitor::deviceShown, m_publisher, &MqttPublisher::showSingle);
    connect(m_single, &SingleUnitMonitor::readingShown, m_publisher, &MqttPublisher::singleReading);
    connect(m_single, &SingleUnitMonitor::readingMissed, m_publisher, &MqttPublisher::singleMissed);
    connect(m_single, &SingleUnitMonitor::alarmRaised, m_publisher, &MqttPublisher::singleAlarm);
    connect(m_single, &SingleUnitMonitor::alarmSettingsShown, m_publisher,
            &MqttPublisher::singleAlarmSettings);
    connect(m_multi, &MultiUnitMonitor::devicesShown, m_publisher, &MqttPublisher::showMulti);
    connect(m_multi, &MultiUnitMonitor::readingShown, m_publisher, &MqttPublisher::multiReading);
    connect(m_multi, &MultiUnitMonitor::readingMissed, m_publisher, &MqttPublisher::multiMissed);
    // Bus health in the journal: a device that stops answering is said once, and again when it answers.
    connect(m_multi, &MultiUnitMonitor::readingShown, this,
            [this](int unit, double, double) { answered(unit); });
    connect(m_multi, &MultiUnitMonitor::readingMissed, this, &Station::missed);
    connect(m_single, &SingleUnitMonitor::readingShown, this, [this] { answered(m_state.currentUnit); });
    connect(m_single, &SingleUnitMonitor::readingMissed, this,
            [this](const QString& quality) { missed(m_state.currentUnit, quality); });
    // A non-empty detail is added in parentheses, as in "text (detail)".
    connect(m_publisher, &MqttPublisher::statusChanged, this, [](const QString& text, const QString& detail) {
        journal::info(detail.isEmpty() ? text : text + QStringLiteral(" (") + detail + u')');
    });
}

// A check() that already passed is not repeated. The log folder is made before build() and before
// the auto log is opened into it.
QString Station::start() {
    if (!m_checked) {
        const QString problem = check();
        if (!problem.isEmpty())
            return problem;
    }
    if (!QDir().mkpath(m_options.logsDir))
        return QStringLiteral("the log folder %1 cannot be made").arg(m_options.logsDir);
    build();
    AppState& s = m_state;
    // configure() needs the publisher that build() just made.
    m_publisher->configure(PublishSettings::load(m_settings->store()));

    // Whether the auto log opened is known only from isOpen() afterwards.
    m_shell->runCommand(QStringLiteral("mnuFileALogO"));
    if (!m_autoLog->isOpen())
        return QStringLiteral("the auto log %1 cannot be opened").arg(m_prompts.autoLogPath);
    // The monitor's own recording interval: the single-unit one on RS-232, the multi-unit one on RS-485.
    recordingIntervalText((s.rs232Selected ? s.timeSrIndex : s.timeMrIndex) + 1, s.recordingIntervalMsText);
    m_shell->runCommand(QStringLiteral("mnuDRecStart"));
    if (s.rs232Selected) {
        // Every deviation alarm of the device gets its line.
        m_shell->runCommand(QStringLiteral("mnuOALF"));
        if (!m_alarmLog->isOpen())
            return QStringLiteral("the alarm log %1 cannot be opened").arg(m_prompts.alarmLogPath);
    }

    journal::notice(QStringLiteral("polling %1 on %2, %3; recording to %4")
                        .arg(what(), m_comm->portDescription(), pace(), m_autoLog->path()));
    // The monitor is started last, after the logs and recorder are ready.
    m_shell->runCommand(s.rs232Selected ? QStringLiteral("mnuAutoS") : QStringLiteral("mnuAutoM"));
    if (!m_comm->PortOpen())
        m_openRetry.start(); // the adapter is not there yet: looked for again
    return {};
}

// The timer stops once the station is stopping, the port is open, or the port connection is
// waiting for a lost line. Otherwise an active monitor is toggled off, then toggled on again; if
// the port is still closed, the timer keeps running for the next try.
void Station::retryOpen() {
    if (m_stopping || m_comm->PortOpen() || m_port->waitingForLine()) {
        m_openRetry.stop();
        return;
    }
    // The monitor that could not open its port starts again from the beginning.
    if (m_state.rs232Selected) {
        if (m_state.autoSingleActive)
            m_single->toggle();
        m_single->toggle();
    } else {
        if (m_state.autoMultiActive)
            m_multi->toggle();
        m_multi->toggle();
    }
    if (m_comm->PortOpen()) {
        m_openRetry.stop();
        journal::notice(QStringLiteral("%1 is open").arg(m_comm->portDescription()));
    }
}

// A second call does nothing. m_multi is null when build() never ran, so then only the logs, port
// and publisher are dealt with.
void Station::stop() {
    if (m_stopping)
        return;
    m_stopping = true;
    m_openRetry.stop();
    journal::notice(QStringLiteral("stopping"));
    if (m_multi) {
        // The line wait is ended before the monitors are toggled off.
        if (m_port->waitingForLine())
            m_port->endLineWait();
        // Late replies have their second, then the port closes.
        if (m_state.autoSingleActive)
            m_single->toggle();
        if (m_state.autoMultiActive)
            m_multi->toggle();
    }
    if (m_autoLog)
        m_autoLog->closeAutoLog(); // the trailer
    if (m_alarmLog)
        m_alarmLog->closeAlarmLog();
    // The port may still be open even though the monitors were stopped, or build() may never have
    // run.
    if (m_comm->PortOpen())
        (void)m_comm->setPortOpen(false);
    delete m_publisher; // says "offline"
    m_publisher = nullptr;
    journal::notice(QStringLiteral("stopped"));
    emit finished();
}

// Does nothing if the auto log was never opened.
void Station::reopenLogs() {
    if (!m_autoLog || !m_autoLog->isOpen())
        return;
    // What was recorded stays in the file that was moved away; the next lines go to a new one.
    const bool recording = m_state.recorderOn;
    m_autoLog->closeAtEnd();
    // The open command is enabled again before it is run.
    m_shell->setCommandEnabled(QStringLiteral("mnuFileALogO"), true);
    m_shell->runCommand(QStringLiteral("mnuFileALogO"));
    // On failure the recorder is not restarted and the station goes on without an auto log.
    if (!m_autoLog->isOpen()) {
        journal::error(QStringLiteral("the auto log %1 cannot be opened again").arg(m_prompts.autoLogPath));
        return;
    }
    // On RS-485 the new file gets the units line before any recorded lines.
    if (!m_state.rs232Selected)
        m_multi->writeUnitsLine();
    if (recording)
        m_shell->runCommand(QStringLiteral("mnuDRecStart"));
    journal::notice(QStringLiteral("the auto log was opened anew: %1").arg(m_autoLog->path()));
}
