// Bus health as the monitors count it, on the scripted line with a manual clock: a reading timed from its
// poll, a missing reply, a bad reply, a reply passed over after a set point, the single-unit monitor's
// acknowledgements and watchdog; and the window: refreshed only while shown, sorted by a column, Reset,
// and the CSV file.
#include "BusHealth.h"
#include "GermanLocale.h"
#include "SingleUnitMonitor.h"
#include "frmBusHealth.h"
#include "test_multi_fixture.h"

#include <QDialog>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTableView>
#include <memory>

using namespace multitest;

namespace {
const QString kNoReplyTitle = QStringLiteral("Click Cancel to quit, OK to ignore.");

frmBusHealth* openWindow(TestWindow& t) {
    t.win().runCommand(QStringLiteral("mnuBusHealth"));
    auto* w = t.win().findChild<frmBusHealth*>(QStringLiteral("frmBusHealth"));
    if (w)
        w->refresh();
    return w;
}

// The figure in `column` of the row for `address`, as the table's model gives it.
QVariant figure(frmBusHealth& w, QChar address, int column) {
    BusHealthModel& m = w.model();
    for (int row = 0; row < m.rowCount(); ++row)
        if (m.index(row, BusHealthModel::Address).data(BusHealthModel::SortRole).toString() ==
            QString(address))
            return m.index(row, column).data(BusHealthModel::SortRole);
    return QStringLiteral("<no row>");
}
} // namespace

