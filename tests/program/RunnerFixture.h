// The program runner's test fixture: the program with one device, a program store, and the runner's ticks
// driven on the manual clock.
#pragma once

#include "LineConversation.h"
#include "ReceiveDispatch.h"

#include "AutoLog.h"
#include "LocalWait.h"
#include "ProgramPane.h"
#include "ProgramRunner.h"
#include "TestWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

namespace runnertest {
inline DeviceRecord device(int analogInterface, double setPointPct = 0.0) {
    DeviceRecord r = DeviceRecord::newDevice(QStringLiteral("1"), QStringLiteral("A"));
    r.FlowRange = 100;
    r.AnalogInterface = analogInterface;
    r.SetPointFraction = setPointPct / 100.0;
    return r;
}

// What one tick wait saw.
struct Seen {
    int step = 0;
    bool portOpen = false;
};
} // namespace runnertest

using runnertest::Seen;

class RunnerTest : public QObject {
protected:
    // Starts the program with one device and a device answering like a real one (reading 2500).
    static void startWindow(TestWindow& t, const DeviceRecord& d) {
        t.writeSetup({d});
        t.start();
        // Start-up reads the table from the file; the set point is the device's state of this run.
        t.state.DeviceTable(1).SetPointFraction = d.SetPointFraction;
        t.answerLikeDevice(2500);
    }
    static void program(TestWindow& t, const QList<std::pair<QString, QString>>& steps) {
        for (int i = 0; i < 12; ++i) {
            t.state.programSetPoints[i] = i < steps.size() ? steps[i].first : QString();
            t.state.programTimes[i] = i < steps.size() ? steps[i].second : QString();
        }
    }
    static ProgramPane& pane(TestWindow& t) { return t.app->runner->pane(); }
    // Drives the runner's ticks on the manual clock: each wait moves the clock to the due tick and lets the
    // replies of the last tick arrive; `each` runs after that, in the middle of the run.
    static void drive(TestWindow& t, QList<Seen>* seen = nullptr, std::function<void()> each = {}) {
        t.app->runner->waitForTick = [&t, seen, each](qint64 ms) {
            t.clock.advanceMs(ms);
            // Every request of the last tick goes out and is answered, one after the other.
            QCoreApplication::processEvents();
            for (int i = 0; i < 200 && t.app->dispatch->conversation().busy(); ++i)
                QCoreApplication::processEvents();
            if (seen)
                seen->append({pane(t).ProgressBar1->value(), t.comm.PortOpen()});
            if (each)
                each();
            return !LocalWait::isCancelled();
        };
    }
    // Runs as Timer9's tick does; returns when the run is over (including its half-second pause).
    static void run(TestWindow& t) {
        t.app->runner->Timer9->start();
        t.app->runner->onTimer9();
        QVERIFY(!t.app->runner->Timer9->isActive());
    }
    static QStringList frames(TestWindow& t, char kind) {
        QStringList out;
        for (const QByteArray& w : t.comm.writes)
            if (w.size() >= 3 && w[0] == '>' && w[2] == kind)
                out << QString::fromLatin1(w.mid(3).chopped(1));
        return out;
    }
    static int count(TestWindow& t, const QByteArray& frame) { return int(t.comm.writes.count(frame)); }
};
