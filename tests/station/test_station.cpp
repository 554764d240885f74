// dravelo-station as a process against dravelo-devsim on a pseudo-terminal: what it records, how it stops,
// reopens its log and comes back after a lost line, what it publishes, and what --check refuses.
#include "AppSettings.h"
#include "DeviceRecord.h"
#include "DeviceTableFile.h"
#include "MqttBroker.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// dravelo-devsim behind a fixed link, serving the table of the configuration folder.
class Sim {
public:
    // Destroying a Sim kills the simulator, which is how a test pulls the line away.
    ~Sim() { kill(); }
    // Succeeds only if the process starts and a complete first line appears on its standard
    // output, each within 5 s. That line is taken as the sign that the link is ready. Standard
    // error goes straight to the test's own output.
    bool start(const QString& setup, const QString& link, const QStringList& extra = {}) {
        m_proc.setProgram(QStringLiteral(DEVSIM_PATH));
        m_proc.setArguments(QStringList{QStringLiteral("--setup"), setup, QStringLiteral("--link"), link} +
                            extra);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start();
        return m_proc.waitForStarted(5000) && m_proc.waitForReadyRead(5000) && m_proc.canReadLine();
    }
    void kill() {
        // Waits up to 5 s for the process to end, so a Sim started next on the same link does not
        // race the old one.
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }

private:
    QProcess m_proc;
};

// A configuration folder: Dravelo.conf and setup.dat, the port Com1 leading to `link`.
struct Config {
    // The temporary folder and everything in it is removed when the Config is destroyed.
    QTemporaryDir dir;
    QString link() const { return dir.filePath(QStringLiteral("line")); }
    QString setup() const { return dir.filePath(QStringLiteral("setup.dat")); }
    QString logs() const { return dir.filePath(QStringLiteral("logs")); }
    QString autoLog() const { return dir.filePath(QStringLiteral("logs/auto.log")); }
    // Creates devices numbered 1 to n with addresses A onward, so 4 devices gives A to D. Each is
    // given analog interface 1. The defaults are written first, so properties passed in override
    // them. A failed QVERIFY here returns only from this helper, not from the calling test.
    void write(int devices, const QHash<QString, QString>& properties = {}) {
        QList<DeviceRecord> table;
        for (int n = 1; n <= devices; ++n) {
            DeviceRecord r = DeviceRecord::newDevice(QString::number(n), QString(QChar(u'A' + n - 1)));
            r.AnalogInterface = 1;
            table << r;
        }
        // An empty result from writing the table counts as success.
        QVERIFY(writeDeviceTableFile(setup(), table).isEmpty());
        AppSettings store(dir.filePath(QStringLiteral("Dravelo.conf")));
        store.write(QStringLiteral("Interface"), QStringLiteral("False"));
        store.write(QStringLiteral("CommPort"), QStringLiteral("1"));
        store.write(QStringLiteral("Settings"), QStringLiteral("38400,n,8,1"));
        store.write(QStringLiteral("Time_ms"), QStringLiteral("0")); // 50 ms
        store.write(QStringLiteral("Time_mr"), QStringLiteral("0")); // a record line a second
        for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
            store.write(it.key(), it.value());
        // Points port 1, named by CommPort, at the simulator's link path.
        store.setPortPath(1, link());
        store.sync();
    }
};

