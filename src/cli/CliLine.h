// The command line's engine: the settings store and device table the window uses, the serial control
// (the stored port, a path, "sim" or ComN) and the conversation on the line, with waits on the event loop
// that SIGINT and SIGTERM end cleanly.
#pragma once

#include "AppSettings.h"
#include "AppState.h"
#include "CliOptions.h"
#include "Clock.h"
#include "LineConversation.h"
#include "SerialControl.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace cli {

// What the window would use: its settings store and its device table.
struct Context {
    std::unique_ptr<AppSettings> settings;
    AppState state; // DeviceTable and unitCount from setup.dat
    QString setupPath;
};

// Loads the settings store and the device table (a missing setup.dat is an empty table). Returns an exit
// code and, when it is not kDone, the reason in `error`.
[[nodiscard]] int loadContext(const Options& options, Context& context, QString& error);

// The index of the device with this address in the table, 0 when it is not there.
[[nodiscard]] int unitOf(const AppState& state, QChar address);

class Line : public QObject {
    Q_OBJECT
public:
    Line(Context& context, const Options& options);
    ~Line() override;

    // Builds the serial control and opens it. Returns an exit code (kDone, kUsage for refused settings,
    // kPortFailed) and, when it is not kDone, the reason in `error`.
    [[nodiscard]] int open(QString& error);
    void close();

    // Asks and waits for the outcome; nothing when interrupted first (the request is withdrawn).
    [[nodiscard]] std::optional<LineOutcome> ask(const LineRequest& request);
    // Waits on the event loop until `done` holds (re-checked at every outcome, the port's loss and the
    // interruption) or the command is interrupted. Returns false when interrupted.
    bool waitUntil(const std::function<bool()>& done, int timeoutMs = -1);

    [[nodiscard]] LineConversation& conversation() { return *m_conversation; }
    [[nodiscard]] SerialControl& comm() { return *m_comm; }
    [[nodiscard]] Clock& clock() { return m_clock; }
    [[nodiscard]] bool interrupted() const;
    // Why the port went away while in use; empty while it has not.
    [[nodiscard]] const QString& lostReason() const { return m_lostReason; }

    // Catches SIGINT and SIGTERM from now on: they only set a flag and wake the waits.
    static void catchSignals();

private:
    [[nodiscard]] int makeControl(QString& error);

    Context& m_ctx;
    const Options& m_options;
    SystemClock m_clock;
    std::unique_ptr<SerialControl> m_comm;
    LineConversation* m_conversation = nullptr;
    QString m_lostReason;
};

} // namespace cli
