// The simulated line through the serial control interface: properties and refusals, frames answered with
// receive events, the output queue and send events, thresholds, InputLen, faults (also on a schedule) and
// modem lines.
#include "LocalWait.h"
#include "SimulatedLineControl.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// Records every event with its code, as the window's handler sees it.
struct EventLog {
    explicit EventLog(SerialControl& c) {
        QObject::connect(&c, &SerialControl::OnComm, &c, [this, &c] { codes << c.CommEvent(); });
    }
    QList<int> codes;
    [[nodiscard]] int count(int code) const { return int(codes.count(code)); }
};

std::unique_ptr<SimulatedLineControl> exactLine(SimulatedLineControl::DeviceSource devices = {}) {
    auto c = std::make_unique<SimulatedLineControl>(std::move(devices));
    c->setNoise(0.0);
    return c;
}

// Waits until the reply (ending with CR) has arrived through receive events and returns it.
QByteArray awaitReply(SerialControl& c, int timeoutMs = 2000) {
    QByteArray got;
    QMetaObject::Connection conn = QObject::connect(&c, &SerialControl::OnComm, &c, [&] {
        if (c.CommEvent() == SerialControl::comEvReceive)
            got += c.Input();
    });
    (void)LocalWait::until([&] { return got.endsWith('\r'); }, timeoutMs, 5);
    QObject::disconnect(conn);
    return got;
}

} // namespace

class TestSimulatedLine : public QObject {
    Q_OBJECT
private slots:
    void startingValues() {
        SimulatedLineControl c;
        QCOMPARE(c.CommPort(), 1);
        QCOMPARE(c.Settings(), QStringLiteral("9600,n,8,1"));
        QCOMPARE(c.Handshaking(), 0);
        QCOMPARE(c.RThreshold(), 1);
        QCOMPARE(c.SThreshold(), 1);
        QCOMPARE(c.InputLen(), 0);
        QCOMPARE(c.OutBufferSize(), 512);
        QCOMPARE(c.ParityReplace(), QStringLiteral("?"));
        QCOMPARE(c.DTREnable(), true);
        QCOMPARE(c.PortOpen(), false);
    }

