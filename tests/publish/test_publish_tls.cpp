// The publisher over TLS and across outages, against real brokers on loopback: a test CA made by the test
// (trusted as a CA file, or as the system's store through SSL_CERT_FILE), a broker restarted mid-run,
// client certificates (mutual TLS), certificate failures named in the panel, a slow network that holds the
// connect, and an outage that outlasts the program.
#include "../devices/SingleMonitorFixture.h"
#include "LineConversation.h"
#include "LocalWait.h"
#include "MqttBroker.h"
#include "MqttPublisher.h"
#include "ReceiveDispatch.h"
#include "SlowRelay.h"
#include "TestPki.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <netdb.h>
#include <sys/socket.h>

using namespace singletest;

namespace {
const QString kPrefix = QStringLiteral("plant/tls");
const QString kReadings = kPrefix + QStringLiteral("/A/reading");

struct Publish {
    QString host = QStringLiteral("localhost");
    int port = 0;
    QString caFile = {};
    QString certFile = {};
    QString keyFile = {};
};

void enablePublishing(TestWindow& t, const Publish& p) {
    QSettings& s = t.settings->store();
    s.beginGroup(QStringLiteral("Publish"));
    s.setValue(QStringLiteral("Enabled"), QStringLiteral("True"));
    s.setValue(QStringLiteral("Host"), p.host);
    s.setValue(QStringLiteral("Port"), QString::number(p.port));
    s.setValue(QStringLiteral("Tls"), QStringLiteral("True"));
    s.setValue(QStringLiteral("CaFile"), p.caFile);
    s.setValue(QStringLiteral("CertFile"), p.certFile);
    s.setValue(QStringLiteral("KeyFile"), p.keyFile);
    s.setValue(QStringLiteral("TopicPrefix"), kPrefix);
    s.endGroup();
    s.sync();
}

QString panel(TestWindow& t) {
    return t.panel(QStringLiteral("Mqtt"));
}

bool waitForPanel(TestWindow& t, const std::function<bool(const QString&)>& done, int timeoutMs = 15000) {
    LocalWait::until([&] { return done(panel(t)); }, timeoutMs, 10);
    return done(panel(t));
}

bool connected(TestWindow& t, int timeoutMs = 15000) {
    return waitForPanel(
        t, [](const QString& p) { return p == QStringLiteral("MQTT: connected"); }, timeoutMs);
}

// The reading times of the messages, in the order they arrived.
QStringList times(const QList<MqttMessage>& messages) {
    QStringList t;
    for (const MqttMessage& m : messages)
        t << QJsonDocument::fromJson(m.payload).object().value(QStringLiteral("time")).toString();
    return t;
}

struct Env {
    Env(const char* name, const QByteArray& value) : m_name(name) { qputenv(name, value); }
    ~Env() { qunsetenv(m_name); }
    const char* m_name;
};

// Whether `host` resolves to an IPv6 and an IPv4 address both.
bool resolvesToBothFamilies(const char* host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0)
        return false;
    bool v4 = false;
    bool v6 = false;
    for (addrinfo* a = list; a; a = a->ai_next) {
        v4 = v4 || a->ai_family == AF_INET;
        v6 = v6 || a->ai_family == AF_INET6;
    }
    freeaddrinfo(list);
    return v4 && v6;
}
} // namespace

class TestPublishTls : public SingleMonitorTest {
    Q_OBJECT
    TestPki m_pki;
    std::unique_ptr<QTemporaryDir> m_data;

