// The pieces the publisher's TLS and slow-network tests stand on: the test CA, the broker's TLS listener
// (with and without client certificates), the slow relay and its held connect, and a persistent broker
// across a restart. A libmosquitto client of its own (on the library's thread) talks to them.
#include "MqttBroker.h"
#include "SlowRelay.h"
#include "TestPki.h"

#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QScopeGuard>
#include <QSet>
#include <QTcpServer>
#include <QTest>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mosquitto.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

// How long any step may take before the test gives up on it: a bound for a failure, not a measure.
constexpr auto kGiveUp = std::chrono::seconds(20);

qint64 msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A libmosquitto client whose network loop (mosquitto_loop_forever) runs on a thread of its own; each call
// waits for the broker's answer. The loop's own return value is kept: a TLS handshake that fails inside the
// loop ends it with MOSQ_ERR_TLS and no callback at all (libmosquitto 2.0.11).
class TestClient {
public:
    struct Outcome {
        bool connected = false;
        bool sessionPresent = false;
        int connack = -1;     // the broker's answer, when it answered
        int lostRc = 0;       // why the connection ended before an answer (a MOSQ_ERR_*)
        qint64 elapsedMs = 0; // from the connect to the answer or the loss
    };

    explicit TestClient(const QByteArray& id = {}, bool cleanSession = true) {
        mosquitto_lib_init();
        m_mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), cleanSession, this);
        mosquitto_threaded_set(m_mosq, true);
        mosquitto_connect_with_flags_callback_set(m_mosq, &TestClient::onConnect);
        mosquitto_disconnect_callback_set(m_mosq, &TestClient::onDisconnect);
        mosquitto_publish_callback_set(m_mosq, &TestClient::onPublish);
        mosquitto_subscribe_callback_set(m_mosq, &TestClient::onSubscribe);
        mosquitto_message_callback_set(m_mosq, &TestClient::onMessage);
        mosquitto_log_callback_set(m_mosq, &TestClient::onLog);
    }
    ~TestClient() {
        // Ends the loop: it stops reconnecting once the client is disconnecting.
        m_closing = true;
        mosquitto_disconnect(m_mosq);
        if (m_thread.joinable())
            m_thread.join();
        mosquitto_destroy(m_mosq);
        mosquitto_lib_cleanup();
    }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // TLS with `ca` trusted; a client certificate when `cert` is given (its key encrypted when
    // `passphrase` is). With `insecure` the server's name is not checked against its certificate.
    bool useTls(const QString& ca, const QString& cert = {}, const QString& key = {},
                const QString& passphrase = {}, bool insecure = false) {
        m_passphrase = passphrase.toUtf8();
        const QByteArray c = QFile::encodeName(ca), crt = QFile::encodeName(cert), k = QFile::encodeName(key);
        return mosquitto_tls_set(m_mosq, c.constData(), nullptr, cert.isEmpty() ? nullptr : crt.constData(),
                                 key.isEmpty() ? nullptr : k.constData(),
                                 &TestClient::onPassphrase) == MOSQ_ERR_SUCCESS &&
               mosquitto_tls_insecure_set(m_mosq, insecure) == MOSQ_ERR_SUCCESS;
    }

    // Connects (once per client) on the client's thread, which then runs the loop.
    Outcome connect(const QString& host, int port) {
        if (m_thread.joinable()) {
            Outcome again;
            again.lostRc = MOSQ_ERR_INVAL;
            return again;
        }
        m_start = Clock::now();
        m_thread = std::thread([this, h = host.toUtf8(), port] {
            const int rc = mosquitto_connect(m_mosq, h.constData(), port, 30);
            // A client closed while it connected: the connect undid the disconnect, so no loop.
            const int end = rc != MOSQ_ERR_SUCCESS ? rc
                            : m_closing            ? MOSQ_ERR_SUCCESS
                                                   : mosquitto_loop_forever(m_mosq, -1, 1);
            lost(end);
        });
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, kGiveUp, [this] { return m_answered; }))
            m_outcome.elapsedMs = msSince(m_start);
        return m_outcome;
    }

    // Publishes and waits for the broker to take it (QoS 1: its PUBACK).
    bool publish(const QString& topic, const QByteArray& payload, bool retain = false) {
        int mid = 0;
        if (mosquitto_publish(m_mosq, &mid, topic.toUtf8().constData(), int(payload.size()),
                              payload.constData(), 1, retain) != MOSQ_ERR_SUCCESS)
            return false;
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kGiveUp, [&] { return m_acked.contains(mid); });
    }

    bool subscribe(const QString& filter) {
        int mid = 0;
        if (mosquitto_subscribe(m_mosq, &mid, filter.toUtf8().constData(), 1) != MOSQ_ERR_SUCCESS)
            return false;
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kGiveUp, [&] { return m_acked.contains(mid); });
    }

    // Says goodbye (DISCONNECT) and waits for the connection to end.
    bool disconnect() {
        {
            std::lock_guard lock(m_mutex);
            m_disconnected = false;
        }
        if (mosquitto_disconnect(m_mosq) != MOSQ_ERR_SUCCESS)
            return false;
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kGiveUp, [&] { return m_disconnected; });
    }

    // Waits for a message on `topic`.
    QByteArray waitForMessage(const QString& topic) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, kGiveUp, [&] { return m_messages.contains(topic); });
        return m_messages.value(topic);
    }

    QString log() const {
        std::lock_guard lock(m_mutex);
        return m_log.join(QLatin1Char('\n'));
    }

