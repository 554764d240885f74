// Transmit Text File: exactly the file's bytes, one buffer at a time after the previous one has drained,
// Cancel (button or Escape), a missing file, an empty file, and the window closing mid-transmission.
#include "TestWindow.h"
#include "TextFileSender.h"
#include "frmCancelSend.h"

#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>

namespace {
const QString kTitle = QStringLiteral("Send Text File");

// Byte i is i modulo 251, so a 1000-byte file runs through the pattern about four times, and a
// lost, doubled or reordered chunk changes the bytes compared after the transmission.
QByteArray sampleBytes(int n) {
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(i % 251)); // every byte value but a few, CR, LF and NUL among them
    return b;
}

// Returns the path whether or not the write succeeded; the tests compare the sent bytes with the
// ones they passed in, not with what reached the disk.
QString writeFile(TestWindow& t, const QString& name, const QByteArray& bytes) {
    const QString path = t.dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// The fake's output buffer holds each chunk for a moment, then drains (as the line sends it); a chunk
// handed over while the buffer is not empty is recorded as an overrun.
struct DrainingLine {
    // Replaces the fake port's responder, so it must be built after openPort and live until the
    // transmission ends, since the lambda and its timer capture this.
    TestWindow& t;
    int overruns = 0;
    // When set, the count stays at the first chunk's size and no drained event is raised, so the
    // sender waits after its first 512 bytes; the cancel and mid-way tests act during that wait.
    bool stuck = false; // the buffer never drains
    explicit DrainingLine(TestWindow& tw) : t(tw) {
        // Returning an empty array means the fake line sends no reply to any chunk.
        t.comm.responder = [this](const QByteArray& bytes) {
            if (t.comm.OutBufferCount() != 0)
                ++overruns;
            t.comm.setOutBufferCount(int(bytes.size()));
            if (!stuck)
                QTimer::singleShot(15, &t.comm, [this] {
                    t.comm.setOutBufferCount(0);
                    // After 15 ms the buffer empties; raising event 1 then lets the sender hand
                    // over the next chunk.
                    t.comm.raise(1); // the output-drained event
                });
            return QByteArray();
        };
    }
};

// The transmit command is only checked as enabled once the port is open, which every sending test
// needs first.
void openPort(TestWindow& t) {
    t.win().runCommand(QStringLiteral("mnuOpen"));
    QVERIFY(t.comm.PortOpen());
    QVERIFY(t.win().mnuSendText->isEnabled());
}

// The state every ending must restore, whether the file finished, failed or was cancelled: the
// command and button enabled, the dialog hidden, the cancel flag left set, and the active flag
// cleared.
void checkIdle(TestWindow& t) {
    auto* sender = t.win().findChild<TextFileSender*>();
    QVERIFY(sender);
    QVERIFY(t.win().mnuSendText->isEnabled());
    QVERIFY(t.button(QStringLiteral("TransmitTextFile"))->isEnabled());
    QVERIFY(!sender->dialog()->isVisible());
    QVERIFY(sender->dialog()->cancelSendRequested);
    QVERIFY(!t.state.textTransmissionActive);
}
} // namespace

