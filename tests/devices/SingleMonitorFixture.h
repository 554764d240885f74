// The single-unit monitor's test fixture: devices, a scripted device, and the program with the monitor
// started; ticks are driven by hand.
#pragma once

#include "AlarmLog.h"
#include "AutoLog.h"
#include "SingleUnitMonitor.h"
#include "SingleUnitPane.h"
#include "TestWindow.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

namespace singletest {
inline DeviceRecord device(const QString& number, const QString& address, double range, int euIndex,
                           int analogInterface, const QString& name = QStringLiteral("MFC")) {
    DeviceRecord r = DeviceRecord::newDevice(number, address);
    r.Name = name;
    r.FlowRange = range;
    r.EuIndex = euIndex;
    r.AnalogInterface = analogInterface;
    return r;
}

// A device that answers the read frame with `reading` and acknowledges set points once `ackFrom` set point
// frames have arrived (1: the first).
struct ScriptedDevice {
    QByteArray reading = "#2500\r";
    int setPointFrames = 0;
    int ackFrom = 1;
    QByteArray operator()(const QByteArray& frame) {
        if (frame.size() >= 3 && frame[2] == 't')
            return reading;
        if (frame.size() >= 3 && frame[2] == 'r')
            return ++setPointFrames >= ackFrom ? QByteArray("#OK\r") : QByteArray();
        return {};
    }
};

inline void settle() {
    // A reply's outcome lets the next request go out from the event loop: a few passes take both.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}
} // namespace singletest

class SingleMonitorTest : public QObject {
protected:
    // Starts the program with these devices and the monitor running.
    static void startMonitor(TestWindow& t, const QList<DeviceRecord>& devices) {
        t.writeSetup(devices);
        t.start();
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        QVERIFY(t.state.autoSingleActive);
        QVERIFY(t.comm.PortOpen());
    }
    static SingleUnitPane& pane(TestWindow& t) { return t.app->singleView->pane(); }
    // One poll and the replies it brings.
    static void tick(TestWindow& t) {
        t.app->single->onTimer4();
        singletest::settle();
    }
    // One poll, and the device's reply to it.
    static void read(TestWindow& t, const QByteArray& reply) {
        tick(t);
        t.comm.feed(reply);
        singletest::settle();
    }
    // Stops the monitor; the wait before closing the port ends when the clock has moved on.
    static void stopMonitor(TestWindow& t) {
        QTimer::singleShot(5, [&t] {
            QVERIFY(t.comm.PortOpen()); // the port is still open during the wait
            t.clock.advanceMs(1500);
        });
        t.win().runCommand(QStringLiteral("mnuAutoS"));
    }
};