class StationProcess {
public:
    // The XDG variables point into the temporary folder, so the station's data and config lookups
    // stay inside it.
    explicit StationProcess(const Config& config, const QStringList& extra = {}) {
        m_proc.setProgram(QStringLiteral(STATION_PATH));
        m_proc.setArguments(QStringList{QStringLiteral("--config"), config.dir.path(),
                                        QStringLiteral("--logs"), config.logs()} +
                            extra);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), config.dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.dir.filePath(QStringLiteral("xdgconfig")));
        m_proc.setProcessEnvironment(env);
        m_proc.start();
    }
    ~StationProcess() {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    // Sends a POSIX signal straight to the child's pid, as a service manager or logrotate would.
    void signal(int number) { ::kill(pid_t(m_proc.processId()), number); }
    bool finish(int timeoutMs = 15000) { return m_proc.waitForFinished(timeoutMs); }
    int exitCode() const { return m_proc.exitCode(); }
    // Reading standard error drains it, so the text is kept in m_errors and each call returns
    // everything seen so far.
    QString errors() {
        m_errors += QString::fromUtf8(m_proc.readAllStandardError());
        return m_errors;
    }
    bool waitForError(const QString& text, int timeoutMs = 15000) {
        // Polls while processing events, so the process's output keeps arriving during the wait.
        return QTest::qWaitFor([&] { return errors().contains(text); }, timeoutMs);
    }
    QProcess& process() { return m_proc; }

private:
    QProcess m_proc;
    QString m_errors;
};

// Log lines end in CRLF and are read as Latin-1, with empty lines dropped. A missing file yields
// an empty list.
QStringList fileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// The record lines of an auto log: "date time,field  field  ..." split into their fields.
QList<QStringList> records(const QString& path) {
    QList<QStringList> rows;
    // The pattern drops everything up to the first comma and keeps the rest. Lines with no comma
    // are skipped, as are header lines starting "Date/Time". Fields are split on runs of spaces,
    // so a gap marked "-" is its own field.
    static const QRegularExpression row(QStringLiteral("^[^,]+,(.*)$"));
    for (const QString& line : fileLines(path)) {
        if (line.startsWith(QLatin1String("Date/Time")))
            continue;
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch())
            rows << m.captured(1).split(u' ', Qt::SkipEmptyParts);
    }
    return rows;
}

// True only if the whole text parses as a number, so a "-" gap counts as not a number.
bool isNumber(const QString& text) {
    bool ok = false;
    (void)text.toDouble(&ok);
    return ok;
}

} // namespace

class TestStation : public QObject {
    Q_OBJECT
private slots:
    void recordsEveryDeviceAndStopsCleanly();
    void runsTheCurrentDeviceOnRs232();
    void reopensItsLogOnHangUp();
    void comesBackAfterTheLineWasLost();
    void publishesEveryDevice();
    void checkRefusesWhatCannotRun_data();
    void checkRefusesWhatCannotRun();
    void theUnitIsValid();
};

void TestStation::recordsEveryDeviceAndStopsCleanly() {
    Config config;
    config.write(4);
    Sim sim;
    // Device C, the third of four, is started silent, so it never answers.
    QVERIFY(sim.start(config.setup(), config.link(), {QStringLiteral("--silent"), QStringLiteral("C")}));
    StationProcess station(config);
    // Waits up to 20 s for three record rows before stopping with SIGTERM.
    QVERIFY(QTest::qWaitFor([&] { return records(config.autoLog()).size() >= 3; }, 20000));
    station.signal(SIGTERM);
    QVERIFY(station.finish());
    QCOMPARE(station.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), 0);

    const QStringList lines = fileLines(config.autoLog());
    QVERIFY(lines.first().startsWith(QLatin1String("Opened:")));
    QVERIFY(lines.contains(QStringLiteral("Units: 1 2 3 4")));
    QVERIFY2(lines.last().startsWith(QLatin1String("Closed:")), qPrintable(lines.last()));
    // Every row holds the four devices in table order; the silent one is a gap, never a made-up value,
    // and it never holds the others up.
    const QList<QStringList> rows = records(config.autoLog());
    QVERIFY(rows.size() >= 3);
    for (const QStringList& fields : rows) {
        QCOMPARE(fields.size(), 4);
        QVERIFY(isNumber(fields[0]) && isNumber(fields[1]) && isNumber(fields[3]));
        // The third field belongs to device C, the silent one.
        QCOMPARE(fields[2], QStringLiteral("-"));
    }
    // Messages carry journald's priority prefixes.
    const QString errors = station.errors();
    QVERIFY2(errors.contains(QLatin1String("<5> polling 4 devices")), qPrintable(errors));
    QVERIFY(errors.contains(QLatin1String("<5> stopped")));
    // The silent device is said once in the journal, the others never.
    QCOMPARE(errors.count(QLatin1String("<4> device 3 (address C) does not answer")), 1);
    QVERIFY(!errors.contains(QLatin1String("(address A) does not answer")));
}

