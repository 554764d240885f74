// The single-unit monitor end to end through the real window and real timers: the operator opens an auto
// log, starts the recorder and the monitor from the toolbar, a device answers on the line, and the reading
// shown and the file written are checked.
#include "TestWindow.h"

#include <QFile>
#include <QLabel>
#include <QTest>

class TestSingleE2E : public QObject {
    Q_OBJECT
private slots:
    void monitorShowsAndRecords() {
        TestWindow t;
        DeviceRecord d = DeviceRecord::newDevice(QStringLiteral("7"), QStringLiteral("K"));
        d.Name = QStringLiteral("Line 3");
        d.FlowRange = 100;
        d.EuIndex = 3;
        d.TotalizerEnabled = 1;
        t.writeSetup({d});
        t.settings->write(QStringLiteral("Time_ss"), QStringLiteral("0")); // 50 ms polls
        t.settings->write(QStringLiteral("Time_sr"), QStringLiteral("0")); // a line a second
        t.start();
        t.comm.responder = [](const QByteArray& frame) -> QByteArray {
            if (frame == ">Kt\r")
                return "#2500\r";
            if (frame.startsWith(">Kr"))
                return "#OK\r";
            return {};
        };
        t.comm.replyDelayMs = 5;
        frmTerminal& w = t.win();

        const QString path = t.dir.filePath(QStringLiteral("flow.log"));
        t.prompts.expectOpenFile(QStringLiteral("Open Auto Log File"), path);
        w.routeToolbarButton(QStringLiteral("ALogO"));
        w.routeToolbarButton(QStringLiteral("RStart"));
        w.routeToolbarButton(QStringLiteral("StartAS"));
        QVERIFY(t.comm.PortOpen());

        auto* lblRead = w.fraSD->findChild<QLabel*>(QStringLiteral("lblRead"));
        QVERIFY(lblRead);
        QTRY_COMPARE_WITH_TIMEOUT(lblRead->text(), QStringLiteral("50.000"), 2000);
        auto* lblDName = w.fraSD->findChild<QLabel*>(QStringLiteral("lblDName"));
        QCOMPARE(lblDName->text(), QStringLiteral("Line 3"));
        // Every frame on the line is a poll of device K.
        QTRY_VERIFY_WITH_TIMEOUT(t.comm.writes.size() >= 2, 3000);
        for (const QByteArray& f : t.comm.writes)
            QCOMPARE(f, QByteArray(">Kt\r"));

        // The recorder writes a line once a second: wait for one.
        auto dataLines = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? int(f.readAll().count(",50.000\t,")) : 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(dataLines() >= 1, 3000);

        w.routeToolbarButton(QStringLiteral("StartAS")); // stops; closes the port after about a second
        QVERIFY(!t.state.autoSingleActive);
        QVERIFY(!t.comm.PortOpen());
        w.routeToolbarButton(QStringLiteral("ALogC"));

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QVERIFY(lines.size() >= 6);
        QVERIFY(lines[0].startsWith("Opened:"));
        QVERIFY(lines[0].endsWith("\tEU: SLPM\r"));
        QCOMPARE(lines[1], QByteArray("Date/Time          ,Flow\t,Total\r"));
        for (int i = 2; i < lines.size() - 3; ++i)
            QVERIFY2(lines[i].contains(",50.000\t,") && lines[i].endsWith('\r'), lines[i].constData());
        QCOMPARE(lines[lines.size() - 3], QByteArray("\r\r"));
        QVERIFY(lines[lines.size() - 2].startsWith("Closed:"));
        QCOMPARE(lines.last(), QByteArray());
        t.prompts.verifyAllUsed();
    }
};

QTEST_MAIN(TestSingleE2E)
#include "test_single_e2e.moc"
