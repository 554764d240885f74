// The station's shell and prompts.
#include "StationShell.h"

#include "Journal.h"
#include "LocalWait.h"

void StationShell::registerCommand(const QString& item, std::function<void()> command) {
    m_commands.insert(item, std::move(command));
}

void StationShell::runCommand(const QString& item) {
    const auto it = m_commands.constFind(item);
    if (it != m_commands.constEnd() && commandEnabled(item))
        (*it)();
}

void StationShell::setCommandEnabled(const QString& item, bool enabled) {
    if (enabled)
        m_disabled.remove(item);
    else
        m_disabled.insert(item);
}

bool StationShell::commandEnabled(const QString& item) const {
    return !m_disabled.contains(item);
}

void StationShell::setModeRunning(Mode mode, bool running) {
    if (running)
        m_modes.insert(int(mode));
    else
        m_modes.remove(int(mode));
}

void StationShell::setPanel(const QString& key, const QString& text) {
    const QString before = m_panels.value(key);
    m_panels.insert(key, text);
    // The port's state is what an operator of a station looks for in the journal.
    if (key == QLatin1String("Status") && text != before && !text.trimmed().isEmpty())
        journal::notice(text.trimmed());
}

int StationPrompts::message(const QString& title, const QString& text, Icon icon, int buttons,
                            int defaultButton) {
    const bool retry = (buttons & Retry) && (buttons & Cancel);
    const QString said =
        title.isEmpty() || title == QLatin1String("Dravelo") ? text : title + QStringLiteral(": ") + text;
    if (!retry) {
        m_lastRetried.clear();
        if (icon == Icon::Critical)
            journal::error(said);
        else if (icon == Icon::Warning)
            journal::warning(said);
        else
            journal::notice(said);
        return defaultButton != NoButton ? defaultButton : (buttons & Ok ? int(Ok) : buttons & -buttons);
    }
    // A log that cannot be written (a full disk, a folder gone): nothing recorded is given up; the write is
    // tried again after a pause, without spinning, until it goes through or the station stops.
    if (said != m_lastRetried)
        journal::error(said + QStringLiteral(" (tried again every %1 s)").arg(retryMs / 1000.0));
    m_lastRetried = said;
    if (LocalWait::sleepMs(retryMs) == LocalWait::Result::Cancelled)
        return Cancel;
    return Retry;
}

std::optional<QString> StationPrompts::input(const QString& prompt, const QString&, const QString&) {
    journal::warning(QStringLiteral("no one to answer: ") + prompt);
    return std::nullopt;
}

std::optional<QString> StationPrompts::openFile(const QString& title, const QString&, int, const QString&) {
    const QString path =
        title.contains(QLatin1String("Alarm"), Qt::CaseInsensitive) ? alarmLogPath : autoLogPath;
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
