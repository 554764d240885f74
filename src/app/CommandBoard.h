// The enabled state of every command of the main window in one place: each command's own state, set by the
// subsystem that owns it, and the mode table, which holds commands off while a mode runs. A menu item and
// its toolbar twin always show the same state.
#pragma once

#include "Shell.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class QObject;

class CommandBoard {
public:
    // Everything that is switched under one name: the menu item or whole menu, its toolbar twin, or another
    // control of the window (the connection indicator, the current device frame).
    void addTarget(const QString& name, QObject* target);
    // Takes the targets' present states as the commands' own states.
    void takeDesignStates();

    void setEnabled(const QString& name, bool enabled);
    [[nodiscard]] bool ownState(const QString& name) const { return m_own.value(name, true); }
    [[nodiscard]] bool enabled(const QString& name) const;
    void setModeRunning(Shell::Mode mode, bool running);
    [[nodiscard]] bool modeRunning(Shell::Mode mode) const { return m_running.contains(mode); }

    // The commands a mode holds off while it runs.
    [[nodiscard]] static const QStringList& heldOff(Shell::Mode mode);

private:
    void apply(const QString& name);

    QHash<QString, QList<QObject*>> m_targets;
    QHash<QString, bool> m_own;
    QSet<Shell::Mode> m_running;
};
