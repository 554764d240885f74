// Every message box, input box, open-file dialog and beep goes through this interface, so logic never
// opens a dialog of its own and tests can script the operator's answers.
#pragma once

#include <QString>
#include <optional>

class OperatorPrompts {
public:
    enum class Icon { None, Information, Warning, Critical, Question };
    enum Button : int {
        NoButton = 0,
        Ok = 0x1,
        Cancel = 0x2,
        Abort = 0x4,
        Retry = 0x8,
        Ignore = 0x10,
        Yes = 0x20,
        No = 0x40,
    };

    virtual ~OperatorPrompts() = default;

    // A message box; `buttons` is an OR of Button values. Returns the button chosen.
    virtual int message(const QString& title, const QString& text, Icon icon, int buttons,
                        int defaultButton = NoButton) = 0;

    // An input box with prompt, title and default answer. Empty optional when cancelled.
    virtual std::optional<QString> input(const QString& prompt, const QString& title,
                                         const QString& defaultText) = 0;

    // The shared open-file dialog: title, filter in the form "Log Files (*.LOG)|*.log|All Files (*.*)|*.*",
    // flags as the caller sets them, default extension. Empty optional when cancelled.
    virtual std::optional<QString> openFile(const QString& title, const QString& filter, int flags,
                                            const QString& defaultExt) = 0;

    // A save dialog (program files). Empty optional when cancelled.
    virtual std::optional<QString> saveFile(const QString& title, const QString& filter,
                                            const QString& defaultExt) = 0;

    virtual void beep() = 0;

    // Shorthand for the common OK box.
    void inform(const QString& title, const QString& text, Icon icon = Icon::Information) {
        (void)message(title, text, icon, Ok, Ok);
    }
};