class TestBusHealthWindow : public QObject {
    Q_OBJECT
private slots:
    void multiUnitMonitorCounts() {
        TestWindow t;
        startProgram(t, units(4));
        Line line;
        line.silent = {'B'};
        line.readings['C'] = "?300"; // the reply does not begin with #
        // Every device takes 12 ms to answer.
        t.comm.responder = [&t, line](const QByteArray& frame) {
            t.clock.advanceMs(12);
            return line(frame);
        };
        t.win().runCommand(QStringLiteral("mnuAutoM"));
        tick(t); // A
        t.prompts.expectMessage(kNoReplyTitle, QStringLiteral(""), OperatorPrompts::Ok);
        tick(t); // B: no reply
        tick(t); // C: a bad reply
        tick(t); // D
        // A set point for A takes its slot; its #OK answers the set point, and the next read (B's slot) is a
        // poll of its own with its own reply.
        named<QScrollBar>(t, QStringLiteral("hscMD"), 0)->setValue(500);
        tick(t); // A: set point
        line.silent.clear();
        t.comm.responder = [&t, l = Line{}](const QByteArray& frame) {
            t.clock.advanceMs(30);
            return l(frame);
        };
        tick(t); // B: read, answered

        frmBusHealth* w = openWindow(t);
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->model().rowCount(), 4);
        QCOMPARE(figure(*w, u'A', BusHealthModel::Polls).toInt(), 1);
        QCOMPARE(figure(*w, u'A', BusHealthModel::Replies).toInt(), 1);
        QCOMPARE(figure(*w, u'A', BusHealthModel::LastMs).toInt(), 12);
        QCOMPARE(figure(*w, u'A', BusHealthModel::Device).toString(), QStringLiteral("1"));
        QVERIFY(figure(*w, u'A', BusHealthModel::LastReply).toDateTime().isValid());
        QCOMPARE(figure(*w, u'B', BusHealthModel::Polls).toInt(), 2);
        QCOMPARE(figure(*w, u'B', BusHealthModel::Timeouts).toInt(), 1);
        QCOMPARE(figure(*w, u'B', BusHealthModel::Replies).toInt(), 1);
        QVERIFY(figure(*w, u'B', BusHealthModel::LastReply).toDateTime().isValid());
        QCOMPARE(figure(*w, u'C', BusHealthModel::BadReplies).toInt(), 1);
        QCOMPARE(figure(*w, u'C', BusHealthModel::Replies).toInt(), 1);
        QVERIFY(!figure(*w, u'C', BusHealthModel::MeanMs).isValid()); // a bad reply is not timed
        QCOMPARE(figure(*w, u'D', BusHealthModel::MaxMs).toInt(), 12);
        stopMonitor(t);
        t.prompts.verifyAllUsed();
    }

    void singleUnitMonitorCounts() {
        TestWindow t;
        t.writeSetup(units(2));
        t.start();
        bool silent = false;
        // Readings take 20 ms; set points are acknowledged at once.
        t.comm.responder = [&t, &silent](const QByteArray& frame) -> QByteArray {
            if (silent)
                return {};
            if (frame.size() >= 3 && frame[2] == 'r')
                return "#OK\r";
            t.clock.advanceMs(20);
            return "#2500\r";
        };
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        t.app->single->onTimer4();
        settle();
        t.app->single->onSetPointScroll(
            300); // the set point goes out with the next poll; its #OK is no reply
        t.app->single->onTimer4();
        settle();
        silent = true;
        t.app->single->onTimer4(); // no reply: a time-out once the watchdog's two seconds have passed
        settle();
        frmBusHealth* w = openWindow(t);
        QVERIFY(w);
        QCOMPARE(figure(*w, u'A', BusHealthModel::Polls).toInt(), 3);
        QCOMPARE(figure(*w, u'A', BusHealthModel::Replies).toInt(), 2);
        QCOMPARE(figure(*w, u'A', BusHealthModel::Timeouts).toInt(), 0);
        QCOMPARE(figure(*w, u'A', BusHealthModel::LastMs).toInt(), 20);
        t.clock.advanceMs(2001);
        w->refresh();
        QCOMPARE(figure(*w, u'A', BusHealthModel::Timeouts).toInt(), 1);
        QCOMPARE(figure(*w, u'A', BusHealthModel::BadReplies).toInt(), 0);
    }

    void windowRefreshesWhileShownSortsResetsAndSaves() {
        TestWindow t;
        startProgram(t, units(3));
        BusHealth& h = *t.app->busHealth;
        // C polled most, A least.
        for (int i = 0; i < 3; ++i)
            h.polled(u'C', 0, 500);
        h.polled(u'A', 0, 500);
        h.answered(u'A', 7, true);
        h.polled(u'B', 0, 500);
        h.polled(u'B', 0, 500);
        frmBusHealth* w = openWindow(t);
        QVERIFY(w);
        QVERIFY(w->refreshTimer->isActive());
        QVERIFY(w->refreshTimer->interval() >= 500);

        // Sorted by the number of polls, most first, through the header as the operator clicks it.
        w->table->sortByColumn(BusHealthModel::Polls, Qt::DescendingOrder);
        QAbstractItemModel* shown = w->table->model();
        QStringList order;
        for (int row = 0; row < shown->rowCount(); ++row)
            order << shown->index(row, BusHealthModel::Address).data().toString();
        QCOMPARE(order, QStringList({"C", "B", "A"}));

        // The CSV keeps "." whatever the locale, and the ISO time with milliseconds and offset.
        auto german = std::make_unique<GermanLocale>();
        QVERIFY2(german->active, GermanLocale::kMissing);
        h.polled(u'A', 10, 500);
        h.answered(u'A', 20, true); // A's mean is now 8.5 ms
        const QString path = t.dir.filePath(QStringLiteral("health.csv"));
        t.prompts.expectSaveFile(QStringLiteral("Save Bus Health"), path);
        w->saveCsv();
        german.reset();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray csv = file.readAll();
        // Every line ends with CRLF, as the trend's CSV does.
        QVERIFY(csv.endsWith("\r\n"));
        QCOMPARE(csv.count('\n'), csv.count("\r\n"));
        QList<QByteArray> lines = csv.split('\n');
        for (QByteArray& l : lines)
            l = l.chopped(l.endsWith('\r') ? 1 : 0);
        QCOMPARE(lines.value(0),
                 QByteArray("address,device,polls,replies,timeouts,bad_replies,late_replies,last_ms,mean_ms,"
                            "p95_ms,max_ms,last_reply"));
        const QRegularExpression rowA(QStringLiteral(
            R"(^A,1,2,2,0,0,0,10,8\.500,10,10,\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d|Z)$)"));
        QVERIFY2(rowA.match(QString::fromLatin1(lines.value(1))).hasMatch(), lines.value(1).constData());
        QCOMPARE(lines.value(2), QByteArray("B,2,2,0,0,0,0,,,,,"));

        w->resetFigures();
        QCOMPARE(w->model().rowCount(), 0);
        w->hide();
        QVERIFY(!w->refreshTimer->isActive());
        // Opened again, the same window comes back.
        QCOMPARE(openWindow(t), w);
        QVERIFY(w->refreshTimer->isActive());
        t.prompts.verifyAllUsed();
    }
};

QTEST_MAIN(TestBusHealthWindow)
#include "test_bus_health_window.moc"
