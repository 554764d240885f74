// The alarm log: a file the operator opens before a single-unit run, to which every deviation alarm
// appends one line.
#pragma once

#include "LogFile.h"

#include <QByteArrayList>
#include <QObject>

class Shell;
struct AppContext;

class AlarmLog : public QObject {
    Q_OBJECT
public:
    AlarmLog(AppContext& context, Shell& shell);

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
    AppContext& m_ctx;
    Shell& m_shell;
    LogFile m_file;
    bool m_writing = false;
    QByteArrayList m_queued;
};
