// A log file opened for appending: every write goes straight to the operating system, and a write that
// fails part-way resumes where it stopped, so retrying never leaves a second copy of what got through.
// A file whose path no longer names the open file (removed, renamed away, replaced) counts as a failed
// write: nothing goes unseen into a file the operator can no longer find.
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
    // Open from a successful open() until close(), also while a Retry is still to re-create the file.
    [[nodiscard]] bool isOpen() const { return !m_path.isEmpty(); }
    [[nodiscard]] QString path() const { return m_path; }

    // True while the path names the open file. On POSIX the device and inode of the open descriptor are
    // compared with those of the path; elsewhere the path must still exist.
    [[nodiscard]] bool namesOpenFile() const;

    // Writes bytes.mid(offset) and moves `offset` past what got through. Returns the error text, empty when
    // everything is written.
    [[nodiscard]] QString write(const QByteArray& bytes, qsizetype& offset);

    // The write with the operator's Retry / Cancel box (title "Dravelo", stop icon). Retry writes the rest
    // again, any number of times; when the file was removed or replaced, Retry first opens the path again
    // (creating it) and writes the whole text there. Returns false when the operator gave the write up.
    [[nodiscard]] bool writeWithRetry(const QByteArray& bytes, OperatorPrompts& prompts);

    WriteFn writeFn;

private:
    // Opens m_path for appending. Returns the system's error text.
    [[nodiscard]] QString openPath();

    QString m_path; // empty while closed
    QFile m_file;
};

// The date-time field of the log files: the locale's short date, a blank and the time as hh:mm:ss; the time
// is left out when it is exactly 00:00:00.
[[nodiscard]] QString logDateTime(const QDateTime& when);

// The file dialog of the log files.
namespace logdialog {
inline constexpr int kExplorer = 0x80000; // explorer-style dialog
inline constexpr int kHideReadOnly = 0x4; // no read-only check box
inline constexpr int kFlags = kExplorer | kHideReadOnly;
inline const char* const kFilter = "Log Files (*.LOG)|*.log|All Files (*.*)|*.*";
inline const char* const kDefaultExt = "LOG";
} // namespace logdialog

// Asks for a log file path with the shared dialog and the "Replace existing file" question; deletes the file
// when the operator says Yes. Empty result: cancelled or failed (a failure has been shown).
[[nodiscard]] QString chooseLogFile(OperatorPrompts& prompts, const QString& dialogTitle);
