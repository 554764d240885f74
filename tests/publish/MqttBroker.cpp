// The test broker and subscriber.
#include "MqttBroker.h"

#include "LocalWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <chrono>
#include <csignal>
#include <memory>
#include <mosquitto.h>
#include <pwd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Looks on PATH first, then in the sbin folders, which may not be on PATH; empty when neither
// search finds the program.
QString findProgram(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(
            name,
            {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/bin")});
    return path;
}

// `count` distinct free ports on 127.0.0.1 (free on ::1 as well with `ipv6`); empty when none were found.
// The ports are held until all are chosen, so that no two are alike.
QList<int> freeLoopbackPorts(int count, bool ipv6) {
    // Each server keeps its port bound until the function returns, so a later listen on port 0
    // cannot get the same port; all of them close on return, which frees the ports for the broker.
    std::vector<std::unique_ptr<QTcpServer>> held;
    QList<int> ports;
    for (int attempt = 0; attempt < 50 && ports.size() < count; ++attempt) {
        auto v4 = std::make_unique<QTcpServer>();
        if (!v4->listen(QHostAddress::LocalHost, 0))
            return {};
        if (ipv6) {
            auto v6 = std::make_unique<QTcpServer>();
            // The ::1 listener must get the very port the kernel gave on 127.0.0.1.
            if (!v6->listen(QHostAddress::LocalHostIPv6, v4->serverPort()))
                continue; // taken on ::1: another one
            held.push_back(std::move(v6));
        }
        ports << v4->serverPort();
        held.push_back(std::move(v4));
    }
    // A partial list is never returned: too few ports after 50 tries gives an empty list.
    return ports.size() == count ? ports : QList<int>();
}

// Whether the process is stopped by a signal (state T in /proc/<pid>/stat), waiting up to 5 s for it to
// become `stopped`: a signal to another process is taken when that process next runs.
bool waitStopped(qint64 pid, bool stopped) {
    // 2500 checks 2 ms apart make the 5 s wait.
    for (int i = 0; i < 2500; ++i) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A stat file that cannot be opened, for example because the process is gone, counts as
        // failure.
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')'); // the name in parentheses may hold blanks
        // The state follows ") ": for "42 (my prog) T ..." the last ')' is at index k and 'T' is
        // at k + 2. The result is true once being stopped matches what the caller wants.
        if (close > 0 && close + 2 < line.size() && (line.at(close + 2) == 'T') == stopped)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

QString yesNo(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

// It stores the error and returns false, so callers can write "return fail(...)".
bool MqttBroker::fail(const QString& error) {
    m_error = error;
    return false;
}

bool MqttBroker::start(const QHash<QString, QString>& users) {
    BrokerOptions options;
    options.users = users;
    return start(options);
}

bool MqttBroker::start(const BrokerOptions& options) {
    // Calling start on a running broker stops it first and starts it again with the new
    // configuration.
    stop();
    const QString broker = findProgram(QStringLiteral("mosquitto"));
    if (broker.isEmpty())
        return fail(QStringLiteral("mosquitto not found (scripts/setup-deps.sh installs it)"));
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder: ") + m_dir.errorString());
    // Giving either file asks for TLS, and the next check then requires both.
    const bool tls = !options.certFile.isEmpty() || !options.keyFile.isEmpty();
    if (tls && (options.certFile.isEmpty() || options.keyFile.isEmpty()))
        return fail(QStringLiteral("a TLS listener needs both a certificate and its key"));
    // mosquitto takes require_certificate without a CA, and then refuses every client certificate.
    if (options.requireCertificate && options.caFile.isEmpty())
        return fail(QStringLiteral("requireCertificate needs the CA that issues client certificates"));
    if (tls && !options.tlsIpv4 && !options.ipv6)
        return fail(QStringLiteral("a TLS listener on neither 127.0.0.1 nor ::1"));

    // With TLS two ports are needed: the first goes to the plain listener and the second to the
    // TLS one.
    const QList<int> ports = freeLoopbackPorts(tls ? 2 : 1, options.ipv6);
    if (ports.isEmpty())
        return fail(QStringLiteral("no free loopback port"));
    m_port = ports.value(0);
    m_tlsPort = tls ? ports.value(1) : 0;

    // Options for the whole broker first, then the listeners with their own.
    QString config = QStringLiteral("log_dest stderr\n");
    // Run as root (a CI container), the broker would drop to user "mosquitto", who cannot read our folder
    // (nor the keys, which it loads after dropping).
    if (const passwd* pw = getpwuid(geteuid()))
        config += QStringLiteral("user %1\n").arg(QString::fromLocal8Bit(pw->pw_name));
    // The trailing '/' puts the broker's database inside m_dir. restart() uses the same
    // configuration and folder, so it reads the saved state back.
    if (options.persistence)
        config += QStringLiteral("persistence true\npersistence_location %1/\n").arg(m_dir.path());
    else
        config += QStringLiteral("persistence false\n");
    if (options.users.isEmpty()) {
        config += QStringLiteral("allow_anonymous true\n");
    } else {
        const QString passwords = m_dir.filePath(QStringLiteral("passwords"));
        // The file is created empty, and each mosquitto_passwd -b call adds one user to it. Any
        // non-zero exit code ends start with an error.
        QFile(passwords).open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (auto it = options.users.constBegin(); it != options.users.constEnd(); ++it) {
            const int rc = QProcess::execute(findProgram(QStringLiteral("mosquitto_passwd")),
                                             {QStringLiteral("-b"), passwords, it.key(), it.value()});
            if (rc != 0)
                return fail(QStringLiteral("mosquitto_passwd failed (%1)").arg(rc));
        }
        config += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords);
    }
    config += QStringLiteral("listener %1 127.0.0.1\n").arg(m_port);
    if (options.ipv6)
        config += QStringLiteral("listener %1 ::1\n").arg(m_port);
    if (tls) {
        // One block of TLS settings, placed after each TLS listener line so that it applies to
        // that listener.
        QString settings = QStringLiteral("certfile %1\nkeyfile %2\nrequire_certificate %3\n"
                                          "use_identity_as_username false\n")
                               .arg(options.certFile, options.keyFile, yesNo(options.requireCertificate));
        if (!options.caFile.isEmpty())
            settings += QStringLiteral("cafile %1\n").arg(options.caFile);
        if (!options.tlsVersion.isEmpty())
            settings += QStringLiteral("tls_version %1\n").arg(options.tlsVersion);
        // Each listener line opens a listener of its own: the TLS settings go under each.
        if (options.tlsIpv4)
            config += QStringLiteral("listener %1 127.0.0.1\n").arg(m_tlsPort) + settings;
        if (options.ipv6)
            config += QStringLiteral("listener %1 ::1\n").arg(m_tlsPort) + settings;
    }

    // The configuration lives in the temporary folder and is written again by each start.
    m_config = m_dir.filePath(QStringLiteral("mosquitto.conf"));
    QFile file(m_config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0)
        return fail(QStringLiteral("cannot write ") + m_config);
    file.close();
    m_logFile = m_dir.filePath(QStringLiteral("mosquitto.log"));
    // The old log is removed only here, so log() holds every run since this start, restarts
    // included.
    QFile::remove(m_logFile);
    m_process.setProgram(broker);
    return launch();
}

// It needs the configuration from an earlier start; it reuses that file and so the same ports.
bool MqttBroker::restart() {
    if (m_config.isEmpty())
        return fail(QStringLiteral("restart() before start()"));
    stop();
    return launch();
}

QString MqttBroker::log() const {
    QFile file(m_logFile);
    // Empty before any start, or when the log cannot be read.
    if (m_logFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll());
}

bool MqttBroker::waitForLog(const QString& text, int timeoutMs) const {
    // Polls every 10 ms, then reads the log once more, so the answer reflects the log and not how
    // the wait ended.
    LocalWait::until([&] { return log().contains(text); }, timeoutMs, 10);
    return log().contains(text);
}

bool MqttBroker::launch() {
    // The log goes to a file, not a pipe: a broker that logs while the test's event loop does not run
    // (a test waiting on its own threads) never blocks on a full pipe.
    const qint64 from = QFileInfo(m_logFile).size();
    m_process.setArguments({QStringLiteral("-c"), m_config});
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Append keeps the output of earlier runs in the same file.
    m_process.setStandardOutputFile(m_logFile, QIODevice::Append);
    m_paused = false;
    m_process.start();
    const auto said = [&] {
        QFile file(m_logFile);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
            return QByteArray();
        return file.readAll();
    };
    // Waits up to 10 s, polling every 10 ms, until the broker reports " running" or its process
    // ends.
    LocalWait::until([&] { return said().contains(" running") || m_process.state() == QProcess::NotRunning; },
                     10000, 10);
    // On failure the output is read before stop() and added to the error.
    if (!said().contains(" running")) {
        const QByteArray log = said();
        stop();
        return fail(QStringLiteral("mosquitto did not start: ") + QString::fromLocal8Bit(log));
    }
    return true;
}

void MqttBroker::stop() {
    // Already ended: only the paused flag needs clearing.
    if (m_process.state() == QProcess::NotRunning) {
        m_paused = false;
        return;
    }
    m_process.terminate();
    // A stopped process takes its SIGTERM only once it goes on.
    if (m_paused)
        resume();
    // SIGTERM gets 3 s; after that SIGKILL, with another 3 s to wait.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    m_paused = false;
}

void MqttBroker::kill() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    m_paused = false;
}

bool MqttBroker::pause() {
    // Only a running process is signalled. m_paused is set before the wait, so stop() will still
    // resume it even if the wait fails.
    if (m_process.state() != QProcess::Running || ::kill(pid_t(m_process.processId()), SIGSTOP) != 0)
        return false;
    m_paused = true;
    return waitStopped(m_process.processId(), true);
}

bool MqttBroker::resume() {
    // Clears m_paused once SIGCONT is sent, then waits until the process has left the stopped
    // state.
    if (m_process.state() != QProcess::Running || ::kill(pid_t(m_process.processId()), SIGCONT) != 0)
        return false;
    m_paused = false;
    return waitStopped(m_process.processId(), false);
}

MqttSubscriber::MqttSubscriber() {
    // The library init here is matched by the cleanup in the destructor. A null id with a clean
    // session lets libmosquitto pick the client id, and `this` is passed back to the callbacks as
    // self.
    mosquitto_lib_init();
    m_mosq = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(m_mosq, &MqttSubscriber::onMessage);
    mosquitto_subscribe_callback_set(m_mosq, &MqttSubscriber::onSubscribe);
}

MqttSubscriber::~MqttSubscriber() {
    // Disconnects first, then stops the network thread with force, and only after that destroys
    // the handle.
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, true);
    mosquitto_destroy(m_mosq);
    mosquitto_lib_cleanup();
}

