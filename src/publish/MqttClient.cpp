// The broker connection: a link thread per start() running libmosquitto's own loop, and the window-side
// object that hands it messages and hears what became of them.
#include "MqttClient.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mosquitto.h>
#include <mutex>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace {
constexpr int kMaxRetrySeconds = 60;
constexpr int kGoodbyeMs = 1000;
constexpr int kPreviousLinkWaitMs = 2000;

void ensureLibrary() {
    // Set up once; not cleaned up at exit, since a link still connecting may outlive the window.
    static const int once = mosquitto_lib_init();
    (void)once;
}

QString lowerFirst(QString text) {
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString errorText(int rc, int savedErrno) {
    if (rc == MOSQ_ERR_ERRNO)
        return lowerFirst(QString::fromLocal8Bit(std::strerror(savedErrno)));
    return lowerFirst(QString::fromUtf8(mosquitto_strerror(rc)));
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

struct Outgoing {
    QByteArray topic;
    QByteArray payload;
    int qos = 0;
    bool retain = false;
    quint64 token = 0;
};
} // namespace

// One run of connection attempts, on its own thread, until stopped. Shared by the thread and the client;
// the client lets go of it on stop() and the thread ends by itself (after a goodbye).
class MqttLink : public std::enable_shared_from_this<MqttLink> {
public:
    MqttLink(MqttClient* owner, quint64 generation, MqttClient::Options options,
             std::shared_ptr<MqttLink> previous)
        : m_owner(owner), m_generation(generation), m_options(std::move(options)),
          m_previous(std::move(previous)) {
        m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~MqttLink() {
        if (m_wake >= 0)
            ::close(m_wake);
    }

    void launch() {
        std::thread([self = shared_from_this()] { self->run(); }).detach();
    }

    // From the window's thread.
    void post(Outgoing message) {
        {
            std::lock_guard lock(m_mutex);
            m_inbox.push_back(std::move(message));
        }
        wake();
    }
    void requestStop() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_owner = nullptr; // nothing more is reported once the client let go
        }
        wake();
    }
    void requestCut() {
        {
            std::lock_guard lock(m_mutex);
            m_cut = true;
        }
        wake();
    }
    bool waitFinished(int ms) {
        std::unique_lock lock(m_mutex);
        return m_finishedCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_finished; });
    }

