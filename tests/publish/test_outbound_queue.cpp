// The queue of messages waiting for the broker: bounded, oldest dropped first, order kept.
#include "OutboundQueue.h"
#include "PublishMessages.h"

#include <QTest>

class TestOutboundQueue : public QObject {
    Q_OBJECT
private slots:
    // With capacity 3 and five pushes, 0 and 1 are dropped and 2, 3, 4 stay. Capacity 0 keeps
    // nothing and counts every push as dropped.
    void boundedOldestDropped_data() {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("pushed");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<int>("dropped");
        QTest::newRow("under") << 3 << 2 << QStringList{"0", "1"} << 0;
        QTest::newRow("full") << 3 << 3 << QStringList{"0", "1", "2"} << 0;
        QTest::newRow("over") << 3 << 5 << QStringList{"2", "3", "4"} << 2;
        QTest::newRow("none") << 0 << 2 << QStringList{} << 2;
    }
    void boundedOldestDropped() {
        QFETCH(int, capacity);
        QFETCH(int, pushed);
        QFETCH(QStringList, kept);
        QFETCH(int, dropped);
        OutboundQueue q(capacity);
        // Each payload is its push index as decimal text, so the list read back shows which pushes
        // survived and in what order.
        for (int i = 0; i < pushed; ++i)
            q.push({QStringLiteral("t"), QByteArray::number(i)});
        QStringList left;
        // The queue is drained with take() until empty, so the order compared is the order of
        // taking.
        while (!q.isEmpty())
            left << QString::fromLatin1(q.take().payload);
        QCOMPARE(left, kept);
        QCOMPARE(q.dropped(), quint64(dropped));
    }

    // Pushing one past the default bound drops exactly one, the oldest: the size stays 10000 and
    // the first taken is "1", not "0".
    void theDefaultHoldsTenThousand() {
        OutboundQueue q;
        for (int i = 0; i < 10001; ++i)
            q.push({QStringLiteral("t"), QByteArray::number(i)});
        QCOMPARE(q.size(), std::size_t(10000));
        QCOMPARE(q.dropped(), quint64(1));
        QCOMPARE(q.take().payload, QByteArray("1"));
    }

    // Each address becomes one topic level between the prefix and "reading". '+', '#', '/', '%',
    // blanks and control bytes are percent-encoded, for example "+#" to "%2B%23".
    void topicLevels_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("topic");
        QTest::newRow("letter") << "A"
                                << "p/A/reading";
        QTest::newRow("wildcards") << "+#"
                                   << "p/%2B%23/reading";
        QTest::newRow("level separator") << "/"
                                         << "p/%2F/reading";
        // '_' and '%' are addresses of their own: no other address may land on their topics.
        QTest::newRow("underscore stays") << "_"
                                          << "p/_/reading";
        // '%' itself is encoded, so an address written like "%2F" cannot yield the topic of "/".
        QTest::newRow("percent") << "%"
                                 << "p/%25/reading";
        QTest::newRow("blank and control") << QString::fromLatin1(" \x01") << "p/%20%01/reading";
    }
    void topicLevels() {
        QFETCH(QString, address);
        QFETCH(QString, topic);
        QCOMPARE(publish::readingTopic(QStringLiteral("p"), address), topic);
    }
};

// Runs the test without a GUI application object.
QTEST_GUILESS_MAIN(TestOutboundQueue)
#include "test_outbound_queue.moc"
