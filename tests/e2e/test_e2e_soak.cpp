// Soak under faults: the real program (single-unit monitor, program run, multi-unit monitor, each with the
// recorder) against dravelo-devsim with a fault schedule (silent, garbled and late spells), checked from the
// outside against the simulator's log of what it sent: every value in the auto log, the trend's export and
// (single-unit monitor) the readings published to a broker is one the device sent just before, nothing is
// dated inside a silent spell, no box stands (an unattended line), the window keeps answering and memory
// stays flat. DRAVELO_SOAK_SECONDS sets each run's length (the benchmark runs an hour).
#include "E2EProgram.h"
#include "MqttBroker.h"
#include "MultiUnitMonitor.h"
#include "ProgramRunner.h"
#include "ReceiveDispatch.h"
#include "SingleUnitMonitor.h"
#include "SingleUnitPane.h"
#include "TrendModel.h"
#include "frmProg.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace {
// Under AddressSanitizer freed memory is held in quarantine, so the resident set grows whatever the program
// does: memory is reported there, not bounded.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryBounded = false;
#else
constexpr bool kMemoryBounded = true;
#endif

int soakSeconds() {
    const int s = qEnvironmentVariableIntValue("DRAVELO_SOAK_SECONDS");
    return s > 0 ? s : 24;
}

qint64 rssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

struct Spell {
    double fromS = 0, toS = 0;
    QString fault;
};

// A fault schedule that repeats every cycle: a silent, a garbled and a late spell for `who`.
QList<Spell> schedule(int seconds, const QString& who) {
    QList<Spell> out;
    const double cycle = std::min(60.0, double(seconds));
    for (double at = 0; at + cycle <= seconds + 0.01; at += cycle) {
        out << Spell{at + 0.25 * cycle, at + 0.40 * cycle, who + QStringLiteral(" silent")};
        out << Spell{at + 0.50 * cycle, at + 0.60 * cycle, who + QStringLiteral(" garble")};
        out << Spell{at + 0.70 * cycle, at + 0.80 * cycle, who + QStringLiteral(" late 900")};
    }
    return out;
}

bool writeSchedule(const QString& path, const QList<Spell>& spells) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (const Spell& s : spells)
        f.write(QStringLiteral("%1 %2 %3\n")
                    .arg(s.fromS, 0, 'f', 3)
                    .arg(s.toS, 0, 'f', 3)
                    .arg(s.fault)
                    .toLatin1());
    return true;
}

// A reply the devices sent, from the simulator's reply log.
struct Sent {
    double atMs = 0; // its first byte, ms since the simulator started
    QChar address;
    QString reply;
    QString fault;
};

QList<Sent> replyLog(const QString& path) {
    QList<Sent> out;
    for (const QByteArray& line : readAll(path).split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() < 5)
            continue;
        out << Sent{f[0].toDouble(), QChar(f[1].isEmpty() ? ' ' : f[1][0]), QString::fromLatin1(f[3]),
                    QString::fromLatin1(f[4])};
    }
    return out;
}

// A row of the auto log: its time (to the second) and its record fields.
struct Row {
    QTime time;
    QStringList fields;
};

QList<Row> autoLogRows(const QString& path) {
    static const QRegularExpression stamp(QStringLiteral("(\\d\\d):(\\d\\d):(\\d\\d),(.*)$"));
    QList<Row> out;
    for (const QByteArray& raw : readAll(path).split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        const QRegularExpressionMatch m = stamp.match(line);
        if (!m.hasMatch() || line.startsWith(QStringLiteral("Closed")))
            continue;
        Row r;
        r.time = QTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        const QString record = m.captured(4);
        r.fields = record.split(QRegularExpression(QStringLiteral("[\\t,\\s]+")), Qt::SkipEmptyParts);
        out << r;
    }
    return out;
}

// The reading a reply shows on a 0 to 5 V device of 100 SLPM.
double shownOf(const QString& reply) {
    const double mv = reply.mid(1).section(u'\\', 0, 0).toDouble();
    return mv / 5000.0 * 100.0;
}

