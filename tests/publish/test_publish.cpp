// The publisher against a real mosquitto on loopback: the readings of a single-unit run as JSON, the
// retained descriptions and status with the last will, a broker restart during a run, and a refused login.
#include "../devices/SingleMonitorFixture.h"
#include "../devices/test_multi_fixture.h"
#include "LineConversation.h"
#include "LocalWait.h"
#include "MqttBroker.h"
#include "MqttPublisher.h"
#include "ReceiveDispatch.h"
#include "frmDProp.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace singletest;

namespace {
// Every topic the tests subscribe to hangs under this prefix, followed by the device's address and
// the message kind (reading, alarm, meta) or by status alone.
const QString kPrefix = QStringLiteral("plant/line1");

// The Publish group as an operator's settings file holds it.
void enablePublishing(TestWindow& t, int port, const QString& user = {}) {
    // Values go in as strings, Port included, as in an operator's file; the empty default user
    // leaves the User key blank, and only the login test passes one.
    QSettings& s = t.settings->store();
    s.beginGroup(QStringLiteral("Publish"));
    s.setValue(QStringLiteral("Enabled"), QStringLiteral("True"));
    s.setValue(QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    s.setValue(QStringLiteral("Port"), QString::number(port));
    s.setValue(QStringLiteral("TopicPrefix"), kPrefix);
    s.setValue(QStringLiteral("User"), user);
    s.endGroup();
    // sync writes the group out, so the settings file holds it before the window starts the
    // monitor and its publisher.
    s.sync();
}

// Polls the Mqtt panel every 10 ms for up to timeoutMs, then reads it once more, so the result is
// the panel's state at the end, whatever until returned.
bool waitForPanel(TestWindow& t, const QString& text, int timeoutMs = 10000) {
    LocalWait::until([&] { return t.panel(QStringLiteral("Mqtt")) == text; }, timeoutMs, 10);
    return t.panel(QStringLiteral("Mqtt")) == text;
}

// Invalid or non-object JSON only logs a warning; doc.object() then gives an empty object, so the
// caller's QCOMPARE fails on a missing key instead of crashing.
QJsonObject json(const QByteArray& payload) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "not JSON:" << payload << error.errorString();
    return doc.object();
}

// Collects the value field of each message in arrival order; a message without a value gives 0.
QList<double> values(const QList<MqttMessage>& messages) {
    QList<double> v;
    for (const MqttMessage& m : messages)
        v << json(m.payload).value(QStringLiteral("value")).toDouble();
    return v;
}

// Holds the broker password in the environment for the object's lifetime and removes it on
// destruction, so one data row of login cannot leak its password into the next.
struct EnvPassword {
    explicit EnvPassword(const QByteArray& value) { qputenv("DRAVELO_MQTT_PASSWORD", value); }
    ~EnvPassword() { qunsetenv("DRAVELO_MQTT_PASSWORD"); }
};
} // namespace

// Each test starts its own broker on a free loopback port and, where needed, a subscriber, and
// connects a fresh TestWindow to it through enablePublishing.
class TestPublish : public SingleMonitorTest {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_data;
    // Starts the monitor with polls by hand only: its timer would poll on while the test waits for the
    // broker.
    static void startPolledByHand(TestWindow& t, const QList<DeviceRecord>& devices) {
        // After the monitor starts, the interval is pushed to one day and Timer4 restarted, so
        // only the test's tick() calls produce polls.
        startMonitor(t, devices);
        t.app->single->setSamplingInterval(24 * 3600 * 1000);
        t.app->single->Timer4->start();
    }
    static DeviceRecord airLine() {
        // Range 100 SLPM on 0-5 V, so a reply of "#2510" (millivolts) reads 2510 / 5000 x 100 =
        // 50.2 SLPM.
        DeviceRecord d = device("1", "A", 100, 3, 0, QStringLiteral("Air line")); // 100 SLPM, 0-5 V
        d.AlarmEnabled = 1;
        d.AlarmHighDeviation = 5;
        d.AlarmLowDeviation = 5;
        return d;
    }

private slots:
    // Clears any password from the shell that runs the tests, so only login sets one.
    void initTestCase() { qunsetenv("DRAVELO_MQTT_PASSWORD"); }
    // Each test gets an outbox of its own (the user's data folder), so no backlog crosses between them.
    void init() {
        // Resetting the pointer deletes the previous test's directory before the new one is made.
        m_data.reset(new QTemporaryDir);
        qputenv("XDG_DATA_HOME", m_data->path().toLocal8Bit());
    }