    static DeviceRecord airLine() { return device("1", "A", 100, 3, 0, QStringLiteral("Air line")); }
    // The monitor with polls by hand only.
    static void startPolledByHand(TestWindow& t) {
        startMonitor(t, {airLine()});
        t.app->single->setSamplingInterval(24 * 3600 * 1000);
        t.app->single->Timer4->start();
    }
    static void poll(TestWindow& t, int millivolts) {
        tick(t);
        t.comm.feed("#" + QByteArray::number(millivolts) + "\r");
        QCoreApplication::processEvents();
        t.clock.advanceMs(100);
    }
    BrokerOptions tlsBroker() const {
        BrokerOptions o;
        o.certFile = m_pki.serverCert();
        o.keyFile = m_pki.serverKey();
        o.caFile = m_pki.caCert();
        o.persistence = true;
        return o;
    }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(m_pki.make(&error), qPrintable(error));
        qunsetenv("DRAVELO_MQTT_PASSWORD");
        qunsetenv("DRAVELO_MQTT_KEY_PASSPHRASE");
    }
    void init() {
        m_data.reset(new QTemporaryDir);
        qputenv("XDG_DATA_HOME", m_data->path().toLocal8Bit());
    }

    // The broker restarts mid-run: the client comes back by itself (also on the system's store, which a
    // reused library client refused), and every reading arrives once, in the order taken.
    void brokerRestartOverTls_data() {
        QTest::addColumn<bool>("systemStore");
        QTest::newRow("CA file") << false;
        QTest::newRow("system store (SSL_CERT_FILE)") << true;
    }
    void brokerRestartOverTls() {
        QFETCH(bool, systemStore);
        const Env store("SSL_CERT_FILE", systemStore ? m_pki.caCert().toLocal8Bit() : QByteArray());
        if (!systemStore)
            qunsetenv("SSL_CERT_FILE");
        MqttBroker broker;
        QVERIFY2(broker.start(tlsBroker()), qPrintable(broker.error()));
        auto before = std::make_unique<MqttSubscriber>();
        QVERIFY(before->subscribe(broker.port(), kReadings));
        TestWindow t;
        enablePublishing(
            t, {QStringLiteral("localhost"), broker.tlsPort(), systemStore ? QString() : m_pki.caCert()});
        startPolledByHand(t);
        QVERIFY2(connected(t), qPrintable(panel(t)));
        for (int mv = 2000; mv < 2300; mv += 100)
            poll(t, mv);
        QVERIFY(before->waitFor([](const QList<MqttMessage>& m) { return m.size() >= 3; }));

        broker.stop();
        for (int mv = 2300; mv < 2600; mv += 100)
            poll(t, mv);
        QVERIFY2(broker.restart(), qPrintable(broker.error()));
        MqttSubscriber after;
        QVERIFY(after.subscribe(broker.port(), kReadings));
        QVERIFY2(connected(t), qPrintable(panel(t)));
        for (int mv = 2600; mv < 2800; mv += 100)
            poll(t, mv);
        QVERIFY(after.waitFor([](const QList<MqttMessage>& m) { return m.size() >= 5; }));
        LocalWait::until([] { return false; }, 300, 10); // nothing more should come
        const QStringList got = times(before->messages()) + times(after.messages());
        QCOMPARE(got.size(), 8);
        QStringList sorted = got;
        sorted.sort();
        QCOMPARE(got, sorted);
        QCOMPARE(QSet<QString>(got.begin(), got.end()).size(), 8);
        stopMonitor(t);
    }

    // Mutual TLS: the broker lets in a station with a certificate of its CA, and names what refuses one
    // without.
    void clientCertificate_data() {
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("passphrase");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("certificate and key")
            << m_pki.clientCert() << m_pki.clientKey() << QByteArray() << true;
        QTest::newRow("encrypted key, passphrase from the environment")
            << m_pki.clientCert() << m_pki.clientKeyEncrypted() << m_pki.clientKeyPassphrase().toUtf8()
            << true;
        QTest::newRow("no certificate") << QString() << QString() << QByteArray() << false;
        QTest::newRow("a stranger's certificate")
            << m_pki.strangerClientCert() << m_pki.strangerClientKey() << QByteArray() << false;
    }
    void clientCertificate() {
        QFETCH(QString, cert);
        QFETCH(QString, key);
        QFETCH(QByteArray, passphrase);
        QFETCH(bool, admitted);
        const Env pass("DRAVELO_MQTT_KEY_PASSPHRASE", passphrase);
        if (passphrase.isEmpty())
            qunsetenv("DRAVELO_MQTT_KEY_PASSPHRASE");
        BrokerOptions options = tlsBroker();
        options.requireCertificate = true;
        MqttBroker broker;
        QVERIFY2(broker.start(options), qPrintable(broker.error()));
        MqttSubscriber sub;
        QVERIFY(sub.subscribe(broker.port(), kReadings));
        TestWindow t;
        enablePublishing(t, {QStringLiteral("localhost"), broker.tlsPort(), m_pki.caCert(), cert, key});
        startPolledByHand(t);
        if (admitted) {
            QVERIFY2(connected(t), qPrintable(panel(t)));
            poll(t, 2500);
            QVERIFY(sub.waitFor([](const QList<MqttMessage>& m) { return m.size() >= 1; }));
        } else {
            // Refused, with the TLS layer's reason ("tlsv1 alert unknown ca").
            QVERIFY2(
                waitForPanel(
                    t, [](const QString& p) { return p.startsWith(QStringLiteral("MQTT: refused: TLS: ")); }),
                qPrintable(panel(t)));
            qInfo().noquote() << "refused as:" << panel(t);
            poll(t, 2500);
            QVERIFY(!sub.waitFor([](const QList<MqttMessage>& m) { return !m.isEmpty(); }, 500));
        }
        stopMonitor(t);
    }

    // What keeps a connection from being made is named in the panel, as the operator reads it.
    void failuresNamed_data() {
        QTest::addColumn<QString>("serverCert");
        QTest::addColumn<QString>("serverKey");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("reason");
        QTest::newRow("self-signed")
            << m_pki.selfSignedCert() << m_pki.selfSignedKey() << true
            << QStringLiteral("MQTT: refused: certificate verify failed: self-signed certificate");
        QTest::newRow("another name")
            << m_pki.mismatchCert() << m_pki.mismatchKey() << true
            << QStringLiteral("MQTT: refused: certificate verify failed: host name mismatch");
        QTest::newRow("nothing listening")
            << m_pki.serverCert() << m_pki.serverKey() << false << QStringLiteral("MQTT: connecting");
    }
    void failuresNamed() {
        QFETCH(QString, serverCert);
        QFETCH(QString, serverKey);
        QFETCH(bool, listening);
        QFETCH(QString, reason);
        BrokerOptions options = tlsBroker();
        options.certFile = serverCert;
        options.keyFile = serverKey;
        MqttBroker broker;
        QVERIFY2(broker.start(options), qPrintable(broker.error()));
        const int port = broker.tlsPort();
        if (!listening)
            broker.stop();
        TestWindow t;
        enablePublishing(t, {QStringLiteral("localhost"), port, m_pki.caCert()});
        t.writeSetup({airLine()});
        t.start();
        // OpenSSL's own words come with the refusal when the certificate was judged after the connect call
        // returned; judged within it (a fast broker, a slow client), the refusal stands without them.
        const QString general = QStringLiteral("MQTT: refused: certificate verify failed");
        QVERIFY2(waitForPanel(t,
                              [&](const QString& p) {
                                  const bool named =
                                      p == reason || (reason.startsWith(general) && p == general);
                                  return named &&
                                         (listening || t.win()
                                                           .sbrStatus->panel(QStringLiteral("Mqtt"))
                                                           ->toolTip()
                                                           .contains(QStringLiteral("connection refused")));
                              }),
                 qPrintable(panel(t) + u'\n' + t.win().sbrStatus->panel(QStringLiteral("Mqtt"))->toolTip()));
    }

    // A TLS broker behind a slow network: the connect is held for seconds and every hop takes 60 ms. The
    // client gets through, and meanwhile the window's event loop never stalls.
    void slowNetworkNeverHoldsTheWindow() {
        MqttBroker broker;
        QVERIFY2(broker.start(tlsBroker()), qPrintable(broker.error()));
        TestWindow t;
        t.writeSetup({airLine()});
        SlowRelay relay;
        const int relayPort = relay.start(broker.tlsPort(), 60, 2000);
        QVERIFY2(relayPort > 0, qPrintable(relay.error()));
        enablePublishing(t, {QStringLiteral("localhost"), relayPort, m_pki.caCert()});
        // The longest time between two turns of the event loop, from before the program starts connecting.
        qint64 longest = 0;
        QElapsedTimer beat;
        beat.start();
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] { longest = qMax(longest, beat.restart()); });
        ticker.start();
        QElapsedTimer took;
        took.start();
        t.start();
        QVERIFY2(connected(t, 20000), qPrintable(panel(t)));
        ticker.stop();
        QVERIFY2(took.elapsed() >= 1000, "the relay did not hold the connect");
        QVERIFY2(longest < 50, qPrintable(QStringLiteral("the event loop stalled %1 ms").arg(longest)));
    }

    // The broker is down while the program runs, is closed and runs again: every reading taken meanwhile
    // arrives once the broker is back, once each, in the order taken.
    void outageAcrossAProgramRestart() {
        MqttBroker broker;
        QVERIFY2(broker.start(tlsBroker()), qPrintable(broker.error()));
        const int port = broker.tlsPort();
        broker.stop();
        for (int run = 0; run < 2; ++run) {
            TestWindow t;
            enablePublishing(t, {QStringLiteral("localhost"), port, m_pki.caCert()});
            startPolledByHand(t);
            for (int mv = 2000 + run * 500; mv < 2400 + run * 500; mv += 100)
                poll(t, mv);
            QVERIFY2(waitForPanel(t,
                                  [](const QString& p) {
                                      return p.contains(QStringLiteral("4 queued")) ||
                                             p.contains(QStringLiteral("8 queued"));
                                  }),
                     qPrintable(panel(t)));
            stopMonitor(t);
        }
        QVERIFY2(broker.restart(), qPrintable(broker.error()));
        MqttSubscriber sub;
        QVERIFY(sub.subscribe(broker.port(), kReadings));
        TestWindow t;
        enablePublishing(t, {QStringLiteral("localhost"), port, m_pki.caCert()});
        t.writeSetup({airLine()});
        t.start();
        QVERIFY2(connected(t), qPrintable(panel(t)));
        QVERIFY(sub.waitFor([](const QList<MqttMessage>& m) { return m.size() >= 8; }));
        LocalWait::until([] { return false; }, 300, 10);
        QList<double> values;
        for (const MqttMessage& m : sub.messages())
            values << QJsonDocument::fromJson(m.payload).object().value(QStringLiteral("value")).toDouble();
        QCOMPARE(values, (QList<double>{40, 42, 44, 46, 50, 52, 54, 56}));
        QCOMPARE(t.app->publisher->queued(), 0);
    }

    // The network dies without a word while readings are on their way: the broker never acknowledged them,
    // so they go out again on the next connection (at least once: the broker may have had some).
    void silentNetworkLosesNothing() {
        MqttBroker broker;
        QVERIFY2(broker.start(tlsBroker()), qPrintable(broker.error()));
        MqttSubscriber sub;
        QVERIFY(sub.subscribe(broker.port(), kReadings));
        TestWindow t;
        enablePublishing(t, {QStringLiteral("localhost"), broker.tlsPort(), m_pki.caCert()});
        startPolledByHand(t);
        QVERIFY2(connected(t), qPrintable(panel(t)));
        QVERIFY(broker.pause());
        for (int mv = 2000; mv < 2300; mv += 100)
            poll(t, mv);
        LocalWait::until([] { return false; }, 200, 10); // handed to the socket, not acknowledged
        QVERIFY(t.app->publisher->queued() == 3);
        t.app->publisher->client().cutConnection(); // the cable is pulled
        QVERIFY(broker.resume());
        QVERIFY2(connected(t), qPrintable(panel(t)));
        QVERIFY(sub.waitFor([](const QList<MqttMessage>& m) {
            const QStringList got = times(m);
            return QSet<QString>(got.begin(), got.end()).size() >= 3;
        }));
        // Sent again and acknowledged this time.
        QTRY_COMPARE_WITH_TIMEOUT(t.app->publisher->queued(), 0, 10000);
        stopMonitor(t);
    }

    // Every address of the host is tried in turn: a broker on one family only is still reached.
    void everyAddressTried_data() {
        QTest::addColumn<bool>("ipv4");
        QTest::newRow("broker on ::1 only") << false;
        QTest::newRow("broker on 127.0.0.1 only") << true;
    }
    void everyAddressTried() {
        QFETCH(bool, ipv4);
        if (!resolvesToBothFamilies("localhost"))
            QSKIP("localhost does not resolve to both ::1 and 127.0.0.1 here");
        BrokerOptions options = tlsBroker();
        options.ipv6 = !ipv4;
        options.tlsIpv4 = ipv4;
        MqttBroker broker;
        QVERIFY2(broker.start(options), qPrintable(broker.error()));
        TestWindow t;
        enablePublishing(t, {QStringLiteral("localhost"), broker.tlsPort(), m_pki.caCert()});
        t.writeSetup({airLine()});
        t.start();
        QVERIFY2(connected(t), qPrintable(panel(t)));
    }
};

QTEST_MAIN(TestPublishTls)
#include "test_publish_tls.moc"
