// The terminal pane txtTerm: typed characters out on the line, received text appended with its control
// characters handled and the text kept bounded, and the communications log that copies what is appended.
#pragma once

#include "LogFile.h"
#include "TerminalBytes.h"
#include "TerminalLines.h"
#include "TerminalView.h"

#include <QByteArray>
#include <QFont>
#include <QObject>
#include <QString>
#include <QTimer>

class Shell;
class TerminalEdit;
struct AppContext;
namespace terminaltext {
struct Received;
} // namespace terminaltext

class Terminal : public QObject {
    Q_OBJECT
public:
    Terminal(AppContext& context, Shell& shell, TerminalEdit& box);
    ~Terminal() override;

    // Key handler of txtTerm: with the port open the character goes out at once; returns true when the key
    // is swallowed (echo off), false when the box handles it (port closed, or local echo).
    bool onKey(int code);

    // Adds received text at the end of txtTerm (backspaces, line feeds and carriage returns handled, the
    // oldest text dropped past the bound; in hex the bytes as they came) and copies it to the communications
    // log at once when one is open. Text after a quiet interval shows at once; text following it within
    // kShowMs is shown together.
    void appendReceivedText(const QString& text);
    // Puts received text not yet shown into the box now. Code that reads or changes txtTerm directly calls
    // this first.
    void flushPending();
    // Ten times a second at most: on a continuous stream each showing costs an edit of the document, a
    // scroll and a redraw of the new lines and the scroll bars; the fewer showings, the less of that work is
    // done for the same text.
    static constexpr int kShowMs = 100;

    // Replaces the pane's text (a procedure's start text; empty clears it), the caret at its end.
    void showText(const QString& text);

    // Asks for a file and opens it as the communications log (replacing or appending to an existing file).
    void openCommLog();
    // Closes the communications log, if one is open.
    void closeCommLog();
    [[nodiscard]] bool commLogOpen() const;

    // The view options (Terminal > Show Timestamps, Show Hex), stored in the settings. They change only how
    // what the terminal holds is drawn: switching redraws it. With an option on, the box is not edited
    // locally; typed characters still go out, and their local echo is added at the end.
    void setViewOptions(TerminalView::Options options);
    [[nodiscard]] TerminalView::Options viewOptions() const { return m_options; }
    // What the terminal holds for the plain and timestamps views: the received text after its rules, as lines
    // with their times. The hex view draws the bytes as they came, held beside it.
    [[nodiscard]] const TerminalLines& held() const { return m_lines; }

    // The terminal's length, received text not yet shown included, counting each line break as the two
    // characters CR LF it stands for.
    [[nodiscard]] qsizetype terminalLength() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Drops the first `count` characters (line breaks counting two) through a cursor.
    void dropLeading(qsizetype count);
    // Appends to the log; a failing write asks Retry or Cancel. Texts arriving while that box is up are
    // kept and written after it, in order.
    void writeLog(const QByteArray& bytes);
    // The plain view's share of a received chunk: waiting text, erase and drop, shown at the next flush.
    void addPlain(const terminaltext::Received& r);
    // Draws all of the held text anew in the current view.
    void redrawAll();
    // Brings a drawn view up to what changed in what it draws; the changes of what it does not draw are
    // dropped (switching redraws everything anyway).
    void drawChanges();
    [[nodiscard]] int timeOfDay() const;

    AppContext& m_ctx;
    Shell& m_shell;
    TerminalEdit* m_box; // the window's txtTerm
    LogFile m_commLogFile;
    QByteArray m_logBacklog;
    bool m_writingLog = false;
    // Received text processed and logged but not yet in the box, how many shown characters it replaces, and
    // how many of the oldest characters are to go.
    QString m_pending;
    qsizetype m_pendingErase = 0;
    qsizetype m_pendingDrop = 0;
    bool m_editing = false; // the box is being changed here
    QTimer m_showTimer;
    TerminalLines m_lines;
    TerminalBytes m_bytes;
    TerminalView m_view;
    TerminalView::Options m_options;
    QFont m_plainFont; // the box's own font, for the views without hex
};