    // Seven polls yield exactly four alarm events and seven readings, all carrying the fixed
    // total.
    void alarmEventsAndTheTotal() {
        MqttBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub;
        // The /A/# filter catches both the alarm and the reading topics of device A.
        QVERIFY(sub.subscribe(broker.port(), kPrefix + QStringLiteral("/A/#")));
        TestWindow t;
        enablePublishing(t, broker.port());
        DeviceRecord d = airLine();
        d.TotalizerEnabled = 1;
        d.TotalizerReading = 12.5;
        // A start flow above the 100 SLPM range keeps the total at 12.5 through every poll.
        d.TotalizerStartFlow = 1000; // nothing flows enough to add to it while the test runs
        startPolledByHand(t, {d});
        QVERIFY(waitForPanel(t, QStringLiteral("MQTT: connected")));
        pane(t).hscSetP->setValue(500); // 50 SLPM, alarms at 55 and 45
        t.state.DeviceTable(1).SetPointPending = false;
        // In band, high, high again, back in band, low, in band, a missed poll.
        for (const QByteArray& reply :
             {QByteArray("#2500\r"), QByteArray("#2800\r"), QByteArray("#2900\r"), QByteArray("#2510\r"),
              QByteArray("#2200\r"), QByteArray("#2490\r"), QByteArray()}) {
            // An empty reply stands for a poll with no answer: the conversation's timeout is fired
            // instead of feeding bytes.
            tick(t);
            if (reply.isEmpty())
                t.app->dispatch->conversation().onTimeout();
            else
                t.comm.feed(reply);
            // Lets queued signals run, so each reading is handled at the clock time it was taken,
            // before the clock moves on.
            QCoreApplication::processEvents();
            // Worked through the replies: 50 in band; 56 above 55 raises high; 58 stays high with
            // no new event; 50.2 clears high; 44 below 45 raises low; 49.8 clears low; the missed
            // poll adds none, hence four events.
            t.clock.advanceMs(250);
        }
        const QString alarmTopic = kPrefix + QStringLiteral("/A/alarm");
        // Waits for at least four alarms and seven readings; the exact size check after it catches
        // any extra event.
        QVERIFY(sub.waitFor([&](const QList<MqttMessage>&) { return sub.messages(alarmTopic).size() >= 4; }));
        QVERIFY(sub.waitFor([&](const QList<MqttMessage>&) {
            return sub.messages(kPrefix + QStringLiteral("/A/reading")).size() >= 7;
        }));
        const QList<MqttMessage> alarms = sub.messages(alarmTopic);
        QCOMPARE(alarms.size(), 4);
        // Each alarm event must carry the event kind, which limit was crossed, the limit, the
        // reading that crossed or recrossed it, the set point and the device name.
        struct Expected {
            QString event, alarm;
            double limit, value;
        };
        const QList<Expected> expected{{QStringLiteral("raised"), QStringLiteral("high"), 55, 56},
                                       {QStringLiteral("cleared"), QStringLiteral("high"), 55, 50.2},
                                       {QStringLiteral("raised"), QStringLiteral("low"), 45, 44},
                                       {QStringLiteral("cleared"), QStringLiteral("low"), 45, 49.8}};
        for (int i = 0; i < expected.size(); ++i) {
            const QJsonObject e = json(alarms[i].payload);
            QCOMPARE(e.value(QStringLiteral("event")).toString(), expected[i].event);
            QCOMPARE(e.value(QStringLiteral("alarm")).toString(), expected[i].alarm);
            QCOMPARE(e.value(QStringLiteral("limit")).toDouble(), expected[i].limit);
            QCOMPARE(e.value(QStringLiteral("value")).toDouble(), expected[i].value);
            QCOMPARE(e.value(QStringLiteral("set_point")).toDouble(), 50.0);
            QCOMPARE(e.value(QStringLiteral("name")).toString(), QStringLiteral("Air line"));
        }
        // Every reading of a run with the totalizer on carries the total; a missed one too (no value).
        for (const MqttMessage& m : sub.messages(kPrefix + QStringLiteral("/A/reading")))
            QCOMPARE(json(m.payload).value(QStringLiteral("total")).toDouble(), 12.5);
        stopMonitor(t);
    }

