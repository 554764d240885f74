// The terminal's view options in the whole window: each line with the time of its first character, the hex
// rows, redrawing on switching, the stored choices, typing in a drawn view, and what stays as it was (the
// received text's rules, the bound on its length, the communications log).
#include "Terminal.h"
#include "TerminalView.h"
#include "TestWindow.h"

#include <QFile>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>

namespace {
using Chunks = QList<QPair<int, QByteArray>>; // milliseconds to wait, then the bytes arriving

QString shown(TestWindow& t) {
    t.app->terminal->flushPending();
    return t.win().txtTerm->toPlainText();
}

void feed(TestWindow& t, const Chunks& chunks) {
    for (const auto& [waitMs, bytes] : chunks) {
        t.clock.advanceMs(waitMs);
        t.comm.feed(bytes);
    }
}

void setOptions(TestWindow& t, bool stamps, bool hex) {
    const TerminalView::Options o = t.app->terminal->viewOptions();
    if (o.stamps != stamps)
        t.win().runCommand(QStringLiteral("mnuShowTimestamps"));
    if (o.hex != hex)
        t.win().runCommand(QStringLiteral("mnuShowHex"));
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QString spaces(int n) {
    return QString(n, u' ');
}
} // namespace

class TestTerminalView : public QObject {
    Q_OBJECT
private slots:
    // Each line starts with the time its first character arrived; the rules for backspaces, CR and LF are
    // those of the plain terminal, and the log gets the same bytes as without the option.
    void timestamps_data() {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("time of the first byte of each line")
            << Chunks{{0, "ab"}, {250, "c\r\nd"}, {100, "e\r"}} << "10:00:00.000  abc\n10:00:00.250  de"
            << QByteArray("abc\r\nde\r\n");
        QTest::newRow("lone LF dropped, lone CR ends the line")
            << Chunks{{5, "x\ny\rz"}} << "10:00:00.005  xy\n10:00:00.005  z" << QByteArray("xy\r\nz");
        QTest::newRow("CR and LF split over chunks")
            << Chunks{{0, "x\r"}, {100, "\ny"}} << "10:00:00.000  x\n10:00:00.100  y" << QByteArray("x\r\ny");
        QTest::newRow("backspace over a line break joins the lines, the first time kept")
            << Chunks{{0, "a\r"}, {500, "\bb"}} << "10:00:00.000  ab" << QByteArray("a\r\nb");
        QTest::newRow("a line emptied by backspace starts again with the next character")
            << Chunks{{0, "a"}, {300, "\b"}, {200, "b"}} << "10:00:00.500  b" << QByteArray("ab");
        QTest::newRow("backspace inside the chunk")
            << Chunks{{0, "A\bB\r\n"}, {1500, "C"}} << "10:00:00.000  B\n10:00:01.500  C"
            << QByteArray("B\r\nC");
        QTest::newRow("empty lines have their own times")
            << Chunks{{0, "\r\n"}, {10, "\r\n"}} << "10:00:00.000  \n10:00:00.010  "
            << QByteArray("\r\n\r\n");
    }
    void timestamps() {
        QFETCH(Chunks, chunks);
        QFETCH(QString, display);
        QFETCH(QByteArray, logged);
        TestWindow t;
        t.start();
        const QString log = t.dir.filePath(QStringLiteral("comm.log"));
        t.prompts.expectOpenFile(QStringLiteral("Open Communications Log File"), log);
        t.win().runCommand(QStringLiteral("mnuOpenLog"));
        setOptions(t, true, false);
        QVERIFY(t.comm.setPortOpen(true).isEmpty());
        feed(t, chunks);
        QCOMPARE(shown(t), display);
        QCOMPARE(readAll(log), logged);
        QVERIFY(t.win().txtTerm->textCursor().atEnd());
        t.prompts.verifyAllUsed();
    }