// Watches the event loop: the longest a 20 ms timer came late.
struct LoopWatch {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worstMs = 0;
    LoopWatch() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            worstMs = std::max(worstMs, now - last - 20);
            last = now;
        });
        clock.start();
        timer.start();
    }
};

void runFor(int seconds) {
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

class TestE2ESoak : public QObject {
    Q_OBJECT
private:
    // Checks every numeric field of `rows` (field `field` for the device at `address`) against the replies
    // the simulator sent that device within the few seconds before the row; returns how many were checked.
    static int checkValues(const QList<Row>& rows, const QList<Sent>& sent, const QDateTime& simStart,
                           const QList<std::pair<int, QChar>>& fields, const QList<Spell>& spells,
                           double tolerance) {
        int checked = 0;
        for (const Row& row : rows) {
            const QDateTime rowAt(simStart.date(), row.time);
            const double rowMs = double(simStart.msecsTo(rowAt));
            for (const auto& [field, address] : fields) {
                if (field >= row.fields.size())
                    continue;
                const QString value = row.fields[field];
                if (value == QStringLiteral("-"))
                    continue;
                bool found = false;
                for (const Sent& s : sent) {
                    if (s.address != address ||
                        (s.fault != QStringLiteral("ok") && !s.fault.startsWith(u'l')))
                        continue;
                    // Sent within the poll interval before the row (its time is truncated to the second).
                    if (s.atMs < rowMs - 3000 || s.atMs > rowMs + 1200)
                        continue;
                    if (std::abs(shownOf(s.reply) - value.toDouble()) <= tolerance) {
                        found = true;
                        break;
                    }
                }
                if (!found)
                    qWarning("row %s field %d: %s was not sent", qPrintable(row.time.toString()), field,
                             qPrintable(value));
                if (!found)
                    return -1;
                ++checked;
            }
            // Nothing dated inside a silent spell (a second of slack at its start for the row time's
            // truncation and the last reply before it).
            for (const Spell& s : spells) {
                if (!s.fault.endsWith(QStringLiteral("silent")))
                    continue;
                if (rowMs > s.fromS * 1000 + 1500 && rowMs < s.toS * 1000 - 1000) {
                    bool allGaps = true;
                    for (const auto& [field, address] : fields)
                        if (field < row.fields.size() && row.fields[field] != QStringLiteral("-") &&
                            s.fault.startsWith(address))
                            allGaps = false;
                    if (!allGaps) {
                        qWarning("row %s is dated inside a silent spell", qPrintable(row.time.toString()));
                        return -1;
                    }
                }
            }
        }
        return checked;
    }

    // Checks every row of the trend's export against the replies the simulator sent: each reading is one
    // its device sent within the few seconds before the row's time (to the millisecond). Returns how many
    // were checked, -1 on a value the device did not send.
    static int checkTrend(const QByteArray& csv, const QList<Sent>& sent, const QDateTime& simStart,
                          double tolerance) {
        int checked = 0;
        const QList<QByteArray> lines = csv.split('\n');
        for (qsizetype n = 1; n < lines.size(); ++n) {
            const QList<QByteArray> f = lines[n].trimmed().split(',');
            if (f.size() < 6)
                continue;
            const QDateTime at = QDateTime::fromString(QString::fromLatin1(f[0]), Qt::ISODateWithMs);
            const double rowMs = double(simStart.msecsTo(at));
            const QChar address = QChar(f[2].isEmpty() ? ' ' : f[2][0]);
            const double value = f[3].toDouble();
            bool found = false;
            for (const Sent& s : sent) {
                if (s.address != address || (s.fault != QStringLiteral("ok") && !s.fault.startsWith(u'l')))
                    continue;
                if (s.atMs < rowMs - 3000 || s.atMs > rowMs + 300)
                    continue;
                if (std::abs(shownOf(s.reply) - value) <= tolerance) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                qWarning("trend row %s: %s was not sent", f[0].constData(), f[3].constData());
                return -1;
            }
            ++checked;
        }
        return checked;
    }

    // Checks every reading published with quality "good" against the replies the simulator sent (a reading
    // of that device within the few seconds before its time), and that a gap carries no value. Returns how
    // many readings were checked, -1 on a value the device did not send.
    static int checkPublished(const QList<MqttMessage>& messages, const QList<Sent>& sent,
                              const QDateTime& simStart, QChar address, double tolerance, int* gaps) {
        int checked = 0;
        for (const MqttMessage& m : messages) {
            const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
            if (o.value(QStringLiteral("quality")).toString() != QStringLiteral("good")) {
                if (!o.value(QStringLiteral("value")).isNull())
                    return -1;
                ++*gaps;
                continue;
            }
            const QDateTime at =
                QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
            const double ms = double(simStart.msecsTo(at));
            const double value = o.value(QStringLiteral("value")).toDouble();
            bool found = false;
            for (const Sent& s : sent)
                if (s.address == address && (s.fault == QStringLiteral("ok") || s.fault.startsWith(u'l')) &&
                    s.atMs >= ms - 3000 && s.atMs <= ms + 300 &&
                    std::abs(shownOf(s.reply) - value) <= tolerance) {
                    found = true;
                    break;
                }
            if (!found) {
                qWarning("published %s: %s was not sent", m.payload.constData(),
                         qPrintable(QString::number(value)));
                return -1;
            }
            ++checked;
        }
        return checked;
    }

    // dravelo-devsim on the setup written, with the fault schedule, its reply log and noisy readings.
    static bool startUnderFaults(E2EProgram& p, const QList<Spell>& spells) {
        if (!writeSchedule(p.path(QStringLiteral("faults.txt")), spells)) {
            p.devsim.error = QStringLiteral("the fault schedule could not be written");
            return false;
        }
        return p.startDevsim({QStringLiteral("--faults"), p.path(QStringLiteral("faults.txt")),
                              QStringLiteral("--reply-log"), p.path(QStringLiteral("replies.log")),
                              QStringLiteral("--noise"), QStringLiteral("0.02")});
    }
    // The auto log opened and the recorder on; returns the log's path.
    static QString startRecorder(E2EProgram& p) {
        const QString logPath = p.path(QStringLiteral("auto.log"));
        p.prompts.expectOpenFile(QStringLiteral("Open Auto Log File"), logPath);
        p.win().runCommand(QStringLiteral("mnuFileALogO"));
        p.win().routeToolbarButton(QStringLiteral("RStart"));
        return logPath;
    }

    // Prints the run's figures (the SOAK line scripts/soak.sh reads), then holds the event loop's lateness
    // and the memory growth to their bounds.
    static void report(const char* what, int polls, int checked, int boxes, qint64 rss0, qint64 rss1,
                       qint64 worstLateMs) {
        std::printf("SOAK %s: %d s, polls %d, values checked %d, boxes %d, memory %lld kB -> %lld kB, "
                    "event loop late at most %lld ms\n",
                    what, soakSeconds(), polls, checked, boxes, static_cast<long long>(rss0),
                    static_cast<long long>(rss1), static_cast<long long>(worstLateMs));
        std::fflush(stdout);
        // The window kept answering, and memory stayed flat.
        QVERIFY2(worstLateMs < 500, qPrintable(QString::number(worstLateMs)));
        QVERIFY2(!kMemoryBounded || rss1 - rss0 < 30 * 1024,
                 qPrintable(QStringLiteral("%1 -> %2 kB").arg(rss0).arg(rss1)));
    }

private slots:
    void singleUnitMonitorWithTheRecorder() {
        const int seconds = soakSeconds();
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A')});
        const QList<Spell> spells = schedule(seconds, QStringLiteral("A"));
        const QDateTime simStart = QDateTime::currentDateTime();
        QVERIFY2(startUnderFaults(p, spells), qPrintable(p.devsim.error));
        p.settings->write(QStringLiteral("Time_ss"), QStringLiteral("1")); // 100 ms
        p.settings->write(QStringLiteral("Time_sr"), QStringLiteral("0")); // a row a second
        p.settings->write(QStringLiteral("AskOnNoReply"), QStringLiteral("False"));
        // Every reading is published to a broker on loopback, and read back by a subscriber of our own.
        MqttBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        // The outbox of this run only: nothing an earlier run left waits in it.
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        {
            QSettings& store = p.settings->store();
            store.beginGroup(QStringLiteral("Publish"));
            store.setValue(QStringLiteral("Enabled"), QStringLiteral("True"));
            store.setValue(QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
            store.setValue(QStringLiteral("Port"), QString::number(broker.port()));
            store.setValue(QStringLiteral("TopicPrefix"), QStringLiteral("soak"));
            store.endGroup();
            store.sync();
        }
        MqttSubscriber sub;
        QVERIFY(sub.subscribe(broker.port(), QStringLiteral("soak/A/reading")));
        p.start();
        QTRY_VERIFY_WITH_TIMEOUT(
            p.panel(QStringLiteral("Mqtt")).startsWith(QStringLiteral("MQTT: connected")), 10000);
        const QString logPath = startRecorder(p);
        p.win().routeToolbarButton(QStringLiteral("StartAS"));
        QVERIFY(p.state.autoSingleActive);
        p.app->singleView->pane().hscSetP->setValue(500);
        LoopWatch watch;
        const qint64 rss0 = rssKb();
        runFor(seconds);
        const qint64 rss1 = rssKb();
        p.app->single->stopNow();
        p.devsim.kill();

        const QList<Row> rows = autoLogRows(logPath);
        const QList<Sent> sent = replyLog(p.path(QStringLiteral("replies.log")));
        QVERIFY2(rows.size() >= seconds / 3, qPrintable(QString::number(rows.size())));
        const int checked = checkValues(rows, sent, simStart, {{0, u'A'}}, spells, 0.0005);
        QVERIFY(checked >= rows.size());
        const int trendChecked = checkTrend(p.app->trendModel->csv(), sent, simStart, 0.0005);
        QVERIFY(trendChecked > 0);
        QTest::qWait(500); // the last readings reach the subscriber
        int gaps = 0;
        const int publishedChecked = checkPublished(sub.messages(), sent, simStart, u'A', 0.0005, &gaps);
        QVERIFY(publishedChecked > 0);
        QVERIFY(gaps > 0); // the silent spell was published as gaps
        QCOMPARE(p.prompts.messagesAsked(), 0);
        const int polls = int(p.received().count(">At\r"));
        report("single", polls, checked + trendChecked + publishedChecked, p.prompts.messagesAsked(), rss0,
               rss1, watch.worstMs);
    }

    void programRunWithTheRecorder() {
        const int seconds = soakSeconds();
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A')});
        const QList<Spell> spells = schedule(seconds, QStringLiteral("A"));
        const QDateTime simStart = QDateTime::currentDateTime();
        QVERIFY2(startUnderFaults(p, spells), qPrintable(p.devsim.error));
        p.settings->write(QStringLiteral("Time_sr"), QStringLiteral("0")); // a row a second
        p.settings->write(QStringLiteral("AskOnNoReply"), QStringLiteral("False"));
        p.start();
        const QString logPath = startRecorder(p);
        LoopWatch watch;
        const qint64 rss0 = rssKb();
        {
            const auto editorDialog = p.app->programEditor();
            editorDialog->txtSP[0]->setText(QStringLiteral("60"));
            editorDialog->txtTime[0]->setText(QString::number(seconds));
            editorDialog->cmdRun_Click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!p.app->runner->Timer9->isActive() && !p.state.programRunning,
                                 (seconds + 30) * 1000);
        const qint64 rss1 = rssKb();
        p.devsim.kill();

        const QList<Row> rows = autoLogRows(logPath);
        const QList<Sent> sent = replyLog(p.path(QStringLiteral("replies.log")));
        QVERIFY2(rows.size() >= seconds / 3, qPrintable(QString::number(rows.size())));
        // The run's rows hold the reading as the pane shows it (its shortest text).
        const int checked = checkValues(rows, sent, simStart, {{0, u'A'}}, spells, 0.0005);
        QVERIFY(checked >= rows.size());
        const int trendChecked = checkTrend(p.app->trendModel->csv(), sent, simStart, 0.0005);
        QVERIFY(trendChecked > 0);
        QCOMPARE(p.prompts.messagesAsked(), 0);
        const int polls = int(p.received().count(">At\r"));
        report("program", polls, checked + trendChecked, p.prompts.messagesAsked(), rss0, rss1,
               watch.worstMs);
    }

    // The page of four shown on a line of 4 devices, and on a full line of 64.
    void multiUnitMonitorOverFourDevices_data() {
        QTest::addColumn<int>("devices");
        QTest::newRow("4 devices") << 4;
        QTest::newRow("64 devices") << 64;
    }
    void multiUnitMonitorOverFourDevices() {
        QFETCH(int, devices);
        const int seconds = soakSeconds();
        E2EProgram p;
        const QString addresses =
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz123456789<=@");
        QList<DeviceRecord> table;
        for (int n = 1; n <= devices; ++n)
            table << E2EProgram::device(n, addresses[n - 1]);
        p.writeSetup(table);
        const QList<Spell> spells = schedule(seconds, QStringLiteral("C"));
        const QDateTime simStart = QDateTime::currentDateTime();
        QVERIFY2(startUnderFaults(p, spells), qPrintable(p.devsim.error));
        p.settings->write(QStringLiteral("Interface"), QStringLiteral("False")); // RS-485
        p.settings->write(QStringLiteral("Time_ms"), QStringLiteral("1"));
        p.settings->write(QStringLiteral("Time_mr"), QStringLiteral("0"));
        p.settings->write(QStringLiteral("AskOnNoReply"), QStringLiteral("False"));
        p.start();
        QVERIFY(!p.state.rs232Selected);
        const QString logPath = startRecorder(p);
        p.win().runCommand(QStringLiteral("mnuAutoM"));
        QVERIFY(p.state.autoMultiActive);
        LoopWatch watch;
        const qint64 rss0 = rssKb();
        runFor(seconds);
        const qint64 rss1 = rssKb();
        p.app->multi->stopNow();
        p.devsim.kill();

        const QList<Row> rows = autoLogRows(logPath);
        const QList<Sent> sent = replyLog(p.path(QStringLiteral("replies.log")));
        QVERIFY2(rows.size() >= seconds / 3, qPrintable(QString::number(rows.size())));
        const int checked = checkValues(rows, sent, simStart, {{0, u'A'}, {1, u'B'}, {2, u'C'}, {3, u'D'}},
                                        spells, 0.005); // the record line rounds to two decimals
        QVERIFY(checked >= rows.size() * 3);
        const int trendChecked = checkTrend(p.app->trendModel->csv(), sent, simStart, 0.0005);
        QVERIFY(trendChecked > 0);
        // C's silent spell left gaps ("-") and never another device's value in its field.
        int gaps = 0;
        for (const Row& r : rows)
            gaps += r.fields.size() > 2 && r.fields[2] == QStringLiteral("-") ? 1 : 0;
        QVERIFY(gaps > 0);
        QCOMPARE(p.prompts.messagesAsked(), 0);
        const QByteArray rx = p.received();
        const int polls = int(rx.count(">At\r") + rx.count(">Bt\r") + rx.count(">Ct\r") + rx.count(">Dt\r"));
        // The others are polled on while C is silent: A at least as often as a pass a second.
        QVERIFY(rx.count(">At\r") >= seconds);
        report(devices == 4 ? "multi" : "multi64", polls, checked + trendChecked, p.prompts.messagesAsked(),
               rss0, rss1, watch.worstMs);
    }
};

QTEST_MAIN(TestE2ESoak)
#include "test_e2e_soak.moc"
