// Scripted serial control for tests.
#include "FakeSerialControl.h"

#include <QTest>
#include <QTimer>

FakeSerialControl::FakeSerialControl(QObject* parent) : SerialControl(parent) {}

QString FakeSerialControl::setPortOpen(bool open) {
    // Opening an open port is refused with a message; closing a closed one does nothing and counts
    // nothing.
    if (open == m_open)
        return open ? QStringLiteral("Port already open") : QString();
    // A scripted failure is used once, then cleared, and leaves the port state and the counters as
    // they were.
    if (open && !failNextOpen.isEmpty()) {
        const QString e = failNextOpen;
        failNextOpen.clear();
        return e;
    }
    if (!open && !failNextClose.isEmpty()) {
        const QString e = failNextClose;
        failNextClose.clear();
        return e;
    }
    m_open = open;
    if (open)
        ++openCount;
    else {
        ++closeCount;
        // Closing forgets any queued-output count a test set; the input queue is kept.
        m_outBufferCount = 0;
    }
    return {};
}

QString FakeSerialControl::Output(const QByteArray& bytes) {
    ++outputCalls;
    if (!m_open)
        return QStringLiteral("Operation valid only when the port is open");
    writes << bytes;
    if (!expectedWrites.isEmpty()) {
        const QByteArray want = expectedWrites.takeFirst();
        // Expectations are consumed one per write, in order; once the list is empty, writes are no
        // longer checked. The failure text escapes control bytes such as CR and leaves space, '>',
        // '#' and '.' readable.
        if (want != bytes)
            QTest::qFail(qPrintable(QStringLiteral("unexpected write \"%1\", expected \"%2\"")
                                        .arg(QString::fromLatin1(bytes.toPercentEncoding(" >#.")),
                                             QString::fromLatin1(want.toPercentEncoding(" >#.")))),
                         __FILE__, __LINE__);
    }
    if (responder) {
        const QByteArray reply = responder(bytes);
        if (!reply.isEmpty()) {
            // Even with a zero delay the reply comes through the event loop after Output returns,
            // and it is dropped if the port closed meanwhile.
            QTimer::singleShot(replyDelayMs, this, [this, reply] {
                if (m_open)
                    feed(reply);
            });
        }
    }
    return {};
}

QByteArray FakeSerialControl::Input() {
    QByteArray out;
    // With a positive m_inputLen, each read hands out at most that many bytes and leaves the rest
    // queued.
    if (m_inputLen > 0 && m_input.size() > m_inputLen) {
        out = m_input.left(m_inputLen);
        m_input.remove(0, m_inputLen);
    } else {
        out = m_input;
        m_input.clear();
    }
    return out;
}

QString FakeSerialControl::setDTREnable(bool value) {
    return SerialControl::setDTREnable(value);
}

void FakeSerialControl::feed(const QByteArray& bytes, bool raiseEvent) {
    m_input += bytes;
    if (raiseEvent)
        raiseCommEvent(comEvReceive);
}

QString FakeSerialControl::applyLineSettings() {
    return {};
}

void FakeSerialControl::lose(const QString& reason) {
    // No close is counted. present turns false, so devicePresent reports the device gone until a
    // test sets it back.
    m_open = false;
    present = false;
    m_outBufferCount = 0;
    emit portLost(reason);
    raiseCommEvent(comEventDCB);
}
