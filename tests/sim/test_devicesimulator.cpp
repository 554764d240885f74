// The simulated devices: protocol answers, set point encodings, the reading's lag, answer timing, fault
// modes, the pace of answers on the line and the calibration and programming dialogues, on the simulator's
// own time axis (no real time).
#include "DeviceSimulator.h"
#include "SimDeviceTable.h"

#include <QTest>
#include <algorithm>
#include <cmath>

namespace {

// A line with A, B on 0-5 V and C, D on 4-20 mA, exact readings and instant line time unless a test sets it.
DeviceSimulator exactLine(const QList<SimDeviceConfig>& devices = defaultSimDevices()) {
    // Zero noise makes every reading exact, so tests can compare whole answer strings. Zero
    // character time and zero turnaround put each answer byte at the instant its frame is
    // received, so a collect with any later deadline picks up the full answer.
    DeviceSimulator sim(devices);
    sim.setNoise(0.0);
    sim.setCharTimeMs(0.0);
    sim.setTurnaroundMs(0.0);
    return sim;
}

// Only the bytes are kept; the arrival times are dropped. takeDue hands each emission out once: in
// answerTiming, collecting up to 104 ms gives "#" and the next collect gives only "0\r".
QByteArray collect(DeviceSimulator& sim, double untilMs) {
    QByteArray out;
    for (const SimEmission& e : sim.takeDue(untilMs))
        out += e.bytes;
    return out;
}

// Anything due more than 10000 ms after atMs stays queued in the simulator for a later takeDue.
QByteArray ask(DeviceSimulator& sim, const QByteArray& bytes, double atMs) {
    sim.receive(bytes, atMs);
    return collect(sim, atMs + 10000.0);
}

// Other config fields keep their defaults. In the tables below, interface 0 reads in millivolts on
// 0-5 V and interface 1 reads in microamperes on 4-20 mA.
SimDeviceConfig device(char address, int iface) {
    SimDeviceConfig c;
    c.address = QChar::fromLatin1(address);
    c.analogInterface = iface;
    return c;
}

} // namespace

