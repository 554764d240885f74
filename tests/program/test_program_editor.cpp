// The program editor through the window: Save (twelve lines, the replace question, failures), Load (quoted
// and bare fields, short and long files, a missing file), Run (the store, the empty table, Timer9), the loop
// box and Cancel.
#include "ProgramRunner.h"
#include "TestWindow.h"
#include "frmProg.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {
const QString kOpenTitle = QStringLiteral("Open Program File");
const QString kSaveTitle = QStringLiteral("Save Program to the File");

// Returns a marker instead of an empty array when the file cannot be opened, so a missing file and
// an empty file compare differently and a failure prints which one it was.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// On an open failure QVERIFY records the failure and returns from this helper only, so the calling
// test goes on to its own checks.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
// Texts in box order, index 0 first, so the list lines up entry for entry with store() of the same
// twelve rows.
QStringList rows(const std::array<QLineEdit*, 12>& boxes) {
    QStringList out;
    for (QLineEdit* b : boxes)
        out << b->text();
    return out;
}
// Turns the fixed array into a list so QCOMPARE can print the differing entries.
QStringList store(const std::array<QString, 12>& entries) {
    return QStringList(entries.begin(), entries.end());
}
} // namespace

class TestProgramEditor : public QObject {
    Q_OBJECT
private:
    // One device in the setup lets start-up finish with a device table;
    // runWithoutADeviceTableIsRefused calls build() alone to get the opposite.
    static void startWindow(TestWindow& t) {
        t.writeSetup({DeviceRecord::newDevice(QStringLiteral("1"), QStringLiteral("A"))});
        t.start();
    }
    // The store as a Run of earlier in this session left it.
    static void fillStore(TestWindow& t) {
        // Each row gets its own value (old1 to old12, t1 to t12), so a test can tell which rows
        // came from the store and which from a file or the boxes.
        for (int i = 0; i < 12; ++i) {
            t.state.programSetPoints[i] = QStringLiteral("old%1").arg(i + 1);
            t.state.programTimes[i] = QStringLiteral("t%1").arg(i + 1);
        }
    }

private slots:
    // The store is full and loop mode is on before opening, yet every box and the loop box must
    // come up empty.
    void opensEmptyWithItsControlsNamed() {
        TestWindow t;
        startWindow(t);
        fillStore(t);
        t.state.programLoop = true;
        const auto editorDialog = t.app->programEditor();
        frmProg& editor = *editorDialog;
        QCOMPARE(editor.windowTitle(), QStringLiteral("Program Mode"));
        for (int i = 0; i < 12; ++i) {
            // The child names carry a zero-based index in parentheses, txtSP(0) to txtSP(11), and
            // must find the same boxes as the arrays.
            QCOMPARE(editor.findChild<QLineEdit*>(QStringLiteral("txtSP(%1)").arg(i)), editor.txtSP[i]);
            QCOMPARE(editor.findChild<QLineEdit*>(QStringLiteral("txtTime(%1)").arg(i)), editor.txtTime[i]);
            QVERIFY(editor.txtSP[i]->text().isEmpty());
            QVERIFY(editor.txtTime[i]->text().isEmpty());
            QCOMPARE(editor.txtSP[i]->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        }
        // Neither the store nor loop mode shows.
        QVERIFY(!editor.chkLoop->isChecked());
        QCOMPARE(editor.chkLoop->text(), QStringLiteral("Loop"));
        QCOMPARE(editor.chkLoop->toolTip(), QStringLiteral("Programm Loop Mode"));
        for (const char* name : {"cmdLoad", "cmdSave", "cmdRun", "cmdCancel"})
            QVERIFY2(editor.findChild<QPushButton*>(QLatin1String(name)), name);
    }

    // Two rows are typed and ten are left empty, so the file must hold twelve quoted,
    // comma-separated, CRLF-ended lines; the text goes out as typed, so "abc" is not refused.
    void saveWritesTwelveLinesByteForByte() {
        TestWindow t;
        startWindow(t);
        fillStore(t);
        const auto editorDialog = t.app->programEditor();
        frmProg& editor = *editorDialog;
        editor.txtSP[0]->setText(QStringLiteral("50"));
        editor.txtTime[0]->setText(QStringLiteral("10"));
        editor.txtSP[1]->setText(QStringLiteral("12.5"));
        editor.txtTime[1]->setText(QStringLiteral("abc"));
        const QString path = t.dir.filePath(QStringLiteral("ramp.prg"));
        t.prompts.expectSaveFile(kSaveTitle, path);
        editor.cmdSave->click();
        QByteArray expected = "\"50\",\"10\"\r\n\"12.5\",\"abc\"\r\n";
        for (int i = 0; i < 10; ++i)
            expected += "\"\",\"\"\r\n";
        QCOMPARE(readAll(path), expected);
        // The filter given to the save dialog is the last thing the prompts recorded.
        QCOMPARE(t.prompts.asked().last().text,
                 QStringLiteral("Program Files (*.PRG)|*.prg|All Files (*.*)|*.*"));
        QCOMPARE(store(t.state.programSetPoints).first(), QStringLiteral("old1")); // the store is not touched
        t.prompts.verifyAllUsed();
    }

    // Cancel on the replace question opens the save dialog again, and an empty path from that
    // second dialog ends the save with the old bytes kept; Ok on a second try overwrites the file.
    void saveOntoAnExistingFileAsksFirst() {
        TestWindow t;
        startWindow(t);
        const auto editorDialog = t.app->programEditor();
        frmProg& editor = *editorDialog;
        editor.txtSP[0]->setText(QStringLiteral("7"));
        const QString path = t.dir.filePath(QStringLiteral("old.prg"));
        writeFile(path, "keep me");
        const QString question = QStringLiteral("Replace existing file - ") + path + u'?';
        // Cancel shows the dialog again; cancelling that writes nothing.
        t.prompts.expectSaveFile(kSaveTitle, path)
            .expectMessage(QStringLiteral("Dravelo"), question, OperatorPrompts::Cancel)
            .expectSaveFile(kSaveTitle, QString());
        editor.cmdSave->click();
        QCOMPARE(readAll(path), QByteArray("keep me"));
        t.prompts.verifyAllUsed();
        // Entry 0 is the save dialog and entry 1 the replace question, which shows no icon and
        // offers Ok and Cancel.
        QCOMPARE(t.prompts.asked()[1].icon, OperatorPrompts::Icon::None);
        QCOMPARE(t.prompts.asked()[1].buttons, OperatorPrompts::Ok | OperatorPrompts::Cancel);

        t.prompts.expectSaveFile(kSaveTitle, path)
            .expectMessage(QStringLiteral("Dravelo"), question, OperatorPrompts::Ok);
        editor.cmdSave->click();
        // Only the first line is checked; "7" with an empty time is written as a pair of quoted
        // fields.
        QVERIFY(readAll(path).startsWith("\"7\",\"\"\r\n"));
        t.prompts.verifyAllUsed();
    }

    // The folder does not exist, so the file cannot be created; the message text is not fixed
    // here, only that some text is shown with a warning icon and no file appears.
    void saveThatCannotCreateTheFileSaysWhy() {
        TestWindow t;
        startWindow(t);
        const auto editorDialog = t.app->programEditor();
        frmProg& editor = *editorDialog;
        const QString path = t.dir.filePath(QStringLiteral("no/such/folder/x.prg"));
        t.prompts.expectSaveFile(kSaveTitle, path)
            .expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Ok);
        editor.cmdSave->click();
        t.prompts.verifyAllUsed();
        QCOMPARE(t.prompts.asked().last().icon, OperatorPrompts::Icon::Warning);
        QVERIFY(!t.prompts.asked().last().text.isEmpty());
        QVERIFY(!QFile::exists(path));
    }