private:
    static TestClient* self(void* p) { return static_cast<TestClient*>(p); }

    static void onConnect(mosquitto*, void* p, int rc, int flags) {
        TestClient* c = self(p);
        {
            std::lock_guard lock(c->m_mutex);
            if (!c->m_answered) {
                c->m_answered = true;
                c->m_outcome.connack = rc;
                c->m_outcome.connected = rc == 0;
                c->m_outcome.sessionPresent = (flags & 1) != 0;
                c->m_outcome.elapsedMs = msSince(c->m_start);
            }
        }
        c->m_changed.notify_all();
    }
    static void onDisconnect(mosquitto*, void* p, int rc) { self(p)->lost(rc); }
    // The connection ended (a callback), or the connect or the loop gave up (their return value).
    void lost(int rc) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_answered) {
                m_answered = true;
                m_outcome.lostRc = rc;
                m_outcome.elapsedMs = msSince(m_start);
            }
            m_disconnected = true;
        }
        m_changed.notify_all();
    }
    static void onPublish(mosquitto*, void* p, int mid) { self(p)->acked(mid); }
    static void onSubscribe(mosquitto*, void* p, int mid, int, const int*) { self(p)->acked(mid); }
    static void onMessage(mosquitto*, void* p, const mosquitto_message* m) {
        TestClient* c = self(p);
        {
            std::lock_guard lock(c->m_mutex);
            c->m_messages.insert(QString::fromUtf8(m->topic),
                                 QByteArray(static_cast<const char*>(m->payload), m->payloadlen));
        }
        c->m_changed.notify_all();
    }
    static void onLog(mosquitto*, void* p, int, const char* text) {
        TestClient* c = self(p);
        std::lock_guard lock(c->m_mutex);
        c->m_log << QString::fromUtf8(text);
    }
    // OpenSSL asks for the key's passphrase; `p` is the mosquitto instance here, not our object.
    static int onPassphrase(char* buffer, int size, int, void* p) {
        TestClient* c = self(mosquitto_userdata(static_cast<mosquitto*>(p)));
        const int n = std::min(size - 1, int(c->m_passphrase.size()));
        if (n <= 0)
            return 0;
        std::memcpy(buffer, c->m_passphrase.constData(), std::size_t(n));
        buffer[n] = '\0';
        return n;
    }
    void acked(int mid) {
        {
            std::lock_guard lock(m_mutex);
            m_acked << mid;
        }
        m_changed.notify_all();
    }

    mosquitto* m_mosq = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_closing{false};
    Clock::time_point m_start = Clock::now();
    QByteArray m_passphrase;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_answered = false;
    bool m_disconnected = false;
    Outcome m_outcome;
    QSet<int> m_acked;
    QHash<QString, QByteArray> m_messages;
    QStringList m_log;
};

