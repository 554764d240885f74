// dravelo-cli as scripts run it: a real process against dravelo-devsim on a pseudo-terminal, with a
// device table in its own configuration folder. Each command's output lines and exit code, a silent and a
// garbling device, watch ended by SIGINT, a short program run, usage errors and a port that cannot be
// opened.
#include "DevsimLine.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <csignal>

namespace {

// expand replaces {port} with the simulator's link, and both {config} and {dir} with the temporary
// folder. A path such as "{dir}/no-such-tty" therefore lands beside the configuration.
QStringList expand(const QStringList& args, const DevsimLine& line) {
    QStringList out;
    for (QString a : args) {
        a.replace(QStringLiteral("{port}"), line.link);
        a.replace(QStringLiteral("{config}"), line.configDir());
        a.replace(QStringLiteral("{dir}"), line.configDir());
        out << a;
    }
    return out;
}

// json returns an empty object when the line is not valid JSON. Callers treat an empty object as a
// missing or bad line.
QJsonObject json(const QByteArray& line) {
    QJsonParseError e{};
    const QJsonDocument d = QJsonDocument::fromJson(line, &e);
    return e.error == QJsonParseError::NoError ? d.object() : QJsonObject();
}

// The number a reading reply carries ("#2500" -> 2500).
double replyNumber(const QJsonObject& o) {
    return o.value(QStringLiteral("reply")).toString().mid(1).toDouble();
}

// kPort is appended to each command's arguments, and expand fills in its placeholders for the
// current run.
const QStringList kPort{QStringLiteral("--port"), QStringLiteral("{port}"), QStringLiteral("--config"),
                        QStringLiteral("{config}")};

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void commands_data() {
        QTest::addColumn<QStringList>("devsim");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        // Members of the first output line, as text ("" for null); empty: no output line expected.
        QTest::addColumn<QStringList>("fields");
        // value = (reply number + offset) x scale, checked when scale is not 0.
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("stderrHas");

        const QStringList none;
        // A: 0 to 5 V, 100 SLPM: mV / 5000 x 100. C: 4 to 20 mA, 50 in %FS (factor 2): (uA - 4000) / 160.
        QTest::newRow("read, in the table, 0 to 5 V")
            << none << QStringList{"read", "A"} + kPort << 0
            << QStringList{"address=A", "quality=good", "unit=SLPM", "set_point="} << 0.0 << 0.02 << "";
        // C's 4 to 20 mA reply is in µA, and 50 %FS spans 16000 µA. For example, a reply of #12000
        // gives (12000 - 4000) / 160 = 50.
        QTest::newRow("read, in the table, 4 to 20 mA")
            << none << QStringList{"read", "C"} + kPort << 0 << QStringList{"address=C", "unit=%FS"}
            << -4000.0 << 1.0 / 160.0 << "";
        // B is not in setup.dat, so the value is the reply number unchanged (scale 1) and the unit
        // is "raw".
        QTest::newRow("read, not in the table: the device's own number")
            << none << QStringList{"read", "B"} + kPort << 0 << QStringList{"address=B", "unit=raw"} << 0.0
            << 1.0 << "";
        // A silent device gives exit 4 and quality no_reply. The empty want makes value compare as
        // null or absent.
        QTest::newRow("read, silent device")
            << QStringList{"--silent", "A"} << QStringList{"read", "A"} + kPort << 4
            << QStringList{"address=A", "quality=no_reply", "value="} << 0.0 << 0.0 << "";
        QTest::newRow("read, garbling device")
            << QStringList{"--garble", "A"} << QStringList{"read", "A"} + kPort << 5
            << QStringList{"address=A", "quality=bad_reply", "value="} << 0.0 << 0.0 << "";
        // B is silent and C garbles. The exit is 4, from B's no_reply, because the earliest
        // failure decides rather than the last one.
        QTest::newRow("read, the first failure decides")
            << QStringList{"--silent", "B", "--garble", "C"} << QStringList{"read", "A", "B", "C"} + kPort
            << 4 << QStringList{"address=A", "quality=good"} << 0.0 << 0.02 << "";
        // 50 SLPM of a 100 SLPM, 0 to 5 V device is 2.50 V, so the frame is ">Ar2.50".
        QTest::newRow("set, acknowledged, engineering unit")
            << none << QStringList{"set", "A", "50"} + kPort << 0
            << QStringList{"frame=>Ar2.50", "reply=#OK", "quality=good", "set_point=50", "unit=SLPM"} << 0.0
            << 0.0 << "";
        // 30 % of 4 to 20 mA is 4 + 0.30 × 16 = 8.8 mA, sent with three decimals as ">Cr8.800".
        QTest::newRow("set, acknowledged, percent on 4 to 20 mA")
            << none << QStringList{"set", "C", "30%"} + kPort << 0
            << QStringList{"frame=>Cr8.800", "reply=#OK", "set_point_pct=30"} << 0.0 << 0.0 << "";
        // 10 SLPM on A is 10/100 of 5 V, so the frame is ">Ar0.50" whether or not a reply comes.
        QTest::newRow("set, silent device")
            << QStringList{"--silent", "A"} << QStringList{"set", "A", "10"} + kPort << 4
            << QStringList{"frame=>Ar0.50", "quality=no_reply", "reply="} << 0.0 << 0.0 << "";
        QTest::newRow("set, garbling device")
            << QStringList{"--garble", "A"} << QStringList{"set", "A", "10"} + kPort << 5
            << QStringList{"quality=bad_reply", "reply=?OK"} << 0.0 << 0.0 << "";
        // Refusals before any sending exit with 2 and print nothing on standard output. The reason
        // goes to standard error.
        QTest::newRow("set, address not in the table")
            << none << QStringList{"set", "B", "10"} + kPort << 2 << QStringList{} << 0.0 << 0.0
            << "B is not in the device table";
        QTest::newRow("set, beyond 110 %") << none << QStringList{"set", "A", "111%"} + kPort << 2
                                           << QStringList{} << 0.0 << 0.0 << "0 to 110 %";
        QTest::newRow("usage: unknown command") << none << QStringList{"fly", "A"} + kPort << 2
                                                << QStringList{} << 0.0 << 0.0 << "unknown command fly";
        QTest::newRow("usage: read without an address")
            << none << QStringList{"read"} + kPort << 2 << QStringList{} << 0.0 << 0.0
            << "at least one address";
        QTest::newRow("usage: unknown option") << none << QStringList{"read", "A", "--fast"} + kPort << 2
                                               << QStringList{} << 0.0 << 0.0 << "unknown option --fast";
        QTest::newRow("usage: run without --address")
            << none << QStringList{"run", "x.prg"} + kPort << 2 << QStringList{} << 0.0 << 0.0 << "--address";
        QTest::newRow("usage: settings the line does not take")
            << none << QStringList{"read", "A", "--settings", "9600,q,8,1"} + kPort << 2 << QStringList{}
            << 0.0 << 0.0 << "9600,q,8,1";
        // A port path that cannot be opened exits with 3, and the error names that path.
        QTest::newRow("port that cannot be opened")
            << none << QStringList{"read", "A", "--port", "{dir}/no-such-tty", "--config", "{config}"} << 3
            << QStringList{} << 0.0 << 0.0 << "no-such-tty";
    }

