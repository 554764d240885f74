// The window's serial control: port numbers mapped to devices (settings store, environment, "sim",
// default), the backend chosen at each open, properties carried through, and a lost device reported.
#include "AppSettings.h"
#include "LineControl.h"
#include "LocalWait.h"
#include "PortMap.h"
#include "QSerialPortControl.h"
#include "SimulatedLineControl.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Writes one frame and gathers everything the control hands over in receive events, until the
// gathered bytes end in CR or 3000 ms pass. The connection is removed before returning, because
// the lambda holds `got`, a local that is gone once the function ends.
QByteArray roundTrip(SerialControl& c, const QByteArray& frame) {
    QByteArray got;
    QMetaObject::Connection conn = QObject::connect(&c, &SerialControl::OnComm, &c, [&] {
        if (c.CommEvent() == SerialControl::comEvReceive)
            got += c.Input();
    });
    // Output returns an empty string when the write is accepted, so only then is there a reply to
    // wait for. The wait's result is ignored: a timeout shows up as a short or empty reply in the
    // caller's comparison.
    if (c.Output(frame).isEmpty())
        (void)LocalWait::until([&] { return got.endsWith('\r'); }, 3000, 5);
    QObject::disconnect(conn);
    return got;
}

} // namespace

class TestLineControl : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function. It clears the Com1 to Com4 environment overrides so that a
    // value set in one test, such as "sim" for Com1, cannot steer the port mapping of a later one.
    void cleanup() {
        for (int n = 1; n <= 4; ++n)
            qunsetenv(qPrintable(QStringLiteral("DRAVELO_COM%1").arg(n)));
    }

    // The rows check resolve's order of sources. A non-blank environment value beats the stored
    // path, and the stored path beats the default /dev/ttyS(n-1), so Com16 becomes /dev/ttyS15.
    // "sim" is matched after trimming and regardless of case, and gives a simulated target with an
    // empty path. `origin` names the source that won.
    void mapping_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<bool>("simulated");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("origin");
        QTest::newRow("default Com1") << 1 << ""
                                      << "" << false << "/dev/ttyS0"
                                      << "default";
        QTest::newRow("default Com16") << 16 << ""
                                       << "" << false << "/dev/ttyS15"
                                       << "default";
        QTest::newRow("settings store") << 1 << "/dev/ttyUSB0"
                                        << "" << false << "/dev/ttyUSB0"
                                        << "[Ports] Com1";
        QTest::newRow("environment overrides the store") << 2 << "/dev/ttyUSB0"
                                                         << "/dev/ttyACM1" << false << "/dev/ttyACM1"
                                                         << "DRAVELO_COM2";
        QTest::newRow("sim in the store") << 3 << "sim"
                                          << "" << true << ""
                                          << "[Ports] Com3";
        QTest::newRow("sim in the environment") << 1 << "/dev/ttyUSB0"
                                                << "sim" << true << ""
                                                << "DRAVELO_COM1";
        QTest::newRow("sim in capitals, blanks around") << 1 << " SIM "
                                                        << "" << true << ""
                                                        << "[Ports] Com1";
        QTest::newRow("environment of blanks counts as unset") << 1 << "/dev/ttyUSB1"
                                                               << "  " << false << "/dev/ttyUSB1"
                                                               << "[Ports] Com1";
    }
    void mapping() {
        QFETCH(int, port);
        QFETCH(QString, stored);
        QFETCH(QString, environment);
        QFETCH(bool, simulated);
        QFETCH(QString, path);
        QFETCH(QString, origin);
        // resolve takes the stored and environment strings as arguments, so these rows never touch
        // a real settings file or the process environment.
        const PortTarget t = portmap::resolve(port, stored, environment);
        QCOMPARE(t.simulated, simulated);
        QCOMPARE(t.path, path);
        QCOMPARE(t.origin, origin);
    }

    // The control looks up the store and the environment whenever it describes its port. A
    // variable set after construction therefore changes the description and the reported origin at
    // once. Com1 has no stored path, so it falls back to the default.
    void mappingFromTheStoreAndTheEnvironment() {
        QTemporaryDir dir;
        AppSettings s(dir.filePath("store.ini"));
        s.setPortPath(2, "/dev/ttyUSB0");
        s.setPortPath(3, "sim");
        LineControl c(&s);
        QCOMPARE(c.portDescription(), QStringLiteral("Com1 (/dev/ttyS0)"));
        QCOMPARE(c.setCommPort(2), QString());
        QCOMPARE(c.portDescription(), QStringLiteral("Com2 (/dev/ttyUSB0)"));
        qputenv("DRAVELO_COM2", "/dev/ttyACM0");
        QCOMPARE(c.portDescription(), QStringLiteral("Com2 (/dev/ttyACM0)"));
        QCOMPARE(c.target().origin, QStringLiteral("DRAVELO_COM2"));
        QCOMPARE(c.setCommPort(3), QString());
        QCOMPARE(c.portDescription(), QStringLiteral("Com3 (simulated line)"));
    }

    // A control built without a store starts with these property values. While closed, Output and
    // the CD read return errors instead of touching a line.
    void startingValues() {
        LineControl c;
        QCOMPARE(c.CommPort(), 1);
        QCOMPARE(c.Settings(), QStringLiteral("9600,n,8,1"));
        QCOMPARE(c.Handshaking(), 0);
        QCOMPARE(c.RThreshold(), 1);
        QCOMPARE(c.SThreshold(), 1);
        QCOMPARE(c.InputLen(), 0);
        QCOMPARE(c.OutBufferSize(), 512);
        QCOMPARE(c.ParityReplace(), QStringLiteral("?"));
        QCOMPARE(c.DTREnable(), true);
        QVERIFY(!c.PortOpen());
        QVERIFY(!c.Output(">At\r").isEmpty());
        QVERIFY(!c.CDHolding().error.isEmpty());
    }

    // "sim" opens the simulated line with the devices the program hands in, and every property set on
    // the control reaches it, before and after the open.
    void simulatedLineWithTheProgramsDevices() {
        QTemporaryDir dir;
        AppSettings s(dir.filePath("store.ini"));
        s.setPortPath(4, "sim");
        LineControl c(&s);
        // The control receives a factory for the simulated devices. The test relies on device K,
        // with analog interface 1, answering ">Kt" with "#4000\r", as the round trip below
        // expects.
        c.setSimulatedDevices([] {
            SimDeviceConfig k;
            k.address = u'K';
            k.analogInterface = 1;
            return QList<SimDeviceConfig>{k};
        });
        QCOMPARE(c.setCommPort(4), QString());
        // Properties set before the open must reach the backend that the open creates. The parity
        // letter comes back in lower case: "E" is read as "e".
        QCOMPARE(c.setSettings("19200,E,8,1"), QString());
        QCOMPARE(c.setSThreshold(0), QString());
        QCOMPARE(c.setParityReplace(""), QString());
        QCOMPARE(c.setPortOpen(true), QString());
        auto* sim = qobject_cast<SimulatedLineControl*>(c.backend());
        QVERIFY(sim);
        QCOMPARE(sim->Settings(), QStringLiteral("19200,e,8,1"));
        QCOMPARE(sim->SThreshold(), 0);
        QCOMPARE(sim->ParityReplace(), QString());
        // While the port is open, changing the port number and opening a second time are both
        // refused with non-empty errors.
        QVERIFY(!c.setCommPort(1).isEmpty()); // not while open
        QVERIFY(!c.setPortOpen(true).isEmpty());

        // Properties set after the open are passed on to the live backend.
        QCOMPARE(c.setInputLen(3), QString());
        QCOMPARE(c.setSettings("9600,O,8,2"), QString());
        QCOMPARE(c.setHandshaking(2), QString());
        QCOMPARE(sim->InputLen(), 3);
        QCOMPARE(sim->Settings(), QStringLiteral("9600,o,8,2"));
        QCOMPARE(sim->Handshaking(), 2);
        QCOMPARE(c.setInputLen(0), QString());
        QCOMPARE(c.setDTREnable(false), QString());
        QCOMPARE(c.DTREnable(), false);

        // InputLen is back at 0 and DTREnable is off at this point, and the simulated device still
        // answers the full frame.
        QCOMPARE(roundTrip(c, ">Kt\r"), QByteArray("#4000\r"));
        QCOMPARE(c.CTSHolding().error, QString());
        // Closing an already closed port is accepted without an error.
        QCOMPARE(c.setPortOpen(false), QString());
        QVERIFY(!c.PortOpen());
        QCOMPARE(c.setPortOpen(false), QString());
    }

    void missingDeviceIsRefused() {
        // An override naming a path that does not exist makes the open fail. The port stays closed
        // and no backend is kept. The same control opens once the variable says "sim", because the
        // target is resolved again at each open.
        qputenv("DRAVELO_COM1", "/dev/dravelo-no-such-port");
        LineControl c;
        const QString e = c.setPortOpen(true);
        QVERIFY(!e.isEmpty());
        QVERIFY(!c.PortOpen());
        QVERIFY(!c.backend());
        qputenv("DRAVELO_COM1", "sim");
        QCOMPARE(c.setPortOpen(true), QString());
        QVERIFY(qobject_cast<SimulatedLineControl*>(c.backend()));
    }

    // The device waited for after a loss is the one that was opened: the same path, existing again, and for a
    // USB adapter the same serial number (another adapter may take the freed name).
    void sameDeviceAfterALoss() {
        QTemporaryDir dir;
        // A file created at the port's path decides whether the path exists. The serial number
        // comes from the injected lookup, which the test changes through `adapterThere`.
        const QString path = dir.filePath("ttyUSB0");
        QFile node(path);
        QVERIFY(node.open(QIODevice::WriteOnly));
        node.close();
        qputenv("DRAVELO_COM1", path.toLocal8Bit());
        QString adapterThere = QStringLiteral("A1");
        LineControl c;
        // The lambda captures `adapterThere` by reference, so each reassignment below changes what
        // the control sees.
        c.setSerialNumberLookup([&](const QString& p) { return p == path ? adapterThere : QString(); });
        const DeviceIdentity opened{path, QStringLiteral("A1")};
        QVERIFY(c.devicePresent(opened));
        adapterThere = QStringLiteral("B2"); // another adapter under the same name
        QVERIFY(!c.devicePresent(opened));
        // An identity with an empty serial number is matched on its path alone.
        QVERIFY(c.devicePresent(DeviceIdentity{path, QString()})); // no serial number known: the path decides
        adapterThere = QStringLiteral("A1");
        QVERIFY(QFile::remove(path)); // pulled
        QVERIFY(!c.devicePresent(opened));
        QVERIFY(node.open(QIODevice::WriteOnly));
        node.close();
        QVERIFY(c.devicePresent(opened));
        // The identity's path is compared with the port's current target. Once the variable points
        // elsewhere, the match fails even though the old file still exists.
        qputenv("DRAVELO_COM1", dir.filePath("ttyUSB1").toLocal8Bit()); // the port now leads elsewhere
        QVERIFY(!c.devicePresent(opened));
    }

    // DRAVELO_COM<n> leads to dravelo-devsim's pty: the real port backend, and a lost device reported
    // through the control the window owns.
    void realPortThroughTheEnvironment() {
        QProcess devsim;
        // Noise is turned off so the simulator's replies are exact. It prints the pty path as its
        // first line, and the loop waits for a whole line, failing if 5 s pass with no output.
        devsim.start(QStringLiteral(DEVSIM_PATH), {QStringLiteral("--noise"), QStringLiteral("0")});
        QVERIFY(devsim.waitForStarted(5000));
        while (!devsim.canReadLine())
            QVERIFY(devsim.waitForReadyRead(5000));
        const QString path = QString::fromLocal8Bit(devsim.readLine()).trimmed();

        qputenv("DRAVELO_COM2", path.toLocal8Bit());
        LineControl c;
        // A fixed answer, so openedDevice can be checked to record the serial number taken at
        // open.
        c.setSerialNumberLookup([](const QString&) { return QStringLiteral("FT12345"); });
        QCOMPARE(c.setCommPort(2), QString());
        QCOMPARE(c.portDescription(), QStringLiteral("Com2 (%1)").arg(path));
        QCOMPARE(c.setPortOpen(true), QString());
        QCOMPARE(c.openedDevice().path, path);
        QCOMPARE(c.openedDevice().serialNumber, QStringLiteral("FT12345"));
        QVERIFY(qobject_cast<QSerialPortControl*>(c.backend()));
        QCOMPARE(roundTrip(c, ">Ar2.50\r"), QByteArray("#OK\r"));

        QList<int> codes;
        // Collects every event code. Once the simulator dies, the control must both emit portLost
        // and deliver a comEventDCB event, and both are waited for.
        connect(&c, &SerialControl::OnComm, &c, [&] { codes << c.CommEvent(); });
        QSignalSpy lost(&c, &SerialControl::portLost);
        devsim.kill();
        devsim.waitForFinished(5000);
        QVERIFY(lost.wait(3000));
        QVERIFY(LocalWait::until([&] { return codes.contains(SerialControl::comEventDCB); }, 2000, 5) ==
                LocalWait::Result::Done);
        QVERIFY(!c.PortOpen());
        QVERIFY(!c.Output(">At\r").isEmpty());
        // After the loss the control is closed, refuses to write, and cannot reopen while the pty
        // path is gone.
        QVERIFY(!c.setPortOpen(true).isEmpty()); // still gone

        // With the variable cleared, the store's "sim" for Com2 decides the target for a new
        // control.
        qunsetenv("DRAVELO_COM2");
        QTemporaryDir dir;
        AppSettings s(dir.filePath("store.ini"));
        s.setPortPath(2, "sim");
        LineControl again(&s);
        QCOMPARE(again.setCommPort(2), QString());
        QCOMPARE(again.setPortOpen(true), QString());
        QVERIFY(qobject_cast<SimulatedLineControl*>(again.backend()));
    }
};

// The control tests need an event loop but no widgets, so a GUI-less application object is enough.
QTEST_GUILESS_MAIN(TestLineControl)
#include "test_linecontrol.moc"
