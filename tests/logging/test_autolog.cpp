// The auto log file and the data recorder through the window's commands: file bytes, replacing and
// appending, recorder states, and the Retry / Cancel write procedure.
#include "AutoLog.h"
#include "GoneFile.h"
#include "LogTestHelpers.h"
#include "TestWindow.h"

#include <QTest>

namespace {
// The dialog title that every open-file expectation in these tests is matched against.
const QString kTitle = QStringLiteral("Open Auto Log File");
// The second header line holds the column heads and ends in CR LF, as every line the log writes
// does.
const QByteArray kHeader2 = "Date/Time          ,Flow\t,Total\r\n";

// Builds the exact bytes written when a log opens: "Opened:", the stamp of `t`, a tab, "EU: " and
// the unit, CR LF, then the column heads. The tests compare whole files against it, so any change
// to the real header must be made here too.
QByteArray header(const QDateTime& t, const QByteArray& eu) {
    return "Opened:" + stamp(t) + "\tEU: " + eu + "\r\n" + kHeader2;
}
// Builds the close trailer, which starts with CR CR LF before "Closed:". The extra CR is part of
// the expected bytes and must stay.
QByteArray trailer(const QDateTime& t) {
    return "\r\r\nClosed:" + stamp(t) + "\r\n";
}

// A writer that gets `partial` bytes through and then fails `failures` times before writing normally.
LogFile::WriteFn failingWriter(int failures, qsizetype partial, int* calls) {
    // `calls` is a pointer so the count survives from one write to the next and the test can keep
    // it. Trace for failures=1, partial=7: call 0 writes 7 bytes and returns 7, call 1 returns -1,
    // call 2 writes everything. For failures=3, partial=0: calls 0 to 2 return -1 and call 3
    // writes.
    return [failures, partial, calls](QFile& file, const QByteArray& bytes) -> qint64 {
        // `n` is this call's index counting from 0, taken before the increment.
        const int n = (*calls)++;
        if (n == 0 && partial > 0)
            return file.write(bytes.left(partial));
        // When a partial write happened, it used up call 0, so the window of -1 results moves up
        // by one. That still gives `failures` outright failures after it.
        if (n < failures + (partial > 0 ? 1 : 0))
            return -1;
        return file.write(bytes);
    };
}
} // namespace

class TestAutoLog : public QObject {
    Q_OBJECT
private:
    // The answer is queued before the command runs because the scripted prompts are answered in
    // the order they were queued.
    void open(TestWindow& t, const QString& path) {
        t.prompts.expectOpenFile(kTitle, path);
        t.win().runCommand(QStringLiteral("mnuFileALogO"));
    }

private slots:
    void openThenCloseByteForByte() {
        TestWindow t;
        t.start();
        const QString path = t.dir.filePath(QStringLiteral("run.log"));
        // Taken before opening because the header is stamped with the open time. The test clock
        // only moves when the test moves it.
        const QDateTime opened = t.clock.now();
        t.prompts.expectOpenFile(kTitle, path);
        // Opens through the toolbar route. The other tests use the menu command, so both routes
        // are covered.
        t.win().routeToolbarButton(QStringLiteral("ALogO"));
        frmTerminal& w = t.win();
        QCOMPARE(w.windowTitle(), QStringLiteral("Dravelo - run.log"));
        QVERIFY(!w.mnuFileALogO->isEnabled());
        QVERIFY(!t.button("ALogO")->isEnabled());
        QVERIFY(w.mnuFileALogC->isEnabled());
        QVERIFY(t.button("ALogC")->isEnabled());
        // With a log open the recorder can be started but not stopped, and it is still off.
        QVERIFY(w.mnuDRecStart->isEnabled());
        QVERIFY(t.button("RStart")->isEnabled());
        QVERIFY(!t.button("RStop")->isEnabled());
        QVERIFY(!t.state.recorderOn);
        // The dialog is the shared log dialog with its filter.
        QCOMPARE(t.prompts.asked().first().text,
                 QStringLiteral("Log Files (*.LOG)|*.log|All Files (*.*)|*.*"));

        // 61 s later, so the close stamp cannot equal the open stamp.
        t.clock.advanceMs(61000);
        const QDateTime closed = t.clock.now();
        t.win().routeToolbarButton(QStringLiteral("ALogC"));
        // No data line was asked for, so the file is just the header followed by the trailer.
        QCOMPARE(readAll(path), header(opened, "SLPM") + trailer(closed));
        QCOMPARE(w.windowTitle(), QStringLiteral("Dravelo"));
        QVERIFY(w.mnuFileALogO->isEnabled());
        QVERIFY(t.button("ALogO")->isEnabled());
        QVERIFY(!w.mnuFileALogC->isEnabled());
        QVERIFY(!t.button("ALogC")->isEnabled());
        // Once the log is closed, all four recorder controls are off. QVERIFY2 names whichever
        // action failed.
        for (QAction* a : {w.mnuDRecStart, w.mnuDRecStop, t.button("RStart"), t.button("RStop")})
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        // Every queued prompt must have been used, so an extra or missing dialog fails the test.
        t.prompts.verifyAllUsed();
    }

