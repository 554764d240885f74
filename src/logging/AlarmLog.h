// The alarm log: a file the operator opens before a single-unit run, to which every deviation alarm
// appends one line.
#pragma once

#include "LogFile.h"

#include <QByteArrayList>
#include <QObject>

class frmTerminal;
struct AppContext;

class AlarmLog : public QObject {
    Q_OBJECT
public:
    explicit AlarmLog(frmTerminal& window);

    // mnuOALF: choose the file and open it for appending.
    void openAlarmLog();
    // Appends the text and CR LF; Cancel in the Retry / Cancel box closes the log and the line is lost.
    void writeAlarmLogLine(const QString& text);
    // Closes the log and enables mnuOALF again.
    void closeAlarmLog();

    [[nodiscard]] bool isOpen() const { return m_file.isOpen(); }
    [[nodiscard]] QString path() const { return m_file.path(); }
    [[nodiscard]] LogFile& file() { return m_file; }

private:
    frmTerminal& m_win;
    AppContext& m_ctx;
    LogFile m_file;
    bool m_writing = false;
    QByteArrayList m_queued;
};