void TestStation::runsTheCurrentDeviceOnRs232() {
    Config config;
    // With Interface True, only the device named by Cur_unit is polled, here device 2 at address
    // B.
    config.write(3, {{QStringLiteral("Interface"), QStringLiteral("True")},
                     {QStringLiteral("Cur_unit"), QStringLiteral("2")},
                     {QStringLiteral("Time_ss"), QStringLiteral("0")},
                     {QStringLiteral("Time_sr"), QStringLiteral("0")}});
    Sim sim;
    QVERIFY(
        sim.start(config.setup(), config.link(), {QStringLiteral("--record"), config.dir.filePath("sent")}));
    StationProcess station(config);
    QVERIFY(QTest::qWaitFor([&] { return records(config.autoLog()).size() >= 3; }, 20000));
    station.signal(SIGTERM);
    QVERIFY(station.finish());
    QCOMPARE(station.exitCode(), 0);
    QVERIFY(station.errors().contains(QLatin1String("<5> polling device 2 (address B) on RS-232")));
    // The single-unit record line: the reading, then the total field.
    for (const QStringList& fields : records(config.autoLog())) {
        // Only the text before the first tab is taken as the reading. A missing field gives an
        // empty string, which fails the check.
        QVERIFY2(isNumber(fields.value(0).section(u'\t', 0, 0)), qPrintable(fields.join(u' ')));
    }
    QVERIFY(fileLines(config.autoLog()).last().startsWith(QLatin1String("Closed:")));
    // Only the current device was read.
    QFile sent(config.dir.filePath("sent"));
    QVERIFY(sent.open(QIODevice::ReadOnly));
    const QByteArray frames = sent.readAll();
    QVERIFY(frames.contains(">Bt\r"));
    QVERIFY(!frames.contains(">At\r") && !frames.contains(">Ct\r"));
    // This mode is also expected to create an alarm log beside the auto log.
    QVERIFY(QFile::exists(config.dir.filePath(QStringLiteral("logs/alarm.log"))));
}

void TestStation::reopensItsLogOnHangUp() {
    Config config;
    config.write(2);
    Sim sim;
    QVERIFY(sim.start(config.setup(), config.link()));
    StationProcess station(config);
    QVERIFY(QTest::qWaitFor([&] { return records(config.autoLog()).size() >= 2; }, 20000));
    // logrotate moves the file away, then says so.
    const QString rotated = config.autoLog() + QStringLiteral(".1");
    // The renamed file is the rotated copy; SIGHUP then asks the station to reopen its log.
    QVERIFY(QFile::rename(config.autoLog(), rotated));
    station.signal(SIGHUP);
    // A fresh auto log must appear and gain two rows, starting with its own Opened and Units
    // lines.
    QVERIFY(QTest::qWaitFor([&] { return records(config.autoLog()).size() >= 2; }, 20000));
    station.signal(SIGTERM);
    QVERIFY(station.finish());
    QCOMPARE(station.exitCode(), 0);
    const QStringList fresh = fileLines(config.autoLog());
    QVERIFY(fresh.first().startsWith(QLatin1String("Opened:")));
    QVERIFY(fresh.contains(QStringLiteral("Units: 1 2")));
    QVERIFY(fresh.last().startsWith(QLatin1String("Closed:")));
    // The old file keeps what it had; nothing was written twice or lost between them.
    const QStringList old = fileLines(rotated);
    // The old file must keep at least the Opened and Units lines and the two rows waited for. It
    // must not end in Closed, since the station only switches files at hangup.
    QVERIFY(old.size() >= 4);
    QVERIFY(!old.last().startsWith(QLatin1String("Closed:")));
    // Every row in both files must hold exactly the two devices' fields.
    for (const QStringList& fields : records(config.autoLog()) + records(rotated))
        QCOMPARE(fields.size(), 2);
}

