// The conversation on the line: replies paced at the line's speed are framed whole, every request ends in
// exactly one outcome, and a reply after its request has ended is late and nobody's.
#include "FakeSerialControl.h"
#include "LineConversation.h"
#include "ManualClock.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace {
// The line with the conversation on it, fed from the fake port's receive events.
struct Line {
    FakeSerialControl comm;
    ManualClock clock;
    LineConversation conv{comm, clock};
    QList<LineOutcome> outcomes;
    QStringList framed;

    explicit Line(int baud = 9600) {
        QVERIFY(comm.setSettings(QStringLiteral("%1,n,8,1").arg(baud)).isEmpty());
        QVERIFY(comm.setPortOpen(true).isEmpty());
        QObject::connect(&comm, &SerialControl::OnComm, &conv, [this] {
            if (comm.CommEvent() == SerialControl::comEvReceive)
                conv.received(comm.Input());
        });
        QObject::connect(&conv, &LineConversation::framed, &conv, [this](const QString& t) { framed << t; });
    }
    quint64 ask(QChar address, int answerMs = 100) {
        LineRequest r;
        r.frame = QStringLiteral(">") + address + u't';
        r.address = address;
        r.answerMs = answerMs;
        return conv.ask(r, &conv, [this](const LineOutcome& o) { outcomes << o; });
    }
    // Sends `bytes` one at a time, each at its character time after `startMs`, as a device on the line would.
    void answerPaced(const QByteArray& bytes, int startMs) {
        const double charMs = conv.charMs();
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const int at = startMs + int(double(i + 1) * charMs);
            QTimer::singleShot(at, Qt::PreciseTimer, &comm, [this, b = bytes.mid(i, 1)] { comm.feed(b); });
        }
    }
};
} // namespace

