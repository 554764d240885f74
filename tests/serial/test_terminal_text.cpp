// The terminal's handling of received chunks: backspaces, line feeds and carriage returns.
#include "TerminalText.h"

#include <QTest>

class TestTerminalText : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a received chunk, the text expected to be shown, and whether the last
    // character already shown must be erased first.
    void process_data() {
        QTest::addColumn<QString>("chunk");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("eraseLast");
        QTest::newRow("plain") << "AB"
                               << "AB" << false;
        // A backspace with nothing before it in the chunk reaches back into the text already
        // shown, so eraseLast is set and the backspace itself is gone from the text.
        QTest::newRow("leading backspace replaces the last shown") << "\bC"
                                                                   << "C" << true;
        QTest::newRow("backspace inside the chunk") << "A\bB"
                                                    << "B" << false;
        QTest::newRow("two inside") << "ABC\b\bD"
                                    << "AD" << false;
        // The first backspace removes A, and the two left over erase just one shown character, not
        // two.
        QTest::newRow("more backspaces than characters erase one shown") << "A\b\b\bB"
                                                                         << "B" << true;
        QTest::newRow("only backspaces") << "\b\b"
                                         << "" << true;
        QTest::newRow("CR LF stays CR LF") << "x\r\ny"
                                           << "x\r\ny" << false;
        QTest::newRow("lone LF dropped") << "x\ny"
                                         << "xy" << false;
        // A CR without an LF after it gets one, so an LF followed by a CR ends as CR LF, and two
        // CRs become two CR LF pairs.
        QTest::newRow("lone CR gets LF") << "x\ry"
                                         << "x\r\ny" << false;
        QTest::newRow("LF CR becomes CR LF") << "\n\r"
                                             << "\r\n"
                                             << false;
        QTest::newRow("CR CR") << "\r\r"
                               << "\r\n\r\n"
                               << false;
        // Backspaces come first: one after a line feed removes the line feed, not the character before it.
        QTest::newRow("backspace eats LF") << "A\n\bB"
                                           << "AB" << false;
        QTest::newRow("backspace eats CR") << "A\r\bB"
                                           << "AB" << false;
        // Bytes above 127 pass through unchanged as their Latin-1 characters.
        QTest::newRow("latin-1 kept")
            << QString::fromLatin1("\xb5\xff") << QString::fromLatin1("\xb5\xff") << false;
        QTest::newRow("empty") << ""
                               << "" << false;
    }
    void process() {
        QFETCH(QString, chunk);
        QFETCH(QString, text);
        QFETCH(bool, eraseLast);
        // Each row calls process once, on its chunk alone.
        const terminaltext::Received r = terminaltext::process(chunk);
        QCOMPARE(r.text, text);
        QCOMPARE(r.eraseLast, eraseLast);
    }
};

// The test runs under a core application with no widgets, since process only works on strings.
QTEST_GUILESS_MAIN(TestTerminalText)
#include "test_terminal_text.moc"