    // Rows the file does not reach keep the store's values, both in the boxes and in the store.
    // Lines beyond twelve are dropped. Unquoted fields, spaces around them and LF line ends are
    // accepted.
    void loadFillsRowsFromTheFileAndTheRestFromTheStore_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("setPoints");
        QTest::addColumn<QStringList>("times");
        QStringList oldSp, oldT;
        for (int i = 1; i <= 12; ++i) {
            oldSp << QStringLiteral("old%1").arg(i);
            oldT << QStringLiteral("t%1").arg(i);
        }
        QTest::newRow("three lines") << QByteArray("\"10\",\"5\"\r\n\"20\",\"\"\r\n\"\",\"\"\r\n")
                                     << (QStringList{"10", "20", ""} + oldSp.mid(3))
                                     << (QStringList{"5", "", ""} + oldT.mid(3));
        QByteArray fifteen;
        QStringList sp, t;
        for (int i = 1; i <= 15; ++i) {
            // Line i is "i0","i": for i = 3 that is "30","3". Only the first twelve lines count,
            // so for example "130" never reaches a row.
            fifteen += "\"" + QByteArray::number(i) + "0\",\"" + QByteArray::number(i) + "\"\r\n";
            if (i <= 12) {
                sp << QString::number(i * 10);
                t << QString::number(i);
            }
        }
        QTest::newRow("fifteen lines") << fifteen << sp << t;
        QTest::newRow("hand-written bare numbers")
            << QByteArray("50, 10\n 0 ,2.5\n") << (QStringList{"50", "0"} + oldSp.mid(2))
            << (QStringList{"10", "2.5"} + oldT.mid(2));
    }
    // After Load the boxes and the store must hold the same twelve pairs.
    void loadFillsRowsFromTheFileAndTheRestFromTheStore() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, setPoints);
        QFETCH(QStringList, times);
        TestWindow t;
        startWindow(t);
        fillStore(t);
        const auto editorDialog = t.app->programEditor();
        frmProg& editor = *editorDialog;
        const QString path = t.dir.filePath(QStringLiteral("p.prg"));
        writeFile(path, file);
        t.prompts.expectOpenFile(kOpenTitle, path);
        editor.cmdLoad->click();
        QCOMPARE(rows(editor.txtSP), setPoints);
        QCOMPARE(rows(editor.txtTime), times);
        QCOMPARE(store(t.state.programSetPoints), setPoints);
        QCOMPARE(store(t.state.programTimes), times);
        t.prompts.verifyAllUsed();
    }

    // A path that does not exist gives no message; the boxes then show the store as it stood.
    void loadOfAMissingFileShowsNoMessage() {
        TestWindow t;
        startWindow(t);
        fillStore(t);
        const auto editorDialog = t.app->programEditor();
        frmProg& editor = *editorDialog;
        t.prompts.expectOpenFile(kOpenTitle, t.dir.filePath(QStringLiteral("nothing.prg")));
        editor.cmdLoad->click();
        t.prompts.verifyAllUsed(); // any message would have failed the test
        // The table shows the store as it stands.
        QCOMPARE(rows(editor.txtSP), store(t.state.programSetPoints));
        QCOMPARE(editor.txtSP[0]->text(), QStringLiteral("old1"));

        // Cancelling the dialog changes nothing.
        editor.txtSP[0]->setText(QStringLiteral("typed"));
        // A cancelled open dialog reads nothing, so text typed before it stays.
        t.prompts.expectOpenFileCancel(kOpenTitle);
        editor.cmdLoad->click();
        QCOMPARE(editor.txtSP[0]->text(), QStringLiteral("typed"));
        t.prompts.verifyAllUsed();
    }

    // Every time box is filled but no set point is, and that still counts as an empty table: the
    // message shows, the editor stays visible and Timer9 is not started.
    void runWithAnEmptyTableIsRefused() {
        TestWindow t;
        startWindow(t);
        const auto editorDialog = t.app->programEditor();
        frmProg& editor = *editorDialog;
        for (QLineEdit* b : editor.txtTime)
            b->setText(QStringLiteral("10"));
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QStringLiteral("Program Table is empty!"),
                                OperatorPrompts::Ok);
        editor.show();
        editor.cmdRun->click();
        t.prompts.verifyAllUsed();
        QCOMPARE(t.prompts.asked().last().icon, OperatorPrompts::Icon::None);
        QVERIFY(editor.isVisible()); // the editor stays open
        QVERIFY(!t.app->runner->Timer9->isActive());
    }

    // Run copies every row as typed, including the leading space of " 3x", and rows left empty in
    // the editor overwrite the store's old values with empty strings.
    void runHandsEveryRowOverAndStartsTimer9() {
        TestWindow t;
        startWindow(t);
        fillStore(t);
        const auto editorDialog = t.app->programEditor();
        frmProg& editor = *editorDialog;
        editor.txtSP[4]->setText(QStringLiteral("55"));
        editor.txtTime[4]->setText(QStringLiteral(" 3x"));
        editor.txtTime[7]->setText(QStringLiteral("9"));
        editor.show();
        editor.cmdRun->click();
        // Twelve empty strings, filled in only at the rows the test typed.
        QStringList sp(12), times(12);
        sp[4] = QStringLiteral("55");
        times[4] = QStringLiteral(" 3x");
        times[7] = QStringLiteral("9");
        QCOMPARE(store(t.state.programSetPoints), sp);
        QCOMPARE(store(t.state.programTimes), times);
        QVERIFY(t.app->runner->Timer9->isActive());
        // Timer9 must be running at 50 ms with the dialog accepted and hidden; it is stopped
        // afterwards so no tick runs once the test ends.
        QCOMPARE(t.app->runner->Timer9->interval(), 50);
        QCOMPARE(editor.result(), int(QDialog::Accepted));
        QVERIFY(!editor.isVisible());
        t.app->runner->Timer9->stop();
        t.prompts.verifyAllUsed();
    }

    // Without start() there is no device table; Run then shows a "System Monitor" message, with
    // its text left unchecked, and Timer9 stays off.
    void runWithoutADeviceTableIsRefused() {
        TestWindow t;
        t.build(); // start-up ended early: no device table
        const auto editorDialog = t.app->programEditor();
        frmProg& editor = *editorDialog;
        editor.txtSP[0]->setText(QStringLiteral("50"));
        t.prompts.expectMessage(QStringLiteral("System Monitor"), QString(), OperatorPrompts::Ok);
        editor.cmdRun->click();
        t.prompts.verifyAllUsed();
        QVERIFY(!t.app->runner->Timer9->isActive());
    }

    // Clicking the loop box sets programLoop at once, not on Run, and Cancel does not undo it.
    void loopBoxSetsLoopModeAtOnceAndCancelKeepsIt() {
        TestWindow t;
        startWindow(t);
        {
            const auto editorDialog = t.app->programEditor();
            frmProg& editor = *editorDialog;
            editor.chkLoop->click();
            QVERIFY(t.state.programLoop);
            editor.cmdCancel->click();
            QCOMPARE(editor.result(), int(QDialog::Rejected));
        }
        QVERIFY(t.state.programLoop);
        const auto againDialog = t.app->programEditor();
        frmProg& again = *againDialog;
        // The box starts cleared even though programLoop is still true; two clicks then check and
        // clear it, and the state follows each click.
        QVERIFY(!again.chkLoop->isChecked()); // the next opening shows the box cleared
        again.chkLoop->click();
        again.chkLoop->click();
        QVERIFY(!t.state.programLoop);
    }

    void f9OpensTheEditorOnlyWhileNothingRuns() {
        TestWindow t;
        startWindow(t);
        QVERIFY(t.win().hasCommand(QStringLiteral("mnuCommProg")));
        bool opened = false;
        // runCommand shows the editor modally, and the queued lambda only runs inside that modal
        // loop, where it records the editor and cancels it so runCommand can return.
        QTimer::singleShot(0, [&] {
            if (auto* e = t.win().findChild<frmProg*>()) {
                opened = e->isModal() && e->isVisible();
                e->cmdCancel->click();
            }
        });
        t.win().runCommand(QStringLiteral("mnuCommProg"));
        QVERIFY(opened);

        // While autoSingleActive is set no editor opens, so no event loop runs before the check
        // and opened stays false.
        t.state.autoSingleActive = true;
        opened = false;
        QTimer::singleShot(0, [&] {
            if (auto* e = t.win().findChild<frmProg*>()) {
                opened = true;
                e->cmdCancel->click();
            }
        });
        t.win().runCommand(QStringLiteral("mnuCommProg"));
        QVERIFY(!opened);
        t.state.autoSingleActive = false;
    }
};

// QTEST_MAIN builds the application object and runs each private slot; the slot ending in _data
// supplies one run per row of the slot it belongs to.
QTEST_MAIN(TestProgramEditor)
#include "test_program_editor.moc"