class TestLineConversation : public QObject {
    Q_OBJECT
private slots:
    // From 110 to 115200 baud, a reply arriving byte by byte at the line's pace is one reply, with or
    // without its CR, and a slow line's reply is not cut by the request's time (it counts the line time).
    void pacedReplyIsOneReply_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<QByteArray>("reply");
        for (int baud : {110, 300, 1200, 2400, 9600, 19200, 115200}) {
            QTest::addRow("%d with CR", baud) << baud << QByteArray("#2500\r");
            QTest::addRow("%d without CR", baud) << baud << QByteArray("#2500");
        }
        // Longer than 150 ms of line time at 2400 baud.
        QTest::addRow("2400 long") << 2400 << QByteArray("#1234.5 12.5 SLPM 0.000 Air  OK\r");
    }
    void pacedReplyIsOneReply() {
        QFETCH(int, baud);
        QFETCH(QByteArray, reply);
        Line line(baud);
        QVERIFY(line.ask(u'A') != 0);
        QCOMPARE(line.comm.writes, QByteArrayList{">At\r"});
        // The device answers after its turnaround plus the time the frame takes on the line.
        line.answerPaced(reply, int(4 * line.conv.charMs()) + 20);
        QTRY_COMPARE_WITH_TIMEOUT(line.outcomes.size(), 1, 10000);
        QCOMPARE(line.outcomes.first().kind, LineOutcomeKind::Reply);
        QCOMPARE(line.outcomes.first().text, QString::fromLatin1(reply));
        QCOMPARE(line.framed, QStringList{QString::fromLatin1(reply)});
        QVERIFY(!line.conv.busy());
    }

    // A device that answers after its request's time: the request ends without a reply, the late reply is
    // counted and given to nobody, and the next request is not written until the pause after the missed
    // reply is over, so the late reply cannot be taken for its answer.
    void lateReplyIsNeverTheNextRequests() {
        Line line;
        line.ask(u'A', 100);
        line.ask(u'K', 100);
        QCOMPARE(line.comm.writes, QByteArrayList{">At\r"});
        QTRY_COMPARE_WITH_TIMEOUT(line.outcomes.size(), 1, 2000);
        QCOMPARE(line.outcomes.first().kind, LineOutcomeKind::NoReply);
        QCOMPARE(line.outcomes.first().address, QChar(u'A'));
        QCOMPARE(line.comm.writes, QByteArrayList{">At\r"}); // K waits out the pause
        line.comm.feed("#2500\r");                           // A, 160 ms late
        QCoreApplication::processEvents();
        QCOMPARE(line.conv.lateReplies(), 1);
        QCOMPARE(line.outcomes.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(line.comm.writes, (QByteArrayList{">At\r", ">Kt\r"}), 2000);
        line.comm.feed("#1000\r");
        QCOMPARE(line.outcomes.size(), 2);
        QCOMPARE(line.outcomes.last().address, QChar(u'K'));
        QCOMPARE(line.outcomes.last().text, QStringLiteral("#1000\r"));
    }

    // Outcomes by what came back: a reply not beginning with '#' is a bad reply; two replies that arrive
    // together answer two requests in turn; a withdrawn request's reply is late.
    void outcomesByWhatCameBack() {
        Line line;
        line.ask(u'A');
        line.ask(u'B');
        line.comm.feed("?ERR\r");
        QTRY_COMPARE(line.comm.writes.size(), 2);
        line.comm.feed("#12\r\n");
        QCOMPARE(line.outcomes.size(), 2);
        QCOMPARE(line.outcomes[0].kind, LineOutcomeKind::BadReply);
        QCOMPARE(line.outcomes[1].kind, LineOutcomeKind::Reply);
        QCOMPARE(line.outcomes[1].text, QStringLiteral("#12\r\n"));

        const quint64 id = line.ask(u'C');
        line.conv.withdraw(id);
        line.comm.feed("#3\r");
        QCOMPARE(line.outcomes.size(), 2); // nobody is told
        QVERIFY(!line.conv.busy());
        line.comm.feed("#4\r"); // nothing asked: late
        QCOMPARE(line.conv.lateReplies(), 1);
    }

    // Behind a request that waits, requests with the same key pile up only to their bound: then the newest
    // takes the place of the last one waiting, and the older ones keep their turn.
    void waitingRequestsAreBounded() {
        Line line;
        line.ask(u'A');
        for (int n = 1; n <= 5; ++n) {
            LineRequest r;
            r.frame = QStringLiteral(">Ar%1").arg(n);
            r.address = u'A';
            r.replaceKey = QStringLiteral("setpoint");
            r.keepQueued = 3;
            QVERIFY(line.conv.ask(r, &line.conv, [&line](const LineOutcome& o) { line.outcomes << o; }) != 0);
        }
        for (int i = 0; i < 4; ++i) {
            QTRY_COMPARE(line.comm.writes.size(), i + 1);
            line.comm.feed(i == 0 ? "#1\r" : "#OK\r");
        }
        QTest::qWait(50);
        QCOMPARE(line.comm.writes, (QByteArrayList{">At\r", ">Ar1\r", ">Ar2\r", ">Ar5\r"}));
        QCOMPARE(line.outcomes.size(), 4);
    }

    // The port goes away: the request in flight and every queued one end as LineLost, each once.
    void lineLostEndsEveryRequest() {
        Line line;
        line.ask(u'A');
        line.ask(u'B');
        line.comm.lose(QStringLiteral("device removed"));
        QCOMPARE(line.outcomes.size(), 2);
        for (const LineOutcome& o : line.outcomes)
            QCOMPARE(o.kind, LineOutcomeKind::LineLost);
        QVERIFY(!line.conv.busy());
        QCOMPARE(line.ask(u'C'), quint64(0)); // a closed port takes no request
        QTest::qWait(300);
        QCOMPARE(line.outcomes.size(), 2);
    }

    // A device that never ends its text with CR cannot make the piece grow without bound.
    void pieceWithoutCrIsBounded() {
        Line line;
        line.ask(u'A');
        line.comm.feed(QByteArray(5000, 'x'));
        QCOMPARE(line.framed.size(), 1);
        QCOMPARE(line.framed.first().size(), 5000);
        QCOMPARE(line.outcomes.size(), 1);
        QCOMPARE(line.outcomes.first().kind, LineOutcomeKind::BadReply);
    }
};

QTEST_GUILESS_MAIN(TestLineConversation)
#include "test_line_conversation.moc"