void TestStation::comesBackAfterTheLineWasLost() {
    Config config;
    config.write(2);
    // Held through a pointer so the simulator can be destroyed and a new one started on the same
    // link mid-test.
    auto sim = std::make_unique<Sim>();
    QVERIFY(sim->start(config.setup(), config.link()));
    StationProcess station(config);
    QVERIFY(QTest::qWaitFor([&] { return records(config.autoLog()).size() >= 2; }, 20000));
    sim.reset(); // the adapter is pulled
    QVERIFY(station.waitForError(QStringLiteral("the line was lost")));
    sim = std::make_unique<Sim>();
    QVERIFY(sim->start(config.setup(), config.link()));
    QVERIFY(station.waitForError(QStringLiteral("the line is back"), 20000));
    // Measured again: rows with both readings after the line came back.
    const int before = int(records(config.autoLog()).size());
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QList<QStringList> rows = records(config.autoLog());
            // Both fields of the newest row must be numbers. A "-" gap from the outage will not
            // do.
            return rows.size() >= before + 2 && isNumber(rows.last().value(0)) &&
                   isNumber(rows.last().value(1));
        },
        20000));
    // SIGINT must stop the station as cleanly as SIGTERM, with exit code 0.
    station.signal(SIGINT);
    QVERIFY(station.finish());
    QCOMPARE(station.exitCode(), 0);
}

void TestStation::publishesEveryDevice() {
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    Config config;
    config.write(6);
    {
        // QSettings writes the Publish group into the same Dravelo.conf. The scope ends before the
        // station starts, so its destructor has saved the keys by then.
        QSettings store(config.dir.filePath(QStringLiteral("Dravelo.conf")), QSettings::IniFormat);
        store.setValue(QStringLiteral("Publish/Enabled"), QStringLiteral("True"));
        store.setValue(QStringLiteral("Publish/Host"), QStringLiteral("127.0.0.1"));
        store.setValue(QStringLiteral("Publish/Port"), QString::number(broker.port()));
        store.setValue(QStringLiteral("Publish/TopicPrefix"), QStringLiteral("bench"));
    }
    Sim sim;
    QVERIFY(sim.start(config.setup(), config.link()));
    MqttSubscriber sub;
    // Subscribing before the station starts means no early message is missed.
    QVERIFY(sub.subscribe(broker.port(), QStringLiteral("bench/#")));
    StationProcess station(config);
    // Every device of the table is read and published, not only a page of them.
    QVERIFY(sub.waitFor(
        [](const QList<MqttMessage>& messages) {
            // Counts distinct reading topics; six devices A to F must each publish at least one.
            QSet<QString> seen;
            for (const MqttMessage& m : messages)
                if (m.topic.endsWith(QLatin1String("/reading")))
                    seen.insert(m.topic);
            return seen.size() == 6;
        },
        20000));
    // F is the sixth and last address, so this checks that the end of the table is published with
    // a good reading.
    for (const MqttMessage& m : sub.messages(QStringLiteral("bench/F/reading"))) {
        const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
        QCOMPARE(o.value(QStringLiteral("quality")).toString(), QStringLiteral("good"));
        QVERIFY(o.contains(QStringLiteral("value")));
    }
    station.signal(SIGTERM);
    QVERIFY(station.finish());
    // After SIGTERM, the last message seen must be the status topic saying "offline".
    QVERIFY(sub.waitFor([](const QList<MqttMessage>& messages) {
        return !messages.isEmpty() && messages.last().topic == QLatin1String("bench/status") &&
               messages.last().payload == "offline";
    }));
}