    void midnightLeavesTheTimeOut() {
        TestWindow t;
        t.start();
        const QDateTime midnight(QDate(2026, 3, 1), QTime(0, 0, 0));
        // The open happens at exactly 00:00:00 and the line one second later. The checks below
        // require that the time part still appears in both stamps.
        t.clock.set(midnight);
        const QString path = t.dir.filePath(QStringLiteral("m.log"));
        open(t, path);
        t.clock.set(midnight.addSecs(1));
        t.app->autoLog->writeAutoLogLine(QStringLiteral("1.000\t,0.00"));
        const QByteArray bytes = readAll(path);
        // The date is built separately in the system locale's short format, so the check does not
        // rest on the `stamp` helper alone.
        const QByteArray date = QLocale::system().toString(midnight.date(), QLocale::ShortFormat).toLatin1();
        QVERIFY(bytes.startsWith("Opened:" + date + "\tEU: "));
        QVERIFY(bytes.endsWith(date + " 00:00:01,1.000\t,0.00\r\n"));
    }

    // Each row gives the answer to the replace question and whether the old bytes must remain
    // before the new header.
    void existingFile_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("keepsOld");
        QTest::newRow("No appends a second header") << int(OperatorPrompts::No) << true;
        QTest::newRow("Yes starts anew") << int(OperatorPrompts::Yes) << false;
    }
    void existingFile() {
        QFETCH(int, answer);
        QFETCH(bool, keepsOld);
        TestWindow t;
        t.start();
        const QString path = t.dir.filePath(QStringLiteral("old.log"));
        // The old file holds a header, one data line and a trailer, all stamped at the same
        // moment.
        const QByteArray old = header(t.clock.now(), "SLPM") + stamp(t.clock.now()) + ",1.000\t,0.00\r\n" +
                               trailer(t.clock.now());
        writeFile(path, old);
        // One hour later, so the new header's stamp differs from the old one.
        t.clock.advanceMs(3600000);
        t.prompts.expectOpenFile(kTitle, path)
            .expectMessage(QStringLiteral("Dravelo"),
                           QStringLiteral("Replace existing file - ") + path + u'?', answer);
        t.win().runCommand(QStringLiteral("mnuFileALogO"));
        // The last box asked is the replace question: a Question icon with Yes, No and Cancel.
        QCOMPARE(t.prompts.asked().last().icon, OperatorPrompts::Icon::Question);
        QCOMPARE(t.prompts.asked().last().buttons,
                 OperatorPrompts::Yes | OperatorPrompts::No | OperatorPrompts::Cancel);
        // With No, the new header is appended after the old bytes. With Yes, the file holds only
        // the new header.
        const QByteArray expected = (keepsOld ? old : QByteArray()) + header(t.clock.now(), "SLPM");
        QCOMPARE(readAll(path), expected);
        t.prompts.verifyAllUsed();
    }

    void cancelShowsTheDialogAgain() {
        TestWindow t;
        t.start();
        const QString path = t.dir.filePath(QStringLiteral("keep.log"));
        writeFile(path, "old\r\n");
        // Cancel on the replace question brings the open dialog back. Cancelling that dialog
        // leaves nothing open.
        t.prompts.expectOpenFile(kTitle, path)
            .expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Cancel)
            .expectOpenFileCancel(kTitle);
        t.win().runCommand(QStringLiteral("mnuFileALogO"));
        QVERIFY(!t.app->autoLog->isOpen());
        // The old file is left byte for byte as it was.
        QCOMPARE(readAll(path), QByteArray("old\r\n"));
        QVERIFY(t.win().mnuFileALogO->isEnabled());
        QVERIFY(!t.win().mnuDRecStart->isEnabled());
        t.prompts.verifyAllUsed();
    }

    void openFailureIsShown() {
        TestWindow t;
        t.start();
        // The folders do not exist inside the temporary directory, so opening the file fails.
        const QString path = t.dir.filePath(QStringLiteral("no/such/folder/x.log"));
        t.prompts.expectOpenFile(kTitle, path)
            .expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Ok);
        t.win().runCommand(QStringLiteral("mnuFileALogO"));
        // The failure is shown with a Warning icon and answered with Ok.
        QCOMPARE(t.prompts.asked().last().icon, OperatorPrompts::Icon::Warning);
        QVERIFY(!t.app->autoLog->isOpen());
        QVERIFY(t.win().mnuFileALogO->isEnabled());
        QCOMPARE(t.win().windowTitle(), QStringLiteral("Dravelo"));
        t.prompts.verifyAllUsed();
    }

    void recorderStartStop() {
        TestWindow t;
        t.start();
        frmTerminal& w = t.win();
        open(t, t.dir.filePath(QStringLiteral("r.log")));
        t.win().routeToolbarButton(QStringLiteral("RStart"));
        QVERIFY(t.state.recorderOn);
        // Starting the recorder sets the state flag, starts Timer5 and beeps once.
        QVERIFY(t.app->autoLog->Timer5->isActive());
        QCOMPARE(t.prompts.beeps(), 1);
        QVERIFY(!w.mnuDRecStart->isEnabled());
        QVERIFY(!t.button("RStart")->isEnabled());
        QVERIFY(w.mnuDRecStop->isEnabled());
        QVERIFY(t.button("RStop")->isEnabled());

        // Calling the slot directly stands in for one timer tick.
        t.app->autoLog->onTimer5();
        QVERIFY(t.state.recordDue);

        // Stopped through the menu command, while it was started through the toolbar.
        w.runCommand(QStringLiteral("mnuDRecStop"));
        QVERIFY(!t.state.recorderOn);
        QVERIFY(!t.app->autoLog->Timer5->isActive());
        QCOMPARE(t.prompts.beeps(), 2);
        QVERIFY(w.mnuDRecStart->isEnabled());
        QVERIFY(!w.mnuDRecStop->isEnabled());
        // A due mark survives a stop and start; ticks while stopped mark nothing new.
        t.state.recordDue = false;
        t.app->autoLog->onTimer5();
        QVERIFY(!t.state.recordDue);

        t.win().routeToolbarButton(QStringLiteral("RStart"));
        // Closing the log also turns the recorder off.
        w.runCommand(QStringLiteral("mnuFileALogC"));
        QVERIFY(!t.state.recorderOn);
        t.prompts.verifyAllUsed();
    }

    void dataLineFormat() {
        TestWindow t;
        t.start();
        const QString path = t.dir.filePath(QStringLiteral("d.log"));
        open(t, path);
        t.clock.advanceMs(5000);
        t.app->autoLog->writeAutoLogLine(QStringLiteral("50.000\t,1.25"));
        // A data line is the stamp, a comma, the given text and CR LF, appended straight after the
        // header.
        QVERIFY(readAll(path).endsWith(kHeader2 + stamp(t.clock.now()) + ",50.000\t,1.25\r\n"));
    }

    void failedWriteRetriedLeavesOneCopy_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("partial");
        // Each row sets how many outright failures occur and how many bytes a short first write
        // lets through.
        QTest::newRow("fails once") << 1 << 0;
        QTest::newRow("fails three times") << 3 << 0;
        QTest::newRow("part written, then fails") << 1 << 7;
    }
    void failedWriteRetriedLeavesOneCopy() {
        QFETCH(int, failures);
        QFETCH(int, partial);
        TestWindow t;
        t.start();
        const QString path = t.dir.filePath(QStringLiteral("f.log"));
        open(t, path);
        const QByteArray before = readAll(path);
        int calls = 0;
        // The writer is swapped in after the open, so the header has already been written normally
        // and only the data line meets failures.
        t.app->autoLog->file().writeFn = failingWriter(failures, partial, &calls);
        // One Retry answer is queued for each outright failure. The partial row also queues a
        // single one.
        for (int i = 0; i < failures; ++i)
            t.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Retry);
        t.app->autoLog->writeAutoLogLine(QStringLiteral("12.345\t,6.00"));
        // The file must gain the line exactly once, so the 7 bytes of the short write are not left
        // in front of it.
        QCOMPARE(readAll(path), before + stamp(t.clock.now()) + ",12.345\t,6.00\r\n");
        const auto& box = t.prompts.asked().last();
        // The write-failure box is Critical with Retry and Cancel, and after retrying the log
        // stays open.
        QCOMPARE(box.icon, OperatorPrompts::Icon::Critical);
        QCOMPARE(box.buttons, OperatorPrompts::Retry | OperatorPrompts::Cancel);
        QVERIFY(!box.text.isEmpty());
        QVERIFY(t.app->autoLog->isOpen());
        t.prompts.verifyAllUsed();
    }

    void lineAskedForUnderTheBoxIsQueued() {
        TestWindow t;
        t.start();
        const QString path = t.dir.filePath(QStringLiteral("q.log"));
        open(t, path);
        const QByteArray before = readAll(path);
        int calls = 0;
        t.app->autoLog->file().writeFn = failingWriter(1, 0, &calls);
        // A monitor tick under the box asks for the next line.
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Retry).then([&] {
            t.app->autoLog->writeAutoLogLine(QStringLiteral("second"));
        });
        t.app->autoLog->writeAutoLogLine(QStringLiteral("first"));
        const QByteArray s = stamp(t.clock.now());
        // The second line comes after the first, so it waited until the first was written. Both
        // share one stamp because the clock did not move.
        QCOMPARE(readAll(path), before + s + ",first\r\n" + s + ",second\r\n");
        t.prompts.verifyAllUsed();
    }

    void cancelOnDataLineClosesTheFile() {
        TestWindow t;
        t.start();
        const QString path = t.dir.filePath(QStringLiteral("c.log"));
        open(t, path);
        t.win().routeToolbarButton(QStringLiteral("RStart"));
        const QByteArray before = readAll(path);
        // This writer fails every time.
        t.app->autoLog->file().writeFn = [](QFile&, const QByteArray&) -> qint64 { return -1; };
        // The data line is given up; the close then tries the trailer, which is given up too.
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Cancel)
            .expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Cancel);
        t.app->autoLog->writeAutoLogLine(QStringLiteral("1.000\t,0.00"));
        QVERIFY(!t.app->autoLog->isOpen());
        QVERIFY(!t.state.recorderOn);
        QVERIFY(t.win().mnuFileALogO->isEnabled());
        QVERIFY(!t.button("RStop")->isEnabled());
        // Nothing after the header reached the file.
        QCOMPARE(readAll(path), before);
        t.prompts.verifyAllUsed();
    }

    // A file whose path no longer names the open file is a failed write: Retry opens the path again
    // (creating it) and writes the line there once; Cancel closes the log. Nothing goes into the lost file.
    void fileGoneWhileOpen_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        // Three ways of losing the file times two answers gives six rows.
        for (const char* how : {"removed", "renamed away", "replaced"}) {
            QTest::addRow("%s, Retry", how) << QString::fromLatin1(how) << int(OperatorPrompts::Retry);
            QTest::addRow("%s, Cancel", how) << QString::fromLatin1(how) << int(OperatorPrompts::Cancel);
        }
    }
    void fileGoneWhileOpen() {
        QFETCH(QString, how);
        QFETCH(int, answer);
        TestWindow t;
        t.start();
        const QString path = t.dir.filePath(QStringLiteral("gone.log"));
        open(t, path);
        t.win().routeToolbarButton(QStringLiteral("RStart"));
        const QByteArray before = readAll(path);
        QVERIFY(!before.isEmpty());
        // The file is put out of reach by the way this row names.
        QVERIFY(gonefile::makeGone(path, how));
        // For "replaced" the path holds the replacement's bytes. Otherwise Retry finds no file and
        // creates it empty.
        const QByteArray atPath = how == u"replaced" ? gonefile::replacement() : QByteArray();

        // The same text is expected for the data line and for the trailer attempt.
        const QString why = path + QStringLiteral(": the log file was removed or replaced while open");
        t.prompts.expectMessage(QStringLiteral("Dravelo"), why, answer);
        if (answer == OperatorPrompts::Cancel) // the close then tries the trailer, which is given up too
            t.prompts.expectMessage(QStringLiteral("Dravelo"), why, OperatorPrompts::Cancel);
        // Two seconds on, so the line's stamp differs from the header's.
        t.clock.advanceMs(2000);
        t.app->autoLog->writeAutoLogLine(QStringLiteral("7.500\t,1.00"));
        t.prompts.verifyAllUsed();
        const auto& box = t.prompts.asked().last();
        QCOMPARE(box.icon, OperatorPrompts::Icon::Critical);
        QCOMPARE(box.buttons, OperatorPrompts::Retry | OperatorPrompts::Cancel);

        const QByteArray line = stamp(t.clock.now()) + ",7.500\t,1.00\r\n";
        if (answer == OperatorPrompts::Retry) {
            // Retry writes only the line at the path, with no new header before it.
            QCOMPARE(readAll(path), atPath + line);
            QVERIFY(t.app->autoLog->isOpen());
            QVERIFY(t.state.recorderOn);
            // The file at the path is the log from now on.
            t.app->autoLog->writeAutoLogLine(QStringLiteral("8.000\t,1.50"));
            QCOMPARE(readAll(path), atPath + line + stamp(t.clock.now()) + ",8.000\t,1.50\r\n");
        } else {
            QVERIFY(!t.app->autoLog->isOpen());
            QVERIFY(!t.state.recorderOn);
            QVERIFY(t.win().mnuFileALogO->isEnabled());
            QCOMPARE(t.win().windowTitle(), QStringLiteral("Dravelo"));
            // Only a replacement leaves a file at the path after Cancel.
            QCOMPARE(QFile::exists(path), how == u"replaced");
            QCOMPARE(readAll(path), atPath);
        }
        if (how == u"renamed away")
            QCOMPARE(readAll(gonefile::movedPath(path)), before);
        t.prompts.verifyAllUsed();
    }

    void cancelOnHeaderLeavesNoFileOpen() {
        TestWindow t;
        t.build();
        // The writer is set between build and startup, so even the header write fails.
        t.app->autoLog->file().writeFn = [](QFile&, const QByteArray&) -> qint64 { return -1; };
        t.app->startup();
        t.prompts.expectOpenFile(kTitle, t.dir.filePath(QStringLiteral("h.log")))
            .expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Cancel)
            .expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Cancel);
        t.win().runCommand(QStringLiteral("mnuFileALogO"));
        QVERIFY(!t.app->autoLog->isOpen());
        QCOMPARE(t.win().windowTitle(), QStringLiteral("Dravelo"));
        QVERIFY(t.win().mnuFileALogO->isEnabled());
        QVERIFY(!t.win().mnuFileALogC->isEnabled());
        QVERIFY(!t.win().mnuDRecStart->isEnabled());
        t.prompts.verifyAllUsed();
    }

    void endOfProgramWritesNoTrailer() {
        TestWindow t;
        t.start();
        const QString path = t.dir.filePath(QStringLiteral("e.log"));
        const QDateTime opened = t.clock.now();
        open(t, path);
        // Ending the program closes the log without writing the trailer, so only the header
        // remains.
        QVERIFY(t.app->closeWindow());
        QCOMPARE(readAll(path), header(opened, "SLPM"));
        QVERIFY(!t.app->autoLog->isOpen());
    }
};

// Builds the test executable's main function, which runs every private slot of TestAutoLog.
QTEST_MAIN(TestAutoLog)
#include "test_autolog.moc"
