// The terminal pane txtTerm: typed characters out on the line, received text appended with its control
// characters handled and the text kept bounded, and the communications log that copies what is appended.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class frmTerminal;
struct AppContext;
class QFile;

class Terminal : public QObject {
    Q_OBJECT
public:
    explicit Terminal(frmTerminal& window);
    ~Terminal() override;

    // Key handler of txtTerm: with the port open the character goes out at once; returns true when the key
    // is swallowed (echo off), false when the box handles it (port closed, or local echo).
    bool onKey(int code);

    // Adds received text at the end of txtTerm (backspaces, line feeds and carriage returns handled, the
    // oldest text dropped past the bound) and copies it to the communications log when one is open.
    void appendReceivedText(const QString& text);

    // Asks for a file and opens it as the communications log (replacing or appending to an existing file).
    void openCommLog();
    // Closes the communications log, if one is open.
    void closeCommLog();
    [[nodiscard]] bool commLogOpen() const;

    // The terminal's length, counting each line break as the two characters CR LF it stands for.
    [[nodiscard]] qsizetype terminalLength() const;

private:
    // Drops the first `count` characters (line breaks counting two) through a cursor.
    void dropLeading(qsizetype count);
    // Appends to the log; a failing write asks Retry or Cancel. Texts arriving while that box is up are
    // kept and written after it, in order.
    void writeLog(const QByteArray& bytes);

    frmTerminal& m_win;
    AppContext& m_ctx;
    std::unique_ptr<QFile> m_commLogFile;
    QByteArray m_logBacklog;
    bool m_writingLog = false;
};
