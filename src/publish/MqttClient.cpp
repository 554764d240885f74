// The broker connection on libmosquitto's socket calls (read, write, misc) in the Qt event loop.
#include "MqttClient.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>
#include <sys/socket.h>

namespace {
constexpr int kMaxRetrySeconds = 60;

// The library is set up once for the program and cleaned up when it ends.
struct Library {
    Library() { mosquitto_lib_init(); }
    ~Library() { mosquitto_lib_cleanup(); }
};
void ensureLibrary() {
    static Library library;
}

QString errorText(int rc) {
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// The broker's refusal in MQTT 3.1.1 terms.
QString refusalText(int connack) {
    switch (connack) {
    case 1:
        return QStringLiteral("unacceptable protocol version");
    case 2:
        return QStringLiteral("client id rejected");
    case 3:
        return QStringLiteral("broker unavailable");
    case 4:
        return QStringLiteral("bad user or password");
    case 5:
        return QStringLiteral("not authorised");
    default:
        return QStringLiteral("code %1").arg(connack);
    }
}
} // namespace

MqttClient::MqttClient(QObject* parent)
    : QObject(parent), m_retry(new QTimer(this)), m_misc(new QTimer(this)) {
    ensureLibrary();
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &MqttClient::attempt);
    m_misc->setInterval(1000);
    connect(m_misc, &QTimer::timeout, this, [this] {
        if (m_mosq && m_read)
            afterLoop(mosquitto_loop_misc(m_mosq));
    });
}

MqttClient::~MqttClient() {
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    dropSocket();
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

void MqttClient::start(const Options& options) {
    stop();
    m_options = options;
    if (m_mosq)
        mosquitto_destroy(m_mosq);
    const QByteArray id = options.clientId.toUtf8();
    m_mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, this);
    mosquitto_connect_callback_set(m_mosq, &MqttClient::onConnectCallback);
    const QByteArray willTopic = options.willTopic.toUtf8();
    if (!willTopic.isEmpty())
        mosquitto_will_set(m_mosq, willTopic.constData(), int(options.willPayload.size()),
                           options.willPayload.constData(), 1, true);
    if (!options.user.isEmpty()) {
        const QByteArray user = options.user.toUtf8();
        const QByteArray password = options.password.toUtf8();
        mosquitto_username_pw_set(m_mosq, user.constData(),
                                  options.password.isEmpty() ? nullptr : password.constData());
    }
    if (options.tls) {
        int rc = MOSQ_ERR_SUCCESS;
        if (options.caFile.isEmpty()) {
            rc = mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else if (!QFileInfo(options.caFile).isReadable()) {
            m_state = State::Refused;
            m_reason = QStringLiteral("CA file %1 cannot be read").arg(options.caFile);
            emit stateChanged();
            return;
        } else {
            const QByteArray ca = options.caFile.toLocal8Bit();
            rc = mosquitto_tls_set(m_mosq, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            m_state = State::Refused;
            m_reason = QStringLiteral("TLS: ") + errorText(rc);
            emit stateChanged();
            return;
        }
    }
    m_retrySeconds = 1;
    setState(State::Connecting);
    attempt();
}

void MqttClient::stop() {
    m_retry->stop();
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    if (m_mosq && m_read) {
        // A clean goodbye: what was handed over goes out first, then DISCONNECT (no last will).
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_write(m_mosq, 1);
    }
    dropSocket();
    setState(State::Idle);
}

bool MqttClient::publish(const QString& topic, const QByteArray& payload, int qos, bool retain) {
    if (m_state != State::Connected || !m_mosq)
        return false;
    const QByteArray t = topic.toUtf8();
    const int rc = mosquitto_publish(m_mosq, nullptr, t.constData(), int(payload.size()), payload.constData(),
                                     qos, retain);
    if (rc != MOSQ_ERR_SUCCESS)
        return false;
    updateWriteInterest();
    return true;
}

void MqttClient::cutConnection() {
    if (m_mosq && mosquitto_socket(m_mosq) >= 0)
        ::shutdown(mosquitto_socket(m_mosq), SHUT_RDWR);
}

void MqttClient::attempt() {
    if (!m_mosq)
        return;
    m_connack = -1;
    // A literal address connects at once; a name is looked up on Qt's resolver threads first, so a slow
    // name server never holds the window.
    QHostAddress literal;
    if (literal.setAddress(m_options.host)) {
        connectTo(m_options.host);
        return;
    }
    m_lookupId = QHostInfo::lookupHost(m_options.host, this, [this](const QHostInfo& info) {
        m_lookupId = -1;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            fail(QStringLiteral("host %1 not found").arg(m_options.host), false);
            return;
        }
        // TLS checks the certificate against the name, so it connects by name (now known to resolve).
        connectTo(m_options.tls ? m_options.host : info.addresses().constFirst().toString());
    });
}

void MqttClient::connectTo(const QString& address) {
    const QByteArray host = address.toUtf8();
    const int rc =
        mosquitto_connect_async(m_mosq, host.constData(), m_options.port, m_options.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        fail(errorText(rc), false);
        return;
    }
    watchSocket();
}

void MqttClient::watchSocket() {
    dropSocket();
    const int fd = mosquitto_socket(m_mosq);
    if (fd < 0) {
        fail(QStringLiteral("no socket"), false);
        return;
    }
    m_read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(m_read, &QSocketNotifier::activated, this, &MqttClient::onReadable);
    connect(m_write, &QSocketNotifier::activated, this, &MqttClient::onWritable);
    updateWriteInterest();
    m_misc->start();
}

void MqttClient::dropSocket() {
    m_misc->stop();
    // The notifiers go before the library closes the socket under them.
    delete m_read;
    m_read = nullptr;
    delete m_write;
    m_write = nullptr;
}

void MqttClient::onReadable() {
    afterLoop(mosquitto_loop_read(m_mosq, 1));
}

void MqttClient::onWritable() {
    afterLoop(mosquitto_loop_write(m_mosq, 1));
}

void MqttClient::afterLoop(int rc) {
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(m_mosq) >= 0) {
        if (m_connack == 0 && m_state != State::Connected) {
            m_retrySeconds = 1;
            m_reason.clear();
            setState(State::Connected);
            emit connected();
        }
        updateWriteInterest();
        return;
    }
    // The connection ended: refused by the broker, or lost.
    dropSocket();
    if (m_connack > 0)
        fail(refusalText(m_connack), true);
    else
        fail(rc == MOSQ_ERR_SUCCESS ? QStringLiteral("connection lost") : errorText(rc), false);
}

void MqttClient::fail(const QString& reason, bool refused) {
    dropSocket();
    // A refusal stands until a login succeeds, also while the broker is out of reach in between.
    if (refused || m_state != State::Refused) {
        m_reason = reason;
        setState(refused ? State::Refused : State::Connecting);
    }
    emit stateChanged(); // the retry time changed
    m_nextRetrySeconds = m_retrySeconds;
    m_retry->start(m_retrySeconds * 1000);
    m_retrySeconds = qMin(m_retrySeconds * 2, kMaxRetrySeconds);
}

void MqttClient::setState(State state) {
    m_state = state;
    emit stateChanged();
}

void MqttClient::updateWriteInterest() {
    if (m_write)
        m_write->setEnabled(mosquitto_want_write(m_mosq));
}

void MqttClient::onConnectCallback(mosquitto*, void* self, int rc) {
    // Called inside a loop call; afterLoop acts on it once the library is done.
    static_cast<MqttClient*>(self)->m_connack = rc;
}