    void readingsOfASingleUnitRunArrive() {
        MqttBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub;
        // Only device A's readings are subscribed, so sub.messages() returns them in the order
        // published.
        QVERIFY(sub.subscribe(broker.port(), kPrefix + QStringLiteral("/A/reading")));
        TestWindow t;
        enablePublishing(t, broker.port());
        // A fixed UTC clock makes the published times exact: 08:15:30.125 for the first poll and,
        // after advanceMs(250), .375 for the second.
        t.clock.set(QDateTime(QDate(2026, 3, 2), QTime(8, 15, 30, 125), Qt::UTC));
        startPolledByHand(t, {airLine()});
        QVERIFY2(waitForPanel(t, QStringLiteral("MQTT: connected")),
                 qPrintable(t.panel(QStringLiteral("Mqtt"))));
        pane(t).hscSetP->setValue(500); // 50 SLPM
        t.state.DeviceTable(1).SetPointPending = false;
        // In band, over the high limit, under the low limit.
        for (const QByteArray& reply :
             {QByteArray("#2510\r"), QByteArray("#2800\r"), QByteArray("#2200\r")}) {
            tick(t);
            t.comm.feed(reply);
            QCoreApplication::processEvents();
            t.clock.advanceMs(250);
        }
        // A poll without a reply: published as a gap, with its quality and no value.
        tick(t);
        // The fourth poll gets no reply; firing the timeout yields a reading with quality
        // no_reply.
        t.app->dispatch->conversation().onTimeout();
        QVERIFY(sub.waitFor([](const QList<MqttMessage>& m) { return m.size() >= 4; }));
        const QList<MqttMessage> got = sub.messages();
        QCOMPARE(got.size(), 4);
        const QJsonObject missed = json(got[3].payload);
        QCOMPARE(missed.value(QStringLiteral("quality")).toString(), QStringLiteral("no_reply"));
        // Value and set point are present as JSON null rather than left out.
        QVERIFY(missed.value(QStringLiteral("value")).isNull());
        QVERIFY(missed.value(QStringLiteral("set_point")).isNull());
        QCOMPARE(missed.value(QStringLiteral("unit")).toString(), QStringLiteral("SLPM"));
        const QJsonObject first = json(got[0].payload);
        QCOMPARE(first.value(QStringLiteral("time")).toString(), QStringLiteral("2026-03-02T08:15:30.125Z"));
        QCOMPARE(first.value(QStringLiteral("value")).toDouble(), 50.2);
        QCOMPARE(first.value(QStringLiteral("unit")).toString(), QStringLiteral("SLPM"));
        QCOMPARE(first.value(QStringLiteral("set_point")).toDouble(), 50.0);
        QVERIFY(first.value(QStringLiteral("alarm")).isNull());
        QCOMPARE(first.value(QStringLiteral("number")).toString(), QStringLiteral("1"));
        QCOMPARE(first.value(QStringLiteral("name")).toString(), QStringLiteral("Air line"));
        QCOMPARE(first.value(QStringLiteral("quality")).toString(), QStringLiteral("good"));
        // Eight keys: time, value, unit, set_point, alarm, number, name, quality; the null alarm
        // still counts as a key.
        QCOMPARE(first.size(), 8);
        // Readings are sent unretained, unlike the meta and status messages tested below.
        QVERIFY(!got[0].retained);
        QCOMPARE(json(got[1].payload).value(QStringLiteral("time")).toString(),
                 QStringLiteral("2026-03-02T08:15:30.375Z"));
        // "#2800" reads 2800 / 5000 x 100 = 56 SLPM, above the high limit, so this reading names
        // the high alarm; "#2200" gives 44 and the low one.
        QCOMPARE(json(got[1].payload).value(QStringLiteral("value")).toDouble(), 56.0);
        QCOMPARE(json(got[1].payload).value(QStringLiteral("alarm")).toString(), QStringLiteral("high"));
        QCOMPARE(json(got[2].payload).value(QStringLiteral("alarm")).toString(), QStringLiteral("low"));
        stopMonitor(t);
    }

