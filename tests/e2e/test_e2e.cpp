// The whole program end to end over the real serial backend: dravelo-devsim serves the devices of the
// scratch setup.dat on a pseudo-terminal that Com1 leads to, the operator drives the window by its commands,
// toolbar, keys and controls, and the test checks what the devices received and what the files hold.
#include "E2EProgram.h"

#include "LocalWait.h"
#include "NumberText.h"
#include "ProgramRunner.h"
#include "SingleUnitMonitor.h"
#include "SingleUnitPane.h"
#include "frmProg.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// The frames in what a device received, without their CRs.
QByteArrayList frames(const QByteArray& received) {
    QByteArrayList out = received.split('\r');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

void typeInTerminal(frmTerminal& w, const QString& keys) {
    for (const QChar c : keys) {
        if (c == u'\r')
            QTest::keyClick(w.txtTerm, Qt::Key_Return);
        else
            QTest::keyClick(w.txtTerm, c.toLatin1());
    }
}

// Answers the device's prompts in the terminal as they appear, in order.
class TerminalOperator : public QObject {
public:
    TerminalOperator(frmTerminal& w, QList<std::pair<QString, QString>> steps)
        : m_win(w), m_steps(std::move(steps)) {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (m_done >= m_steps.size())
                return m_poll.stop();
            const QString text = m_win.txtTerm->toPlainText();
            const qsizetype at = text.indexOf(m_steps[m_done].first, m_seen);
            if (at < 0)
                return;
            m_seen = at + m_steps[m_done].first.size();
            typeInTerminal(m_win, m_steps[m_done].second);
            ++m_done;
        });
        m_poll.start(10);
    }
    [[nodiscard]] int answered() const { return m_done; }

private:
    frmTerminal& m_win;
    QList<std::pair<QString, QString>> m_steps;
    QTimer m_poll;
    int m_done = 0;
    qsizetype m_seen = 0;
};
} // namespace

class TestE2E : public QObject {
    Q_OBJECT
private slots:
    void startupAndOpeningThePort() {
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A'), E2EProgram::device(2, u'B', 1)});
        QVERIFY2(p.startDevsim(), qPrintable(p.devsim.error));
        p.start();
        frmTerminal& w = p.win();
        QVERIFY(w.isVisible());
        QCOMPARE(w.windowTitle(), QStringLiteral("Dravelo"));
        QCOMPARE(w.cboCurUnit->count(), 2);
        QCOMPARE(w.cboCurUnit->currentText(), QStringLiteral("1"));
        QCOMPARE(p.panel(QStringLiteral("Address")), QStringLiteral("Address: A"));
        QCOMPARE(p.panel(QStringLiteral("Interface")), QStringLiteral("Interface: RS232"));
        QVERIFY(!p.comm->PortOpen());
        QCOMPARE(w.frontIndicator(), w.imgNotConnected);
        // Com1 leads to the pseudo-terminal through the fresh store's [Ports] section.
        QVERIFY(!p.comm->target().simulated);
        QCOMPARE(p.comm->target().path, p.path(QStringLiteral("tty")));

        w.runCommand(QStringLiteral("mnuOpen"));
        QVERIFY(p.comm->PortOpen());
        QVERIFY(w.mnuOpen->isChecked());
        QCOMPARE(w.frontIndicator(), w.imgConnected);
        QCOMPARE(p.panel(QStringLiteral("Settings")), QStringLiteral("Settings: 9600,n,8,1"));
        QVERIFY(w.mnuSendText->isEnabled());

        // Device 2 chosen in the list: the panels follow.
        w.cboCurUnit->setCurrentIndex(1);
        QCOMPARE(p.panel(QStringLiteral("Address")), QStringLiteral("Address: B"));

        w.runCommand(QStringLiteral("mnuOpen"));
        QVERIFY(!p.comm->PortOpen());
        QVERIFY(!w.mnuOpen->isChecked());
        QCOMPARE(w.frontIndicator(), w.imgNotConnected);
        QCOMPARE(p.received(), QByteArray()); // opening a port sends nothing
        p.prompts.verifyAllUsed();
    }

