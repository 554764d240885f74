// The reply log of the simulated devices.
#include "SimReplyLog.h"

QByteArray escapeLineBytes(const QByteArray& bytes) {
    // Example: "#A\r" becomes "#A\\r", a bell byte becomes "\x07" and a byte 0xE9 becomes "\xE9".
    // The backslash is doubled, so a literal backslash followed by r stays distinct from an
    // escaped CR.
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            // Catches the remaining control bytes, DEL (0x7f) and every byte with the high bit
            // set.
            if (u < 0x20 || u >= 0x7f) {
                out += "\\x";
                out += kHex[u >> 4];
                out += kHex[u & 0xf];
            } else {
                out += c;
            }
        }
    }
    return out;
}

QByteArray replyLogLine(const SimReply& reply) {
    // Example: 1234.5 ms is written as "1234.500".
    QByteArray line = QByteArray::number(reply.startMs, 'f', 3);
    line += '\t';
    line += escapeLineBytes(QString(reply.address).toLatin1());
    line += '\t';
    line += escapeLineBytes(reply.frame);
    line += '\t';
    line += escapeLineBytes(reply.bytes);
    line += '\t';
    // The fault name is written as it is, without escaping.
    line += reply.fault.toLatin1();
    line += '\t';
    line += QByteArray::number(reply.frameMs, 'f', 3);
    line += '\n';
    return line;
}

bool SimReplyLog::open(const QString& path, QString* error) {
    m_file.setFileName(path);
    // Append mode keeps the lines of earlier runs. `error` is filled only on failure, and only
    // when it is non-null.
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        return true;
    if (error)
        *error = m_file.errorString();
    return false;
}

void SimReplyLog::write(const SimReply& reply) {
    // On a log that is not open, write does nothing; each line is flushed as soon as it is
    // written.
    if (!m_file.isOpen())
        return;
    m_file.write(replyLogLine(reply));
    m_file.flush();
}
