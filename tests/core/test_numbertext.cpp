// Number text rules: reading numbers from text and writing them, whatever the operator's locale.
#include "GermanLocale.h"
#include "NumberText.h"

#include <QLocale>
#include <QTest>
#include <clocale>
#include <limits>
#include <memory>

class TestNumberText : public QObject {
    Q_OBJECT
    // A German locale uses "," as decimal separator: the rules must not follow it.
    std::unique_ptr<GermanLocale> m_german;
private slots:
    void initTestCase() {
        // Made once for the whole test case, so every row below runs under the German locale;
        // QVERIFY2 fails the case with kMissing as message when active is false.
        m_german = std::make_unique<GermanLocale>();
        QVERIFY2(m_german->active, GermanLocale::kMissing);
    }
    void cleanupTestCase() { m_german.reset(); }

    void toNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        // The rows expect a prefix parse: optional blanks and sign, digits, one '.' and an
        // exponent are read and the rest is ignored, so "12abc" gives 12 and "1.2.3" gives 1.2.
        QTest::newRow("plain") << "100" << 100.0;
        QTest::newRow("decimal") << "10.5" << 10.5;
        QTest::newRow("leading blanks") << "   42" << 42.0;
        QTest::newRow("missing leading zero") << ".5" << 0.5;
        QTest::newRow("negative") << "-2.25" << -2.25;
        QTest::newRow("plus sign") << "+3" << 3.0;
        QTest::newRow("exponent") << "1.5E+3" << 1500.0;
        QTest::newRow("lower exponent") << "2e-2" << 0.02;
        // An 'e' with no digits after it is not taken as part of the number, so "7e" reads as 7.
        QTest::newRow("exponent without digits") << "7e" << 7.0;
        QTest::newRow("trailing text") << "12abc" << 12.0;
        // A device reply still ends in a carriage return, which the parse stops at.
        QTest::newRow("reply after hash") << "2500\r" << 2500.0;
        // Under the German locale ',' is the decimal separator; here parsing stops at it, so "1,5"
        // gives 1.
        QTest::newRow("comma is not a decimal point") << "1,5" << 1.0;
        QTest::newRow("two points") << "1.2.3" << 1.2;
        QTest::newRow("trailing point") << "5." << 5.0;
        // Text holding no digits reads as 0, whether empty, a sign alone or a point alone.
        QTest::newRow("no number") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("sign only") << "-" << 0.0;
        QTest::newRow("point only") << "." << 0.0;
        // A value beyond the double range gives 0, not infinity.
        QTest::newRow("overflow") << "1e999" << 0.0;
    }
    void toNumber() {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(numtext::toNumber(text), value);
    }

    void toText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Rows expect '.' as separator, up to 15 significant digits, plain digits for 0.0001 and
        // for 15-digit whole numbers, and the exponent form for 1e20 and 0.00001.
        QTest::newRow("whole") << 100.0 << "100";
        QTest::newRow("decimal") << 10.5 << "10.5";
        QTest::newRow("quarter") << 37.25 << "37.25";
        QTest::newRow("zero") << 0.0 << "0";
        // Negative zero is written without its sign.
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("negative") << -2.5 << "-2.5";
        // 0.1 + 0.2 is 0.30000000000000004 as a double; cut to 15 significant digits it is written
        // as 0.3.
        QTest::newRow("binary noise") << 0.1 + 0.2 << "0.3";
        QTest::newRow("fifteen digits") << 123456789012345.0 << "123456789012345";
        QTest::newRow("large") << 1e20 << "1E+20";
        QTest::newRow("small") << 0.00001 << "1E-05";
        QTest::newRow("just above small") << 0.0001 << "0.0001";
        QTest::newRow("display range") << 100.0 * 60 << "6000";
        // 15 digits of the largest double round past it; the text must still read back.
        QTest::newRow("largest") << std::numeric_limits<double>::max() << "1.79769313486231E+308";
        QTest::newRow("most negative") << -std::numeric_limits<double>::max() << "-1.79769313486231E+308";
    }
    void toText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        // Each row is checked twice: once for the exact text and once, below, for reading that
        // text back.
        QCOMPARE(numtext::toText(value), text);
        // What we write reads back to the same value.
        QCOMPARE(numtext::toNumber(numtext::toText(value)), numtext::toNumber(text));
    }

    void fixedForms_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("two");
        QTest::addColumn<QString>("three");
        // fixed gives two decimals and fixed3 three, with '.' under any locale; rounding carries
        // 54.9996 up to 55.00 and 55.000.
        QTest::newRow("half") << 2.5 << "2.50"
                              << "2.500";
        QTest::newRow("below one") << 0.25 << "0.25"
                                   << "0.250";
        QTest::newRow("rounding") << 54.9996 << "55.00"
                                  << "55.000";
        QTest::newRow("large") << 6000.0 << "6000.00"
                               << "6000.000";
        // A value that rounds to zero loses its minus sign: -0.0001 gives 0.00, not -0.00.
        QTest::newRow("tiny negative") << -0.0001 << "0.00"
                                       << "0.000";
        QTest::newRow("negative") << -1.5 << "-1.50"
                                  << "-1.500";
    }
    void fixedForms() {
        QFETCH(double, value);
        QFETCH(QString, two);
        QFETCH(QString, three);
        QCOMPARE(numtext::fixed(value), two);
        QCOMPARE(numtext::fixed3(value), three);
    }

    // hhnnss pads hours, minutes and seconds to two digits each: 0 h 5 min 12 s gives 00:05:12.
    void timeOfDay() { QCOMPARE(numtext::hhnnss(QTime(0, 5, 12)), QStringLiteral("00:05:12")); }

    void wholeNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value");
        // Halves round to the even neighbour: 2.5 goes down to 2, 3.5 goes up to 4.
        QTest::newRow("half down to even") << "2.5" << qint64(2);
        QTest::newRow("half up to even") << "3.5" << qint64(4);
        QTest::newRow("digits then text") << "4abc" << qint64(4);
        // Results are clamped into the given bounds, here -32768 to 32767: 40000 gives 32767.
        QTest::newRow("clamped high") << "40000" << qint64(32767);
        QTest::newRow("clamped low") << "-40000" << qint64(-32768);
        QTest::newRow("no number") << "x" << qint64(0);
    }
    void wholeNumbers() {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        QCOMPARE(numtext::toWhole(text, -32768, 32767), value);
    }

    // At the ends of qint64 the bounds are not exact doubles.
    void wholeNumbersFullRange_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value");
        constexpr qint64 kMax = std::numeric_limits<qint64>::max();
        constexpr qint64 kMin = std::numeric_limits<qint64>::min();
        // The text is 2^63, one above kMax, and reads as the same double that kMax itself rounds
        // to; the row expects the clamp to land on kMax.
        QTest::newRow("two to the 63") << "9223372036854775808" << kMax;
        QTest::newRow("far above") << "1e30" << kMax;
        // -2^63 is kMin exactly and is an exact double, so it comes back unchanged.
        QTest::newRow("lowest") << "-9223372036854775808" << kMin;
        QTest::newRow("far below") << "-1e30" << kMin;
        // 1e18 is an exact double well inside the range, so no clamping takes place.
        QTest::newRow("inside") << "1e18" << qint64(1000000000000000000);
    }
    void wholeNumbersFullRange() {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        QCOMPARE(
            numtext::toWhole(text, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()),
            value);
    }
};

QTEST_GUILESS_MAIN(TestNumberText)
#include "test_numbertext.moc"
