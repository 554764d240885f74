// Append-only log files with the Retry / Cancel write procedure, and the shared choosing of a log path.
#include "LogFile.h"

#include "OperatorPrompts.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

LogFile::LogFile() : writeFn([](QFile& file, const QByteArray& bytes) { return file.write(bytes); }) {}

QString LogFile::open(const QString& path) {
    close();
    m_path = path;
    const QString error = openPath();
    if (!error.isEmpty())
        m_path.clear();
    return error;
}

QString LogFile::openPath() {
    if (m_file.isOpen())
        m_file.close();
    m_file.setFileName(m_path);
    // Unbuffered: every write is handed to the system at once, so a crash loses nothing already written.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        const QString error = m_file.errorString();
        return error.isEmpty() ? QStringLiteral("Cannot open %1").arg(m_path) : error;
    }
    return {};
}

void LogFile::close() {
    if (m_file.isOpen())
        m_file.close();
    m_path.clear();
}

bool LogFile::namesOpenFile() const {
    if (!m_file.isOpen())
        return false;
#ifdef Q_OS_UNIX
    struct stat held {};
    struct stat named {};
    if (::fstat(m_file.handle(), &held) != 0)
        return false;
    if (::stat(QFile::encodeName(m_path).constData(), &named) != 0)
        return false; // removed, or renamed away
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
#else
    return QFileInfo::exists(m_path);
#endif
}

QString LogFile::write(const QByteArray& bytes, qsizetype& offset) {
    if (m_path.isEmpty())
        return QStringLiteral("The log file is not open");
    // Checked before every write: one stat of the path, cheap next to the write itself.
    if (!namesOpenFile())
        return QStringLiteral("%1: the log file was removed or replaced while open").arg(m_path);
    while (offset < bytes.size()) {
        const QByteArray rest = offset == 0 ? bytes : bytes.mid(offset);
        const qint64 n = writeFn(m_file, rest);
        if (n <= 0) {
            const QString error = m_file.errorString();
            m_file.unsetError();
            return error.isEmpty() || error == QLatin1String("Unknown error")
                       ? QStringLiteral("Cannot write to %1").arg(m_path)
                       : error;
        }
        offset += qsizetype(n);
    }
    return {};
}

bool LogFile::writeWithRetry(const QByteArray& bytes, OperatorPrompts& prompts) {
    qsizetype offset = 0;
    QString error = write(bytes, offset);
    while (!error.isEmpty()) {
        const int answer =
            prompts.message(QStringLiteral("Dravelo"), error, OperatorPrompts::Icon::Critical,
                            OperatorPrompts::Retry | OperatorPrompts::Cancel, OperatorPrompts::Retry);
        if (answer != OperatorPrompts::Retry || m_path.isEmpty()) // given up, or closed while the box stood
            return false;
        if (!namesOpenFile()) {
            // Removed or replaced: a file at the path again, and the whole text goes into it (what got
            // through before went into the file that is gone).
            offset = 0;
            error = openPath();
            if (!error.isEmpty())
                continue;
        }
        error = write(bytes, offset);
    }
    return true;
}

QString logDateTime(const QDateTime& when) {
    const QString date = QLocale::system().toString(when.date(), QLocale::ShortFormat);
    const QTime t = when.time();
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return date;
    return date + u' ' + t.toString(QStringLiteral("hh:mm:ss"));
}

QString chooseLogFile(OperatorPrompts& prompts, const QString& dialogTitle) {
    while (true) {
        const std::optional<QString> chosen =
            prompts.openFile(dialogTitle, QLatin1String(logdialog::kFilter), logdialog::kFlags,
                             QLatin1String(logdialog::kDefaultExt));
        if (!chosen || chosen->isEmpty())
            return {};
        const QString path = *chosen;
        QFile file(path);
        if (!file.exists())
            return path;
        const int answer = prompts.message(
            QStringLiteral("Dravelo"), QStringLiteral("Replace existing file - ") + path + u'?',
            OperatorPrompts::Icon::Question,
            OperatorPrompts::Yes | OperatorPrompts::No | OperatorPrompts::Cancel, OperatorPrompts::Yes);
        if (answer == OperatorPrompts::Cancel)
            continue; // the dialog again
        if (answer == OperatorPrompts::Yes && !file.remove()) {
            prompts.message(QStringLiteral("Dravelo"), file.errorString(), OperatorPrompts::Icon::Warning,
                            OperatorPrompts::Ok, OperatorPrompts::Ok);
            return {};
        }
        return path;
    }
}
