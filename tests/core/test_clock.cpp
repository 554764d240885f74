// The system clock's time of day: the cheap figure (the UTC offset looked up once a minute) agrees with the
// local time, whatever the zone's offset, half and quarter hours included.
#include "Clock.h"

#include <QTest>
#include <ctime>

class TestClock : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() {
        qunsetenv("TZ");
        tzset();
    }

    void timeOfDayMatchesLocalTime_data() {
        QTest::addColumn<QByteArray>("zone");
        // POSIX zone strings: no zone database needed.
        QTest::newRow("UTC") << QByteArray("UTC0");
        QTest::newRow("five and a half hours east") << QByteArray("IST-5:30");
        QTest::newRow("three and a half hours west") << QByteArray("NST+3:30");
        QTest::newRow("twelve and three quarters east") << QByteArray("CHAST-12:45");
        QTest::newRow("fourteen hours east") << QByteArray("LINT-14");
        QTest::newRow("eleven hours west") << QByteArray("SST+11");
    }
    void timeOfDayMatchesLocalTime() {
        QFETCH(QByteArray, zone);
        qputenv("TZ", zone);
        tzset();
        const SystemClock clock;
        for (int i = 0; i < 3; ++i) { // the first call looks the offset up, the later ones reuse it
            const int before = QDateTime::currentDateTime().time().msecsSinceStartOfDay();
            const int got = clock.msecsOfDay();
            const int after = QDateTime::currentDateTime().time().msecsSinceStartOfDay();
            QVERIFY2(got >= 0 && got < 24 * 3600 * 1000, qPrintable(QString::number(got)));
            // Midnight may fall between the readings.
            const bool inOrder =
                before <= after ? (before <= got && got <= after) : (got >= before || got <= after);
            QVERIFY2(inOrder, qPrintable(QStringLiteral("%1 <= %2 <= %3").arg(before).arg(got).arg(after)));
        }
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "test_clock.moc"