void TestStation::checkRefusesWhatCannotRun_data() {
    QTest::addColumn<QString>("setupText"); // empty: a good table
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::newRow("good") << QString() << QString() << QString() << 0
                          << QStringLiteral("<5> configuration OK: 3 devices");
    QTest::newRow("broken table") << QStringLiteral("this is not a device table\r\n") << QString()
                                  << QString() << 1 << QStringLiteral("<3> the device table");
    QTest::newRow("no table") << QStringLiteral("<none>") << QString() << QString() << 1
                              << QStringLiteral("<3> there is no device table");
    QTest::newRow("RS-232") << QString() << QStringLiteral("Interface") << QStringLiteral("True") << 0
                            << QStringLiteral("<5> configuration OK: device 1 (address A) on RS-232");
    QTest::newRow("line settings") << QString() << QStringLiteral("Settings") << QStringLiteral("9600,x,8,1")
                                   << 1 << QStringLiteral("<3> the line settings");
    QTest::newRow("publishing, a wildcard topic")
        << QString() << QStringLiteral("Publish/TopicPrefix") << QStringLiteral("plant/#") << 1
        << QStringLiteral("<3> the publishing settings");
}

void TestStation::checkRefusesWhatCannotRun() {
    QFETCH(QString, setupText);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    Config config;
    config.write(3);
    // Before the check runs, this removes the table, overwrites it with the row's text, or leaves
    // it as written.
    if (setupText == QLatin1String("<none>")) {
        QVERIFY(QFile::remove(config.setup()));
    } else if (!setupText.isEmpty()) {
        QFile f(config.setup());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(setupText.toLatin1());
    }
    if (!key.isEmpty()) {
        QSettings store(config.dir.filePath(QStringLiteral("Dravelo.conf")), QSettings::IniFormat);
        // Publish keys only count once publishing is enabled, so Enabled is set alongside them.
        if (key.startsWith(QLatin1String("Publish/"))) {
            store.setValue(QStringLiteral("Publish/Enabled"), QStringLiteral("True"));
            store.setValue(key, value);
        } else {
            // Every other key goes under the Properties group, where the station is expected to
            // read them.
            store.setValue(QStringLiteral("Properties/") + key, value);
        }
    }
    // With --check the station must exit by itself within finish's 15 s. A non-zero exit code
    // marks a refusal.
    StationProcess station(config, {QStringLiteral("--check")});
    QVERIFY(station.finish());
    const QString errors = station.errors();
    QVERIFY2(errors.contains(said), qPrintable(errors));
    QCOMPARE(station.exitCode(), exitCode);
    // A check opens no port and writes no log.
    QVERIFY(!QFile::exists(config.autoLog()));
}

void TestStation::theUnitIsValid() {
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    // This test is skipped on machines without systemd-analyze.
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed");
    // The unit names /usr/bin/dravelo-station; verify it against the one just built, at that path's place.
    QTemporaryDir dir;
    QFile unit(QStringLiteral(UNIT_PATH));
    QVERIFY(unit.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(unit.readAll());
    // Only the executable path in the unit text is changed, so the build being tested is the one
    // verified.
    text.replace(QStringLiteral("/usr/bin/dravelo-station"), QStringLiteral(STATION_PATH));
    QFile copy(dir.filePath(QStringLiteral("dravelo-station.service")));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(text.toUtf8());
    copy.close();
    QProcess verify;
    // Standard output and error are merged so that one read captures every message.
    verify.setProcessChannelMode(QProcess::MergedChannels);
    // The man page it names comes with the package, not with the build.
    verify.start(analyze, {QStringLiteral("verify"), QStringLiteral("--man=no"), copy.fileName()});
    // Allows up to 60 s, since verify may load many other units.
    QVERIFY(verify.waitForFinished(60000));
    const QString out = QString::fromUtf8(verify.readAll());
    QVERIFY2(verify.exitCode() == 0, qPrintable(out));
    // Nothing said about our own unit (warnings about the machine's other units are not ours).
    QVERIFY2(!out.contains(QLatin1String("dravelo-station.service:")), qPrintable(out));
}

// Needs no GUI application object.
QTEST_GUILESS_MAIN(TestStation)
#include "test_station.moc"
