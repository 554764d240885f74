// Local event-loop waits: they end on the awaited condition, on time-out and on shutdown.
#include "LocalWait.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

class TestLocalWait : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and clears the cancel, which otherwise stays in force after
    // cancelEndsNestedWaits and would make every later wait return Cancelled at once.
    void init() { LocalWait::resetCancelled(); }

    void endsWhenWokenByTheEvent() {
        bool arrived = false;
        QTimer::singleShot(30, [&] {
            arrived = true;
            LocalWait::wake();
        });
        QElapsedTimer t;
        t.start();
        // No re-check timer: only the wake ends it.
        QCOMPARE(LocalWait::until([&] { return arrived; }, 5000, 0), LocalWait::Result::Done);
        // The 4000 ms bound is well under the 5000 ms time-out, so passing shows that the wake,
        // not the time-out, ended the wait.
        QVERIFY(t.elapsed() < 4000);
    }

    void timesOut() {
        QCOMPARE(LocalWait::until([] { return false; }, 50), LocalWait::Result::TimedOut);
        QCOMPARE(LocalWait::sleepMs(20), LocalWait::Result::TimedOut);
        // Both waits have returned, so neither may still count as active.
        QCOMPARE(LocalWait::activeCount(), 0);
    }

    void cancelEndsNestedWaits() {
        LocalWait::Result inner = LocalWait::Result::Done;
        QTimer::singleShot(10, [&] {
            // Queued before the inner wait starts, so cancelAll fires while the outer and the
            // inner wait are both running.
            QTimer::singleShot(10, [] { LocalWait::cancelAll(); });
            inner = LocalWait::until([] { return false; });
        });
        QCOMPARE(LocalWait::until([] { return false; }), LocalWait::Result::Cancelled);
        QCOMPARE(inner, LocalWait::Result::Cancelled);
        // The cancel outlasts the waits it ended: a new wait with a 10 ms time-out still reports
        // Cancelled, not TimedOut.
        QCOMPARE(LocalWait::until([] { return false; }, 10), LocalWait::Result::Cancelled);
    }
};

QTEST_GUILESS_MAIN(TestLocalWait)
#include "test_localwait.moc"
