// The test broker and subscriber.
#include "MqttBroker.h"

#include "LocalWait.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <chrono>
#include <mosquitto.h>
#include <pwd.h>
#include <unistd.h>

namespace {
QString findProgram(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(
            name,
            {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/bin")});
    return path;
}

int freeLoopbackPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}
} // namespace

bool MqttBroker::start(const QHash<QString, QString>& users) {
    const QString broker = findProgram(QStringLiteral("mosquitto"));
    if (broker.isEmpty()) {
        m_error = QStringLiteral("mosquitto not found (scripts/setup-deps.sh installs it)");
        return false;
    }
    m_port = freeLoopbackPort();
    QString config =
        QStringLiteral("listener %1 127.0.0.1\npersistence false\nlog_dest stderr\n").arg(m_port);
    // Run as root (a CI container), the broker would drop to user "mosquitto", who cannot read our folder.
    if (const passwd* pw = getpwuid(geteuid()))
        config += QStringLiteral("user %1\n").arg(QString::fromLocal8Bit(pw->pw_name));
    if (users.isEmpty()) {
        config += QStringLiteral("allow_anonymous true\n");
    } else {
        const QString passwords = m_dir.filePath(QStringLiteral("passwords"));
        QFile(passwords).open(QIODevice::WriteOnly);
        for (auto it = users.constBegin(); it != users.constEnd(); ++it) {
            const int rc = QProcess::execute(findProgram(QStringLiteral("mosquitto_passwd")),
                                             {QStringLiteral("-b"), passwords, it.key(), it.value()});
            if (rc != 0) {
                m_error = QStringLiteral("mosquitto_passwd failed (%1)").arg(rc);
                return false;
            }
        }
        config += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords);
    }
    m_config = m_dir.filePath(QStringLiteral("mosquitto.conf"));
    QFile file(m_config);
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write ") + m_config;
        return false;
    }
    file.close();
    m_process.setProgram(broker);
    return launch();
}

bool MqttBroker::restart() {
    return launch();
}

bool MqttBroker::launch() {
    m_process.setArguments({QStringLiteral("-c"), m_config});
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray log;
    QObject::connect(&m_process, &QProcess::readyRead, [&] {
        log += m_process.readAll();
        LocalWait::wake();
    });
    m_process.start();
    LocalWait::until([&] { return log.contains(" running") || m_process.state() == QProcess::NotRunning; },
                     10000, 20);
    QObject::disconnect(&m_process, &QProcess::readyRead, nullptr, nullptr);
    if (!log.contains(" running")) {
        m_error = QStringLiteral("mosquitto did not start: ") + QString::fromLocal8Bit(log);
        stop();
        return false;
    }
    return true;
}

void MqttBroker::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

MqttSubscriber::MqttSubscriber() {
    mosquitto_lib_init();
    m_mosq = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(m_mosq, &MqttSubscriber::onMessage);
    mosquitto_subscribe_callback_set(m_mosq, &MqttSubscriber::onSubscribe);
}

MqttSubscriber::~MqttSubscriber() {
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, true);
    mosquitto_destroy(m_mosq);
    mosquitto_lib_cleanup();
}

bool MqttSubscriber::subscribe(int port, const QString& filter) {
    if (mosquitto_connect(m_mosq, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
        return false;
    if (mosquitto_subscribe(m_mosq, nullptr, filter.toUtf8().constData(), 1) != MOSQ_ERR_SUCCESS)
        return false;
    if (mosquitto_loop_start(m_mosq) != MOSQ_ERR_SUCCESS)
        return false;
    std::unique_lock lock(m_mutex);
    return m_subscribed.wait_for(lock, std::chrono::seconds(10), [this] { return m_subscribeAcked; });
}

QList<MqttMessage> MqttSubscriber::messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

QList<MqttMessage> MqttSubscriber::messages(const QString& topic) const {
    QList<MqttMessage> found;
    for (const MqttMessage& m : messages())
        if (m.topic == topic)
            found << m;
    return found;
}

bool MqttSubscriber::waitFor(const std::function<bool(const QList<MqttMessage>&)>& done,
                             int timeoutMs) const {
    return LocalWait::until([&] { return done(messages()); }, timeoutMs, 10) == LocalWait::Result::Done;
}

void MqttSubscriber::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* s = static_cast<MqttSubscriber*>(self);
    MqttMessage m{QString::fromUtf8(message->topic),
                  QByteArray(static_cast<const char*>(message->payload), message->payloadlen),
                  message->retain};
    std::lock_guard lock(s->m_mutex);
    s->m_messages << m;
}

void MqttSubscriber::onSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* s = static_cast<MqttSubscriber*>(self);
    {
        std::lock_guard lock(s->m_mutex);
        s->m_subscribeAcked = true;
    }
    s->m_subscribed.notify_all();
}
