// A whole program on the offscreen platform with a scripted serial control, scripted prompts, a manual
// clock, a settings store and a setup.dat in a scratch folder.
#pragma once

#include "AppContext.h"
#include "AppSettings.h"
#include "AppState.h"
#include "DeviceRecord.h"
#include "DraveloApp.h"
#include "FakeSerialControl.h"
#include "ManualClock.h"
#include "ScriptedPrompts.h"
#include "frmTerminal.h"

#include <QList>
#include <QTemporaryDir>
#include <memory>

namespace testwindow {
// A device of the test tables: its number from its address (A is 1), a 100 SLPM range.
[[nodiscard]] DeviceRecord device(QChar address);
// The read frames (">At\r") written so far.
[[nodiscard]] int reads(const FakeSerialControl& comm);
} // namespace testwindow

struct TestWindow {
    QTemporaryDir dir;
    AppState state;
    std::unique_ptr<AppSettings> settings;
    ScriptedPrompts prompts;
    ManualClock clock;
    FakeSerialControl comm;
    std::unique_ptr<AppContext> ctx;
    std::unique_ptr<DraveloApp> app;

    TestWindow();
    ~TestWindow();

    // Writes setup.dat in the scratch folder.
    void writeSetup(const QList<DeviceRecord>& records);
    // Builds the program (window and controllers) without running start-up.
    DraveloApp& build();
    // Builds, runs start-up and shows the window.
    DraveloApp& start();

    frmTerminal& win() { return app->window(); }
    QAction* button(const QString& key) { return win().button(key); }
    // The text of a status panel by key (looks in both bars).
    QString panel(const QString& key);
    // A device answering frames like a real one: ">At" -> "#" + reading; ">Ar..." -> "#OK".
    void answerLikeDevice(int millivolts = 2500);
};
