// The terminal's view options in the whole window: each line with the time of its first character, the hex
// rows of the bytes as they came (and their bound), redrawing on switching, the stored choices, typing in a
// drawn view, and what stays as it was (the received text's rules, the bound on its length, the
// communications log).
#include "Terminal.h"
#include "TerminalView.h"
#include "TestWindow.h"

#include <QFile>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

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

// A hex row as drawn: the pairs given, the space for sixteen, and the characters beside them.
QString hexRow(const char* pairs, const char* chars) {
    const QString p = QString::fromLatin1(pairs);
    return p + spaces(TerminalView::kHexBytesPerRow * 3 + 1 - int(p.size())) + QString::fromLatin1(chars);
}

const QString kTen = QStringLiteral("10:00:00.000  ");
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

    // Hex: the bytes as they came, sixteen to a row whatever they are, the printable characters beside them,
    // each row with the time its first byte arrived. No line-end rule applies: a CR, an LF and a backspace
    // are bytes like any other, and a row ends only when it holds sixteen.
    void hexRows_data() {
        QTest::addColumn<bool>("stamps");
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<QStringList>("rows");
        const QString row1 = hexRow("23 32 35 30 30 20 66 6C 6F 77 20 31 32 2E 33 34", "#2500 flow 12.34");
        const QString row2 = hexRow("20 53 4C 50 4D 0D 0A", " SLPM..");
        QTest::newRow("two rows") << false << Chunks{{0, "#2500 flow 12.34 SLPM\r\n"}}
                                  << QStringList{row1, row2};
        QTest::newRow("with the time, on every row")
            << true << Chunks{{0, "#2500 flow 12.34 SLPM\r\n"}} << QStringList{kTen + row1, kTen + row2};
        QTest::newRow("unprintable and high bytes as dots")
            << false << Chunks{{0, "\x01\xe9~"}} << QStringList{hexRow("01 E9 7E", "..~")};
        QTest::newRow("a CR alone: no LF added, no new row")
            << false << Chunks{{0, "a\rb"}} << QStringList{hexRow("61 0D 62", "a.b")};
        QTest::newRow("an LF alone is kept")
            << false << Chunks{{0, "x\ny"}} << QStringList{hexRow("78 0A 79", "x.y")};
        QTest::newRow("CR LF inside a row")
            << false << Chunks{{0, "x\r\ny"}} << QStringList{hexRow("78 0D 0A 79", "x..y")};
        QTest::newRow("LF CR stays in its order")
            << false << Chunks{{0, "a\n\rb"}} << QStringList{hexRow("61 0A 0D 62", "a..b")};
        QTest::newRow("CR and LF in two chunks")
            << false << Chunks{{0, "x\r"}, {100, "\ny"}} << QStringList{hexRow("78 0D 0A 79", "x..y")};
        QTest::newRow("a backspace inside a chunk is a byte")
            << false << Chunks{{0, "ab\bc"}} << QStringList{hexRow("61 62 08 63", "ab.c")};
        QTest::newRow("a backspace starting a chunk erases nothing shown")
            << false << Chunks{{0, "a\r"}, {10, "\bb"}} << QStringList{hexRow("61 0D 08 62", "a..b")};
        QTest::newRow("other control bytes, NUL and DEL")
            << false << Chunks{{0, QByteArray("\x07\t\x00\x1b[K\x7f\xff\r", 9)}}
            << QStringList{hexRow("07 09 00 1B 5B 4B 7F FF 0D", "....[K...")};
        QTest::newRow("sixteen bytes fill a row, the seventeenth starts the next at its own time")
            << true << Chunks{{0, "0123456789abcdef"}, {250, "g"}}
            << QStringList{kTen +
                               hexRow("30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66", "0123456789abcdef"),
                           QStringLiteral("10:00:00.250  ") + hexRow("67", "g")};
        QTest::newRow("a row filled over two chunks has the time of its first byte")
            << true << Chunks{{0, "abc"}, {100, "defghijklmnopq"}}
            << QStringList{kTen +
                               hexRow("61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70", "abcdefghijklmnop"),
                           QStringLiteral("10:00:00.100  ") + hexRow("71", "q")};
        QTest::newRow("a CR LF across the row boundary")
            << true << Chunks{{0, QByteArray(15, 'a') + "\r"}, {40, "\n"}}
            << QStringList{kTen +
                               hexRow("61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 0D", "aaaaaaaaaaaaaaa."),
                           QStringLiteral("10:00:00.040  ") + hexRow("0A", ".")};
        QTest::newRow("replies share a row, the time that of the row's first byte")
            << true << Chunks{{0, "#OK\r"}, {500, "#OK\r"}}
            << QStringList{kTen + hexRow("23 4F 4B 0D 23 4F 4B 0D", "#OK.#OK.")};
    }
    void hexRows() {
        QFETCH(bool, stamps);
        QFETCH(Chunks, chunks);
        QFETCH(QStringList, rows);
        TestWindow t;
        t.start();
        setOptions(t, stamps, true);
        QVERIFY(t.comm.setPortOpen(true).isEmpty());
        feed(t, chunks);
        QCOMPARE(shown(t).split(u'\n'), rows);
        // Drawn from scratch, the same.
        setOptions(t, stamps, false);
        setOptions(t, stamps, true);
        QCOMPARE(t.win().txtTerm->toPlainText().split(u'\n'), rows);
    }

    // The hex view and the plain view show the same received bytes, each in its own way, whichever is on when
    // they arrive and however often the view is switched.
    void switchingKeepsBothViews() {
        TestWindow t;
        t.start();
        QVERIFY(t.comm.setPortOpen(true).isEmpty());
        feed(t, {{0, "ab\bc\r\n"}, {100, "d\ne\r"}});
        QCOMPARE(shown(t), QStringLiteral("ac\nde\n"));
        setOptions(t, false, true);
        const QStringList first{hexRow("61 62 08 63 0D 0A 64 0A 65 0D", "ab.c..d.e.")};
        QCOMPARE(shown(t).split(u'\n'), first);
        feed(t, {{100, "\bf"}}); // the backspace erases the line break in the plain view
        QCOMPARE(shown(t).split(u'\n'),
                 QStringList{hexRow("61 62 08 63 0D 0A 64 0A 65 0D 08 66", "ab.c..d.e..f")});
        setOptions(t, false, false);
        QCOMPARE(shown(t), QStringLiteral("ac\ndef"));
        setOptions(t, true, false);
        QCOMPARE(shown(t), QStringLiteral("10:00:00.000  ac\n10:00:00.100  def"));
        feed(t, {{900, QByteArray("0123456789\n")}});
        setOptions(t, true, true);
        QCOMPARE(
            shown(t).split(u'\n'),
            (QStringList{kTen + hexRow("61 62 08 63 0D 0A 64 0A 65 0D 08 66 30 31 32 33", "ab.c..d.e..f0123"),
                         QStringLiteral("10:00:01.100  ") + hexRow("34 35 36 37 38 39 0A", "456789.")}));
        setOptions(t, false, false);
        QCOMPARE(shown(t), QStringLiteral("ac\ndef0123456789"));
        QCOMPARE(t.app->terminal->terminalLength(), qsizetype(17));
    }

    // With local echo in the hex view, a typed key shows as the byte that went out: Enter as its CR alone, a
    // backspace as 08. The plain view shows the same keys after the received text's rules.
    void hexEchoIsWhatWentOut() {
        TestWindow t;
        t.start();
        t.state.echoOn = true;
        setOptions(t, false, true);
        QVERIFY(t.comm.setPortOpen(true).isEmpty());
        t.comm.feed("ok\r\n");
        QTest::keyClick(t.win().txtTerm, Qt::Key_X);
        QTest::keyClick(t.win().txtTerm, Qt::Key_Return);
        QTest::keyClick(t.win().txtTerm, Qt::Key_Backspace);
        QCOMPARE(t.comm.written(), QByteArray("x\r\b"));
        QCOMPARE(shown(t).split(u'\n'), QStringList{hexRow("6F 6B 0D 0A 78 0D 08", "ok..x..")});
        setOptions(t, false, false);
        QCOMPARE(shown(t), QStringLiteral("ok\nx"));
    }

    // The held bytes are bounded as the held text is: past 16000 before a chunk is added, the oldest 4096 go
    // (a whole number of rows, so every row keeps its bytes and its time).
    void hexBytesAreBounded() {
        TestWindow t;
        t.start();
        setOptions(t, true, true);
        QVERIFY(t.comm.setPortOpen(true).isEmpty());
        QByteArray stream;
        for (int i = 0; i < 20000; ++i)
            stream += i % 50 == 49 ? '\r' : char('a' + i % 26);
        for (int chunk = 0; chunk < 20; ++chunk) {
            t.clock.advanceMs(chunk == 0 ? 0 : 10);
            t.comm.feed(stream.mid(chunk * 1000, 1000));
            if (chunk % 3 == 0)
                t.app->terminal->flushPending();
        }
        // 17000 held before the eighteenth chunk: the first 4096 bytes went, and only they.
        const QByteArray held = stream.mid(4096);
        const QStringList rows = shown(t).split(u'\n');
        QCOMPARE(rows.size(), int(held.size() / 16));
        QByteArray drawn;
        for (int r = 0; r < rows.size(); ++r) {
            // The time of the chunk that brought the row's first byte, one chunk every 10 ms.
            const int firstByte = 4096 + 16 * r;
            const QString time = QStringLiteral("10:00:00.%1").arg(firstByte / 1000 * 10, 3, 10, QChar(u'0'));
            QCOMPARE(rows[r].left(14), time + QStringLiteral("  "));
            drawn += QByteArray::fromHex(rows[r].mid(14, 47).toLatin1());
        }
        QCOMPARE(drawn, held);
    }

    // A line without a CR growing in the hex view: each showing redoes the last row at most, not the rows
    // drawn before it.
    void hexRedoesOnlyTheLastRow() {
        TestWindow t;
        t.start();
        setOptions(t, false, true);
        QVERIFY(t.comm.setPortOpen(true).isEmpty());
        t.comm.feed(QByteArray(1000, 'a'));
        QTextDocument* doc = t.win().txtTerm->document();
        QCOMPARE(shown(t).split(u'\n').size(), 63); // 1000 = 62 rows of sixteen and 8
        const int lastRowAt = doc->lastBlock().position();
        const int lastRowLength = doc->lastBlock().length();
        QList<int> changedAt;
        int removed = 0;
        const QMetaObject::Connection watch =
            connect(doc, &QTextDocument::contentsChange, this, [&](int at, int gone, int) {
                changedAt << at;
                removed += gone;
            });
        t.comm.feed(QByteArray(40, 'b'));
        QCOMPARE(shown(t).split(u'\n').size(), 65);
        disconnect(watch);
        QVERIFY(!changedAt.isEmpty());
        // The last row's text, and the line break before it at most.
        for (int at : std::as_const(changedAt))
            QVERIFY2(at >= lastRowAt - 1,
                     qPrintable(QStringLiteral("changed at %1, the last row at %2").arg(at).arg(lastRowAt)));
        QVERIFY(removed <= lastRowLength);
        QCOMPARE(shown(t).split(u'\n').value(62),
                 hexRow("61 61 61 61 61 61 61 61 62 62 62 62 62 62 62 62", "aaaaaaaabbbbbbbb"));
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
