// Terminal text box.
#include "TerminalEdit.h"

#include <QKeyEvent>

// Sets the box up as a terminal: lines never wrap, both scroll bars always show, and undo and redo
// are off.
TerminalEdit::TerminalEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUndoRedoEnabled(false);
}

// Maps a key to the byte it sends, or -1 when it sends none. Enter and Return give 13, Backspace
// 8, Tab 9 and Escape 27. Ctrl with a letter gives 1 to 26 (Ctrl+C gives 3). Otherwise a single
// typed character from 32 to 255, except 127, gives its own code.
int TerminalEdit::characterCode(const QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
        return 9;
    case Qt::Key_Escape:
        return 27;
    default:
        break;
    }
    if ((e->modifiers() & Qt::ControlModifier) && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
        return e->key() - Qt::Key_A + 1;
    const QString t = e->text();
    if (t.size() == 1 && t[0].unicode() >= 32 && t[0].unicode() != 127 && t[0].unicode() < 256)
        return t[0].unicode();
    return -1;
}

void TerminalEdit::keyPressEvent(QKeyEvent* e) {
    const int code = characterCode(e);
    // Only a key with a byte reaches keyHandler. When keyHandler returns true the key is
    // swallowed; otherwise the box edits as usual.
    if (code >= 0 && keyHandler && keyHandler(code)) {
        e->accept();
        return;
    }
    if (code == 13) {
        // Enter inserts a line break like ordinary typing.
        insertPlainText(QStringLiteral("\n"));
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}