    void multiUnitAndProgramReadings() {
        MqttBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        MqttSubscriber sub;
        // The + wildcard matches any single address level, so readings from A, B, C and the
        // program topic G all arrive on one subscription.
        QVERIFY(sub.subscribe(broker.port(), kPrefix + QStringLiteral("/+/reading")));
        TestWindow t;
        enablePublishing(t, broker.port());
        // The multitest Line responder answers the polls of the three units.
        t.comm.responder = multitest::Line{};
        multitest::startProgram(t, multitest::units(3));
        QVERIFY(waitForPanel(t, QStringLiteral("MQTT: connected")));
        t.win().runCommand(QStringLiteral("mnuAutoM"));
        QVERIFY(t.state.autoMultiActive);
        // A one-day interval leaves the four multitest::tick calls below as the only polls.
        t.app->multi->TimerM->setInterval(24 * 3600 * 1000); // polls by hand only
        for (int i = 0; i < 4; ++i)
            multitest::tick(t);
        // A program run shows its set point in %F.S.; the message carries it in the device's unit.
        ShownDevice program{
            1,     QStringLiteral("7"), QStringLiteral("Ramp"), QStringLiteral("G"), QStringLiteral("SCCM"),
            2000.0};
        // showProgram describes the program by number 1, "7", name Ramp, address G, unit SCCM and
        // range 2000.
        t.app->publisher->showProgram(program);
        // programReading passes 1010 SCCM as the value and 50 %F.S. as the set point, which
        // becomes 50% x 2000 = 1000 SCCM in the message.
        t.app->publisher->programReading(1010.0, 50.0);
        // The program's reading is the last one published: the others came before it.
        const QString programTopic = kPrefix + QStringLiteral("/G/reading");
        // Once any message on the G topic has arrived, the units' readings, published before it,
        // are in the subscriber's list too.
        QVERIFY(sub.waitFor([&](const QList<MqttMessage>& m) {
            return std::any_of(m.begin(), m.end(),
                               [&](const MqttMessage& x) { return x.topic == programTopic; });
        }));
        // Takes the first message of an address; an empty list gives an empty object, so the
        // comparisons below fail visibly.
        const auto first = [&](const QString& address) {
            const QList<MqttMessage> m = sub.messages(kPrefix + u'/' + address + QStringLiteral("/reading"));
            return m.isEmpty() ? QJsonObject() : json(m.constFirst().payload);
        };
        for (int n = 1; n <= 3; ++n) {
            const QJsonObject o = first(QString(QChar(u'A' + n - 1)));
            // Unit n is expected at 2n SLPM: 100n mV of 5000 mV on a 100 SLPM range, for example 6
            // SLPM for unit 3.
            QCOMPARE(o.value(QStringLiteral("value")).toDouble(), 2.0 * n); // 100 mV x n of 5 V, 100 SLPM
            QCOMPARE(o.value(QStringLiteral("unit")).toString(), QStringLiteral("SLPM"));
            QCOMPARE(o.value(QStringLiteral("number")).toString(), QString::number(n));
            QCOMPARE(o.value(QStringLiteral("name")).toString(), QStringLiteral("MFC %1").arg(n));
            QVERIFY(o.value(QStringLiteral("alarm")).isNull());
        }
        const QJsonObject ramp = first(QStringLiteral("G"));
        QCOMPARE(ramp.value(QStringLiteral("set_point")).toDouble(), 1000.0);
        QCOMPARE(ramp.value(QStringLiteral("value")).toDouble(), 1010.0);
        QCOMPARE(ramp.value(QStringLiteral("unit")).toString(), QStringLiteral("SCCM"));
        multitest::stopMonitor(t);
    }

