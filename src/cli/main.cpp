// dravelo-cli: reads and drives the devices from scripts, on the window's engine (Qt Core only).
#include "CliCommands.h"
#include "CliLine.h"
#include "CliOptions.h"
#include "CliProgramRun.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

// What can be refused before the port is opened.
int precheck(const cli::Context& context, const cli::Options& options) {
    // Refusals here happen before the port opens, so a mistyped address or file costs no port
    // access. For set, the address is the first character of the first argument.
    if (options.command == u"set" && cli::unitOf(context.state, options.arguments[0][0]) == 0) {
        cli::err(QStringLiteral("%1 is not in the device table (%2): its analog interface is not known")
                     .arg(options.arguments[0], context.setupPath));
        return cli::kUsage;
    }
    if (options.command == u"run") {
        if (cli::unitOf(context.state, options.address[0]) == 0) {
            cli::err(QStringLiteral("%1 is not in the device table (%2): its analog interface is not known")
                         .arg(options.address, context.setupPath));
            return cli::kUsage;
        }
        // Checked here only so the failure ends before the port opens; runProgram opens the file
        // again.
        if (!QFileInfo(options.arguments[0]).isReadable()) {
            cli::err(QStringLiteral("%1: the program file cannot be read").arg(options.arguments[0]));
            return cli::kFailed;
        }
    }
    return cli::kDone;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The window's names, so that the settings store and the data folder are the window's own.
    QCoreApplication::setOrganizationName(QStringLiteral("Dravelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Dravelo"));

    // --version is honoured only as the sole argument; anywhere else it goes to parse.
    if (app.arguments().mid(1) == QStringList{QStringLiteral("--version")}) {
        std::printf("dravelo-cli %s\n", DRAVELO_VERSION);
        return cli::kDone;
    }
    const cli::Parsed parsed = cli::parse(app.arguments().mid(1));
    if (!parsed.options) {
        cli::err(parsed.error);
        std::fprintf(stderr, "Try \"dravelo-cli --help\".\n");
        return cli::kUsage;
    }
    const cli::Options& options = *parsed.options;
    // Help is printed before the settings and device table are loaded, so it works even when they
    // cannot be used.
    if (options.help) {
        std::fputs(qPrintable(cli::helpText(options.command)), stdout);
        return cli::kDone;
    }

    // The order is: load the context, precheck, take over signals, open the line, run the command,
    // close the line. Each step that fails returns its own exit code.
    cli::Context context;
    QString error;
    int code = cli::loadContext(options, context, error);
    if (code != cli::kDone) {
        cli::err(error);
        return code;
    }
    code = precheck(context, options);
    if (code != cli::kDone)
        return code;

    cli::Line::catchSignals();
    cli::Line line(context, options);
    code = line.open(error);
    if (code != cli::kDone) {
        cli::err(error);
        return code;
    }
    // Any command not matched above falls through to the program run.
    if (options.command == u"read")
        code = cli::runRead(context, options, line);
    else if (options.command == u"set")
        code = cli::runSet(context, options, line);
    else if (options.command == u"scan")
        code = cli::runScan(context, options, line);
    else if (options.command == u"watch")
        code = cli::runWatch(context, options, line);
    else
        code = cli::runProgram(context, options, line);
    // The line is closed whatever code the command returned.
    line.close();
    return code;
}
