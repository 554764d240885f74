// A log file opened for appending: every write goes straight to the operating system, and a write that
// fails part-way resumes where it stopped, so retrying never leaves a second copy of what got through.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>

class OperatorPrompts;

class LogFile {
public:
    // Writes the bytes to the file and returns how many got through (-1 on failure). Tests replace it to make
    // a write fail; the default is QFile::write.
    using WriteFn = std::function<qint64(QFile& file, const QByteArray& bytes)>;

    LogFile();

    // Opens the path for writing at its end, creating it when missing. Returns the system's error text.
    [[nodiscard]] QString open(const QString& path);
    void close();
    [[nodiscard]] bool isOpen() const { return m_file.isOpen(); }
    [[nodiscard]] QString path() const { return m_file.fileName(); }

    // Writes bytes.mid(offset) and moves `offset` past what got through. Returns the error text, empty when
    // everything is written.
    [[nodiscard]] QString write(const QByteArray& bytes, qsizetype& offset);

    // The write with the operator's Retry / Cancel box (title "Dravelo", stop icon). Retry writes the rest
    // again, any number of times; returns false when the operator gave the write up.
    [[nodiscard]] bool writeWithRetry(const QByteArray& bytes, OperatorPrompts& prompts);

    WriteFn writeFn;

private:
    QFile m_file;
};

// The date-time field of the log files: the locale's short date, a blank and the time as hh:mm:ss; the time
// is left out when it is exactly 00:00:00.
[[nodiscard]] QString logDateTime(const QDateTime& when);

// The file dialog of both log files.
namespace logdialog {
inline constexpr int kExplorer = 0x80000;    // explorer-style dialog
inline constexpr int kHideReadOnly = 0x4;   // no read-only check box
inline constexpr int kFlags = kExplorer | kHideReadOnly;
inline const char* const kFilter = "Log Files (*.LOG)|*.log|All Files (*.*)|*.*";
inline const char* const kDefaultExt = "LOG";
} // namespace logdialog

// Asks for a log file path with the shared dialog and the "Replace existing file" question; deletes the file
// when the operator says Yes. Empty result: cancelled or failed (a failure has been shown).
[[nodiscard]] QString chooseLogFile(OperatorPrompts& prompts, const QString& dialogTitle);
