// What the station offers the subsystems in place of the window: commands kept by name and run on request,
// command states kept, the status panels and boxes said in the journal; no windows.
#pragma once

#include "OperatorPrompts.h"
#include "Shell.h"

#include <QHash>
#include <QObject>
#include <QSet>

class StationShell final : public QObject, public Shell {
    Q_OBJECT
public:
    explicit StationShell(QObject* parent = nullptr) : QObject(parent) {}

    void registerCommand(const QString& item, std::function<void()> command) override;
    void runCommand(const QString& item) override;
    void setCommandEnabled(const QString& item, bool enabled) override;
    [[nodiscard]] bool commandEnabled(const QString& item) const override;
    void setCommandChecked(const QString&, bool) override {}
    void setModeRunning(Mode mode, bool running) override;
    // The port's state and what the program waits for go to the journal when they change.
    void setPanel(const QString& key, const QString& text) override;
    void setCaption(const QString&) override {}
    void showSent(const QString&) override {}
    void showReceived(const QString&) override {}
    void showReceivedSoon(const QString&) override {}
    void showPortIndicator(bool) override {}
    void showTerminalLayout(bool) override {}
    void showDeviceFrames(bool) override {}
    void showProcedureCancel(bool) override {}
    [[nodiscard]] QWidget* dialogParent() override { return nullptr; }
    [[nodiscard]] QObject* owner() override { return this; }

private:
    QHash<QString, std::function<void()>> m_commands;
    QSet<QString> m_disabled;
    QSet<int> m_modes;
    QHash<QString, QString> m_panels;
};

// The station's answers to the boxes: each box is said in the journal; a failed log write is tried again
// every few seconds (the lines that come meanwhile wait behind it), every other box takes its default
// answer. The file dialogs answer with the station's log files.
class StationPrompts final : public OperatorPrompts {
public:
    // The file the auto log and the alarm log open.
    QString autoLogPath;
    QString alarmLogPath;
    // How long a failed log write waits before it is tried again.
    int retryMs = 5000;

    int message(const QString& title, const QString& text, Icon icon, int buttons,
                int defaultButton) override;
    std::optional<QString> input(const QString& prompt, const QString& title,
                                 const QString& defaultText) override;
    std::optional<QString> openFile(const QString& title, const QString& filter, int flags,
                                    const QString& defaultExt) override;
    std::optional<QString> saveFile(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    void beep() override {}

private:
    QString m_lastRetried; // the failed write said last, so a retry that fails alike is not said again
};
