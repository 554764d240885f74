// dravelo-station: the multi-unit monitor, the recorder and the publisher without a window, for a bench or a
// process line that runs unattended. SIGTERM and SIGINT stop it cleanly; SIGHUP opens the logs anew.
#include "Journal.h"
#include "Station.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The two ends of the socket pair. The signal handler writes to index 1 and the event loop's
// notifier reads index 0. Both stay -1 until catchSignals succeeds.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, so it only writes. The signal number, narrowed to one byte, tells the
// reader which signal came, and the write's result is discarded.
void onSignal(int number) {
    const char byte = char(number);
    (void)!::write(g_signalPipe[1], &byte, 1);
}

// Signals reach the event loop through a socket pair: the handler only writes a byte.
bool catchSignals() {
    // SOCK_CLOEXEC keeps both descriptors out of any program this process later executes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, a system call interrupted by one of these signals resumes instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    // The first sigaction that fails returns false, and handlers installed before it stay
    // installed.
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        if (::sigaction(number, &action, nullptr) != 0)
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The organization and application names set here are the ones Qt's settings and standard
    // paths use by default.
    QCoreApplication::setOrganizationName(QStringLiteral("Dravelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Dravelo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DRAVELO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Polls every device of an RS-485 line (or the current device on RS-232) without a window: records\n"
        "them to the auto log and publishes them to the MQTT broker of the settings, and comes back by "
        "itself\n"
        "after a lost line.\n"
        "Messages go to standard error, one line each, with journald's priority prefixes.\n"
        "Exit codes: 0 stopped cleanly (or --check found nothing wrong), 1 the configuration cannot be run,\n"
        "2 usage."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption config(
        QStringLiteral("config"),
        QStringLiteral("The folder holding Dravelo.conf and setup.dat (default: the "
                       "window's own settings and device table)."),
        QStringLiteral("DIR"));
    const QCommandLineOption logs(QStringLiteral("logs"),
                                  QStringLiteral("The folder of auto.log (default: $LOGS_DIRECTORY, or the "
                                                 "station folder beside the program's data)."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption checkOnly(
        QStringLiteral("check"), QStringLiteral("Check the settings and the device table, say what would "
                                                "run, and exit."));
    parser.addOptions({config, logs, checkOnly});
    // parse rather than process, so a usage error prints its text and returns 2 instead of letting
    // Qt end the program.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        return 2;
    }
    // showHelp ends the process with the code given, and showVersion ends it with 0, so neither
    // returns here.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "dravelo-station takes no arguments besides its options (--help)\n");
        return 2;
    }
    journal::takeQtMessages();

    StationOptions options;
    options.configDir = parser.value(config);
    options.logsDir = parser.value(logs);
    if (options.logsDir.isEmpty())
        options.logsDir = qEnvironmentVariable("LOGS_DIRECTORY").section(u':', 0, 0);
    Station station(options);

    // --check builds the Station but never starts it or installs signal handlers. A non-empty
    // problem exits with 1; otherwise the summary is logged and 0 returned.
    if (parser.isSet(checkOnly)) {
        QString summary;
        const QString problem = station.check(&summary);
        if (!problem.isEmpty()) {
            journal::error(problem);
            return 1;
        }
        journal::notice(QStringLiteral("configuration OK: ") + summary);
        return 0;
    }

    if (!catchSignals()) {
        journal::error(QStringLiteral("signals cannot be caught"));
        return 1;
    }
    // The notifier turns a byte arriving on the read end into an activated signal inside the event
    // loop, where calling into Station is allowed.
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    // Each activation reads one byte. SIGHUP reopens the logs, and SIGTERM or SIGINT stops the
    // station. With the station as context, the lambda goes away with it.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &station, [&station] {
        char byte = 0;
        if (::read(g_signalPipe[0], &byte, 1) != 1)
            return;
        if (byte == SIGHUP)
            station.reopenLogs();
        else
            station.stop();
    });
    // Queued, so the exit runs from the event loop after Station's own call that emitted finished
    // has returned.
    QObject::connect(
        &station, &Station::finished, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);

    // start comes after both connections, so a signal or a finished raised during start already
    // has its receiver.
    const QString problem = station.start();
    if (!problem.isEmpty()) {
        journal::error(problem);
        return 1;
    }
    return QCoreApplication::exec();
}
