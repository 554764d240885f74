// Helpers for the multi-unit monitor tests: a table of units A, B, C... on RS-485, a scripted line that
// answers each unit with its own reading, and access to the panes by their names.
#pragma once

#include "MultiUnitMonitor.h"
#include "TestWindow.h"

#include <QCoreApplication>
#include <QHash>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace multitest {

// Unit n at address 'A' + n - 1, range 100 SLPM (factor 1), 0 to 5 V unless told otherwise.
inline DeviceRecord unit(int n, int analogInterface = 0) {
    DeviceRecord r = DeviceRecord::newDevice(QString::number(n), QString(QChar(u'A' + n - 1)));
    r.Name = QStringLiteral("MFC %1").arg(n);
    r.FlowRange = 100;
    r.EuIndex = 3;
    r.AnalogInterface = analogInterface;
    return r;
}

inline QList<DeviceRecord> units(int count) {
    QList<DeviceRecord> out;
    for (int n = 1; n <= count; ++n)
        out << unit(n);
    return out;
}

// The line: ">Xt" gets "#" + the unit's millivolts (100 x its number unless set), ">Xr..." gets "#OK".
// Silent units answer nothing.
struct Line {
    QHash<char, QByteArray> readings;
    QList<char> silent;
    QByteArray operator()(const QByteArray& frame) const {
        if (frame.size() < 3 || frame[0] != '>' || silent.contains(frame[1]))
            return {};
        if (frame[2] == 't')
            return "#" + readings.value(frame[1], QByteArray::number((frame[1] - 'A' + 1) * 100)) + "\r";
        if (frame[2] == 'r')
            return "#OK\r";
        return {};
    }
};

inline void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Starts the program on RS-485 with these units and the chosen view, without starting the monitor.
inline void startProgram(TestWindow& t, const QList<DeviceRecord>& table, int view = 4) {
    t.settings->write(QStringLiteral("Interface"), QStringLiteral("False"));
    t.writeSetup(table);
    t.start();
    if (view == 8)
        t.win().runCommand(QStringLiteral("mnuVM8"));
}

inline MultiUnitMonitor& monitor(TestWindow& t) {
    return *t.app->multi;
}

// One polling tick and the replies it brings. The tests tick by hand: the monitor's own timer is put off,
// so a slow machine cannot slip a tick of its own in between.
inline void tick(TestWindow& t) {
    if (!monitor(t).TimerM->isSingleShot())
        monitor(t).TimerM->setInterval(24 * 3600 * 1000);
    monitor(t).onTimerM();
    settle();
}

// Stops the monitor; the wait before closing the port ends when the clock has moved on.
inline void stopMonitor(TestWindow& t) {
    QTimer::singleShot(5, [&t] { t.clock.advanceMs(1500); });
    t.win().runCommand(QStringLiteral("mnuAutoM"));
}

// A pane's control by its name and index, in the four-pane or eight-pane view.
template <typename T = QLabel> T* named(TestWindow& t, const QString& name, int index) {
    return t.win().findChild<T*>(QStringLiteral("%1(%2)").arg(name).arg(index));
}

inline QString reading(TestWindow& t, int pane, bool eight = false) {
    QLabel* l = named(t, eight ? QStringLiteral("lblMD8RE") : QStringLiteral("lblMDRe"), pane);
    return l ? l->text() : QStringLiteral("<missing>");
}

inline QString number(TestWindow& t, int pane, bool eight = false) {
    QLabel* l = named(t, eight ? QStringLiteral("lblMD8Num") : QStringLiteral("lblMDNum"), pane);
    return l ? l->text() : QStringLiteral("<missing>");
}

inline bool paneShown(TestWindow& t, int pane, bool eight = false) {
    auto* f = named<QWidget>(t, eight ? QStringLiteral("fraMD8") : QStringLiteral("fraMD"), pane);
    return f && f->isVisible();
}

} // namespace multitest
