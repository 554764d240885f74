// Messages to standard error in the form journald reads.
#include "Journal.h"

#include <QByteArray>
#include <QRegularExpression>

#include <cstdio>
#include <unistd.h>

namespace journal {

void write(Priority priority, const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    QString line = text.trimmed();
    line.replace(breaks, QStringLiteral(" / "));
    const QByteArray bytes =
        QByteArray("<") + QByteArray::number(int(priority)) + "> " + line.toUtf8() + '\n';
    // One write() a line, so lines of two threads never interleave.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return; // nowhere to say it
        done += n;
    }
}

void takeQtMessages() {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        switch (type) {
        case QtFatalMsg:
        case QtCriticalMsg:
            write(Priority::Error, text);
            break;
        case QtWarningMsg:
            write(Priority::Warning, text);
            break;
        default:
            write(Priority::Info, text);
        }
    });
}

} // namespace journal
