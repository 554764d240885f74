// The data recorder and its auto log file: opening and closing the file, starting and stopping the
// recorder, the recording timer (Timer5) and the line writer used by the monitors and the program runner.
#pragma once

#include "LogFile.h"

#include <QByteArrayList>
#include <QObject>
#include <QTimer>

class Shell;
struct AppContext;

class AutoLog : public QObject {
    Q_OBJECT
public:
    AutoLog(AppContext& context, Shell& shell);

    // mnuFileALogO / "ALogO": choose the file, write the header, enable closing and the recorder.
    void openAutoLog();
    // mnuFileALogC / "ALogC": write the trailer, turn the recorder off and close the file.
    void closeAutoLog();
    // The end of the program: closes the file without a trailer.
    void closeAtEnd();

    // Appends date-time, ",", the record line and CR LF. Callers call it only while recorderOn is set and
    // clear recordDue afterwards.
    void writeAutoLogLine(const QString& recordLine);

    // mnuDRecStart / "RStart" and mnuDRecStop / "RStop".
    void startRecorder();
    void stopRecorder();
    // Timer5: marks a record line as due while the recorder is on.
    void onTimer5();
    // A monitor starts with its recording interval: Timer5 takes it, and runs when the recorder is on.
    void startRecordingInterval(int ms);
    void setRecordingInterval(int ms) { Timer5->setInterval(ms); }

    // The recording interval.
    QTimer* const Timer5;

    [[nodiscard]] bool isOpen() const { return m_file.isOpen(); }
    // A line of its own, without the date in front (what the record lines that follow hold).
    void writeHeaderLine(const QString& text);
    [[nodiscard]] QString path() const { return m_file.path(); }
    // The file, for tests that make a write fail.
    [[nodiscard]] LogFile& file() { return m_file; }

private:
    // Writes through the Retry / Cancel procedure. Lines asked for while a failed write waits on the
    // operator (timers tick under the box) are queued behind it, never lost and never interleaved.
    bool write(const QByteArray& bytes);
    void showClosed();

    AppContext& m_ctx;
    Shell& m_shell;
    LogFile m_file;
    bool m_writing = false;
    QByteArrayList m_queued;
};