    void retainedMetaAndStatusWithTheLastWill() {
        MqttBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        TestWindow t;
        enablePublishing(t, broker.port());
        DeviceRecord second = device("2", "B", 20, 1, 1, QStringLiteral("Water"));
        // Unlike the other tests, the monitor here is not started; the window starts with a
        // two-device setup, and the meta and status messages come from that start.
        t.writeSetup({airLine(), second});
        t.start();
        QVERIFY(waitForPanel(t, QStringLiteral("MQTT: connected")));

        // A subscriber that comes later finds the descriptions and the status kept by the broker.
        MqttSubscriber later;
        // This subscriber connects after the publisher has sent its meta and status, so it sees
        // them only because the broker kept them as retained.
        QVERIFY(later.subscribe(broker.port(), kPrefix + QStringLiteral("/#")));
        const QString metaA = kPrefix + QStringLiteral("/A/meta");
        const QString metaB = kPrefix + QStringLiteral("/B/meta");
        const QString status = kPrefix + QStringLiteral("/status");
        QVERIFY(later.waitFor([&](const QList<MqttMessage>&) {
            return !later.messages(metaA).isEmpty() && !later.messages(metaB).isEmpty() &&
                   !later.messages(status).isEmpty();
        }));
        const MqttMessage a = later.messages(metaA).constFirst();
        QVERIFY(a.retained);
        // The payload compares as a whole object, so an extra or missing key fails the test.
        QCOMPARE(json(a.payload), QJsonObject({{"number", "1"},
                                               {"name", "Air line"},
                                               {"address", "A"},
                                               {"unit", "SLPM"},
                                               {"range", 100.0},
                                               {"interface", "0-5 V"}}));
        QCOMPARE(json(later.messages(metaB).constFirst().payload), QJsonObject({{"number", "2"},
                                                                                {"name", "Water"},
                                                                                {"address", "B"},
                                                                                {"unit", "mA"},
                                                                                {"range", 20.0},
                                                                                {"interface", "4-20 mA"}}));
        QVERIFY(later.messages(status).constFirst().retained);
        QCOMPARE(later.messages(status).constFirst().payload, QByteArray("online"));

        // Saving the table describes the devices again.
        {
            // The dialog pointer lives only in this block; pressing OK saves the renamed device,
            // which republishes A's meta.
            const auto dialog = t.app->deviceDialog();
            dialog->txtName->setText(QStringLiteral("Air line 2"));
            dialog->cmdOK_Click();
        }
        QVERIFY(later.waitFor([&](const QList<MqttMessage>&) {
            // Checks the last meta message on A, since the first one is still the retained
            // original.
            return json(later.messages(metaA).constLast().payload).value(QStringLiteral("name")) ==
                   "Air line 2";
        }));

        // A device removed from the table: its retained description is cleared (an empty retained message).
        {
            const auto dialog = t.app->deviceDialog();
            // Index 1 of the unit combo selects device B.
            dialog->cboNumU->setCurrentIndex(1); // B
            // The removal asks for confirmation in a box titled System Monitor; the prompt is
            // answered Yes.
            t.prompts.expectMessage(QStringLiteral("System Monitor"), QString(), OperatorPrompts::Yes);
            dialog->cmdRemuve_Click();
            dialog->cmdOK_Click();
        }
        QCOMPARE(t.state.unitCount, 1);
        QVERIFY(later.waitFor([&](const QList<MqttMessage>&) {
            // B's topic must show a second message whose payload is empty, the retained message
            // that clears its description.
            return later.messages(metaB).size() >= 2 && later.messages(metaB).constLast().payload.isEmpty();
        }));

        // The connection cut without a goodbye: the broker sends the last will.
        t.app->publisher->client().cutConnection();
        QVERIFY(later.waitFor([&](const QList<MqttMessage>&) {
            return later.messages(status).constLast().payload == "offline";
        }));
        // ... and the station comes back by itself.
        QVERIFY(later.waitFor([&](const QList<MqttMessage>&) {
            // The client reconnects with no help from the test and publishes "online" again.
            return later.messages(status).constLast().payload == "online";
        }));
    }

