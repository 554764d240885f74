// The whole-program fixture over the real serial backend and dravelo-devsim.
#include "E2EProgram.h"

#include "DeviceTableFile.h"
#include "LocalWait.h"
#include "SimDeviceTable.h"

#include <QDeadlineTimer>
#include <QFile>

// Returns an empty array both when the file can't be opened and when it is empty, so callers can't
// tell these cases apart.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Devsim::start(const QStringList& args) {
    m_proc.setProgram(QStringLiteral(DEVSIM_PATH));
    m_proc.setArguments(args);
    // Devsim's stderr goes to the test's own stderr, which leaves stdout free for reading the pty
    // path line.
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc.start();
    if (!m_proc.waitForStarted(5000)) {
        error = m_proc.errorString();
        return false;
    }
    // All reads share one 5-second budget. The loop ends when a whole line is ready, when the
    // deadline passes, or when waitForReadyRead fails (for example, because the process exited).
    // An empty read then counts as failure.
    const QDeadlineTimer deadline(5000);
    while (!m_proc.canReadLine() && !deadline.hasExpired() &&
           m_proc.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    ptyPath = QString::fromLocal8Bit(m_proc.readLine()).trimmed();
    if (ptyPath.isEmpty())
        error = QStringLiteral("dravelo-devsim printed no pty path");
    return !ptyPath.isEmpty();
}

void Devsim::kill() {
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
}

E2EProgram::E2EProgram() {
    // The cancel flag is reached through a static call, so it is cleared here and in the
    // destructor. A cancel left over from an earlier fixture can't leak into this one.
    LocalWait::resetCancelled();
    settings = std::make_unique<AppSettings>(dir.filePath(QStringLiteral("settings.ini")));
    state.setupPath = dir.filePath(QStringLiteral("setup.dat"));
    comm = std::make_unique<LineControl>(settings.get());
    // As main() does: a port mapped to "sim" serves the devices of the program's own table.
    comm->setSimulatedDevices([this] {
        QList<DeviceRecord> records;
        for (int i = 1; i <= state.unitCount; ++i)
            records << state.DeviceTable(i);
        return simDevicesFromRecords(records);
    });
    // AppContext holds references to state, settings, prompts, clock and comm. Those members are
    // declared before ctx, so they outlive it.
    ctx = std::make_unique<AppContext>(
        AppContext{state, *settings, prompts, clock, *comm, QStringLiteral("Dravelo")});
}

E2EProgram::~E2EProgram() {
    // Members are destroyed in reverse order, which would kill devsim before app. Resetting app
    // here tears the program down while its pty still exists.
    app.reset();
    LocalWait::resetCancelled();
    devsim.kill();
}

void E2EProgram::writeSetup(const QList<DeviceRecord>& records) {
    const QString err = writeDeviceTableFile(state.setupPath, records);
    // Q_ASSERT checks only in debug builds, so a release build ignores a failed write.
    Q_ASSERT(err.isEmpty());
}

bool E2EProgram::startDevsim(const QStringList& extra) {
    const QString link = path(QStringLiteral("tty"));
    const QStringList args = QStringList{QStringLiteral("--setup"),  state.setupPath,
                                         QStringLiteral("--link"),   link,
                                         QStringLiteral("--record"), path(QStringLiteral("rx.bin")),
                                         QStringLiteral("--noise"),  QStringLiteral("0")} +
                             extra;
    if (!devsim.start(args))
        return false;
    // Com1 is remapped only after devsim has started, and start() must come later to pick this up.
    settings->setPortPath(1, link);
    settings->sync();
    return true;
}

DraveloApp& E2EProgram::start() {
    app = std::make_unique<DraveloApp>(*ctx);
    app->startup();
    app->window().show();
    app->showStartupProblems();
    return *app;
}

QByteArray E2EProgram::received() const {
    QFile f(dir.filePath(QStringLiteral("rx.bin")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Prefers sbrStatus1 when it has a panel with this key, and otherwise reads sbrStatus.
QString E2EProgram::panel(const QString& key) {
    if (win().sbrStatus1->panel(key))
        return win().sbrStatus1->text(key);
    return win().sbrStatus->text(key);
}

DeviceRecord E2EProgram::device(int number, QChar address, int analogInterface) {
    DeviceRecord r = DeviceRecord::newDevice(QString::number(number), QString(address));
    r.Name = QStringLiteral("Line %1").arg(number);
    r.FlowRange = 100;
    r.EuIndex = 3; // SLPM
    r.AnalogInterface = analogInterface;
    return r;
}
