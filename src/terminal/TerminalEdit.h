// The terminal text box: a plain text editor whose character keys can be taken by the terminal's key
// handler before the box sees them.
#pragma once

#include <QPlainTextEdit>
#include <functional>

class TerminalEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TerminalEdit(QWidget* parent = nullptr);

    // Called with the character code of every character key (Enter as 13, Backspace as 8, control
    // combinations as their control codes). Returns true when the key is swallowed.
    std::function<bool(int code)> keyHandler;

    // Runs `edit` on the document without the redraw of the whole pane the text layout asks for on every
    // change: the scroll bars follow the new size, the view moves to the end (shifting what is drawn), and
    // only the text from the document position `edit` returns on is drawn anew.
    void editQuietly(const std::function<int()>& edit);

    // The character code of a key event, or -1 when the key is not a character key.
    [[nodiscard]] static int characterCode(const QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