class TestDeviceSimulator : public QObject {
    Q_OBJECT
private slots:
    void protocolAnswers_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("answer");
        // Readings are integers: millivolts on 0-5 V, and microamperes on 4-20 mA, where zero
        // scale is 4000.
        QTest::newRow("read, 0-5 V at zero") << QByteArray(">At\r") << QByteArray("#0\r");
        QTest::newRow("read, 4-20 mA at zero") << QByteArray(">Ct\r") << QByteArray("#4000\r");
        QTest::newRow("set point in volts") << QByteArray(">Ar2.50\r") << QByteArray("#OK\r");
        QTest::newRow("set point in milliamperes") << QByteArray(">Cr12.00\r") << QByteArray("#OK\r");
        // A value with no decimal point on a 4-20 mA device is taken as microamperes, so 12000
        // means 12 mA.
        QTest::newRow("set point in microamperes") << QByteArray(">Dr12000\r") << QByteArray("#OK\r");
        QTest::newRow("set point without a number") << QByteArray(">Ar\r") << QByteArray("#ER\r");
        QTest::newRow("unknown address: nobody answers") << QByteArray(">Zt\r") << QByteArray();
        // Address 0 with the g command reaches every device, and no device answers it.
        QTest::newRow("global set point: no answer") << QByteArray(">0g50\r") << QByteArray();
        QTest::newRow("unknown command letter") << QByteArray(">Aq\r") << QByteArray();
        // Without the CR the bytes stay buffered as a frame still being received, so nothing is
        // due.
        QTest::newRow("frame not yet ended") << QByteArray(">At") << QByteArray();
        // Bytes before the '>' are dropped, and framing starts at the '>'.
        QTest::newRow("noise before the frame") << QByteArray("x\r\n>At\r") << QByteArray("#0\r");
        QTest::newRow("address is case-sensitive") << QByteArray(">at\r") << QByteArray();
        // Both frames arrive in one write, and their answers queue on the line in frame order.
        QTest::newRow("two frames, answered in order")
            << QByteArray(">At\r>Ct\r") << QByteArray("#0\r#4000\r");
    }
    // Each row gets its own simulator, so no row sees set points or partial frames left by
    // another.
    void protocolAnswers() {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, answer);
        DeviceSimulator sim = exactLine();
        QCOMPARE(ask(sim, sent, 0.0), answer);
    }

    // The partial frame ">A" survives between receive calls. The answer comes only once the CR
    // arrives at 1 ms.
    void frameAcrossWrites() {
        DeviceSimulator sim = exactLine();
        QCOMPARE(ask(sim, ">A", 0.0), QByteArray());
        QCOMPARE(ask(sim, "t\r", 1.0), QByteArray("#0\r"));
    }

    // Only the form of the status answer is checked: it starts with "#B" and holds exactly one CR,
    // at the end.
    void checkLineAnswersWithStatus() {
        DeviceSimulator sim = exactLine();
        const QByteArray status = ask(sim, ">Bs\r", 0.0);
        QVERIFY(status.startsWith("#B"));
        QVERIFY(status.endsWith('\r'));
        QCOMPARE(status.count('\r'), 1);
    }

    // The set point text of each interface, and the reading the device settles at.
    void setPointEncodings_data() {
        QTest::addColumn<int>("iface");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("settled");
        // fraction is the set point over full scale: 2.50 / 5 = 0.5, and the reading settles at
        // 2500 mV.
        QTest::newRow("0-5 V half scale") << 0 << QByteArray("2.50") << 0.5 << 2500;
        QTest::newRow("0-5 V 0.4 of scale") << 0 << QByteArray("2.00") << 0.4 << 2000;
        QTest::newRow("0-5 V zero") << 0 << QByteArray("0.00") << 0.0 << 0;
        QTest::newRow("0-5 V 10% over") << 0 << QByteArray("5.50") << 1.1 << 5500;
        // 9.00 V would be 1.8 of scale; it is clamped at 1.1, which is 5500 mV.
        QTest::newRow("0-5 V beyond 10% over is held there") << 0 << QByteArray("9.00") << 1.1 << 5500;
        QTest::newRow("4-20 mA half scale") << 1 << QByteArray("12.00") << 0.5 << 12000;
        // On 4-20 mA the fraction is (mA - 4) / 16: (8.8 - 4) / 16 = 0.3.
        QTest::newRow("4-20 mA below 10 mA, three decimals") << 1 << QByteArray("8.800") << 0.3 << 8800;
        QTest::newRow("4-20 mA zero") << 1 << QByteArray("4.000") << 0.0 << 4000;
        // (21.6 - 4) / 16 = 1.1, the top of the allowed range.
        QTest::newRow("4-20 mA 10% over") << 1 << QByteArray("21.60") << 1.1 << 21600;
        QTest::newRow("4-20 mA in microamperes") << 1 << QByteArray("12000") << 0.5 << 12000;
        QTest::newRow("4-20 mA microamperes, 10% over") << 1 << QByteArray("21600") << 1.1 << 21600;
        // 2.0 mA would give (2 - 4) / 16 = -0.125; it is clamped to 0, so the reading stays at
        // 4000.
        QTest::newRow("4-20 mA below 4 mA is held at zero") << 1 << QByteArray("2.0") << 0.0 << 4000;
    }
    // The reading is taken at 20000 ms, which is 40 time constants of 0.5 s. The remaining lag,
    // about e^-40 of the step, is far below one count after rounding.
    void setPointEncodings() {
        QFETCH(int, iface);
        QFETCH(QByteArray, value);
        QFETCH(double, fraction);
        QFETCH(int, settled);
        DeviceSimulator sim = exactLine({device('K', iface)});
        QCOMPARE(ask(sim, ">Kr" + value + "\r", 0.0), QByteArray("#OK\r"));
        // The fraction is a double, so it is compared within 1e-9 rather than exactly.
        QVERIFY(std::abs(sim.device(u'K')->setPointFraction() - fraction) < 1e-9);
        QCOMPARE(ask(sim, ">Kt\r", 20000.0), "#" + QByteArray::number(settled) + "\r");
    }

    // The global value is a percentage: 50 gives half scale for each device, 2500 mV on A and
    // 12000 µA on C.
    void globalSetPointIsAPercentageForEveryDevice() {
        DeviceSimulator sim = exactLine();
        QCOMPARE(ask(sim, ">0g50\r", 0.0), QByteArray());
        QCOMPARE(ask(sim, ">At\r", 20000.0), QByteArray("#2500\r"));
        QCOMPARE(ask(sim, ">Ct\r", 20000.0), QByteArray("#12000\r"));
        // The step to 110% and the read are received at the same instant, so no time has passed
        // and B still reads its old 2500.
        QCOMPARE(ask(sim, ">0g110\r>Bt\r", 40000.0), QByteArray("#2500\r")); // the step has only begun
        // After 20 s more, B has settled at 1.1 × 5000 = 5500 mV.
        QCOMPARE(ask(sim, ">Bt\r", 60000.0), QByteArray("#5500\r"));
    }

    // The reading follows a step of the set point as a first-order lag of 0.5 s.
    void readingLags_data() {
        QTest::addColumn<double>("afterMs");
        QTest::newRow("a quarter of the time constant") << 125.0;
        QTest::newRow("half the time constant") << 250.0;
        QTest::newRow("one time constant") << 500.0;
        QTest::newRow("three time constants") << 1500.0;
    }
    // The expected reading is 5000 × (1 - e^(-t/500)). For example, at t = 500 it is 5000 ×
    // 0.63212 = 3160.6, which rounds to 3161; at t = 125 it is 1106.
    void readingLags() {
        QFETCH(double, afterMs);
        DeviceSimulator sim = exactLine();
        // The step from 0 to full scale is received at 1000 ms, so afterMs counts from there.
        QCOMPARE(ask(sim, ">Ar5.00\r", 1000.0), QByteArray("#OK\r"));
        const QByteArray reply = ask(sim, ">At\r", 1000.0 + afterMs);
        const int expected = int(std::lround(5000.0 * (1.0 - std::exp(-afterMs / 500.0))));
        QCOMPARE(reply, "#" + QByteArray::number(expected) + "\r");
    }

    // The first copy is read 69 times between 10 and 690 ms; the second is not read until 700 ms.
    // Equal answers at 700 ms show the reading depends only on elapsed time, not on how many reads
    // came before.
    void lagDoesNotDependOnHowOftenItIsRead() {
        DeviceSimulator often = exactLine(), once = exactLine();
        (void)ask(often, ">Ar5.00\r", 0.0);
        (void)ask(once, ">Ar5.00\r", 0.0);
        for (int t = 10; t < 700; t += 10)
            (void)ask(often, ">At\r", t);
        QCOMPARE(ask(often, ">At\r", 700.0), ask(once, ">At\r", 700.0));
    }

    // Turnaround keeps its default here. ask's 10 s window still covers it.
    void noiseStaysSmall() {
        DeviceSimulator sim(defaultSimDevices());
        sim.setCharTimeMs(0.0);
        sim.setNoise(0.001);
        (void)ask(sim, ">Ar2.50\r", 0.0);
        QSet<QByteArray> seen;
        for (int i = 0; i < 50; ++i) {
            const QByteArray r = ask(sim, ">At\r", 20000.0 + i);
            // mid(1).chopped(1) strips the '#' and the CR. Each reading must stay within 5 mV of
            // the 2500 set point.
            QVERIFY2(std::abs(r.mid(1).chopped(1).toInt() - 2500) <= 5, r.constData());
            seen.insert(r);
        }
        // More than one distinct answer across 50 reads shows that noise is really applied.
        QVERIFY(seen.size() > 1);
    }

    // An answer's bytes arrive one character time apart after the turnaround, and answers share the line.
    void answerTiming() {
        DeviceSimulator sim = exactLine();
        sim.setCharTimeMs(1.0);
        sim.setTurnaroundMs(3.0);
        // Two frames at 100 ms: A answers "#0\r", then C answers "#4000\r" on the same line.
        sim.receive(">At\r>Ct\r", 100.0);
        QVERIFY(sim.takeDue(103.9).isEmpty());
        QCOMPARE(*sim.nextDueMs(), 104.0); // 3 ms turnaround + the first character
        QCOMPARE(collect(sim, 104.0), QByteArray("#"));
        // '0' arrives at 105 ms and the CR at 106 ms, one character time apart.
        QCOMPARE(collect(sim, 106.0), QByteArray("0\r"));
        // C's answer has no turnaround of its own. It waits for A's last byte at 106 ms and starts
        // one character later.
        QCOMPARE(*sim.nextDueMs(), 107.0); // "#4000\r" follows on the line
        // '#', '4', '0', '0', '0' arrive from 107 to 111 ms, and the CR at 112 ms.
        QCOMPARE(collect(sim, 111.0), QByteArray("#4000"));
        QCOMPARE(collect(sim, 112.0), QByteArray("\r"));
        QVERIFY(sim.idle());
    }

    // Each byte of an answer arrives at its own character time: byte i of an answer that starts at t
    // arrives at t + (i + 1) * character time. `spanMs` is the whole answer's line time, worked out by hand
    // for 10 bits a character.
    void bytesArriveAtTheLinePace_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<double>("spanMs");
        QTest::newRow("110") << 110 << 545.4545;
        QTest::newRow("300") << 300 << 200.0;
        QTest::newRow("1200") << 1200 << 50.0;
        QTest::newRow("2400") << 2400 << 25.0;
        QTest::newRow("9600") << 9600 << 6.25;
        QTest::newRow("19200") << 19200 << 3.125;
        QTest::newRow("57600") << 57600 << 1.0417;
        QTest::newRow("115200") << 115200 << 0.5208;
    }
    void bytesArriveAtTheLinePace() {
        QFETCH(int, baud);
        QFETCH(double, spanMs);
        DeviceSimulator sim = exactLine();
        // Ten bits per character, in milliseconds. At 9600 baud that is 1.0417 ms, and six
        // characters take 6.25 ms, which is spanMs.
        const double charMs = 10000.0 / baud;
        sim.setCharTimeMs(charMs);
        sim.setTurnaroundMs(3.0);
        // Sets every device to 50% at time 0. By 20000 ms A has settled at 2500, so the answer is
        // exactly six characters.
        QCOMPARE(ask(sim, ">0g50\r", 0.0), QByteArray());
        const double t0 = 20000.0, start = t0 + 3.0;
        sim.receive(">At\r", t0); // "#2500\r": six characters
        // 0.99 of a character after the turnaround ends, the first byte is still due.
        QVERIFY(sim.takeDue(start + charMs * 0.99).isEmpty());
        QVERIFY(std::abs(*sim.nextDueMs() - (start + charMs)) < 1e-6);
        QByteArray got;
        for (int i = 0; i < 6; ++i) {
            // Taken half a character after each byte's time: exactly that byte has come.
            const QList<SimEmission> due = sim.takeDue(start + charMs * (i + 1.5));
            QCOMPARE(due.size(), 1);
            QCOMPARE(due[0].bytes.size(), 1);
            QVERIFY(std::abs(due[0].atMs - (start + charMs * (i + 1))) < 1e-6);
            // The sixth byte lands at start + 6 × charMs. At 110 baud that is 6 × 90.909 = 545.45
            // ms after start.
            if (i == 5)
                QVERIFY2(std::abs(due[0].atMs - start - spanMs) < 1e-3,
                         qPrintable(QString::number(due[0].atMs)));
            got += due[0].bytes;
        }
        QCOMPARE(got, QByteArray("#2500\r"));
        QVERIFY(sim.idle());
    }

    void faultModes_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("silent") << "silent";
        QTest::newRow("late") << "late";
        QTest::newRow("garble") << "garble";
        QTest::newRow("split") << "split";
        QTest::newRow("framing") << "framing";
    }
    void faultModes() {
        QFETCH(QString, fault);
        SimDeviceConfig c = device('A', 0);
        c.faults.silent = fault == u"silent";
        c.faults.late = fault == u"late";
        c.faults.garble = fault == u"garble";
        c.faults.split = fault == u"split";
        c.faults.framing = fault == u"framing";
        // A 2500 ms delay for the late fault, and a 40 ms pause for the split fault.
        c.faults.lateMs = 2500;
        c.faults.splitGapMs = 40;
        DeviceSimulator sim = exactLine({c, device('B', 0)});
        sim.setCharTimeMs(1.0);
        // A's answer to a set point is "#OK\r", four bytes. Only A carries the fault.
        sim.receive(">Ar2.50\r", 0.0);
        // The 100000 ms deadline takes in even the late answer.
        QList<SimEmission> got = sim.takeDue(100000.0);

        if (fault == u"silent") {
            QVERIFY(got.isEmpty());
            QCOMPARE(ask(sim, ">Bt\r", 200.0), QByteArray("#0\r")); // the others still answer
            return;
        }
        QByteArray all;
        for (const SimEmission& e : got)
            all += e.bytes;
        // Each emission carries one byte, whatever the fault, so "#OK\r" gives four.
        QCOMPARE(got.size(), 4); // one byte at a time whatever the fault
        // The largest pause between two bytes of the answer.
        double widestGap = 0.0;
        for (int i = 1; i < got.size(); ++i)
            widestGap = std::max(widestGap, got[i].atMs - got[i - 1].atMs);
        const int framed =
            int(std::count_if(got.begin(), got.end(), [](const SimEmission& e) { return e.framingError; }));
        // Garble changes the leading '#' but leaves the remaining bytes intact.
        if (fault == u"garble") {
            QVERIFY(!all.startsWith('#'));
            QVERIFY(all.endsWith("OK\r"));
            return;
        }
        QCOMPARE(all, QByteArray("#OK\r"));
        if (fault == u"late") {
            // A late answer starts at 2500 ms or later, but its bytes still come 1 ms apart.
            QVERIFY(got[0].atMs >= 2500.0);
            QCOMPARE(framed, 0);
            QCOMPARE(widestGap, 1.0);
        } else if (fault == u"split") {
            // Somewhere in the answer a pause of at least the 40 ms split gap opens.
            QVERIFY(widestGap >= 40.0);
            QCOMPARE(framed, 0);
        } else {
            // One framing error, with the first byte.
            QCOMPARE(framed, 1);
            QVERIFY(got[0].framingError);
        }
    }

    // A is late with its default delay, while B answers normally.
    void lateAnswerLeavesTheLineFree() {
        SimDeviceConfig a = device('A', 0);
        a.faults.late = true;
        DeviceSimulator sim = exactLine({a, device('B', 0)});
        sim.setCharTimeMs(1.0);
        sim.receive(">At\r>Bt\r", 0.0);
        // B answers within 100 ms even though A's frame came first, so A's pending late answer
        // does not hold the line.
        QCOMPARE(collect(sim, 100.0), QByteArray("#0\r")); // B's answer, while A's is still to come
        // Not idle, because A's late answer is still queued.
        QVERIFY(!sim.idle());
        QCOMPARE(collect(sim, 100000.0), QByteArray("#0\r"));
    }

    void calibrationDialogue_data() {
        QTest::addColumn<QByteArray>("save");
        QTest::addColumn<QByteArray>("ending");
        QTest::newRow("saved") << QByteArray("Y\r") << QByteArray("Unit calibrated\r\n");
        QTest::newRow("saved, lower case") << QByteArray("y\r") << QByteArray("Unit calibrated\r\n");
        QTest::newRow("discarded") << QByteArray("n\r") << QByteArray("Unit not calibrated");
    }
    void calibrationDialogue() {
        QFETCH(QByteArray, save);
        QFETCH(QByteArray, ending);
        DeviceSimulator sim = exactLine();
        QList<QByteArray> prompts;
        // This frame starts the calibration dialogue on A.
        prompts << ask(sim, ">Ac\r", 0.0);
        prompts << ask(sim, "\r", 10.0);      // zero
        // While A's dialogue runs, this frame goes to the dialogue rather than to B. Its reply is
        // the save question.
        prompts << ask(sim, ">Bt\r", 20.0);   // a frame during the dialogue is the operator's typing
        // A reply that is neither Y nor N brings the question back, reworded as "Y or N".
        prompts << ask(sim, "maybe\r", 30.0); // not an answer to the question
        for (const QByteArray& p : prompts) {
            QVERIFY2(!p.isEmpty(), "every answer gets a prompt");
            QVERIFY2(!p.contains('U'), p.constData()); // a capital U would end the procedure early
        }
        QVERIFY(prompts[2].contains("Y/N"));
        QVERIFY(prompts[3].contains("Y or N"));
        QVERIFY(sim.device(u'A')->inDialogue());
        // Y or y saves the calibration and n discards it. Either reply ends the dialogue with its
        // closing text.
        QVERIFY(ask(sim, save, 40.0).startsWith(ending));
        QVERIFY(!sim.device(u'A')->inDialogue());
        // After the dialogue, frames are parsed again, so B answers for itself.
        QCOMPARE(ask(sim, ">Bt\r", 50.0), QByteArray("#0\r")); // frames again
    }

    void programmingDialogue_data() {
        QTest::addColumn<bool>("poweredUp");
        QTest::newRow("greets at power-up") << true;
        QTest::newRow("greets when poked") << false;
    }
    void programmingDialogue() {
        QFETCH(bool, poweredUp);
        SimDeviceConfig p = device('P', 0);
        // The jumper puts P into the programming dialogue rather than frame answering.
        p.programmingJumper = true;
        DeviceSimulator sim = exactLine({p, device('A', 0)});
        QByteArray greeting;
        if (poweredUp) {
            // powerUp queues the greeting at once. Without it, nothing is emitted until a CR
            // arrives.
            sim.powerUp(0.0);
            greeting = collect(sim, 10.0);
        } else {
            QVERIFY(sim.takeDue(10.0).isEmpty());
            greeting = ask(sim, "\r", 10.0);
        }
        QVERIFY(greeting.contains("Programming"));
        QList<SimEmission> texts;
        // "Q" is the new address.
        sim.receive("Q\r", 20.0);
        texts << sim.takeDue(1000.0);
        sim.receive("7\r", 1020.0); // not an interface code: asked again
        texts << sim.takeDue(2000.0);
        // 1 picks the 4-20 mA interface, so Q then reads 4000 at zero scale.
        sim.receive("1\r", 2020.0);
        texts << sim.takeDue(3000.0);
        // The address prompt, the repeated interface prompt and the closing text give at least
        // three emissions.
        QVERIFY(texts.size() >= 3);
        for (int i = 0; i + 1 < texts.size(); ++i)
            QVERIFY2(!texts[i].bytes.contains('.'), texts[i].bytes.constData()); // "." ends the procedure
        QVERIFY(!greeting.contains('.'));
        // Only the last text ends with '.'.
        QVERIFY(texts.last().bytes.endsWith('.'));
        // The device now answers to its new address on its new interface.
        QCOMPARE(ask(sim, ">Qt\r", 3100.0), QByteArray("#4000\r"));
        // The old address P no longer answers.
        QCOMPARE(ask(sim, ">Pt\r", 3200.0), QByteArray());
    }

    void devicesFromTheTable() {
        // The second argument of newDevice becomes the simulated address. The record made with an
        // empty one yields no device, so three records give two.
        DeviceRecord a = DeviceRecord::newDevice("1", "X");
        a.AnalogInterface = 1;
        DeviceRecord b = DeviceRecord::newDevice("2", "");
        DeviceRecord c = DeviceRecord::newDevice("3", "Y");
        const QList<SimDeviceConfig> sims = simDevicesFromRecords({a, b, c});
        QCOMPARE(sims.size(), 2);
        QCOMPARE(sims[0].address, QChar(u'X'));
        QCOMPARE(sims[0].analogInterface, 1);
        QCOMPARE(sims[1].address, QChar(u'Y'));
        // The record that never set AnalogInterface gets interface 0.
        QCOMPARE(sims[1].analogInterface, 0);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestDeviceSimulator)
#include "test_devicesimulator.moc"
