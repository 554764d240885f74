// The window's commands: own states and the mode table.
#include "CommandBoard.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace {
// Whole menus and the Commands menu's items that any device mode holds off.
const QStringList kLineCommands = {QStringLiteral("mnuCommandsCheck"), QStringLiteral("mnuCommandsTrans"),
                                   QStringLiteral("mnuCommandsReceive"), QStringLiteral("mnuCommandsGlobal")};
// Commands that open files, dial, change the port, or send outside the mode.
const QStringList kOutsideCommands = {QStringLiteral("mnuOpenLog"),    QStringLiteral("mnuFileALogO"),
                                      QStringLiteral("mnuDial"),       QStringLiteral("mnuHangUp"),
                                      QStringLiteral("mnuProperties"), QStringLiteral("mnuSendText")};

// Reads a target's present state. A QMenu is also a QWidget, so it is checked before the widget
// case, and its state is read from its menu action. An object of any other type counts as enabled.
bool targetEnabled(const QObject* o) {
    if (const auto* a = qobject_cast<const QAction*>(o))
        return a->isEnabled();
    if (const auto* m = qobject_cast<const QMenu*>(o))
        return m->menuAction()->isEnabled();
    if (const auto* w = qobject_cast<const QWidget*>(o))
        return w->isEnabled();
    return true;
}

// Uses the same type order as targetEnabled. An object of any other type is left as it is.
void setTargetEnabled(QObject* o, bool on) {
    if (auto* a = qobject_cast<QAction*>(o))
        a->setEnabled(on);
    else if (auto* m = qobject_cast<QMenu*>(o))
        m->menuAction()->setEnabled(on);
    else if (auto* w = qobject_cast<QWidget*>(o))
        w->setEnabled(on);
}
} // namespace

// The table is built once, on the first call. A mode with no entry gets a reference to the empty
// static list, so callers never receive a dangling reference.
const QStringList& CommandBoard::heldOff(Shell::Mode mode) {
    using M = Shell::Mode;
    static const QHash<M, QStringList> table = {
        {M::SingleUnit, QStringList{"mnuFile", "mnuPort", "mnuView", "mnuMSComm", "mnuCall", "mnuAutoM",
                                    "mnuDProg", "mnuDCal", "mnuCommProg", "mnuDProperties", "indicator"} +
                            kLineCommands + kOutsideCommands},
        {M::MultiUnit,
         QStringList{"mnuFile", "mnuPort", "mnuView", "mnuMSComm", "mnuCall", "mnuHelp", "mnuAutoS",
                     "mnuDProg", "mnuDCal", "mnuCommProg", "mnuDProperties", "indicator"} +
             kLineCommands + kOutsideCommands},
        {M::ProgramRun,
         QStringList{"mnuFile", "mnuCommands", "mnuPort", "mnuView", "mnuMSComm", "mnuCall", "Device",
                     "mnuAutoS", "mnuAutoM", "mnuDProperties", "indicator", "fraCD"} +
             kOutsideCommands},
        {M::Procedure, QStringList{"mnuFile", "mnuCommands", "mnuPort", "Device", "mnuMSComm", "mnuCall",
                                   "mnuAutoS", "mnuAutoM"} +
                           kOutsideCommands},
        {M::Transmission, QStringList{"mnuSendText"}},
        // The bus scan holds the line: nothing else may send or change the port meanwhile.
        {M::BusScan, QStringList{"mnuFile", "mnuCommands", "mnuPort", "Device", "mnuMSComm", "mnuCall",
                                 "mnuAutoS", "mnuAutoM", "indicator", "fraCD"} +
                         kOutsideCommands},
    };
    static const QStringList none;
    const auto it = table.constFind(mode);
    return it == table.constEnd() ? none : *it;
}

void CommandBoard::addTarget(const QString& name, QObject* target) {
    if (target)
        m_targets[name].append(target);
}

// Each name's own state comes from its first target alone. Names never registered have no entry
// and read as enabled through ownState's default.
void CommandBoard::takeDesignStates() {
    for (auto it = m_targets.constBegin(); it != m_targets.constEnd(); ++it)
        m_own.insert(it.key(), !it.value().isEmpty() && targetEnabled(it.value().first()));
}

// A command is on only when its own state is on and no running mode lists it. For example, with
// both BusScan and ProgramRun running, ending BusScan still leaves "mnuFile" off, because
// ProgramRun's list holds it too.
bool CommandBoard::enabled(const QString& name) const {
    if (!ownState(name))
        return false;
    for (const Shell::Mode mode : m_running)
        if (heldOff(mode).contains(name))
            return false;
    return true;
}

// The own state is stored even while a running mode holds the command off, so it takes effect once
// every such mode ends.
void CommandBoard::setEnabled(const QString& name, bool enabled) {
    m_own.insert(name, enabled);
    apply(name);
}

// Only the names this mode lists can change, so only they are re-applied. Since m_running is a
// set, marking a mode running twice needs only one stop.
void CommandBoard::setModeRunning(Shell::Mode mode, bool running) {
    if (running)
        m_running.insert(mode);
    else
        m_running.remove(mode);
    for (const QString& name : heldOff(mode))
        apply(name);
}

// Every target under the name gets the same computed state, which keeps a menu item and its
// toolbar twin matched.
void CommandBoard::apply(const QString& name) {
    const bool on = enabled(name);
    for (QObject* o : m_targets.value(name))
        setTargetEnabled(o, on);
}
