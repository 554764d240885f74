// The reply log of the simulated devices: one tab-separated line per answer sent (or dropped by a silent
// fault), appended and flushed line by line so that it can be read while the simulator runs.
#pragma once

#include "DeviceSimulator.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// Bytes as printable text: CR, LF, tab and backslash as \r, \n, \t and \\, other control and non-ASCII
// bytes as \xHH.
[[nodiscard]] QByteArray escapeLineBytes(const QByteArray& bytes);

// One line of the log, newline included:
//   <start ms>\t<address>\t<frame received>\t<reply>\t<fault>\t<frame ms>
// Times in milliseconds since the simulator started with three decimals: the start is when the reply's
// first byte goes on the line, the frame time when the frame that caused it was received. Frame and reply
// are escaped; the reply is empty and the fault "silent" when a silent fault dropped it.
[[nodiscard]] QByteArray replyLogLine(const SimReply& reply);

class SimReplyLog {
public:
    // Opens `path` for appending; false (and the reason in `error`) when it cannot.
    [[nodiscard]] bool open(const QString& path, QString* error = nullptr);
    [[nodiscard]] bool isOpen() const { return m_file.isOpen(); }
    // Appends the reply's line and flushes it.
    void write(const SimReply& reply);

private:
    QFile m_file;
};
