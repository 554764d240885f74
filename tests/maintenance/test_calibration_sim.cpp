// A whole calibration against the simulated device's firmware through the real window: the operator reads
// the device's prompts in the terminal and types the answers there until the device reports the end.
#include "AppContext.h"
#include "AppSettings.h"
#include "AppState.h"
#include "Clock.h"
#include "DraveloApp.h"
#include "LocalWait.h"
#include "ScriptedPrompts.h"
#include "SimulatedLineControl.h"
#include "frmTerminal.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
const QString kSystemMonitor = QStringLiteral("System Monitor");

// The program on the simulated line (devices A to D), with scripted prompts and the real clock.
struct SimProgram {
    QTemporaryDir dir;
    AppState state;
    AppSettings settings{dir.filePath(QStringLiteral("settings.ini"))};
    ScriptedPrompts prompts;
    SystemClock clock;
    SimulatedLineControl comm;
    AppContext ctx{state, settings, prompts, clock, comm, QStringLiteral("Dravelo")};
    std::unique_ptr<DraveloApp> app;

    SimProgram() {
        LocalWait::resetCancelled();
        state.setupPath = dir.filePath(QStringLiteral("setup.dat"));
        comm.setNoise(0.0);
        app = std::make_unique<DraveloApp>(ctx);
        app->startup();
        app->window().show();
    }
    ~SimProgram() {
        app.reset();
        LocalWait::resetCancelled();
    }
    frmTerminal& win() { return app->window(); }
};

// The operator at the terminal: waits for each prompt to appear and types its answer.
class Operator : public QObject {
public:
    struct Step {
        QString prompt;
        QString keys; // "\r" is Enter
    };
    Operator(frmTerminal& window, QList<Step> steps) : m_win(window), m_steps(std::move(steps)) {
        connect(&m_poll, &QTimer::timeout, this, &Operator::look);
        m_poll.start(10);
    }
    [[nodiscard]] int answered() const { return m_answered; }

private:
    void look() {
        if (m_answered >= m_steps.size()) {
            m_poll.stop();
            return;
        }
        const Step& step = m_steps.at(m_answered);
        // Only text that arrived after the previous answer counts.
        const QString text = m_win.txtTerm->toPlainText();
        const qsizetype at = text.indexOf(step.prompt, m_seenUpTo);
        if (at < 0)
            return;
        m_seenUpTo = at + step.prompt.size();
        for (const QChar c : step.keys) {
            if (c == u'\r')
                QTest::keyClick(m_win.txtTerm, Qt::Key_Return);
            else
                QTest::keyClick(m_win.txtTerm, c.toLatin1());
        }
        ++m_answered;
    }

    frmTerminal& m_win;
    QList<Step> m_steps;
    QTimer m_poll;
    int m_answered = 0;
    qsizetype m_seenUpTo = 0;
};
} // namespace

class TestCalibrationSim : public QObject {
    Q_OBJECT
private slots:
    void calibrationDialogueInTheTerminal() {
        SimProgram p;
        frmTerminal& w = p.win();
        QVERIFY(!p.state.echoOn); // the device's own text is all the terminal shows
        Operator op(w, {{"Set zero flow, then press ENTER", "\r"},
                        {"Set full scale flow, then press ENTER", "\r"},
                        {"Save the new constants? (Y/N)", "y\r"}});
        QString termAtEnd;
        bool portOpenAtEnd = true;
        // A device that never ends fails the test instead of hanging it.
        QTimer guard;
        guard.setSingleShot(true);
        bool guardFired = false;
        connect(&guard, &QTimer::timeout, this, [&] {
            if (p.state.calibrationActive) {
                guardFired = true;
                w.cmdPCancel->click();
            }
        });
        guard.start(15000);

        p.prompts.expectMessage(kSystemMonitor,
                                QStringLiteral("Warning! Calibration data will be changed.\r"
                                               "Do you want to calibrate the device?"),
                                OperatorPrompts::Yes);
        p.prompts
            .expectMessage(kSystemMonitor,
                           QStringLiteral("Device has been calibrated. Cycle the power on the Device.\r"
                                          "New calibration constants will be loaded at powerup.  Click [OK] "
                                          "button when doen!"),
                           OperatorPrompts::Ok)
            .then([&] {
                termAtEnd = w.txtTerm->toPlainText();
                portOpenAtEnd = p.comm.PortOpen();
            });
        w.runCommand(QStringLiteral("mnuDCal"));
        p.prompts.verifyAllUsed();

        QVERIFY(!guardFired);
        QCOMPARE(op.answered(), 3);
        // The whole dialogue passed through the terminal, in order, up to the device's end line.
        const QStringList lines = termAtEnd.split(u'\n');
        const QStringList expected = {"Calibration mode", "Set zero flow, then press ENTER",
                                      "Zero stored",      "Set full scale flow, then press ENTER",
                                      "Span stored",      "Save the new constants? (Y/N)",
                                      "Unit calibrated",  ""};
        QCOMPARE(lines, expected);
        QVERIFY(!portOpenAtEnd);
        QVERIFY(!p.comm.PortOpen());
        QCOMPARE(w.windowTitle(), QStringLiteral("Dravelo"));
        QVERIFY(!w.txtTerm->isVisibleTo(&w));
        QVERIFY(w.fraSendR->isVisibleTo(&w) && w.fraCD->isVisibleTo(&w));
        QVERIFY(!p.state.calibrationActive && !p.state.calibrationCancelled);
        QCOMPARE(w.lblRs->text(), QString());
    }
};

QTEST_MAIN(TestCalibrationSim)
#include "test_calibration_sim.moc"
