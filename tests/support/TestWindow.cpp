// Whole-program test fixture.
#include "TestWindow.h"

#include "DeviceTableFile.h"
#include "LocalWait.h"

#include <algorithm>

TestWindow::TestWindow() {
    // Clears any cancelled state a previous test left in LocalWait.
    LocalWait::resetCancelled();
    // The settings file and setup.dat both lie in the scratch folder and go with it.
    settings = std::make_unique<AppSettings>(dir.filePath(QStringLiteral("settings.ini")));
    state.setupPath = dir.filePath(QStringLiteral("setup.dat"));
    ctx = std::make_unique<AppContext>(
        AppContext{state, *settings, prompts, clock, comm, QStringLiteral("Dravelo")});
}

TestWindow::~TestWindow() {
    // The program is torn down first, while the fakes and the context it was built on still exist;
    // the cancelled state is cleared after that teardown.
    app.reset();
    LocalWait::resetCancelled();
}

void TestWindow::writeSetup(const QList<DeviceRecord>& records) {
    const QString err = writeDeviceTableFile(state.setupPath, records);
    // Q_ASSERT checks only in debug builds.
    Q_ASSERT(err.isEmpty());
}

DraveloApp& TestWindow::build() {
    app = std::make_unique<DraveloApp>(*ctx);
    return *app;
}

DraveloApp& TestWindow::start() {
    build();
    app->startup();
    app->window().show();
    return *app;
}

QString TestWindow::panel(const QString& key) {
    // The text comes from sbrStatus1 when that bar has the key, otherwise from sbrStatus.
    if (win().sbrStatus1->panel(key))
        return win().sbrStatus1->text(key);
    return win().sbrStatus->text(key);
}

void TestWindow::answerLikeDevice(int millivolts) {
    comm.responder = [millivolts](const QByteArray& frame) -> QByteArray {
        // frame[2] is the command letter, whatever the address. With 2500, ">At\r" gets "#2500\r",
        // ">Ar..." frames get "#OK\r", and anything else gets no reply.
        if (frame.size() >= 3 && frame[0] == '>' && frame[2] == 't')
            return "#" + QByteArray::number(millivolts) + "\r";
        if (frame.size() >= 3 && frame[0] == '>' && frame[2] == 'r')
            return "#OK\r";
        return {};
    };
}

DeviceRecord testwindow::device(QChar address) {
    // 'A' gives the number "1" and 'C' gives "3".
    DeviceRecord r = DeviceRecord::newDevice(QString::number(address.unicode() - 'A' + 1), QString(address));
    r.FlowRange = 100;
    r.EuIndex = 3;
    return r;
}

int testwindow::reads(const FakeSerialControl& comm) {
    // Counts writes of exactly four bytes with 't' third, the shape of ">At\r".
    return int(std::count_if(comm.writes.begin(), comm.writes.end(),
                             [](const QByteArray& w) { return w.size() == 4 && w[2] == 't'; }));
}