    void settingsReadBackWithLowerCaseParity_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("even, upper case") << "19200,E,7,1"
                                          << "19200,e,7,1";
        QTest::newRow("none, upper case") << "9600,N,8,1"
                                          << "9600,n,8,1";
        QTest::newRow("mark, two stop bits") << "4800,M,8,2"
                                             << "4800,m,8,2";
        QTest::newRow("space, one and a half") << "110,S,5,1.5"
                                               << "110,s,5,1.5";
        QTest::newRow("odd, lower case stays") << "115200,o,8,1"
                                               << "115200,o,8,1";
    }
    void settingsReadBackWithLowerCaseParity() {
        QFETCH(QString, written);
        QFETCH(QString, readBack);
        auto c = exactLine();
        QCOMPARE(c->setSettings(written), QString());
        QCOMPARE(c->Settings(), readBack);
        QCOMPARE(c->setPortOpen(true), QString());
        QCOMPARE(c->Settings(), readBack);
    }

    // Every refusal returns a text and leaves the property as it was.
    void refusals_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("settings text without stop bits") << "settings 9600,n,8";
        QTest::newRow("settings with a bad speed") << "settings fast,n,8,1";
        QTest::newRow("bad parity letter") << "settings 9600,x,8,1";
        QTest::newRow("nine data bits") << "settings 9600,n,9,1";
        QTest::newRow("handshaking 7") << "handshaking 7";
        QTest::newRow("handshaking -1") << "handshaking -1";
        QTest::newRow("CommPort 17") << "port 17";
        QTest::newRow("CommPort 0") << "port 0";
        QTest::newRow("CommPort while open") << "port 2 open";
        QTest::newRow("RThreshold above 16 bits") << "rthreshold 40000";
        QTest::newRow("ParityReplace of two characters") << "parityreplace XY";
    }
    void refusals() {
        QFETCH(QString, what);
        auto c = exactLine();
        if (what.endsWith(u" open"))
            QCOMPARE(c->setPortOpen(true), QString());
        const QStringList w = what.split(u' ');
        QString err;
        if (w[0] == u"settings")
            err = c->setSettings(w[1]);
        else if (w[0] == u"handshaking")
            err = c->setHandshaking(w[1].toInt());
        else if (w[0] == u"port")
            err = c->setCommPort(w[1].toInt());
        else if (w[0] == u"rthreshold")
            err = c->setRThreshold(w[1].toInt());
        else
            err = c->setParityReplace(w[1]);
        QVERIFY(!err.isEmpty());
        QCOMPARE(c->Settings(), QStringLiteral("9600,n,8,1"));
        QCOMPARE(c->Handshaking(), 0);
        QCOMPARE(c->CommPort(), 1);
        QCOMPARE(c->RThreshold(), 1);
        QCOMPARE(c->ParityReplace(), QStringLiteral("?"));
    }

    void closedPortRefusesOutputAndLineStates() {
        auto c = exactLine();
        QVERIFY(!c->Output(">At\r").isEmpty());
        QVERIFY(!c->CTSHolding().error.isEmpty());
        QCOMPARE(c->OutBufferCount(), 0);
        QCOMPARE(c->setPortOpen(false), QString());
        QCOMPARE(c->setPortOpen(true), QString());
        QVERIFY(!c->setPortOpen(true).isEmpty()); // already open
    }

    // The answer's bytes arrive as they cross the line: receive events (one per wake-up, so no more than one
    // per byte) after the send event, and nothing raised from inside Output.
    void readFrameAnsweredWithReceiveEvents() {
        auto c = exactLine();
        QCOMPARE(c->setPortOpen(true), QString());
        EventLog log(*c);
        QByteArray got;
        connect(c.get(), &SerialControl::OnComm, c.get(), [&] {
            if (c->CommEvent() == SerialControl::comEvReceive)
                got += c->Input();
        });
        QCOMPARE(c->Output(">At\r"), QString());
        QVERIFY(log.codes.isEmpty()); // nothing is raised from inside Output
        QVERIFY(LocalWait::until([&] { return !got.isEmpty(); }, 2000, 5) == LocalWait::Result::Done);
        (void)LocalWait::sleepMs(100);
        QCOMPARE(got, QByteArray("#0\r"));
        QVERIFY(log.count(SerialControl::comEvReceive) >= 1 && log.count(SerialControl::comEvReceive) <= 3);
        QCOMPARE(log.count(SerialControl::comEvSend), 1);
        QVERIFY(log.codes.indexOf(SerialControl::comEvSend) < log.codes.indexOf(SerialControl::comEvReceive));
        QCOMPARE(c->InBufferCount(), 0);
    }

    // Slow enough for the timer to see each byte alone: the answer comes byte by byte at the pace of the
    // port's settings (also when they change while the port is open), "#4000\r" over five character times
    // from its first byte to its last. Generous bounds: this checks the pace, not the timer's precision.
    void answerArrivesAtThePortsPace_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("changedWhileOpen");
        QTest::addColumn<double>("charMs");
        QTest::newRow("300 baud") << "300,n,8,1" << false << 1000.0 / 30.0;
        QTest::newRow("1200 baud") << "1200,n,8,1" << false << 1000.0 / 120.0;
        QTest::newRow("300 baud, two stop bits and parity") << "300,e,8,2" << false << 1000.0 * 12.0 / 300.0;
        QTest::newRow("300 baud set while open") << "300,n,8,1" << true << 1000.0 / 30.0;
    }
    void answerArrivesAtThePortsPace() {
        QFETCH(QString, settings);
        QFETCH(bool, changedWhileOpen);
        QFETCH(double, charMs);
        auto c = exactLine();
        if (!changedWhileOpen)
            QCOMPARE(c->setSettings(settings), QString());
        QCOMPARE(c->setPortOpen(true), QString());
        if (changedWhileOpen)
            QCOMPARE(c->setSettings(settings), QString());
        QCOMPARE(c->charTimeMs(), charMs);
        QElapsedTimer t;
        QList<QPair<qint64, QByteArray>> arrivals; // ns since the frame left, bytes
        connect(c.get(), &SerialControl::OnComm, c.get(), [&] {
            if (c->CommEvent() == SerialControl::comEvReceive)
                arrivals.append({t.nsecsElapsed(), c->Input()});
        });
        QCOMPARE(c->Output(">Ct\r"), QString());
        t.start();
        QVERIFY(LocalWait::until([&] { return !arrivals.isEmpty() && arrivals.last().second.endsWith('\r'); },
                                 5000, 1) == LocalWait::Result::Done);
        QByteArray all;
        for (const auto& a : arrivals)
            all += a.second;
        QCOMPARE(all, QByteArray("#4000\r"));
        QVERIFY2(arrivals.size() >= 4, qPrintable(QString::number(arrivals.size()))); // not all at once
        const double spanMs = double(arrivals.last().first - arrivals.first().first) / 1e6;
        QVERIFY2(spanMs >= 5 * charMs * 0.8 && spanMs <= 5 * charMs + 100.0,
                 qPrintable(QString::number(spanMs)));
        // The first byte cannot come before the frame and one character of the answer have crossed the line.
        QVERIFY(double(arrivals.first().first) / 1e6 >= 5 * charMs * 0.8);
    }

    void setPointAcknowledgedAndReadingFollows() {
        auto c = exactLine();
        QCOMPARE(c->setPortOpen(true), QString());
        QCOMPARE(c->Output(">Cr12.00\r"), QString());
        QCOMPARE(awaitReply(*c), QByteArray("#OK\r"));
        (void)LocalWait::sleepMs(300);
        QCOMPARE(c->Output(">Ct\r"), QString());
        const int reading = awaitReply(*c).mid(1).chopped(1).toInt();
        QVERIFY2(reading > 4000 && reading < 12000, qPrintable(QString::number(reading))); // on its way
    }

    // The devices are those the program hands in at each open.
    void devicesComeFromTheSource() {
        int asked = 0;
        auto c = exactLine([&asked] {
            ++asked;
            SimDeviceConfig q;
            q.address = u'Q';
            q.analogInterface = 1;
            return QList<SimDeviceConfig>{q};
        });
        QCOMPARE(c->setPortOpen(true), QString());
        QCOMPARE(asked, 1);
        QCOMPARE(c->Output(">At\r>Qt\r"), QString());
        QCOMPARE(awaitReply(*c), QByteArray("#4000\r"));
    }

    void inputHonoursInputLen() {
        auto c = exactLine();
        QCOMPARE(c->setInputLen(2), QString());
        QCOMPARE(c->setPortOpen(true), QString());
        QCOMPARE(c->Output(">Ar2.50\r"), QString());
        QVERIFY(LocalWait::until([&] { return c->InBufferCount() == 4; }, 2000, 5) ==
                LocalWait::Result::Done);
        QCOMPARE(c->Input(), QByteArray("#O"));
        QCOMPARE(c->InBufferCount(), 2);
        QCOMPARE(c->Input(), QByteArray("K\r"));
        QCOMPARE(c->Input(), QByteArray());
        QCOMPARE(c->setInputLen(0), QString());
        QCOMPARE(c->Output(">Ct\r>Dt\r"), QString());
        QVERIFY(LocalWait::until([&] { return c->InBufferCount() == 12; }, 2000, 5) ==
                LocalWait::Result::Done);
        QCOMPARE(c->Input(), QByteArray("#4000\r#4000\r"));
    }

    // At 300 baud the frame and its answer take their line time: the queue drains over time, the send
    // event comes when it is empty, and the answer cannot come before both have crossed the line.
    void outputDrainsAtLineSpeed() {
        auto c = exactLine();
        QCOMPARE(c->setSettings("300,n,8,1"), QString());
        QCOMPARE(c->setPortOpen(true), QString());
        EventLog log(*c);
        QElapsedTimer t;
        t.start();
        const QByteArray frame = ">At\r>Bt\r>Ct\r";
        QCOMPARE(c->Output(frame), QString());
        QVERIFY(c->OutBufferCount() > 6 && c->OutBufferCount() <= frame.size());
        QVERIFY(LocalWait::until([&] { return log.count(SerialControl::comEvSend) == 1; }, 3000, 5) ==
                LocalWait::Result::Done);
        QVERIFY(t.elapsed() >= 12 * 1000 / 30 - 5); // 12 characters at 30 characters per second
        QCOMPARE(c->OutBufferCount(), 0);
        QVERIFY(LocalWait::until([&] { return c->InBufferCount() >= 3; }, 3000, 5) ==
                LocalWait::Result::Done);
        QVERIFY(t.elapsed() >= 15 * 1000 / 30 - 5); // and "#0\r" after it
    }

    // SThreshold n: the send event comes when fewer than n bytes wait, once per drain; 0: never.
    void sendEvents_data() {
        QTest::addColumn<int>("sThreshold");
        QTest::addColumn<int>("events");
        QTest::newRow("threshold 1") << 1 << 1;
        QTest::newRow("threshold 5") << 5 << 1;
        QTest::newRow("threshold above the write") << 50 << 0;
        QTest::newRow("threshold 0") << 0 << 0;
    }
    void sendEvents() {
        QFETCH(int, sThreshold);
        QFETCH(int, events);
        auto c = exactLine();
        QCOMPARE(c->setSettings("1200,n,8,1"), QString());
        QCOMPARE(c->setSThreshold(sThreshold), QString());
        QCOMPARE(c->setPortOpen(true), QString());
        EventLog log(*c);
        int queuedAtSend = -1;
        connect(c.get(), &SerialControl::OnComm, c.get(), [&] {
            if (c->CommEvent() == SerialControl::comEvSend)
                queuedAtSend = c->OutBufferCount();
        });
        QCOMPARE(c->Output("0123456789"), QString());
        QVERIFY(LocalWait::until([&] { return c->OutBufferCount() == 0; }, 2000, 5) ==
                LocalWait::Result::Done);
        (void)LocalWait::sleepMs(30);
        QCOMPARE(log.count(SerialControl::comEvSend), events);
        if (events)
            QVERIFY(queuedAtSend < sThreshold);
    }

    void noReceiveEventsWithRThresholdZero() {
        auto c = exactLine();
        QCOMPARE(c->setRThreshold(0), QString());
        QCOMPARE(c->setPortOpen(true), QString());
        EventLog log(*c);
        QCOMPARE(c->Output(">At\r"), QString());
        QVERIFY(LocalWait::until([&] { return c->InBufferCount() == 3; }, 2000, 5) ==
                LocalWait::Result::Done);
        (void)LocalWait::sleepMs(50);
        QCOMPARE(log.count(SerialControl::comEvReceive), 0);
        QCOMPARE(c->Input(), QByteArray("#0\r"));
        // Back to 1: the next arrival raises its event again.
        QCOMPARE(c->setRThreshold(1), QString());
        QCOMPARE(c->Output(">Bt\r"), QString());
        QCOMPARE(awaitReply(*c), QByteArray("#0\r"));
    }

    // Receive events come as the bytes arrive (a wake-up may gather several): `firstChunk` is what the first
    // receive event finds, `minReceives` how many there are at least.
    void faultsOnTheLine_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("framingFirst");
        QTest::addColumn<int>("minReceives");
        QTest::addColumn<QByteArray>("firstChunk");
        QTest::addColumn<QByteArray>("received");
        QTest::newRow("silent") << "silent" << false << 0 << QByteArray() << QByteArray();
        QTest::newRow("garble") << "garble" << false << 1 << QByteArray("?") << QByteArray("?0\r");
        QTest::newRow("split: the first piece alone")
            << "split" << false << 2 << QByteArray("#") << QByteArray("#0\r");
        QTest::newRow("framing error before the data")
            << "framing" << true << 1 << QByteArray("#") << QByteArray("#0\r");
    }
    void faultsOnTheLine() {
        QFETCH(QString, fault);
        QFETCH(bool, framingFirst);
        QFETCH(int, minReceives);
        QFETCH(QByteArray, firstChunk);
        QFETCH(QByteArray, received);
        auto c = exactLine([fault] {
            QList<SimDeviceConfig> d = {SimDeviceConfig{}};
            d[0].faults.silent = fault == u"silent";
            d[0].faults.garble = fault == u"garble";
            d[0].faults.split = fault == u"split";
            d[0].faults.framing = fault == u"framing";
            return d;
        });
        QCOMPARE(c->setSThreshold(0), QString());
        QCOMPARE(c->setPortOpen(true), QString());
        EventLog log(*c);
        QList<QByteArray> chunks;
        connect(c.get(), &SerialControl::OnComm, c.get(), [&] {
            if (c->CommEvent() == SerialControl::comEvReceive)
                chunks << c->Input();
        });
        QCOMPARE(c->Output(">At\r"), QString());
        (void)LocalWait::until([&] { return !chunks.isEmpty() && chunks.last().endsWith('\r'); }, 400, 5);
        (void)LocalWait::sleepMs(60);
        QCOMPARE(chunks.join(), received);
        QVERIFY2(chunks.size() >= minReceives, qPrintable(QString::number(chunks.size())));
        QCOMPARE(log.count(SerialControl::comEvReceive), int(chunks.size()));
        QCOMPARE(log.count(SerialControl::comEventFrame), framingFirst ? 1 : 0);
        if (framingFirst)
            QCOMPARE(log.codes.first(), int(SerialControl::comEventFrame));
        if (!chunks.isEmpty())
            QVERIFY2(chunks.first().startsWith(firstChunk), chunks.first().constData());
        if (fault == u"split")
            QCOMPARE(chunks.first(), firstChunk); // the second piece is 40 ms behind it
    }

    // A "line vanish" window of the fault schedule: the open port is lost at its start (portLost, then a
    // line error event), cannot be opened inside it, and opens and answers again after it.
    void lineVanishesInItsWindow() {
        auto c = exactLine();
        const SimFaultSchedule::Parsed p = SimFaultSchedule::parse(QStringLiteral("0.3 0.7 line vanish"));
        QVERIFY2(p.ok(), qPrintable(p.error));
        c->setFaultSchedule(p.schedule);
        QCOMPARE(c->setPortOpen(true), QString());
        QSignalSpy lost(c.get(), &SerialControl::portLost);
        EventLog log(*c);
        QVERIFY(LocalWait::until([&] { return lost.count() > 0; }, 2000, 5) == LocalWait::Result::Done);
        QVERIFY(!c->PortOpen());
        QCOMPARE(lost.count(), 1);
        QVERIFY(lost.first().first().toString().contains(QStringLiteral("vanished")));
        QCOMPARE(log.codes, QList<int>{SerialControl::comEventDCB});
        QVERIFY(!c->setPortOpen(true).isEmpty()); // still inside the window
        QVERIFY(!c->PortOpen());
        QVERIFY(LocalWait::until([&] { return c->setPortOpen(true).isEmpty(); }, 2000, 20) ==
                LocalWait::Result::Done);
        QCOMPARE(c->Output(">At\r"), QString());
        QCOMPARE(awaitReply(*c), QByteArray("#0\r"));
        QCOMPARE(lost.count(), 1);
    }

    void closingDropsWhatIsUnderway() {
        auto c = exactLine();
        QCOMPARE(c->setPortOpen(true), QString());
        EventLog log(*c);
        QCOMPARE(c->Output(">At\r"), QString());
        QCOMPARE(c->setPortOpen(false), QString());
        (void)LocalWait::sleepMs(100);
        QVERIFY(log.codes.isEmpty());
        QCOMPARE(c->InBufferCount(), 0);
    }

    void modemLinesRaiseOneEventPerChange() {
        auto c = exactLine();
        QCOMPARE(c->setPortOpen(true), QString());
        QCOMPARE(c->CTSHolding().state, true);
        EventLog log(*c);
        c->setModemLines(true, false, true);   // CTS drops
        c->setModemLines(false, false, false); // CD and DSR drop
        c->setModemLines(false, false, false); // no change
        QVERIFY(LocalWait::until([&] { return log.codes.size() >= 3; }, 1000, 5) == LocalWait::Result::Done);
        (void)LocalWait::sleepMs(20);
        QCOMPARE(log.codes,
                 (QList<int>{SerialControl::comEvCTS, SerialControl::comEvDSR, SerialControl::comEvCD}));
        QCOMPARE(c->CTSHolding().state, false);
        QCOMPARE(c->CDHolding().error, QString());
    }
};

QTEST_GUILESS_MAIN(TestSimulatedLine)
#include "test_simulatedline.moc"