    // The monitor polls device A, a moved scroll bar sends the set point, the reading lags behind it
    // (a low deviation alarm), then reaches it.
    void singleMonitorSetPointAndDeviationAlarm() {
        E2EProgram p;
        DeviceRecord d = E2EProgram::device(1, u'A');
        d.AlarmEnabled = 1;
        d.AlarmHighDeviation = 5;
        d.AlarmLowDeviation = 5;
        p.writeSetup({d});
        QVERIFY2(p.startDevsim(), qPrintable(p.devsim.error));
        p.settings->write(QStringLiteral("Time_ss"), QStringLiteral("0")); // 50 ms polls
        p.start();
        frmTerminal& w = p.win();
        SingleUnitPane& pane = p.app->singleView->pane();

        w.routeToolbarButton(QStringLiteral("StartAS"));
        QVERIFY(p.state.autoSingleActive);
        QVERIFY(p.comm->PortOpen());
        QVERIFY(w.fraSD->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(pane.lblRead->text(), QStringLiteral("0.000"), 3000);
        QCOMPARE(pane.lblAL->text(), QString());
        QCOMPARE(p.prompts.beeps(), 0);

        pane.hscSetP->setValue(500);
        QCOMPARE(pane.lblSetP->text(), QStringLiteral("50.000"));
        // The reading is still far below the new set point: the low alarm flashes and beeps.
        QTRY_VERIFY_WITH_TIMEOUT(!pane.lblAL->text().isEmpty(), 2000);
        QVERIFY(p.prompts.beeps() >= 1);
        QVERIFY(numtext::toNumber(pane.lblAL->text()) <= 45.0);
        // The device follows its set point.
        QTRY_VERIFY_WITH_TIMEOUT(numtext::toNumber(pane.lblRead->text()) >= 49.5, 5000);
        QCOMPARE(pane.lblAH->text(), QString()); // never above by the high deviation

        w.routeToolbarButton(QStringLiteral("StartAS"));
        QVERIFY(!p.state.autoSingleActive);
        QVERIFY(!p.comm->PortOpen());

        const QByteArrayList got = frames(p.received());
        QVERIFY(got.size() > 10);
        // Sent until acknowledged with #OK: once, or again when the ack came after the next poll.
        QVERIFY2(got.count(">Ar2.50") >= 1 && got.count(">Ar2.50") <= 3,
                 qPrintable(QString::number(got.count(">Ar2.50"))));
        for (const QByteArray& f : got)
            QVERIFY2(f == ">At" || f == ">Ar2.50", f.constData());
        p.prompts.verifyAllUsed();
    }

    // The recorder writes a line a second to the auto log while the monitor runs.
    void recorderWritesTheAutoLog() {
        E2EProgram p;
        DeviceRecord d = E2EProgram::device(1, u'A');
        d.TotalizerEnabled = 1;
        p.writeSetup({d});
        QVERIFY2(p.startDevsim(), qPrintable(p.devsim.error));
        p.settings->write(QStringLiteral("Time_ss"), QStringLiteral("0"));
        p.settings->write(QStringLiteral("Time_sr"), QStringLiteral("0")); // a line a second
        p.start();
        frmTerminal& w = p.win();
        const QString log = p.path(QStringLiteral("flow.log"));

        p.prompts.expectOpenFile(QStringLiteral("Open Auto Log File"), log);
        w.routeToolbarButton(QStringLiteral("ALogO"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Dravelo - flow.log"));
        w.routeToolbarButton(QStringLiteral("RStart"));
        QVERIFY(p.state.recorderOn);
        w.routeToolbarButton(QStringLiteral("StartAS"));
        p.app->singleView->pane().hscSetP->setValue(300);
        const QRegularExpression dataLine(
            QStringLiteral(R"(^.+ \d\d:\d\d:\d\d,(\d+\.\d{3})\t,(\d+\.\d+)\r$)"));
        auto dataLines = [&] {
            int n = 0;
            for (const QByteArray& l : readAll(log).split('\n'))
                n += dataLine.match(QString::fromLatin1(l)).hasMatch() ? 1 : 0;
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(dataLines() >= 2, 4000);
        w.routeToolbarButton(QStringLiteral("StartAS"));
        w.routeToolbarButton(QStringLiteral("ALogC"));
        QVERIFY(!p.state.recorderOn);

        const QList<QByteArray> lines = readAll(log).split('\n');
        QVERIFY(lines.size() >= 7);
        QVERIFY(lines[0].startsWith("Opened:"));
        QVERIFY(lines[0].endsWith("\tEU: SLPM\r"));
        QCOMPARE(lines[1], QByteArray("Date/Time          ,Flow\t,Total\r"));
        double lastTotal = -1;
        for (int i = 2; i < lines.size() - 3; ++i) {
            const QRegularExpressionMatch m = dataLine.match(QString::fromLatin1(lines[i]));
            QVERIFY2(m.hasMatch(), lines[i].constData());
            const double flow = numtext::toNumber(m.captured(1));
            const double total = numtext::toNumber(m.captured(2));
            QVERIFY(flow >= 0 && flow <= 30.5);
            QVERIFY(total >= lastTotal); // the totalizer only grows
            lastTotal = total;
        }
        QVERIFY(lastTotal > 0);
        QCOMPARE(lines[lines.size() - 3], QByteArray("\r\r"));
        QVERIFY(lines[lines.size() - 2].startsWith("Closed:"));
        QCOMPARE(lines.last(), QByteArray());
        QVERIFY(frames(p.received()).contains(">Ar1.50"));
        p.prompts.verifyAllUsed();
    }

    // Characters typed in the terminal go out on the line as typed; what the device answers is shown and
    // logged.
    void terminalWithTheCommunicationsLog() {
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A')});
        QVERIFY2(p.startDevsim(), qPrintable(p.devsim.error));
        p.start();
        frmTerminal& w = p.win();
        const QString log = p.path(QStringLiteral("comm.log"));
        p.prompts.expectOpenFile(QStringLiteral("Open Communications Log File"), log);
        w.routeToolbarButton(QStringLiteral("OpenLogFile"));
        QVERIFY(w.mnuCloseLog->isEnabled());

        // F1 (the terminal's Start) on the active window.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w, 2000));
        QTest::keyClick(&w, Qt::Key_F1);
        QVERIFY(p.comm->PortOpen());
        QVERIFY(w.txtTerm->isVisible());

        typeInTerminal(w, QStringLiteral(">At\r"));
        QTRY_VERIFY_WITH_TIMEOUT(w.txtTerm->toPlainText().contains(QStringLiteral("#0")), 3000);
        typeInTerminal(w, QStringLiteral(">Ar1.25\r"));
        QTRY_VERIFY_WITH_TIMEOUT(w.txtTerm->toPlainText().contains(QStringLiteral("#OK")), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(p.received(), QByteArray(">At\r>Ar1.25\r"), 2000);

        w.runCommand(QStringLiteral("mnuStop"));
        QVERIFY(!p.comm->PortOpen());
        w.routeToolbarButton(QStringLiteral("CloseLogFile"));
        // Echo is off: the terminal and the log hold the device's answers only, each CR shown as a line
        // break.
        QCOMPARE(w.txtTerm->toPlainText(), QStringLiteral("#0\n#OK\n"));
        QCOMPARE(readAll(log), QByteArray("#0\r\n#OK\r\n"));
        p.prompts.verifyAllUsed();
    }

    // A text file goes out on the line exactly as it is, bytes of every value included.
    void textFileTransmissionByteForByte() {
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A')});
        QVERIFY2(p.startDevsim(), qPrintable(p.devsim.error));
        p.start();
        frmTerminal& w = p.win();
        QByteArray text;
        for (int line = 0; line < 120; ++line)
            text += "Line " + QByteArray::number(line) + ":\tflow 12.5 SLPM, total 1,234.00\r\n";
        // Every byte value but the frame start, so no device takes any of it as a frame.
        for (int b = 0; b < 256; ++b)
            if (b != '>')
                text += char(b);
        const QString file = p.path(QStringLiteral("send.txt"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        }

        w.runCommand(QStringLiteral("mnuOpen"));
        QVERIFY(p.comm->PortOpen());
        p.prompts.expectOpenFile(QStringLiteral("Send Text File"), file);
        w.routeToolbarButton(QStringLiteral("TransmitTextFile")); // returns when the last chunk has left
        QVERIFY(!p.state.textTransmissionActive);
        QTRY_COMPARE_WITH_TIMEOUT(p.received().size(), text.size(), 3000);
        QVERIFY(p.received() == text);
        w.runCommand(QStringLiteral("mnuOpen"));
        QVERIFY(!p.comm->PortOpen());
        p.prompts.verifyAllUsed();
    }

    // The device's calibration dialogue, answered by the operator in the terminal.
    void calibrationThroughTheTerminal() {
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A')});
        QVERIFY2(p.startDevsim(), qPrintable(p.devsim.error));
        p.start();
        frmTerminal& w = p.win();
        TerminalOperator op(w, {{"Set zero flow, then press ENTER", "\r"},
                                {"Set full scale flow, then press ENTER", "\r"},
                                {"Save the new constants? (Y/N)", "y\r"}});
        // A device that never ends the dialogue fails the test instead of hanging it.
        bool guardFired = false;
        QTimer::singleShot(10000, &w, [&] {
            if (p.state.calibrationActive) {
                guardFired = true;
                w.cmdPCancel->click();
            }
        });
        QString termAtEnd;
        p.prompts.expectMessage(QStringLiteral("System Monitor"), QString(), OperatorPrompts::Yes);
        p.prompts
            .expectMessage(QStringLiteral("System Monitor"),
                           QStringLiteral("Device has been calibrated. Cycle the power on the Device.\r"
                                          "New calibration constants will be loaded at powerup.  Click [OK] "
                                          "button when doen!"),
                           OperatorPrompts::Ok)
            .then([&] { termAtEnd = w.txtTerm->toPlainText(); });
        w.runCommand(QStringLiteral("mnuDCal"));
        p.prompts.verifyAllUsed();
        QVERIFY(!guardFired);
        QCOMPARE(op.answered(), 3);
        QVERIFY2(termAtEnd.contains(QStringLiteral("Save the new constants? (Y/N)")), qPrintable(termAtEnd));
        // The device's end line reaches the (now hidden) terminal too.
        QTRY_VERIFY_WITH_TIMEOUT(w.txtTerm->toPlainText().endsWith(QStringLiteral("Unit calibrated\n")),
                                 1000);
        QVERIFY(!p.comm->PortOpen());
        QVERIFY(!p.state.calibrationActive);
        // The calibration command, then exactly the operator's keys.
        QCOMPARE(p.received(), QByteArray(">Ac\r\r\ry\r"));
    }

    // RS-485 with eight devices: the multi-unit monitor pages through them on four panes; every device is
    // polled on the line.
    void multiUnitMonitorOverTwoPages() {
        E2EProgram p;
        QList<DeviceRecord> table;
        for (int n = 1; n <= 8; ++n)
            table << E2EProgram::device(n, QChar(u'A' + n - 1), n % 2 == 0 ? 1 : 0);
        p.writeSetup(table);
        QVERIFY2(p.startDevsim(), qPrintable(p.devsim.error));
        p.settings->write(QStringLiteral("Interface"), QStringLiteral("False"));
        p.settings->write(QStringLiteral("Time_ms"), QStringLiteral("0"));
        p.start();
        frmTerminal& w = p.win();
        QCOMPARE(p.panel(QStringLiteral("Interface")), QStringLiteral("Interface: RS485"));
        QVERIFY(w.mnuAutoM->isEnabled());
        auto label = [&](const QString& name, int i) {
            return w.findChild<QLabel*>(QStringLiteral("%1(%2)").arg(name).arg(i));
        };
        w.routeToolbarButton(QStringLiteral("StartAM"));
        QVERIFY(p.state.autoMultiActive);
        QVERIFY(p.comm->PortOpen());
        for (int i = 0; i < 4; ++i) {
            QVERIFY(label(QStringLiteral("lblMDRe"), i));
            QTRY_VERIFY_WITH_TIMEOUT(!label(QStringLiteral("lblMDRe"), i)->text().isEmpty(), 3000);
            QVERIFY(std::abs(numtext::toNumber(label(QStringLiteral("lblMDRe"), i)->text())) < 0.5);
        }
        QVERIFY(w.cmdRightSh->isEnabled());
        QTest::mouseClick(w.cmdRightSh, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(label(QStringLiteral("lblMDNum"), 0)->text(), QStringLiteral("5"), 2000);
        // Page 2: a set point for unit 6 (4 to 20 mA) moves its reading.
        auto* bar = w.findChild<QScrollBar*>(QStringLiteral("hscMD(1)"));
        QVERIFY(bar);
        bar->setValue(400);
        QTRY_VERIFY_WITH_TIMEOUT(numtext::toNumber(label(QStringLiteral("lblMDRe"), 1)->text()) > 39.0, 5000);
        w.routeToolbarButton(QStringLiteral("StartAM"));
        QVERIFY(!p.state.autoMultiActive);
        QVERIFY(!p.comm->PortOpen());

        const QByteArrayList got = frames(p.received());
        for (char a = 'A'; a <= 'H'; ++a)
            QVERIFY2(got.contains(QByteArray(">") + a + "t"), &a);
        QVERIFY(std::any_of(got.cbegin(), got.cend(),
                            [](const QByteArray& f) { return f.startsWith(">Fr10.4"); }));
        QVERIFY(p.prompts.asked().isEmpty());
    }

    // A short program on device A: a one-second ramp to 40 %, then the unfilled steps jump to 0.
    void shortProgramRun() {
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A')});
        QVERIFY2(p.startDevsim(), qPrintable(p.devsim.error));
        p.start();
        {
            const auto editorDialog = p.app->programEditor();
            frmProg& editor = *editorDialog;
            editor.txtSP[0]->setText(QStringLiteral("40"));
            editor.txtTime[0]->setText(QStringLiteral("1"));
            editor.cmdRun_Click();
        }
        QVERIFY(p.app->runner->Timer9->isActive());
        // Timer9 runs the whole program inside its tick; the wait below returns once the run has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!p.app->runner->Timer9->isActive() && !p.state.programRunning, 10000);
        QVERIFY(!p.comm->PortOpen());
        const QByteArrayList got = frames(p.received());
        QByteArrayList setPoints;
        for (const QByteArray& f : got)
            if (f.startsWith(">Ar"))
                setPoints << f.mid(3);
        QVERIFY(setPoints.size() > 11);
        // Rising to 2.00 V, then eleven jumps to 0.
        QCOMPARE(setPoints.mid(setPoints.size() - 11), QByteArrayList(11, "0.00"));
        double last = 0;
        for (const QByteArray& v : setPoints.mid(0, setPoints.size() - 11)) {
            QVERIFY2(numtext::toNumber(QString::fromLatin1(v)) > last, v.constData());
            last = numtext::toNumber(QString::fromLatin1(v));
        }
        // Every other change goes out (the one after an acknowledgement is skipped), so the last frame of the
        // ramp may fall a change or two short of 2.00 V.
        QVERIFY2(last > 1.5 && last <= 2.0, qPrintable(QString::number(last)));
        QVERIFY(got.contains(">At"));
        p.prompts.verifyAllUsed();
    }
};

QTEST_MAIN(TestE2E)
#include "test_e2e.moc"