private:
    void wake() {
        const quint64 one = 1;
        if (m_wake >= 0)
            (void)!::write(m_wake, &one, sizeof one);
    }
    void drainWake() {
        quint64 value = 0;
        if (m_wake >= 0)
            (void)!::read(m_wake, &value, sizeof value);
    }
    bool stopping() {
        std::lock_guard lock(m_mutex);
        return m_stop;
    }

    // Runs `f(client)` on the client's thread, unless the client let go of this link.
    template <typename F> void report(F f) {
        std::lock_guard lock(m_mutex);
        if (m_owner)
            QMetaObject::invokeMethod(
                m_owner, [owner = m_owner, f = std::move(f)] { f(owner); }, Qt::QueuedConnection);
    }

    // Waits `ms`, or less when stopped.
    void pause(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stopping()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return;
            pollfd fd{m_wake, POLLIN, 0};
            ::poll(&fd, 1, int(left.count()));
            drainWake();
        }
    }

    void run() {
        // The previous link says goodbye first, so its "offline" never lands after this link's "online".
        if (m_previous) {
            m_previous->waitFinished(kPreviousLinkWaitMs);
            m_previous.reset();
        }
        int retry = 1;
        while (!stopping()) {
            bool refused = false;
            const QString reason = attempt(refused, retry);
            if (stopping())
                break;
            report([g = m_generation, reason, refused, retry](MqttClient* owner) {
                owner->linkFailed(g, reason, refused, retry);
            });
            pause(retry * 1000);
            retry = qMin(retry * 2, kMaxRetrySeconds);
        }
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_finishedCv.notify_all();
    }

    // A file the library would read later, checked now so the reason names it.
    static QString unreadable(const QString& what, const QString& path) {
        if (path.isEmpty() || QFileInfo(path).isReadable())
            return {};
        return QStringLiteral("%1 %2 cannot be read").arg(what, path);
    }

    // One connection from lookup to its end; returns why it ended. `retry` is reset once logged in.
    QString attempt(bool& refused, int& retry) {
        {
            // Messages handed to a connection that is gone: the sender hands them again after connected().
            std::lock_guard lock(m_mutex);
            m_inbox.clear();
            m_cut = false;
        }
        for (const auto& [what, path] : {std::pair{QStringLiteral("CA file"), m_options.caFile},
                                         std::pair{QStringLiteral("certificate file"), m_options.certFile},
                                         std::pair{QStringLiteral("key file"), m_options.keyFile}}) {
            if (!m_options.tls)
                break;
            const QString problem = unreadable(what, path);
            if (!problem.isEmpty()) {
                refused = true;
                return problem;
            }
        }
        const QByteArray id = m_options.clientId.toUtf8();
        const bool clean = m_options.cleanSession || id.isEmpty();
        mosquitto* mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), clean, this);
        if (!mosq)
            return QStringLiteral("out of memory");
        m_connack = -1;
        ERR_clear_error();
        m_tlsError.clear();
        m_verifyError.clear();
        m_tokens.clear();
        const QString reason = session(mosq, refused, retry);
        mosquitto_destroy(mosq);
        return reason;
    }

    QString configure(mosquitto* mosq, bool& refused) {
        mosquitto_connect_callback_set(mosq, &MqttLink::onConnect);
        mosquitto_publish_callback_set(mosq, &MqttLink::onPublish);
        mosquitto_log_callback_set(mosq, &MqttLink::onLog);
        mosquitto_max_inflight_messages_set(mosq, unsigned(qMax(1, m_options.maxInflight)));
        const QByteArray willTopic = m_options.willTopic.toUtf8();
        if (!willTopic.isEmpty())
            mosquitto_will_set(mosq, willTopic.constData(), int(m_options.willPayload.size()),
                               m_options.willPayload.constData(), 1, true);
        if (!m_options.user.isEmpty()) {
            const QByteArray user = m_options.user.toUtf8();
            const QByteArray password = m_options.password.toUtf8();
            mosquitto_username_pw_set(mosq, user.constData(),
                                      m_options.password.isEmpty() ? nullptr : password.constData());
        }
        if (!m_options.tls)
            return {};
        const QByteArray ca = m_options.caFile.toLocal8Bit();
        const QByteArray cert = m_options.certFile.toLocal8Bit();
        const QByteArray key = m_options.keyFile.toLocal8Bit();
        const bool withCert = !cert.isEmpty() && !key.isEmpty();
        int rc = MOSQ_ERR_SUCCESS;
        if (ca.isEmpty()) {
            // The system's authorities (SSL_CERT_FILE and SSL_CERT_DIR are honoured); the folder is named
            // too, since the library wants a CA file or folder beside a client certificate.
            rc = mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            if (rc == MOSQ_ERR_SUCCESS)
                rc = mosquitto_tls_set(mosq, nullptr, X509_get_default_cert_dir(),
                                       withCert ? cert.constData() : nullptr,
                                       withCert ? key.constData() : nullptr, &MqttLink::onKeyPassphrase);
        } else {
            rc = mosquitto_tls_set(mosq, ca.constData(), nullptr, withCert ? cert.constData() : nullptr,
                                   withCert ? key.constData() : nullptr, &MqttLink::onKeyPassphrase);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            refused = true;
            return QStringLiteral("TLS: ") + (m_tlsError.isEmpty() ? errorText(rc, errno) : m_tlsError);
        }
        // The broker's certificate and its host name are always checked; there is no insecure fallback.
        mosquitto_tls_insecure_set(mosq, false);
        return {};
    }

    QString session(mosquitto* mosq, bool& refused, int& retry) {
        QString reason = configure(mosq, refused);
        if (!reason.isEmpty())
            return reason;
        const QByteArray host = m_options.host.toUtf8();
        // Blocking on this thread: the name is looked up here and every address it has is tried in turn.
        errno = 0;
        int rc = mosquitto_connect(mosq, host.constData(), m_options.port, m_options.keepAliveSeconds);
        int savedErrno = errno;
        if (rc != MOSQ_ERR_SUCCESS)
            return failure(rc, savedErrno, refused);
        watchVerification(mosq);
        bool loggedIn = false;
        bool goodbye = false;
        QElapsedTimer goodbyeClock; // a plain monotonic clock, no event loop needed
        for (;;) {
            std::deque<Outgoing> batch;
            bool stop = false;
            bool cut = false;
            {
                std::lock_guard lock(m_mutex);
                if (loggedIn)
                    batch.swap(m_inbox);
                stop = m_stop;
                cut = m_cut;
                m_cut = false;
            }
            for (Outgoing& m : batch) {
                int mid = 0;
                const int prc = mosquitto_publish(mosq, &mid, m.topic.constData(), int(m.payload.size()),
                                                  m.payload.constData(), m.qos, m.retain);
                if (prc == MOSQ_ERR_SUCCESS && m.token != 0)
                    m_tokens[mid] = m.token;
            }
            if (cut && mosquitto_socket(mosq) >= 0)
                ::shutdown(mosquitto_socket(mosq), SHUT_RDWR);
            if (stop && !goodbye) {
                if (!loggedIn)
                    return QStringLiteral("stopped");
                // A clean goodbye: what was handed over goes out first, then DISCONNECT (no last will).
                goodbye = true;
                goodbyeClock.start();
                mosquitto_disconnect(mosq);
            }
            if (goodbye && goodbyeClock.elapsed() > kGoodbyeMs)
                return QStringLiteral("stopped");
            const int sock = mosquitto_socket(mosq);
            if (sock < 0)
                return goodbye ? QStringLiteral("stopped") : QStringLiteral("connection lost");
            pollfd fds[2] = {{sock, short(POLLIN | (mosquitto_want_write(mosq) ? POLLOUT : 0)), 0},
                             {m_wake, POLLIN, 0}};
            ::poll(fds, 2, goodbye ? 50 : 1000);
            if (fds[1].revents)
                drainWake();
            errno = 0;
            rc = mosquitto_loop(mosq, 0, 1);
            savedErrno = errno;
            if (m_connack == 0 && !loggedIn) {
                loggedIn = true;
                retry = 1;
                report([g = m_generation](MqttClient* owner) { owner->linkConnected(g); });
            } else if (m_connack > 0) {
                refused = true;
                return refusalText(m_connack);
            }
            if (rc != MOSQ_ERR_SUCCESS) {
                if (goodbye)
                    return QStringLiteral("stopped");
                return failure(rc, savedErrno, refused);
            }
        }
    }

    QString failure(int rc, int savedErrno, bool& refused) {
        if (m_connack > 0) {
            refused = true;
            return refusalText(m_connack);
        }
        if (!m_verifyError.isEmpty()) {
            refused = true;
            return QStringLiteral("certificate verify failed: ") + m_verifyError;
        }
        // The TLS layer failed: the broker's certificate or ours was not taken. That stands as a refusal
        // (it will not mend itself) until a login succeeds.
        if (!m_tlsError.isEmpty()) {
            refused = true;
            // The certificate was refused before OpenSSL's reason could be kept (the handshake went that far
            // within the connect call): named the same way, without the detail.
            if (m_tlsError.endsWith(QStringLiteral("certificate verify failed")))
                return QStringLiteral("certificate verify failed");
            return m_tlsError;
        }
        // The broker ended the handshake with an alert the library did not log ("tlsv1 alert unknown ca").
        if (const unsigned long e = m_options.tls ? ERR_peek_last_error() : 0; e != 0)
            if (const char* text = ERR_reason_error_string(e)) {
                refused = true;
                return QStringLiteral("TLS: ") + QString::fromUtf8(text);
            }
        // Read before the broker's alert arrived, the same end is only a protocol error of the socket.
        if (m_options.tls && rc == MOSQ_ERR_ERRNO && savedErrno == EPROTO) {
            refused = true;
            return QStringLiteral("TLS: the broker broke off the handshake");
        }
        if (rc == MOSQ_ERR_EAI)
            return QStringLiteral("host %1 not found").arg(m_options.host);
        if (rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN)
            return QStringLiteral("connection lost");
        return errorText(rc, savedErrno);
    }

    // Wraps the library's certificate check to keep OpenSSL's own words for what failed.
    void watchVerification(mosquitto* mosq) {
        auto* ssl = static_cast<SSL*>(mosquitto_ssl_get(mosq));
        if (!ssl)
            return;
        m_libraryVerify = SSL_get_verify_callback(ssl);
        t_current = this;
        SSL_set_verify(ssl, SSL_get_verify_mode(ssl), &MqttLink::onVerify);
    }

    static int onVerify(int preverified, X509_STORE_CTX* ctx) {
        MqttLink* self = t_current;
        int ok = preverified;
        if (self && self->m_libraryVerify)
            ok = self->m_libraryVerify(preverified, ctx);
        if (!ok && self && self->m_verifyError.isEmpty()) {
            // The library checks the host name itself after OpenSSL found the chain good, leaving no
            // error of OpenSSL's behind.
            const int error = X509_STORE_CTX_get_error(ctx);
            self->m_verifyError = error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_OK
                                      ? QStringLiteral("host name mismatch")
                                      : QString::fromUtf8(X509_verify_cert_error_string(error));
        }
        return ok;
    }

    static void onConnect(mosquitto*, void* self, int rc) { static_cast<MqttLink*>(self)->m_connack = rc; }

    static void onPublish(mosquitto*, void* data, int mid) {
        auto* self = static_cast<MqttLink*>(data);
        const auto it = self->m_tokens.find(mid);
        if (it == self->m_tokens.end())
            return;
        const quint64 token = it->second;
        self->m_tokens.erase(it);
        self->report(
            [g = self->m_generation, token](MqttClient* owner) { owner->linkAcknowledged(g, token); });
    }

    static void onLog(mosquitto*, void* data, int level, const char* text) {
        auto* self = static_cast<MqttLink*>(data);
        if (level != MOSQ_LOG_ERR || !text)
            return;
        // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed": the last part speaks.
        QString line = QString::fromUtf8(text);
        if (!line.startsWith(QStringLiteral("OpenSSL Error")) || !self->m_tlsError.isEmpty())
            return;
        const int cut = line.lastIndexOf(QStringLiteral("::"));
        self->m_tlsError = QStringLiteral("TLS: ") + (cut >= 0 ? line.mid(cut + 2) : line);
    }

    static int onKeyPassphrase(char* buf, int size, int, void* data) {
        // OpenSSL hands back the library's client; ours is its user data.
        auto* self = static_cast<MqttLink*>(mosquitto_userdata(static_cast<mosquitto*>(data)));
        if (!self)
            return 0;
        const QByteArray pass = self->m_options.keyPassphrase.toUtf8();
        const int n = qMin(int(pass.size()), size - 1);
        if (n < 0)
            return 0;
        std::memcpy(buf, pass.constData(), size_t(n));
        buf[n] = '\0';
        return n;
    }

    std::mutex m_mutex;
    std::condition_variable m_finishedCv;
    bool m_finished = false;
    bool m_stop = false;
    bool m_cut = false;
    MqttClient* m_owner;
    const quint64 m_generation;
    std::deque<Outgoing> m_inbox;
    int m_wake = -1;
    // Only the link's thread touches these.
    const MqttClient::Options m_options;
    std::shared_ptr<MqttLink> m_previous;
    int m_connack = -1;
    QString m_tlsError;
    QString m_verifyError;
    SSL_verify_cb m_libraryVerify = nullptr;
    std::unordered_map<int, quint64> m_tokens;
    static thread_local MqttLink* t_current;
};

