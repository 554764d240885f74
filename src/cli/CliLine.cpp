// The command line's line: settings store, device table, serial control and conversation.
#include "CliLine.h"

#include "DeviceTableFile.h"
#include "LineControl.h"
#include "LocalWait.h"
#include "SetupLocation.h"
#include "SimDeviceTable.h"
#include "SimulatedLineControl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <atomic>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace cli {

namespace {

// Set only from the signal handler; every wait checks it.
std::atomic<bool> g_interrupted{false};
// Both ends are -1 until catchSignals creates the socket pair. [1] is written by the handler, and
// [0] is read by the event loop's notifier.
int g_signalPipe[2] = {-1, -1};

// Does only an atomic store and write(2). Waking the waits and all other work happens on the event
// loop.
void onSignal(int) {
    g_interrupted = true;
    const char byte = 1;
    // Only wakes the event loop; everything else happens there.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

// Without --config, the window's own store and setup path are used. With it, the folder must
// already exist, and Dravelo.conf and setup.dat are taken from inside it.
int loadContext(const Options& options, Context& context, QString& error) {
    if (options.configDir.isEmpty()) {
        context.settings = std::make_unique<AppSettings>();
        context.setupPath = windowSetupFilePath();
    } else {
        const QDir dir(options.configDir);
        if (!dir.exists()) {
            error = QStringLiteral("%1: no such folder").arg(options.configDir);
            return kUsage;
        }
        context.settings = std::make_unique<AppSettings>(dir.filePath(QStringLiteral("Dravelo.conf")));
        context.setupPath = dir.filePath(QStringLiteral("setup.dat"));
    }
    // A store that cannot be read ends with kFailed, before the device table is touched.
    if (context.settings->store().status() != QSettings::NoError) {
        error = QStringLiteral("the settings store cannot be read");
        return kFailed;
    }
    const DeviceTableLoad load = readDeviceTableFile(context.setupPath);
    AppState& s = context.state;
    // The table is rebuilt from scratch, numbered from 1 in file order, and unitCount ends equal
    // to the number of records.
    s.DeviceTable.clear();
    s.unitCount = 0;
    for (const DeviceRecord& r : load.records)
        s.DeviceTable(++s.unitCount) = r;
    return kDone;
}

// Returns the first record whose address begins with the character, so a record "AB" matches 'A'.
// Empty addresses are skipped, and 0 means not found.
int unitOf(const AppState& state, QChar address) {
    for (int i = 1; i <= state.unitCount; ++i) {
        const QString& a = state.DeviceTable(i).Address;
        if (!a.isEmpty() && a.front() == address)
            return i;
    }
    return 0;
}

Line::Line(Context& context, const Options& options) : m_ctx(context), m_options(options) {}

Line::~Line() {
    close();
}

// A second call finds the pipe already made and returns. If socketpair fails, no handler is
// installed and the signals keep their default action. The notifier is parented to the application
// and drains up to 16 bytes per wake.
void Line::catchSignals() {
    if (g_signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto* notifier =
        new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buf[16];
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], buf, sizeof buf);
        LocalWait::wake();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls that the signal interrupts resume instead of failing.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

bool Line::interrupted() const {
    return g_interrupted;
}

// "sim" gives the simulated line. An empty port or ComN gives a LineControl on the port number
// from ComN, or on the stored CommPort (default "1"). Any other text is taken as a device path. A
// refused value the user typed gives kUsage; a refused stored value gives kFailed.
int Line::makeControl(QString& error) {
    AppSettings& store = *m_ctx.settings;
    const AppState& s = m_ctx.state;
    auto simDevices = [&s] {
        QList<DeviceRecord> records;
        for (int i = 1; i <= s.unitCount; ++i)
            records << s.DeviceTable(i);
        // An empty device table falls back to the default simulated devices.
        return records.isEmpty() ? defaultSimDevices() : simDevicesFromRecords(records);
    };
    const QString port = m_options.port;
    // Matches "COM" in any letter case followed by digits; "com3" gives port 3.
    static const QRegularExpression comN(QStringLiteral("^[Cc][Oo][Mm]([0-9]+)$"));
    const QRegularExpressionMatch com = comN.match(port);
    if (port == u"sim") {
        m_comm = std::make_unique<SimulatedLineControl>(simDevices);
    } else if (port.isEmpty() || com.hasMatch()) {
        auto line = std::make_unique<LineControl>(&store);
        line->setSimulatedDevices(simDevices);
        const int n = com.hasMatch()
                          ? com.captured(1).toInt()
                          : AppSettings::toWholeNumber(store.read(QStringLiteral("CommPort"), "1"));
        const QString e = line->setCommPort(n);
        if (!e.isEmpty()) {
            error = com.hasMatch() ? e : QStringLiteral("stored CommPort: %1").arg(e);
            return com.hasMatch() ? kUsage : kFailed;
        }
        m_comm = std::move(line);
    } else {
        m_comm = serialControlForPath(port);
    }
    const QString settingsText =
        m_options.settings.isEmpty() ? store.read(QStringLiteral("Settings")) : m_options.settings;
    if (!settingsText.isEmpty()) {
        const QString e = m_comm->setSettings(settingsText);
        if (!e.isEmpty()) {
            error = QStringLiteral("%1: %2").arg(settingsText, e);
            return m_options.settings.isEmpty() ? kFailed : kUsage;
        }
    }
    const QString handshake = store.read(QStringLiteral("Handshaking"));
    if (!handshake.isEmpty()) {
        const QString e = m_comm->setHandshaking(AppSettings::toWholeNumber(handshake));
        if (!e.isEmpty()) {
            error = QStringLiteral("stored Handshaking: %1").arg(e);
            return kFailed;
        }
    }
    return kDone;
}

// Both connections are made before the port opens, so no receive event or loss is missed. The
// conversation is parented to this Line, which deletes it.
int Line::open(QString& error) {
    const int made = makeControl(error);
    if (made != kDone)
        return made;
    m_conversation = new LineConversation(*m_comm, m_clock, this);
    connect(m_comm.get(), &SerialControl::OnComm, this, [this] {
        if (m_comm->CommEvent() == SerialControl::comEvReceive)
            m_conversation->received(m_comm->Input());
    });
    // Keeps the reason, ends the conversation's requests and wakes any wait so it can see the
    // loss.
    connect(m_comm.get(), &SerialControl::portLost, this, [this](const QString& reason) {
        m_lostReason = reason;
        m_conversation->lineLost();
        LocalWait::wake();
    });
    const QString e = m_comm->setPortOpen(true);
    if (!e.isEmpty()) {
        error = e;
        return kPortFailed;
    }
    return kDone;
}

// Withdraws this Line's requests first, so no callback can reach a frame that is gone, then closes
// the port if it is still open.
void Line::close() {
    if (m_conversation)
        m_conversation->withdrawAll(this);
    if (m_comm && m_comm->PortOpen())
        (void)m_comm->setPortOpen(false);
}

// The callback stores the outcome in this frame's local and wakes the wait. A refused request
// comes back as a made-up LineLost outcome for the same address and frame.
std::optional<LineOutcome> Line::ask(const LineRequest& request) {
    std::optional<LineOutcome> outcome;
    const quint64 id = m_conversation->ask(request, this, [&outcome](const LineOutcome& o) {
        outcome = o;
        LocalWait::wake();
    });
    if (id == 0) {
        LineOutcome lost;
        lost.kind = LineOutcomeKind::LineLost;
        lost.address = request.address;
        lost.frame = request.frame;
        return lost;
    }
    // The conversation ends the request at its time-out; nothing else needs a limit here.
    if (!waitUntil([&outcome] { return outcome.has_value(); }) && !outcome) {
        m_conversation->withdraw(id);
        return std::nullopt;
    }
    return outcome;
}

bool Line::waitUntil(const std::function<bool()>& done, int timeoutMs) {
    // The predicate also holds on interruption, so a signal ends any wait. The result is false
    // when the wait was cancelled or the flag is set.
    const LocalWait::Result r = LocalWait::until([&] { return done() || g_interrupted; }, timeoutMs, 0);
    return r != LocalWait::Result::Cancelled && !g_interrupted;
}

} // namespace cli