QString describe(const TestClient::Outcome& o, const TestClient& client, const MqttBroker& broker) {
    return QStringLiteral("connected %1, CONNACK %2, lost %3 (%4) after %5 ms\nclient:\n%6\nbroker:\n%7")
        .arg(int(o.connected))
        .arg(o.connack)
        .arg(o.lostRc)
        .arg(QString::fromUtf8(mosquitto_strerror(o.lostRc)))
        .arg(o.elapsedMs)
        .arg(client.log(), broker.log());
}

// A non-blocking connect to 127.0.0.1:`port`; how long until it was answered (-1: failed or gave up).
qint64 timedConnect(int port, int* fd) {
    *fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const Clock::time_point start = Clock::now();
    if (::connect(*fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
        return -1;
    pollfd p{*fd, POLLOUT, 0};
    if (::poll(&p, 1, int(std::chrono::milliseconds(kGiveUp).count())) != 1)
        return -1;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(*fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        return -1;
    return msSince(start);
}

bool sendAll(int fd, const QByteArray& bytes) {
    return ::send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// Reads exactly `n` bytes (the socket is non-blocking: poll between reads).
QByteArray readExactly(int fd, int n) {
    QByteArray got;
    const Clock::time_point start = Clock::now();
    while (got.size() < n && Clock::now() - start < kGiveUp) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) != 1)
            continue;
        char buffer[256];
        const ssize_t r = ::recv(fd, buffer, std::size_t(n - got.size()), 0);
        if (r <= 0)
            break;
        got.append(buffer, r);
    }
    return got;
}

char processState(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')'); // the name in parentheses may hold blanks
    return close > 0 && close + 2 < line.size() ? line.at(close + 2) : '?';
}

bool ipv6LoopbackAvailable() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}
} // namespace

class TestPublishInfra : public QObject {
    Q_OBJECT
    TestPki m_pki;

    BrokerOptions tlsOptions(const QString& cert, const QString& key) const {
        BrokerOptions o;
        o.certFile = cert;
        o.keyFile = key;
        o.caFile = m_pki.caCert();
        return o;
    }

private slots:
    void initTestCase() {
        QString error;
        const Clock::time_point start = Clock::now();
        QVERIFY2(m_pki.make(&error), qPrintable(error));
        qInfo("test CA and certificates made in %lld ms", msSince(start));
    }