bool MqttSubscriber::subscribe(int port, const QString& filter) {
    // Keepalive of 30 s. The SUBSCRIBE is queued before the network loop starts, and the loop's
    // thread sends it.
    if (mosquitto_connect(m_mosq, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
        return false;
    if (mosquitto_subscribe(m_mosq, nullptr, filter.toUtf8().constData(), 1) != MOSQ_ERR_SUCCESS)
        return false;
    if (mosquitto_loop_start(m_mosq) != MOSQ_ERR_SUCCESS)
        return false;
    // Waits up to 10 s for onSubscribe. The predicate form also covers an ack that arrives before
    // the wait begins; a timeout returns false.
    std::unique_lock lock(m_mutex);
    return m_subscribed.wait_for(lock, std::chrono::seconds(10), [this] { return m_subscribeAcked; });
}

QList<MqttMessage> MqttSubscriber::messages() const {
    // The network thread appends to the list, so callers get a copy made under the lock.
    std::lock_guard lock(m_mutex);
    return m_messages;
}

QList<MqttMessage> MqttSubscriber::messages(const QString& topic) const {
    QList<MqttMessage> found;
    // Filters one snapshot taken under the lock, keeping the order in which messages arrived.
    for (const MqttMessage& m : messages())
        if (m.topic == topic)
            found << m;
    return found;
}

bool MqttSubscriber::waitFor(const std::function<bool(const QList<MqttMessage>&)>& done,
                             int timeoutMs) const {
    // True only when the predicate held; a timeout gives false.
    return LocalWait::until([&] { return done(messages()); }, timeoutMs, 10) == LocalWait::Result::Done;
}

// Runs on libmosquitto's network thread. Topic and payload are copied because the message belongs
// to the library once the callback returns.
void MqttSubscriber::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* s = static_cast<MqttSubscriber*>(self);
    MqttMessage m{QString::fromUtf8(message->topic),
                  QByteArray(static_cast<const char*>(message->payload), message->payloadlen),
                  message->retain};
    std::lock_guard lock(s->m_mutex);
    s->m_messages << m;
}

// The flag is set under the lock before notifying, so subscribe's predicate cannot miss it.
void MqttSubscriber::onSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* s = static_cast<MqttSubscriber*>(self);
    {
        std::lock_guard lock(s->m_mutex);
        s->m_subscribeAcked = true;
    }
    s->m_subscribed.notify_all();
}