thread_local MqttLink* MqttLink::t_current = nullptr;

MqttClient::MqttClient(QObject* parent) : QObject(parent) {
    ensureLibrary();
}

MqttClient::~MqttClient() {
    if (m_link) {
        auto link = m_link;
        stop();
        link->waitFinished(kGoodbyeMs + 200);
    }
}

void MqttClient::start(const Options& options) {
    std::shared_ptr<MqttLink> previous = m_link;
    stop();
    m_reason.clear();
    m_retrySeconds = 1;
    m_link = std::make_shared<MqttLink>(this, ++m_generation, options, std::move(previous));
    setState(State::Connecting);
    m_link->launch();
}

void MqttClient::stop() {
    if (m_link) {
        m_link->requestStop();
        m_link.reset();
        ++m_generation; // whatever the old link still reports is ignored
    }
    if (m_state != State::Idle)
        setState(State::Idle);
}

bool MqttClient::publish(const QString& topic, const QByteArray& payload, int qos, bool retain,
                         quint64 token) {
    if (m_state != State::Connected || !m_link)
        return false;
    m_link->post(Outgoing{topic.toUtf8(), payload, qos, retain, token});
    return true;
}

void MqttClient::cutConnection() {
    if (m_link)
        m_link->requestCut();
}

void MqttClient::linkConnected(quint64 generation) {
    if (generation != m_generation)
        return;
    m_reason.clear();
    m_retrySeconds = 1;
    setState(State::Connected);
    emit connected();
}

void MqttClient::linkFailed(quint64 generation, const QString& reason, bool refused, int retrySeconds) {
    if (generation != m_generation)
        return;
    const bool wasConnected = m_state == State::Connected;
    m_retrySeconds = retrySeconds;
    // A refusal stands until a login succeeds, also while the broker is out of reach in between.
    if (refused || m_state != State::Refused) {
        m_reason = reason;
        m_state = refused ? State::Refused : State::Connecting;
    }
    if (wasConnected)
        emit disconnected();
    emit stateChanged();
}

void MqttClient::linkAcknowledged(quint64 generation, quint64 token) {
    if (generation == m_generation)
        emit acknowledged(token);
}

void MqttClient::setState(State state) {
    m_state = state;
    emit stateChanged();
}