class TestTextFileSend : public QObject {
    Q_OBJECT
private slots:
    // The chunk sizes follow from the 512-byte output buffer: 1000 bytes go as 512 then 488, and
    // an empty file produces no write at all.
    void wholeFile_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("chunks");
        QTest::newRow("1000 bytes") << 1000 << QList<int>{512, 488};
        QTest::newRow("exactly one buffer") << 512 << QList<int>{512};
        QTest::newRow("one byte") << 1 << QList<int>{1};
        QTest::newRow("empty") << 0 << QList<int>{};
    }
    void wholeFile() {
        QFETCH(int, size);
        QFETCH(QList<int>, chunks);
        TestWindow t;
        t.start();
        openPort(t);
        // The expected chunk lists depend on this buffer size.
        QCOMPARE(t.comm.OutBufferSize(), 512);
        DrainingLine line(t);
        const QByteArray bytes = sampleBytes(size);
        const QString path = writeFile(t, QStringLiteral("data.txt"), bytes);
        auto* sender = t.win().findChild<TextFileSender*>();
        bool shownWhileSending = false;
        bool activeWhileSending = false;
        bool commandOffWhileSending = false;
        // routeToolbarButton returns only after the whole file is written, yet the drains come
        // from 15 ms timers, so the call must run the event loop; this 5 ms timer fires inside it
        // and records the window as it is mid-transmission.
        QTimer::singleShot(5, &t.win(), [&] {
            shownWhileSending =
                sender->dialog()->isVisible() &&
                sender->dialog()->Label1->text() == QStringLiteral("Transmitting Text File - ") + path;
            activeWhileSending = t.state.textTransmissionActive;
            commandOffWhileSending = !t.win().mnuSendText->isEnabled();
        });
        t.prompts.expectOpenFile(kTitle, path);
        t.win().routeToolbarButton(QStringLiteral("TransmitTextFile"));
        t.prompts.verifyAllUsed();
        QCOMPARE(t.prompts.asked().first().text,
                 QStringLiteral("Text Files (*.TXT)|*.txt|All Files (*.*)|*.*"));

        QCOMPARE(t.comm.written(), bytes);
        QList<int> sizes;
        for (const QByteArray& w : std::as_const(t.comm.writes))
            sizes << int(w.size());
        QCOMPARE(sizes, chunks);
        // No overruns shows that each chunk was handed over only after the previous one drained.
        QCOMPARE(line.overruns, 0);
        // With one chunk or none the transmission may be over before 5 ms, so the snapshot is only
        // checked when a second chunk forces a wait.
        if (chunks.size() > 1) {
            QVERIFY(shownWhileSending);
            QVERIFY(activeWhileSending);
            QVERIFY(commandOffWhileSending);
        }
        checkIdle(t);
    }

    void cancelDuringWait_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Escape") << true;
    }
    void cancelDuringWait() {
        QFETCH(bool, escape);
        TestWindow t;
        t.start();
        openPort(t);
        DrainingLine line(t);
        line.stuck = true;
        const QString path = writeFile(t, QStringLiteral("big.txt"), sampleBytes(2000));
        auto* sender = t.win().findChild<TextFileSender*>();
        // Fires 30 ms in, while the stuck buffer keeps runCommand waiting after the first chunk.
        QTimer::singleShot(30, &t.win(), [&] {
            QVERIFY(sender->dialog()->isVisible());
            if (escape)
                QTest::keyClick(sender->dialog(), Qt::Key_Escape);
            else
                sender->dialog()->Command1->click();
        });
        t.prompts.expectOpenFile(kTitle, path);
        t.win().runCommand(QStringLiteral("mnuSendText"));
        t.prompts.verifyAllUsed();
        QCOMPARE(t.comm.writes.size(), 1); // no chunk after the Cancel
        QCOMPARE(t.comm.writes.first().size(), 512);
        checkIdle(t);
    }

    // After the not-found warning the file prompt comes back; cancelling the second prompt ends
    // the command without any write.
    void missingFileAsksAgain() {
        TestWindow t;
        t.start();
        openPort(t);
        const QString missing = t.dir.filePath(QStringLiteral("nothere.txt"));
        t.prompts.expectOpenFile(kTitle, missing);
        t.prompts.expectMessage(QStringLiteral("Dravelo"), missing + QStringLiteral(" not found!"),
                                OperatorPrompts::Ok);
        t.prompts.expectOpenFileCancel(kTitle);
        t.win().runCommand(QStringLiteral("mnuSendText"));
        t.prompts.verifyAllUsed();
        QCOMPARE(t.prompts.asked().at(1).icon, OperatorPrompts::Icon::Warning);
        QVERIFY(t.comm.writes.isEmpty());
        checkIdle(t);
    }

    // The port closes under the transmission (a hang-up, a lost device): the failing write is shown once.
    void portClosedMidway() {
        TestWindow t;
        t.start();
        openPort(t);
        DrainingLine line(t);
        line.stuck = true;
        const QString path = writeFile(t, QStringLiteral("big.txt"), sampleBytes(2000));
        // Closing the port while the sender waits on the stuck buffer makes its next step fail;
        // the single Ok message expected below is that failure.
        QTimer::singleShot(30, &t.win(), [&] { (void)t.comm.setPortOpen(false); });
        t.prompts.expectOpenFile(kTitle, path);
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Ok);
        t.win().runCommand(QStringLiteral("mnuSendText"));
        t.prompts.verifyAllUsed();
        QCOMPARE(t.comm.writes.size(), 1);
        // Enabled again at the end, whatever the port state.
        checkIdle(t);
    }

    // Closing the window during the wait ends the transmission first; nothing more is sent.
    void windowClosedMidway() {
        TestWindow t;
        t.start();
        openPort(t);
        DrainingLine line(t);
        line.stuck = true;
        const QString path = writeFile(t, QStringLiteral("big.txt"), sampleBytes(2000));
        auto* sender = t.win().findChild<TextFileSender*>();
        bool closed = false;
        QTimer::singleShot(30, &t.win(), [&] {
            t.comm.setOutBufferCount(0); // what was queued has gone out by now
            // close() returning true is needed for the checks below, which expect the window to
            // have shut the port and the transmission.
            closed = t.win().close();
        });
        t.prompts.expectOpenFile(kTitle, path);
        t.win().runCommand(QStringLiteral("mnuSendText"));
        QVERIFY(closed);
        QCOMPARE(t.comm.writes.size(), 1);
        // The port was closed by the window closing, not by the test.
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(!t.state.textTransmissionActive);
        QVERIFY(!sender->dialog()->isVisible());
    }

    // The cancel dialog exists hidden from the start; it is not modal and stays on top, so the
    // main window keeps running beneath it, and with no close or title-bar buttons Cancel and
    // Escape are left to stop the transmission.
    void dialogLooks() {
        TestWindow t;
        t.start();
        auto* dialog = t.win().findChild<TextFileSender*>()->dialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Dravelo"));
        QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(dialog->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(dialog->windowFlags() & Qt::WindowMinMaxButtonsHint));
        QVERIFY(!dialog->isModal());
        QCOMPARE(dialog->Command1->text(), QStringLiteral("Cancel"));
        QVERIFY(!dialog->isVisible());
    }
};

// QTEST_MAIN creates the application object and runs each private slot, once per row that its
// matching _data slot adds.
QTEST_MAIN(TestTextFileSend)
#include "test_textfile_send.moc"
