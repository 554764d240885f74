// The station's messages: one line each on standard error, behind the priority prefix journald reads
// ("<3>" error, "<4>" warning, "<5>" notice, "<6>" information).
#pragma once

#include <QString>

namespace journal {
enum class Priority { Error = 3, Warning = 4, Notice = 5, Info = 6 };
// One message; a text of several lines goes out as one line (its line breaks as " / ").
void write(Priority priority, const QString& text);
inline void error(const QString& text) {
    write(Priority::Error, text);
}
inline void warning(const QString& text) {
    write(Priority::Warning, text);
}
inline void notice(const QString& text) {
    write(Priority::Notice, text);
}
inline void info(const QString& text) {
    write(Priority::Info, text);
}
// Qt's own messages (qWarning and the like) go the same way.
void takeQtMessages();
} // namespace journal