    void pkiFilesAreIssuedAsNamed() {
        for (const QString& file :
             {m_pki.caCert(), m_pki.caKey(), m_pki.serverCert(), m_pki.serverKey(), m_pki.mismatchCert(),
              m_pki.mismatchKey(), m_pki.selfSignedCert(), m_pki.selfSignedKey(), m_pki.clientCert(),
              m_pki.clientKey(), m_pki.clientKeyEncrypted(), m_pki.strangerClientCert(),
              m_pki.strangerClientKey()}) {
            QFile f(file);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
            QVERIFY2(f.readAll().startsWith("-----BEGIN "), qPrintable(file));
        }
        QFile encrypted(m_pki.clientKeyEncrypted());
        QVERIFY(encrypted.open(QIODevice::ReadOnly));
        QVERIFY(encrypted.readAll().startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
    }

    // A client that trusts the test CA publishes over TLS; the subscriber on the plain listener gets it.
    void tlsPublishReachesPlainSubscriber() {
        MqttBroker broker;
        QVERIFY2(broker.start(tlsOptions(m_pki.serverCert(), m_pki.serverKey())), qPrintable(broker.error()));
        QVERIFY(broker.tlsPort() > 0 && broker.tlsPort() != broker.port());
        MqttSubscriber sub;
        QVERIFY(sub.subscribe(broker.port(), QStringLiteral("infra/#")));

        TestClient client;
        QVERIFY(client.useTls(m_pki.caCert()));
        const TestClient::Outcome o = client.connect(QStringLiteral("localhost"), broker.tlsPort());
        QVERIFY2(o.connected, qPrintable(describe(o, client, broker)));
        QVERIFY(client.publish(QStringLiteral("infra/tls"), "over TLS"));
        QVERIFY(sub.waitFor([](const QList<MqttMessage>& m) { return !m.isEmpty(); }));
        QCOMPARE(sub.messages(QStringLiteral("infra/tls")).value(0).payload, QByteArray("over TLS"));
    }

    // The TLS listener speaks only TLS: a plain MQTT client there gets no CONNACK.
    void plainClientRefusedOnTlsPort() {
        MqttBroker broker;
        QVERIFY2(broker.start(tlsOptions(m_pki.serverCert(), m_pki.serverKey())), qPrintable(broker.error()));
        TestClient client;
        const TestClient::Outcome o = client.connect(QStringLiteral("127.0.0.1"), broker.tlsPort());
        QVERIFY2(!o.connected && o.connack == -1, qPrintable(describe(o, client, broker)));
    }

    void clientCertificateRequired_data() {
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<bool>("admitted");
        QTest::addColumn<QString>("brokerSays");
        QTest::newRow("none") << QString() << QString() << QString() << false
                              << QStringLiteral("peer did not return a certificate");
        QTest::newRow("issued by the CA")
            << m_pki.clientCert() << m_pki.clientKey() << QString() << true << QString();
        QTest::newRow("encrypted key") << m_pki.clientCert() << m_pki.clientKeyEncrypted()
                                       << TestPki::clientKeyPassphrase() << true << QString();
        QTest::newRow("from no CA of ours")
            << m_pki.strangerClientCert() << m_pki.strangerClientKey() << QString() << false
            << QStringLiteral("certificate verify failed");
    }
    void clientCertificateRequired() {
        QFETCH(QString, cert);
        QFETCH(QString, key);
        QFETCH(QString, passphrase);
        QFETCH(bool, admitted);
        QFETCH(QString, brokerSays);
        BrokerOptions options = tlsOptions(m_pki.serverCert(), m_pki.serverKey());
        options.requireCertificate = true;
        MqttBroker broker;
        QVERIFY2(broker.start(options), qPrintable(broker.error()));
        MqttSubscriber sub;
        QVERIFY(sub.subscribe(broker.port(), QStringLiteral("infra/#")));

        TestClient client;
        QVERIFY(client.useTls(m_pki.caCert(), cert, key, passphrase));
        const TestClient::Outcome o = client.connect(QStringLiteral("localhost"), broker.tlsPort());
        QVERIFY2(o.connected == admitted, qPrintable(describe(o, client, broker)));
        if (admitted) {
            QVERIFY(client.publish(QStringLiteral("infra/cert"), "with a certificate"));
            QVERIFY(sub.waitFor([](const QList<MqttMessage>& m) { return !m.isEmpty(); }));
            QCOMPARE(sub.messages(QStringLiteral("infra/cert")).value(0).payload,
                     QByteArray("with a certificate"));
        } else {
            QVERIFY2(broker.waitForLog(brokerSays), qPrintable(broker.log()));
        }
    }

    // The server's certificate is checked by the client: issued for another name, or by no trusted CA, it is
    // refused at the handshake; the same server is reached when its name is not checked or its certificate
    // is trusted itself (so the refusal is for that one reason).
    void serverCertificateChecked_data() {
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("trusted");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("insecure");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("for localhost") << m_pki.serverCert() << m_pki.serverKey() << m_pki.caCert()
                                       << QStringLiteral("localhost") << false << true;
        QTest::newRow("for localhost, by address")
            << m_pki.serverCert() << m_pki.serverKey() << m_pki.caCert() << QStringLiteral("127.0.0.1")
            << false << true;
        QTest::newRow("for another name") << m_pki.mismatchCert() << m_pki.mismatchKey() << m_pki.caCert()
                                          << QStringLiteral("localhost") << false << false;
        QTest::newRow("for another name, by address")
            << m_pki.mismatchCert() << m_pki.mismatchKey() << m_pki.caCert() << QStringLiteral("127.0.0.1")
            << false << false;
        QTest::newRow("for another name, name unchecked")
            << m_pki.mismatchCert() << m_pki.mismatchKey() << m_pki.caCert() << QStringLiteral("localhost")
            << true << true;
        QTest::newRow("self-signed") << m_pki.selfSignedCert() << m_pki.selfSignedKey() << m_pki.caCert()
                                     << QStringLiteral("localhost") << false << false;
        QTest::newRow("self-signed, trusted itself")
            << m_pki.selfSignedCert() << m_pki.selfSignedKey() << m_pki.selfSignedCert()
            << QStringLiteral("localhost") << false << true;
    }
    void serverCertificateChecked() {
        QFETCH(QString, cert);
        QFETCH(QString, key);
        QFETCH(QString, trusted);
        QFETCH(QString, host);
        QFETCH(bool, insecure);
        QFETCH(bool, admitted);
        MqttBroker broker;
        QVERIFY2(broker.start(tlsOptions(cert, key)), qPrintable(broker.error()));
        TestClient client;
        QVERIFY(client.useTls(trusted, {}, {}, {}, insecure));
        const TestClient::Outcome o = client.connect(host, broker.tlsPort());
        QVERIFY2(o.connected == admitted, qPrintable(describe(o, client, broker)));
        if (!admitted)
            QVERIFY2(o.lostRc == MOSQ_ERR_TLS, qPrintable(describe(o, client, broker)));
    }

    // With ipv6 the TLS listener can answer on ::1 only; the localhost certificate names ::1 too.
    void tlsOnIpv6Loopback() {
        if (!ipv6LoopbackAvailable())
            QSKIP("no ::1 on this machine");
        BrokerOptions options = tlsOptions(m_pki.serverCert(), m_pki.serverKey());
        options.ipv6 = true;
        options.tlsIpv4 = false;
        MqttBroker broker;
        QVERIFY2(broker.start(options), qPrintable(broker.error()));
        {
            TestClient client;
            QVERIFY(client.useTls(m_pki.caCert()));
            const TestClient::Outcome o = client.connect(QStringLiteral("::1"), broker.tlsPort());
            QVERIFY2(o.connected, qPrintable(describe(o, client, broker)));
        }
        TestClient client;
        QVERIFY(client.useTls(m_pki.caCert()));
        const TestClient::Outcome o = client.connect(QStringLiteral("127.0.0.1"), broker.tlsPort());
        QVERIFY2(!o.connected, qPrintable(describe(o, client, broker)));
        // The plain listener answers on both.
        MqttSubscriber v4;
        QVERIFY(v4.subscribe(broker.port(), QStringLiteral("infra/#")));
    }

    // The relay holds a connect (its accept queue is full) for about the hold, then forwards both ways.
    void relayHoldsConnectThenForwards() {
        MqttBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        SlowRelay relay;
        const int hopMs = 60;
        const int port = relay.start(broker.port(), hopMs);
        QVERIFY2(port > 0, qPrintable(relay.error()));
        QVERIFY(!relay.accepting());

        int fd = -1;
        const qint64 heldMs = timedConnect(port, &fd);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        qInfo("connect held %lld ms (hold 2000 ms)", heldMs);
        QVERIFY2(heldMs >= 1000, qPrintable(QString::number(heldMs)));
        QVERIFY(relay.accepting());

        // MQTT 3.1.1 CONNECT, client id "raw", keep-alive 60 s; the broker answers CONNACK accepted.
        const QByteArray connect = QByteArray::fromHex("100f00044d5154540402003c0003726177");
        const Clock::time_point sent = Clock::now();
        QVERIFY(sendAll(fd, connect));
        QCOMPARE(readExactly(fd, 4), QByteArray::fromHex("20020000"));
        const qint64 roundTripMs = msSince(sent);
        qInfo("CONNECT to CONNACK through the relay: %lld ms (hop %d ms each way)", roundTripMs, hopMs);
        QVERIFY2(roundTripMs >= 2 * hopMs, qPrintable(QString::number(roundTripMs)));
        QCOMPARE(relay.accepted(), 1);
    }

    // Over TLS through the relay: the client waits out the hold and its message arrives.
    void tlsThroughSlowRelay() {
        MqttBroker broker;
        QVERIFY2(broker.start(tlsOptions(m_pki.serverCert(), m_pki.serverKey())), qPrintable(broker.error()));
        MqttSubscriber sub;
        QVERIFY(sub.subscribe(broker.port(), QStringLiteral("infra/#")));
        SlowRelay relay;
        const int port = relay.start(broker.tlsPort());
        QVERIFY2(port > 0, qPrintable(relay.error()));

        TestClient client;
        QVERIFY(client.useTls(m_pki.caCert()));
        const TestClient::Outcome o = client.connect(QStringLiteral("localhost"), port);
        qInfo("TLS connect through the relay answered after %lld ms", o.elapsedMs);
        QVERIFY2(o.connected, qPrintable(describe(o, client, broker)));
        QVERIFY2(o.elapsedMs >= 1000, qPrintable(QString::number(o.elapsedMs)));
        QVERIFY(client.publish(QStringLiteral("infra/slow"), "from afar"));
        QVERIFY(sub.waitFor([](const QList<MqttMessage>& m) { return !m.isEmpty(); }));
        QCOMPARE(sub.messages(QStringLiteral("infra/slow")).value(0).payload, QByteArray("from afar"));
        QCOMPARE(relay.accepted(), 1);
    }

    // A stalled relay passes nothing on; lifted, what waited goes on. (Sent raw, so that the bytes are
    // with the relay before the marker goes out.)
    void stalledRelayHoldsBytes() {
        MqttBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        SlowRelay relay;
        const int port = relay.start(broker.port(), 0, 0);
        QVERIFY2(port > 0, qPrintable(relay.error()));
        QVERIFY(relay.accepting());
        MqttSubscriber sub;
        QVERIFY(sub.subscribe(broker.port(), QStringLiteral("infra/#")));

        int fd = -1;
        QVERIFY(timedConnect(port, &fd) >= 0);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        QVERIFY(sendAll(fd, QByteArray::fromHex("100f00044d5154540402003c0003726177"))); // CONNECT "raw"
        QCOMPARE(readExactly(fd, 4), QByteArray::fromHex("20020000"));                   // CONNACK

        relay.setStalled(true);
        // PUBLISH QoS 0 "infra/stalled" "held": on loopback send() returns once it is with the relay.
        QVERIFY(sendAll(fd, QByteArray::fromHex("3013000d") + "infra/stalled" + "held"));
        TestClient direct;
        QVERIFY(direct.connect(QStringLiteral("127.0.0.1"), broker.port()).connected);
        QVERIFY(direct.publish(QStringLiteral("infra/marker"), "direct"));
        QVERIFY(sub.waitFor([](const QList<MqttMessage>& m) { return !m.isEmpty(); }));
        relay.setStalled(false);
        QVERIFY(sub.waitFor([](const QList<MqttMessage>& m) { return m.size() == 2; }));
        const QList<MqttMessage> got = sub.messages();
        QCOMPARE(got.value(0).topic, QStringLiteral("infra/marker"));
        QCOMPARE(got.value(1).topic, QStringLiteral("infra/stalled"));
        QCOMPARE(got.value(1).payload, QByteArray("held"));
    }

    void restartKeepsStateOnlyWithPersistence_data() {
        QTest::addColumn<bool>("persistence");
        QTest::addColumn<bool>("paused");
        QTest::newRow("persistent") << true << false;
        QTest::newRow("persistent, stopped while paused") << true << true;
        QTest::newRow("in memory") << false << false;
    }
    // A retained message and a persistent session's queued message outlive restart() when the broker
    // saves its state, over TLS.
    void restartKeepsStateOnlyWithPersistence() {
        QFETCH(bool, persistence);
        QFETCH(bool, paused);
        BrokerOptions options = tlsOptions(m_pki.serverCert(), m_pki.serverKey());
        options.persistence = persistence;
        MqttBroker broker;
        QVERIFY2(broker.start(options), qPrintable(broker.error()));
        const int port = broker.port();
        const int tlsPort = broker.tlsPort();
        {
            TestClient session("infra-session", false);
            QVERIFY(session.useTls(m_pki.caCert()));
            QVERIFY(session.connect(QStringLiteral("localhost"), tlsPort).connected);
            QVERIFY(session.subscribe(QStringLiteral("infra/queued")));
            QVERIFY(session.disconnect());
        }
        {
            TestClient publisher;
            QVERIFY(publisher.useTls(m_pki.caCert()));
            QVERIFY(publisher.connect(QStringLiteral("localhost"), tlsPort).connected);
            QVERIFY(publisher.publish(QStringLiteral("infra/retained"), "kept", true));
            QVERIFY(publisher.publish(QStringLiteral("infra/queued"), "waiting"));
        }
        if (paused) {
            QVERIFY(broker.pause());
            QCOMPARE(processState(broker.pid()), 'T');
        }
        QVERIFY2(broker.restart(), qPrintable(broker.error()));
        QVERIFY(!broker.isPaused());
        QCOMPARE(broker.port(), port);
        QCOMPARE(broker.tlsPort(), tlsPort);

        TestClient session("infra-session", false);
        QVERIFY(session.useTls(m_pki.caCert()));
        const TestClient::Outcome o = session.connect(QStringLiteral("localhost"), tlsPort);
        QVERIFY2(o.connected, qPrintable(describe(o, session, broker)));
        QCOMPARE(o.sessionPresent, persistence);
        if (persistence)
            QCOMPARE(session.waitForMessage(QStringLiteral("infra/queued")), QByteArray("waiting"));

        // Retained messages go out at the subscription, before anything published after it.
        MqttSubscriber sub;
        QVERIFY(sub.subscribe(port, QStringLiteral("infra/#")));
        TestClient marker;
        QVERIFY(marker.connect(QStringLiteral("127.0.0.1"), port).connected);
        QVERIFY(marker.publish(QStringLiteral("infra/marker"), "after"));
        QVERIFY(sub.waitFor([](const QList<MqttMessage>& m) {
            return std::any_of(m.begin(), m.end(),
                               [](const MqttMessage& x) { return x.topic == QLatin1String("infra/marker"); });
        }));
        const QList<MqttMessage> retained = sub.messages(QStringLiteral("infra/retained"));
        QCOMPARE(retained.size(), persistence ? 1 : 0);
        if (persistence) {
            QCOMPARE(retained.value(0).payload, QByteArray("kept"));
            QVERIFY(retained.value(0).retained);
        }
    }

    // A paused broker holds its connections without a word; resumed, it answers again.
    void pausedBrokerAnswersAfterResume() {
        MqttBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        QVERIFY(broker.pause());
        QVERIFY(broker.isPaused());
        QCOMPARE(processState(broker.pid()), 'T');
        QVERIFY(broker.resume());
        QVERIFY(processState(broker.pid()) != 'T');
        TestClient client;
        QVERIFY(client.connect(QStringLiteral("127.0.0.1"), broker.port()).connected);
        broker.stop();
        QVERIFY(!broker.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestPublishInfra)
#include "test_publish_infra.moc"
