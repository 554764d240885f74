// The terminal pane in the whole window: received text shown and logged, the bound on its length, typing,
// and opening, appending to and closing the communications log.
#include "GoneFile.h"
#include "Terminal.h"
#include "TestWindow.h"

#include <QFile>
#include <QScrollBar>
#include <QTest>

namespace {
// What the box holds, with its line breaks written as the CR LF they stand for.
QString boxText(frmTerminal& w) {
    return w.txtTerm->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}
// What the box shows once received text waiting to be shown is in.
QString shown(TestWindow& t) {
    t.app->terminal->flushPending();
    return boxText(t.win());
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

const QString kLogTitle = QStringLiteral("Open Communications Log File");
} // namespace

class TestTerminalWindow : public QObject {
    Q_OBJECT
private slots:
    // Chunks arrive through the serial control's receive event, are shown and logged.
    void receivedChunks_data() {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("backspace in the next chunk")
            << QByteArrayList{"AB", "\bC"} << "AC" << QByteArray("ABC");
        QTest::newRow("backspace in the same chunk") << QByteArrayList{"A\bB"} << "B" << QByteArray("B");
        QTest::newRow("CR LF") << QByteArrayList{"x\r\n"} << "x\r\n" << QByteArray("x\r\n");
        QTest::newRow("CR and LF split over chunks")
            << QByteArrayList{"x\r", "\ny"} << "x\r\ny" << QByteArray("x\r\ny");
        QTest::newRow("lone LF") << QByteArrayList{"x\ny"} << "xy" << QByteArray("xy");
        QTest::newRow("lone CR") << QByteArrayList{"x\ry"} << "x\r\ny" << QByteArray("x\r\ny");
        QTest::newRow("leading backspace on empty box")
            << QByteArrayList{"\b", "Z"} << "Z" << QByteArray("Z");
        QTest::newRow("backspace over a line break")
            << QByteArrayList{"a\r", "\bb"} << "ab" << QByteArray("a\r\nb");
        QTest::newRow("bytes above 127")
            << QByteArrayList{"\xb0\xe9"} << QString::fromLatin1("\xb0\xe9") << QByteArray("\xb0\xe9");
    }
    void receivedChunks() {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QString, display);
        QFETCH(QByteArray, logged);
        TestWindow t;
        t.start();
        const QString log = t.dir.filePath(QStringLiteral("comm.log"));
        t.prompts.expectOpenFile(kLogTitle, log);
        t.win().runCommand(QStringLiteral("mnuOpenLog"));
        QVERIFY(t.app->terminal->commLogOpen());
        QVERIFY(t.comm.setPortOpen(true).isEmpty());
        for (const QByteArray& c : chunks)
            t.comm.feed(c);
        QCOMPARE(shown(t), display);
        QCOMPARE(readAll(log), logged);
        // The newest text is at the caret.
        QCOMPARE(t.win().txtTerm->textCursor().atEnd(), true);
        t.prompts.verifyAllUsed();
    }