    // Hex: sixteen bytes to a row (the line break as its CR LF), the printable characters beside them, the
    // time on a line's first row only.
    void hexRows_data() {
        QTest::addColumn<bool>("stamps");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("display");
        const QString row1 =
            QStringLiteral("23 32 35 30 30 20 66 6C 6F 77 20 31 32 2E 33 34  #2500 flow 12.34");
        const QString row2 = QStringLiteral("20 53 4C 50 4D 0D 0A ") + spaces(28) + QStringLiteral(" SLPM..");
        QTest::newRow("two rows") << false << QByteArray("#2500 flow 12.34 SLPM\r\n") << row1 + u'\n' + row2;
        QTest::newRow("with the time") << true << QByteArray("#2500 flow 12.34 SLPM\r\n")
                                       << QStringLiteral("10:00:00.000  ") + row1 + u'\n' + spaces(14) + row2;
        QTest::newRow("unprintable and high bytes as dots")
            << false << QByteArray("\x01\xe9~")
            << QStringLiteral("01 E9 7E ") + spaces(40) + QStringLiteral("..~");
        QTest::newRow("lines start new rows")
            << false << QByteArray("a\rb")
            << QStringLiteral("61 0D 0A ") + spaces(40) + QStringLiteral("a..\n62 ") + spaces(46) +
                   QStringLiteral("b");
    }
    void hexRows() {
        QFETCH(bool, stamps);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, display);
        TestWindow t;
        t.start();
        setOptions(t, stamps, true);
        QVERIFY(t.comm.setPortOpen(true).isEmpty());
        t.comm.feed(bytes);
        QCOMPARE(shown(t), display);
    }

    // Switching draws what the terminal holds anew, text still waiting to be shown included; both choices are
    // checked in the menu, stored, and come back at the next start.
    void switchingRedrawsAndIsStored() {
        TestWindow t;
        t.start();
        Terminal& term = *t.app->terminal;
        QVERIFY(t.comm.setPortOpen(true).isEmpty());
        t.comm.feed("one\r\n");
        t.clock.advanceMs(1234);
        t.comm.feed("two");
        term.appendReceivedText(QStringLiteral("!")); // waits to be shown
        setOptions(t, true, false);
        QCOMPARE(t.win().txtTerm->toPlainText(), QStringLiteral("10:00:00.000  one\n10:00:01.234  two!"));
        QCOMPARE(term.terminalLength(), qsizetype(9)); // CR LF counting two
        setOptions(t, true, true);
        QVERIFY(t.win().txtTerm->toPlainText().startsWith(QStringLiteral("10:00:00.000  6F 6E 65 0D 0A")));
        setOptions(t, false, false);
        QCOMPARE(t.win().txtTerm->toPlainText(), QStringLiteral("one\ntwo!"));
        QVERIFY(!t.win().txtTerm->isReadOnly());

        setOptions(t, false, true);
        QCOMPARE(t.settings->read(QStringLiteral("TerminalHex")), QStringLiteral("True"));
        QCOMPARE(t.settings->read(QStringLiteral("TerminalTimestamps")), QStringLiteral("False"));
        auto* hexItem = t.win().findChild<QAction*>(QStringLiteral("mnuShowHex"));
        auto* stampsItem = t.win().findChild<QAction*>(QStringLiteral("mnuShowTimestamps"));
        QVERIFY(hexItem && stampsItem);
        QVERIFY(hexItem->isChecked() && !stampsItem->isChecked());

        TestWindow next;
        next.settings->write(QStringLiteral("TerminalTimestamps"), QStringLiteral("True"));
        next.start();
        QVERIFY(next.app->terminal->viewOptions().stamps);
        QVERIFY(!next.app->terminal->viewOptions().hex);
        QVERIFY(next.win().findChild<QAction*>(QStringLiteral("mnuShowTimestamps"))->isChecked());
        next.app->terminal->appendReceivedText(QStringLiteral("x"));
        QCOMPARE(shown(next), QStringLiteral("10:00:00.000  x"));
    }

