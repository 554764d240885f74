// The whole program as main() builds it, over the real serial backend: a fresh settings store and setup.dat
// in a scratch folder, scripted prompts, the system clock, and the line control whose Com1 leads to a
// dravelo-devsim pseudo-terminal that records every byte it receives.
#pragma once

#include "AppContext.h"
#include "AppSettings.h"
#include "AppState.h"
#include "Clock.h"
#include "DeviceRecord.h"
#include "DraveloApp.h"
#include "LineControl.h"
#include "ScriptedPrompts.h"
#include "frmTerminal.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// What a file holds now (empty when it cannot be read).
[[nodiscard]] QByteArray readAll(const QString& path);

// dravelo-devsim as a child process.
class Devsim {
public:
    ~Devsim() { kill(); }
    // Starts it with these arguments; false (and the reason in `error`) when it printed no pty path.
    bool start(const QStringList& args);
    // SIGKILL: the pty goes away with the process.
    void kill();
    [[nodiscard]] bool running() const { return m_proc.state() == QProcess::Running; }
    QString ptyPath;
    QString error;

private:
    QProcess m_proc;
};

struct E2EProgram {
    QTemporaryDir dir;
    AppState state;
    std::unique_ptr<AppSettings> settings;
    ScriptedPrompts prompts;
    SystemClock clock;
    std::unique_ptr<LineControl> comm;
    std::unique_ptr<AppContext> ctx;
    std::unique_ptr<DraveloApp> app;
    Devsim devsim;

    E2EProgram();
    ~E2EProgram();

    [[nodiscard]] QString path(const QString& name) const { return dir.filePath(name); }
    // Writes setup.dat in the scratch folder.
    void writeSetup(const QList<DeviceRecord>& records);
    // Starts dravelo-devsim on the scratch setup.dat (exact readings) with a link <scratch>/tty and
    // <scratch>/rx.bin as its record, plus `extra` options, and maps Com1 to the link in [Ports].
    [[nodiscard]] bool startDevsim(const QStringList& extra = {});
    // Builds the program as main() does and runs start-up; the window is shown.
    DraveloApp& start();

    frmTerminal& win() { return app->window(); }
    // What the devices have received so far.
    [[nodiscard]] QByteArray received() const;
    [[nodiscard]] QString panel(const QString& key);

    // A device as the device dialog makes one, with a name and a 100 SLPM range.
    static DeviceRecord device(int number, QChar address, int analogInterface = 0);
};
