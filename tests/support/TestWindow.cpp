// Whole-program test fixture.
#include "TestWindow.h"

#include "DeviceTableFile.h"
#include "LocalWait.h"

TestWindow::TestWindow() {
    LocalWait::resetCancelled();
    settings = std::make_unique<AppSettings>(dir.filePath(QStringLiteral("settings.ini")));
    state.setupPath = dir.filePath(QStringLiteral("setup.dat"));
    ctx = std::make_unique<AppContext>(
        AppContext{state, *settings, prompts, clock, comm, QStringLiteral("Dravelo")});
}

TestWindow::~TestWindow() {
    app.reset();
    LocalWait::resetCancelled();
}

void TestWindow::writeSetup(const QList<DeviceRecord>& records) {
    const QString err = writeDeviceTableFile(state.setupPath, records);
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
    if (win().sbrStatus1->panel(key))
        return win().sbrStatus1->text(key);
    return win().sbrStatus->text(key);
}

void TestWindow::answerLikeDevice(int millivolts) {
    comm.responder = [millivolts](const QByteArray& frame) -> QByteArray {
        if (frame.size() >= 3 && frame[0] == '>' && frame[2] == 't')
            return "#" + QByteArray::number(millivolts) + "\r";
        if (frame.size() >= 3 && frame[0] == '>' && frame[2] == 'r')
            return "#OK\r";
        return {};
    };
}