    // The drawing redoes only the lines that changed; whatever arrives (backspaces, split line breaks, the
    // oldest text dropped past the bound), it shows what a drawing from scratch shows, and the held text is
    // the plain terminal's.
    void partialDrawingMatchesFullDrawing_data() {
        QTest::addColumn<bool>("stamps");
        QTest::addColumn<bool>("hex");
        QTest::newRow("timestamps") << true << false;
        QTest::newRow("hex") << false << true;
        QTest::newRow("both") << true << true;
    }
    void partialDrawingMatchesFullDrawing() {
        QFETCH(bool, stamps);
        QFETCH(bool, hex);
        TestWindow drawn;
        TestWindow plain;
        drawn.start();
        plain.start();
        setOptions(drawn, stamps, hex);
        QRandomGenerator rng(7);
        const QByteArray alphabet("abcdefghij0123456789 \r\r\n\n\b");
        for (int i = 0; i < 1500; ++i) {
            QByteArray chunk;
            for (int n = int(rng.bounded(1, 40)); n > 0; --n)
                chunk += alphabet[int(rng.bounded(alphabet.size()))];
            drawn.clock.advanceMs(3);
            for (TestWindow* t : {&drawn, &plain}) {
                t->app->terminal->appendReceivedText(QString::fromLatin1(chunk));
                if (i % 3 == 0)
                    t->app->terminal->flushPending();
            }
        }
        const QString partial = shown(drawn);
        QCOMPARE(drawn.app->terminal->held().plainText(), shown(plain));
        QCOMPARE(drawn.app->terminal->terminalLength(), plain.app->terminal->terminalLength());
        QVERIFY(drawn.app->terminal->terminalLength() <= 16000 + 40);
        setOptions(drawn, false, false);
        setOptions(drawn, stamps, hex); // drawn from scratch
        QCOMPARE(partial, drawn.win().txtTerm->toPlainText());
    }

    // Each showing moves the view to the newest text at once, in every view, the scroll bar following the
    // text's length (the pane is not redrawn whole on each showing, so the scrolling must not be left to it).
    void viewFollowsTheNewestText_data() {
        QTest::addColumn<bool>("stamps");
        QTest::newRow("plain") << false;
        QTest::newRow("timestamps") << true;
    }
    void viewFollowsTheNewestText() {
        QFETCH(bool, stamps);
        TestWindow t;
        t.start();
        setOptions(t, stamps, false);
        t.win().runCommand(QStringLiteral("mnuStart"));
        TerminalEdit* box = t.win().txtTerm;
        QScrollBar* bar = box->verticalScrollBar();
        for (int round = 1; round <= 3; ++round) {
            for (int i = 0; i < 100; ++i)
                t.app->terminal->appendReceivedText(QStringLiteral("line %1\r").arg(i));
            t.app->terminal->flushPending();
            QCOMPARE(box->document()->blockCount(), 100 * round + (stamps ? 0 : 1));
            QVERIFY(bar->maximum() > 0);
            QCOMPARE(bar->value(), bar->maximum());
            QVERIFY(box->viewport()->rect().contains(box->cursorRect()));
        }
    }

    // A drawn view is not edited locally: keys go out, and the local echo joins the held text at its end.
    void typingInADrawnView_data() {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("display");
        QTest::newRow("port closed") << false << true << QByteArray() << "10:00:00.000  ab";
        QTest::newRow("echo off") << true << false << QByteArray("x\r") << "10:00:00.000  ab";
        QTest::newRow("echo on") << true << true << QByteArray("x\r") << "10:00:00.000  abx";
    }
    void typingInADrawnView() {
        QFETCH(bool, open);
        QFETCH(bool, echo);
        QFETCH(QByteArray, sent);
        QFETCH(QString, display);
        TestWindow t;
        t.start();
        t.state.echoOn = echo;
        setOptions(t, true, false);
        t.app->terminal->appendReceivedText(QStringLiteral("ab"));
        if (open)
            QVERIFY(t.comm.setPortOpen(true).isEmpty());
        QTest::keyClick(t.win().txtTerm, Qt::Key_X);
        QTest::keyClick(t.win().txtTerm, Qt::Key_Return);
        QCOMPARE(t.comm.written(), sent);
        QCOMPARE(shown(t), display);
    }
};

QTEST_MAIN(TestTerminalView)
#include "test_terminal_view.moc"
