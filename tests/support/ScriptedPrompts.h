// Scripted operator: a queue of expected prompts with their answers. Records what was asked, counts beeps,
// and fails the test on an unexpected prompt or an answer left unused.
#pragma once

#include "OperatorPrompts.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class ScriptedPrompts : public OperatorPrompts {
public:
    enum class Kind { Message, Input, OpenFile, SaveFile };

    struct Asked {
        Kind kind;
        QString title;
        QString text; // message text or input prompt or dialog filter
        Icon icon = Icon::None;
        int buttons = 0;
        int defaultButton = 0;
        QString defaultText;
    };

    ~ScriptedPrompts() override;

    // Expect a message box (title and text matched when not null) and answer with `button`.
    ScriptedPrompts& expectMessage(const QString& title, const QString& text, int button);
    // Expect an input box with this title; answer with the text, or cancel when `answer` is null.
    ScriptedPrompts& expectInput(const QString& title, const QString& answer);
    ScriptedPrompts& expectInputCancel(const QString& title);
    // Expect the open-file dialog with this title; answer with the path, or cancel.
    ScriptedPrompts& expectOpenFile(const QString& title, const QString& path);
    ScriptedPrompts& expectOpenFileCancel(const QString& title);
    ScriptedPrompts& expectSaveFile(const QString& title, const QString& path);
    // Runs `action` when the next expectation added is met (for example to advance a clock inside a wait).
    ScriptedPrompts& then(std::function<void()> action);
    // The last expectation added keeps its box open for `ms` before it answers, running a local event loop
    // meanwhile as a real modal box does: timers fire and received data is handled while it stands.
    ScriptedPrompts& holdOpen(int ms);
    // Runs `action` as the last expectation added is asked, before it is held open or answered.
    ScriptedPrompts& whenAsked(std::function<void()> action);

    int message(const QString& title, const QString& text, Icon icon, int buttons,
                int defaultButton) override;
    std::optional<QString> input(const QString& prompt, const QString& title,
                                 const QString& defaultText) override;
    std::optional<QString> openFile(const QString& title, const QString& filter, int flags,
                                    const QString& defaultExt) override;
    std::optional<QString> saveFile(const QString& title, const QString& filter,
                                    const QString& defaultExt) override;
    void beep() override { ++m_beeps; }

    [[nodiscard]] int beeps() const { return m_beeps; }
    void resetBeeps() { m_beeps = 0; }
    [[nodiscard]] const QList<Asked>& asked() const { return m_asked; }
    [[nodiscard]] int pending() const { return int(m_queue.size()); }
    // Fails the current test when answers are left; call at the end of a test (the destructor warns too).
    void verifyAllUsed();
    [[nodiscard]] QString failure() const { return m_failure; }
    // How many boxes stood at once at most (a box asked while a held box stands counts as a second one).
    [[nodiscard]] int maxOpen() const { return m_maxOpen; }
    // Message boxes asked so far.
    [[nodiscard]] int messagesAsked() const;
    void clear();

private:
    struct Expect {
        Kind kind;
        QString title;
        QString text;
        bool textMatters = false;
        int button = 0;
        std::optional<QString> answer;
        std::function<void()> after;
        int holdMs = 0;
        std::function<void()> before;
    };
    // Counts the box as standing, holds it open as scripted and runs the expectation's action.
    void answering(const Expect& e);
    Expect takeNext(Kind kind, const QString& title, const QString& text);
    QList<Expect> m_queue;
    QList<Asked> m_asked;
    int m_beeps = 0;
    int m_open = 0;
    int m_maxOpen = 0;
    QString m_failure;
};