    void commands() {
        QFETCH(QStringList, devsim);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QStringList, fields);
        QFETCH(double, offset);
        QFETCH(double, scale);
        QFETCH(QString, stderrHas);

        DevsimLine line;
        QVERIFY(line.dir.isValid());
        QVERIFY(line.start(devsim));
        line.writeConfig();
        const CliRun r = runCli(expand(args, line));
        QCOMPARE(r.status, QProcess::NormalExit);
        // An empty stderrHas is contained in any text, so only the rows that set it check standard
        // error.
        QVERIFY2(r.errors.contains(stderrHas), qPrintable(r.errors));
        QCOMPARE(r.exitCode, exitCode);
        // With no fields expected, the command must print no output line at all.
        if (fields.isEmpty()) {
            QVERIFY2(r.lines.isEmpty(), r.lines.value(0).constData());
            return;
        }
        QVERIFY(!r.lines.isEmpty());
        const QJsonObject o = json(r.lines.first());
        QVERIFY2(!o.isEmpty(), r.lines.first().constData());
        for (const QString& f : fields) {
            // section splits at the first "=", so the wanted text may itself contain "=". A key
            // may be absent only when the wanted text is empty.
            const QString key = f.section(u'=', 0, 0);
            const QString want = f.section(u'=', 1);
            QVERIFY2(o.contains(key) || want.isEmpty(), qPrintable(key));
            // toVariant().toString() turns JSON null into "", which is how the "set_point=" and
            // "value=" rows expect null.
            QCOMPARE(o.value(key).toVariant().toString(), want);
        }
        // The time stamp must end in "Z", which marks UTC.
        QVERIFY(o.value(QStringLiteral("time")).toString().endsWith(u'Z'));
        if (scale != 0.0) {
            // For example, A with a reply of #2500 expects 2500 × 0.02 = 50 SLPM, within 0.0005.
            const double expected = (replyNumber(o) + offset) * scale;
            QVERIFY2(std::abs(o.value(QStringLiteral("value")).toDouble() - expected) < 0.0005,
                     r.lines.first().constData());
        }
    }

    // All four addresses are read in order even after B stays silent. D is not in the table but
    // still reads good, and the exit is 4 because of B.
    void everyAddressReadOnce() {
        DevsimLine line;
        QVERIFY(line.start({QStringLiteral("--silent"), QStringLiteral("B")}));
        line.writeConfig();
        const CliRun r = runCli(expand(QStringList{"read", "A", "B", "C", "D"} + kPort, line));
        QCOMPARE(r.exitCode, 4);
        QStringList seen;
        for (const QByteArray& l : r.lines)
            seen << json(l).value(QStringLiteral("address")).toString() + u':' +
                        json(l).value(QStringLiteral("quality")).toString();
        QCOMPARE(seen, (QStringList{"A:good", "B:no_reply", "C:good", "D:good"}));
    }

    // "--silent *" silences every address, so no line is printed and the exit is 4. A garbling D
    // is still listed as bad_reply, with exit 0.
    void scan_data() {
        QTest::addColumn<QStringList>("devsim");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("four devices")
            << QStringList{} << QStringList{"A:good", "B:good", "C:good", "D:good"} << 0;
        QTest::newRow("one silent, one garbling") << QStringList{"--silent", "B", "--garble", "D"}
                                                  << QStringList{"A:good", "C:good", "D:bad_reply"} << 0;
        QTest::newRow("nobody answers") << QStringList{"--silent", "*"} << QStringList{} << 4;
    }
    void scan() {
        QFETCH(QStringList, devsim);
        QFETCH(QStringList, found);
        QFETCH(int, exitCode);
        DevsimLine line;
        const QString record = line.file(QStringLiteral("record"));
        QVERIFY(line.start(devsim + QStringList{QStringLiteral("--record"), record}));
        line.writeConfig();
        // "--timeout 20" waits 20 for each address's reply.
        const CliRun r = runCli(expand(QStringList{"scan", "--timeout", "20"} + kPort, line));
        QCOMPARE(r.exitCode, exitCode);
        QStringList seen;
        for (const QByteArray& l : r.lines)
            seen << json(l).value(QStringLiteral("address")).toString() + u':' +
                        json(l).value(QStringLiteral("quality")).toString();
        QCOMPARE(seen, found);
        // Nothing but read frames, one to every printable address but the double quote, in order.
        line.stop();
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray expected;
        // From 0x21 to 0x7E there are 94 printable characters. Leaving out '"' gives 93 frames of
        // the form ">" + address + "t\r".
        for (char c = 0x21; c < 0x7F; ++c)
            if (c != '"')
                expected += QByteArray(">") + c + "t\r";
        QCOMPARE(f.readAll(), expected);
    }

    // watch polls A and C every 50. After at least six lines, SIGINT must end it with exit 0,
    // every line good and the addresses alternating. A following read then proves the port was
    // released.
    void watchEndsCleanlyOnSigint() {
        DevsimLine line;
        QVERIFY(line.start({}));
        line.writeConfig();
        QProcess p;
        p.start(QStringLiteral(CLI_PATH),
                expand(QStringList{"watch", "A", "C", "--interval", "50"} + kPort, line));
        QVERIFY(p.waitForStarted(5000));
        // Three passes' lines, then the interrupt.
        QList<QByteArray> lines;
        // The loop collects lines until there are six or no output arrives for 10 s.
        while (lines.size() < 6 && p.waitForReadyRead(10000))
            while (p.canReadLine())
                lines << p.readLine().trimmed();
        QVERIFY(lines.size() >= 6);
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        // Output flushed after the interrupt is appended, so the alternation check covers every
        // line.
        for (const QByteArray& l : p.readAllStandardOutput().split('\n'))
            if (!l.isEmpty())
                lines << l;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QJsonObject o = json(lines[i]);
            QCOMPARE(o.value(QStringLiteral("address")).toString(),
                     i % 2 == 0 ? QStringLiteral("A") : QStringLiteral("C"));
            QCOMPARE(o.value(QStringLiteral("quality")).toString(), QStringLiteral("good"));
        }
        // The port is free again.
        QCOMPARE(runCli(expand(QStringList{"read", "A"} + kPort, line)).exitCode, 0);
    }

    // Stopping the simulator removes the pseudo-terminal while watch is polling, and watch must
    // then exit with 3.
    void watchEndsWhenThePortGoes() {
        DevsimLine line;
        QVERIFY(line.start({}));
        line.writeConfig();
        QProcess p;
        p.start(QStringLiteral(CLI_PATH),
                expand(QStringList{"watch", "A", "--interval", "50"} + kPort, line));
        QVERIFY(p.waitForStarted(5000));
        QVERIFY(p.waitForReadyRead(10000));
        line.stop();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 3);
    }

    void runsAShortProgram() {
        DevsimLine line;
        const QString record = line.file(QStringLiteral("record"));
        QVERIFY(line.start({QStringLiteral("--record"), record}));
        line.writeConfig();
        // Step 1 ramps to 20 % in 0.5 s, step 2 jumps to 40 %, steps 3 to 12 are empty (0 % at once).
        const QString prg = line.file(QStringLiteral("short.prg"));
        QFile f(prg);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Each row is "percent","seconds". The program has 12 steps, and the steps with no row
        // here are empty.
        f.write("\"20\",\"0.5\"\r\n\"40\",\"0\"\r\n");
        f.close();
        const CliRun r = runCli(expand(QStringList{"run", prg, "--address", "A"} + kPort, line));
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.errors.contains(QStringLiteral("step 1/12 done at 20.00 %F.S.")), qPrintable(r.errors));
        QVERIFY(r.errors.contains(QStringLiteral("step 12/12")));
        QVERIFY(r.errors.trimmed().endsWith(QStringLiteral("program ended")));
        QVERIFY(!r.lines.isEmpty());
        for (const QByteArray& l : r.lines)
            QCOMPARE(json(l).value(QStringLiteral("quality")).toString(), QStringLiteral("good"));
        line.stop();
        QFile rec(record);
        QVERIFY(rec.open(QIODevice::ReadOnly));
        // Splitting on CR gives one frame per piece. ">Ar" frames are set-points, and mid(3)
        // leaves their voltage text.
        const QList<QByteArray> frames = rec.readAll().split('\r');
        QList<QByteArray> setPoints;
        for (const QByteArray& fr : frames)
            if (fr.startsWith(">Ar"))
                setPoints << fr.mid(3);
        // The ramp rises to 1.00 V (20 % of 5 V), then 2.00 V (40 %), then ten empty steps to 0.
        QVERIFY(setPoints.size() >= 12);
        // The last 11 set-points are 2.00 V for step 2 and then ten empty steps at 0.00 V.
        QCOMPARE(setPoints.mid(setPoints.size() - 11),
                 (QList<QByteArray>{"2.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00",
                                    "0.00", "0.00"}));
        // Just before them, the ramp of step 1 ends at 1.00 V, which is 20 % of 5 V.
        QCOMPARE(setPoints[setPoints.size() - 12], QByteArray("1.00"));
        // Every set-point before the last 11 is no lower than the one before it, so the ramp only
        // rises.
        for (qsizetype i = 1; i < setPoints.size() - 11; ++i)
            QVERIFY(setPoints[i].toDouble() >= setPoints[i - 1].toDouble());
        // At least one read frame for A was sent during the run.
        QVERIFY(frames.count(">At") >= 1);
    }

    void helpOfEachCommand_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("says");
        QTest::newRow("read") << "read"
                              << "unit is \"raw\"";
        QTest::newRow("set") << "set"
                             << "#OK";
        QTest::newRow("scan") << "scan"
                              << "--timeout";
        QTest::newRow("watch") << "watch"
                               << "--interval";
        QTest::newRow("run") << "run"
                             << "--address";
    }
    // "<command> --help" must exit with 0 and print a usage line naming the command, the command's
    // own phrase and the meaning of exit code 3. simplified() folds line breaks so the phrases
    // match across wrapped lines.
    void helpOfEachCommand() {
        QFETCH(QString, command);
        QFETCH(QString, says);
        QProcess p;
        p.start(QStringLiteral(CLI_PATH), {command, QStringLiteral("--help")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        const QString text = QString::fromUtf8(p.readAllStandardOutput()).simplified();
        QVERIFY2(text.startsWith(QStringLiteral("Usage: dravelo-cli %1").arg(command)), qPrintable(text));
        QVERIFY2(text.contains(says), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("3 the port cannot be opened")));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
