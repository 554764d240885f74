// The terminal's view options end to end: the program on the real serial backend, dravelo-devsim answering
// on a pseudo-terminal. With timestamps and hex on, the device's answers are drawn as a timed hex row of the
// bytes as they came, the communications log holds the received text, and switching back shows the plain
// text.
#include "E2EProgram.h"
#include "Terminal.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

class TestE2ETerminalView : public QObject {
    Q_OBJECT
private slots:
    void answersInHexWithTimes() {
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A')});
        QVERIFY2(p.startDevsim(), qPrintable(p.devsim.error));
        p.start();
        frmTerminal& w = p.win();
        const QString log = p.path(QStringLiteral("comm.log"));
        p.prompts.expectOpenFile(QStringLiteral("Open Communications Log File"), log);
        w.runCommand(QStringLiteral("mnuOpenLog"));
        w.runCommand(QStringLiteral("mnuShowTimestamps"));
        w.runCommand(QStringLiteral("mnuShowHex"));
        w.runCommand(QStringLiteral("mnuStart"));
        QVERIFY(p.comm->PortOpen());

        for (const char* keys : {">Ar1.25", ">Ar2.50"}) {
            QTest::keyClicks(w.txtTerm, QString::fromLatin1(keys));
            QTest::keyClick(w.txtTerm, Qt::Key_Return);
        }
        QTRY_COMPARE_WITH_TIMEOUT(p.app->terminal->held().lines().size(), size_t(2), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(p.app->terminal->held().lines().back().ended, 3000);
        p.app->terminal->flushPending();
        // Both answers as the device sent them, "#OK" and a CR each, in one row with the time its first byte
        // arrived.
        const QRegularExpression row(
            QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  23 4F 4B 0D 23 4F 4B 0D {26}#OK\\.#OK\\.$"));
        const QString rows = w.txtTerm->toPlainText();
        QVERIFY2(row.match(rows).hasMatch(), qPrintable(rows));

        w.runCommand(QStringLiteral("mnuShowHex"));
        w.runCommand(QStringLiteral("mnuShowTimestamps"));
        QCOMPARE(w.txtTerm->toPlainText(), QStringLiteral("#OK\n#OK\n"));
        w.runCommand(QStringLiteral("mnuStop"));
        w.runCommand(QStringLiteral("mnuCloseLog"));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("#OK\r\n#OK\r\n"));
        QCOMPARE(p.received(), QByteArray(">Ar1.25\r>Ar2.50\r"));
        p.prompts.verifyAllUsed();
    }
};

QTEST_MAIN(TestE2ETerminalView)
#include "test_e2e_terminal_view.moc"