    // The box is trimmed by 4096 characters once it holds more than 16000 before an append.
    void trimming_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<qsizetype>("lengthAfter");
        QTest::addColumn<QString>("startsWith");
        QTest::newRow("16000 stays whole")
            << QString(16000, u'x') << qsizetype(16001) << QString(16000, u'x');
        QTest::newRow("16001 loses 4096") << QString(16000, u'x') + u'a' << qsizetype(16001 - 4096 + 1)
                                          << QString(16000 - 4096, u'x') + u'a';
        // 1601 lines of eight digits and CR LF: 16010 characters (14409 if a line break counted one).
        QTest::newRow("line breaks count two")
            << QStringLiteral("12345678\r").repeated(1601) << qsizetype(16010 - 4096 + 1)
            << QStringLiteral("78\r\n12345678\r\n");
    }
    void trimming() {
        QFETCH(QString, first);
        QFETCH(qsizetype, lengthAfter);
        QFETCH(QString, startsWith);
        TestWindow t;
        t.start();
        Terminal& term = *t.app->terminal;
        term.appendReceivedText(first);
        term.appendReceivedText(QStringLiteral("y"));
        QCOMPARE(term.terminalLength(), lengthAfter);
        const QString text = shown(t);
        QCOMPARE(text.size(), lengthAfter);
        QVERIFY(text.startsWith(startsWith));
        QVERIFY(text.endsWith(u'y'));
    }

    // Typing: with the port closed the box edits locally; with it open each key goes out at once and is shown
    // only with local echo, at the caret.
    void typing_data() {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("display");
        QTest::newRow("port closed") << false << true << QByteArray() << "abx\r\nc";
        QTest::newRow("port closed, echo off") << false << false << QByteArray() << "abx\r\nc";
        QTest::newRow("echo off") << true << false << QByteArray("x\r") << "abc";
        QTest::newRow("echo on, at the caret") << true << true << QByteArray("x\r") << "abx\r\nc";
    }
    void typing() {
        QFETCH(bool, open);
        QFETCH(bool, echo);
        QFETCH(QByteArray, sent);
        QFETCH(QString, display);
        TestWindow t;
        t.start();
        t.state.echoOn = echo;
        if (open)
            QVERIFY(t.comm.setPortOpen(true).isEmpty());
        TerminalEdit* box = t.win().txtTerm;
        box->setPlainText(QStringLiteral("abc"));
        QTextCursor c = box->textCursor();
        c.setPosition(2);
        box->setTextCursor(c);
        QTest::keyClick(box, Qt::Key_X);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(t.comm.written(), sent);
        // Each key went out on its own.
        QCOMPARE(t.comm.writes.size(), sent.size());
        QCOMPARE(shown(t), display);
    }

    // Received text reaches the box by itself shortly after it arrived, the view following it; a key typed
    // meanwhile comes after it.
    void shownSoonAfter() {
        TestWindow t;
        t.start();
        t.state.echoOn = true;
        t.win().runCommand(QStringLiteral("mnuStart"));
        TerminalEdit* box = t.win().txtTerm;
        QVERIFY(box->isVisible());
        for (int i = 0; i < 200; ++i)
            t.comm.feed(QByteArray::number(i) + "\r\n");
        QTRY_VERIFY(boxText(t.win()).endsWith(QStringLiteral("199\r\n")));
        QVERIFY(box->textCursor().atEnd());
        QVERIFY(box->verticalScrollBar()->value() > 0);
        QVERIFY(box->viewport()->rect().contains(box->cursorRect()));

        t.comm.feed("ab");
        QTest::keyClick(box, Qt::Key_X);
        QCOMPARE(boxText(t.win()).right(3), QStringLiteral("abx"));
    }

    // Text set by other code (the procedures) while received text waits is kept whole: the oldest text that
    // was to go, and a pending erase, belonged to the text it replaced.
    void textSetMeanwhile() {
        TestWindow t;
        t.start();
        Terminal& term = *t.app->terminal;
        term.appendReceivedText(QString(16001, u'x'));
        term.flushPending();
        term.appendReceivedText(QStringLiteral("\by"));
        t.win().txtTerm->setPlainText(QStringLiteral("kept"));
        QCOMPARE(shown(t), QStringLiteral("kepty"));
    }

    void typedControlKeys() {
        TestWindow t;
        t.start();
        QVERIFY(t.comm.setPortOpen(true).isEmpty());
        QTest::keyClick(t.win().txtTerm, Qt::Key_Backspace);
        QTest::keyClick(t.win().txtTerm, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(t.comm.written(), QByteArray("\b\x03"));
    }

    // An existing log: Yes starts it empty, No appends after the old content, Cancel asks for a file again.
    void openExisting_data() {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("yes replaces") << QList<int>{OperatorPrompts::Yes} << QByteArray("new");
        QTest::newRow("no appends") << QList<int>{OperatorPrompts::No} << QByteArray("old\r\nnew");
        QTest::newRow("cancel, then no")
            << QList<int>{OperatorPrompts::Cancel, OperatorPrompts::No} << QByteArray("old\r\nnew");
    }
    void openExisting() {
        QFETCH(QList<int>, answers);
        QFETCH(QByteArray, content);
        TestWindow t;
        t.start();
        frmTerminal& w = t.win();
        const QString log = t.dir.filePath(QStringLiteral("old.log"));
        writeFile(log, "old\r\n");
        for (int answer : answers) {
            t.prompts.expectOpenFile(kLogTitle, log);
            t.prompts.expectMessage(QStringLiteral("Dravelo"),
                                    QStringLiteral("Replace existing file - ") + log + u'?', answer);
        }
        w.routeToolbarButton(QStringLiteral("OpenLogFile"));
        t.prompts.verifyAllUsed();
        const auto& asked = t.prompts.asked();
        QCOMPARE(asked.first().text, QStringLiteral("Log Files (*.LOG)|*.log|All Files (*.*)|*.*"));
        QCOMPARE(asked.first().buttons, 0x80004); // the flags
        QCOMPARE(asked.at(1).icon, OperatorPrompts::Icon::Question);
        QCOMPARE(asked.at(1).buttons, OperatorPrompts::Yes | OperatorPrompts::No | OperatorPrompts::Cancel);

        QCOMPARE(w.windowTitle(), QStringLiteral("Dravelo - old.log"));
        QVERIFY(!w.mnuOpenLog->isEnabled());
        QVERIFY(!t.button(QStringLiteral("OpenLogFile"))->isEnabled());
        QVERIFY(w.mnuCloseLog->isEnabled());
        QVERIFY(t.button(QStringLiteral("CloseLogFile"))->isEnabled());

        t.app->terminal->appendReceivedText(QStringLiteral("new"));
        QCOMPARE(readAll(log), content); // on disk at once, before the log is closed

        w.routeToolbarButton(QStringLiteral("CloseLogFile"));
        QVERIFY(!t.app->terminal->commLogOpen());
        QCOMPARE(w.windowTitle(), QStringLiteral("Dravelo"));
        QVERIFY(w.mnuOpenLog->isEnabled());
        QVERIFY(!w.mnuCloseLog->isEnabled());
        QVERIFY(!t.button(QStringLiteral("CloseLogFile"))->isEnabled());
        // Nothing more reaches the file once closed.
        t.app->terminal->appendReceivedText(QStringLiteral("later"));
        QCOMPARE(readAll(log), content);
    }

    void openCancelled() {
        TestWindow t;
        t.start();
        t.prompts.expectOpenFileCancel(kLogTitle);
        t.win().runCommand(QStringLiteral("mnuOpenLog"));
        t.prompts.verifyAllUsed();
        QVERIFY(!t.app->terminal->commLogOpen());
        QCOMPARE(t.win().windowTitle(), QStringLiteral("Dravelo"));
        QVERIFY(t.win().mnuOpenLog->isEnabled());
    }

    void openFails() {
        TestWindow t;
        t.start();
        const QString log = t.dir.filePath(QStringLiteral("no/such/folder/x.log"));
        t.prompts.expectOpenFile(kLogTitle, log);
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Ok);
        t.win().runCommand(QStringLiteral("mnuOpenLog"));
        t.prompts.verifyAllUsed();
        QCOMPARE(t.prompts.asked().last().icon, OperatorPrompts::Icon::Warning);
        QVERIFY(!t.prompts.asked().last().text.isEmpty());
        QVERIFY(!t.app->terminal->commLogOpen());
        QVERIFY(t.win().mnuOpenLog->isEnabled());
    }

    // A failing write asks Retry or Cancel; Retry writes again, Cancel closes the log. The text stays shown.
    void writeFailure() {
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full to make writes fail");
        TestWindow t;
        t.start();
        t.prompts.expectOpenFile(kLogTitle, QStringLiteral("/dev/full"));
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::No); // append
        t.win().runCommand(QStringLiteral("mnuOpenLog"));
        QVERIFY(t.app->terminal->commLogOpen());
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Retry);
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Cancel);
        t.app->terminal->appendReceivedText(QStringLiteral("data"));
        t.prompts.verifyAllUsed();
        const auto& box = t.prompts.asked().last();
        QCOMPARE(box.icon, OperatorPrompts::Icon::Critical);
        QCOMPARE(box.buttons, OperatorPrompts::Retry | OperatorPrompts::Cancel);
        QVERIFY(!box.text.isEmpty());
        QVERIFY(!t.app->terminal->commLogOpen());
        QCOMPARE(t.win().windowTitle(), QStringLiteral("Dravelo"));
        QCOMPARE(shown(t), QStringLiteral("data"));
    }

    // A log whose path no longer names the open file is a failed write: Retry opens the path again
    // (creating it) and writes the text there once; Cancel closes the log. Nothing goes into the lost file.
    void logGoneWhileOpen_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        for (const char* how : {"removed", "renamed away", "replaced"}) {
            QTest::addRow("%s, Retry", how) << QString::fromLatin1(how) << int(OperatorPrompts::Retry);
            QTest::addRow("%s, Cancel", how) << QString::fromLatin1(how) << int(OperatorPrompts::Cancel);
        }
    }
    void logGoneWhileOpen() {
        QFETCH(QString, how);
        QFETCH(int, answer);
        TestWindow t;
        t.start();
        const QString log = t.dir.filePath(QStringLiteral("gone.log"));
        t.prompts.expectOpenFile(kLogTitle, log);
        t.win().runCommand(QStringLiteral("mnuOpenLog"));
        t.app->terminal->appendReceivedText(QStringLiteral("first\r"));
        QCOMPARE(readAll(log), QByteArray("first\r\n"));
        QVERIFY(gonefile::makeGone(log, how));
        const QByteArray atPath = how == u"replaced" ? gonefile::replacement() : QByteArray();

        t.prompts.expectMessage(QStringLiteral("Dravelo"),
                                log + QStringLiteral(": the log file was removed or replaced while open"),
                                answer);
        t.app->terminal->appendReceivedText(QStringLiteral("second\r"));
        t.prompts.verifyAllUsed();
        const auto& box = t.prompts.asked().last();
        QCOMPARE(box.icon, OperatorPrompts::Icon::Critical);
        QCOMPARE(box.buttons, OperatorPrompts::Retry | OperatorPrompts::Cancel);
        QCOMPARE(shown(t), QStringLiteral("first\r\nsecond\r\n"));

        if (answer == OperatorPrompts::Retry) {
            QVERIFY(t.app->terminal->commLogOpen());
            QCOMPARE(readAll(log), atPath + "second\r\n");
            // The file at the path is the log from now on.
            t.app->terminal->appendReceivedText(QStringLiteral("third"));
            QCOMPARE(readAll(log), atPath + "second\r\nthird");
        } else {
            QVERIFY(!t.app->terminal->commLogOpen());
            QCOMPARE(t.win().windowTitle(), QStringLiteral("Dravelo"));
            QVERIFY(t.win().mnuOpenLog->isEnabled());
            QVERIFY(!t.win().mnuCloseLog->isEnabled());
            t.app->terminal->appendReceivedText(QStringLiteral("third"));
            QCOMPARE(QFile::exists(log), how == u"replaced");
            if (how == u"replaced")
                QCOMPARE(readAll(log), gonefile::replacement());
        }
        if (how == u"renamed away")
            QCOMPARE(readAll(gonefile::movedPath(log)), QByteArray("first\r\n"));
    }

    // Closing the window closes the log.
    void closedAtEnd() {
        TestWindow t;
        t.start();
        const QString log = t.dir.filePath(QStringLiteral("end.log"));
        t.prompts.expectOpenFile(kLogTitle, log);
        t.win().runCommand(QStringLiteral("mnuOpenLog"));
        t.app->terminal->appendReceivedText(QStringLiteral("x\r"));
        QVERIFY(t.win().close());
        QVERIFY(!t.app->terminal->commLogOpen());
        QCOMPARE(readAll(log), QByteArray("x\r\n"));
    }
};

QTEST_MAIN(TestTerminalWindow)
#include "test_terminal_window.moc"