    void brokerRestartDuringARun() {
        MqttBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        TestWindow t;
        enablePublishing(t, broker.port());
        startPolledByHand(t, {airLine()});
        QVERIFY(waitForPanel(t, QStringLiteral("MQTT: connected")));
        // Each poll feeds a reply in millivolts: 2000 mV reads 40 SLPM and 2600 mV 52 SLPM.
        const auto poll = [&t](int millivolts) {
            tick(t);
            t.comm.feed("#" + QByteArray::number(millivolts) + "\r");
            QCoreApplication::processEvents();
            t.clock.advanceMs(100);
        };
        // This reading is published while the broker runs but before any subscriber exists, and it
        // is not retained, so the list checked at the end starts at 42.
        poll(2000);

        broker.stop();
        QVERIFY2(waitForPanel(t, QStringLiteral("MQTT: connecting")),
                 qPrintable(t.panel(QStringLiteral("Mqtt"))));
        // Counts the poll frames written to the line so far, to show that polling goes on without
        // a broker.
        const int framesBefore = t.comm.written().count(">At");
        // Five polls at 2100 to 2500 mV read 42, 44, 46, 48 and 50 SLPM and all wait in the
        // outbox.
        for (int mv = 2100; mv <= 2500; mv += 100)
            poll(mv);
        // The monitor polled on, and the panel counts what waits.
        QCOMPARE(t.comm.written().count(">At") - framesBefore, 5);
        // The panel shows how many readings are queued: here five.
        QVERIFY2(waitForPanel(t, QStringLiteral("MQTT: connecting (5 queued)")),
                 qPrintable(t.panel(QStringLiteral("Mqtt"))));

        QVERIFY2(broker.restart(), qPrintable(broker.error()));
        MqttSubscriber sub;
        // The subscriber joins the restarted broker before the client reconnects and flushes its
        // queue, so the queued readings reach it.
        QVERIFY(sub.subscribe(broker.port(), kPrefix + QStringLiteral("/A/reading")));
        QVERIFY2(waitForPanel(t, QStringLiteral("MQTT: connected")),
                 qPrintable(t.panel(QStringLiteral("Mqtt"))));
        // The reading at 52 follows the five queued ones; six messages in all are expected.
        poll(2600);
        QVERIFY(sub.waitFor([](const QList<MqttMessage>& m) { return m.size() >= 6; }));
        // The gap is filled in the order the readings were taken, before the next one.
        QCOMPARE(values(sub.messages()), (QList<double>{42, 44, 46, 48, 50, 52}));
        stopMonitor(t);
    }

    void login_data() {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("panel");
        // The broker below accepts only user station with password secret; the wrong row must show
        // the broker's refusal on the panel.
        QTest::newRow("right password") << QByteArray("secret") << QStringLiteral("MQTT: connected");
        QTest::newRow("wrong password")
            << QByteArray("guess") << QStringLiteral("MQTT: refused: not authorised");
    }
    void login() {
        QFETCH(QByteArray, password);
        QFETCH(QString, panel);
        MqttBroker broker;
        QVERIFY2(broker.start({{QStringLiteral("station"), QStringLiteral("secret")}}),
                 qPrintable(broker.error()));
        // The password comes from the environment; the settings give only the user name.
        EnvPassword env(password);
        TestWindow t;
        enablePublishing(t, broker.port(), QStringLiteral("station"));
        startPolledByHand(t, {airLine()});
        QVERIFY2(waitForPanel(t, panel), qPrintable(t.panel(QStringLiteral("Mqtt"))));
        // The monitor polls and shows readings whatever the broker said.
        const int framesBefore = t.comm.written().count(">At");
        tick(t);
        // 2500 mV on the 100 SLPM range reads 50.000 on the pane whether the broker accepted the
        // login or not.
        t.comm.feed("#2500\r");
        QCoreApplication::processEvents();
        QCOMPARE(t.comm.written().count(">At") - framesBefore, 1);
        QCOMPARE(pane(t).lblRead->text(), QStringLiteral("50.000"));
        stopMonitor(t);
    }
};

// QTEST_MAIN builds the application and runs every private slot of TestPublish, calling init
// before each test.
QTEST_MAIN(TestPublish)
#include "test_publish.moc"
