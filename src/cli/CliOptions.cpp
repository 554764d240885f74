// Parsing the command line and the help texts.
#include "CliOptions.h"

#include <QHash>

namespace cli {

namespace {

// The only command names parse() accepts.
const QStringList kCommands{QStringLiteral("read"), QStringLiteral("set"), QStringLiteral("scan"),
                            QStringLiteral("watch"), QStringLiteral("run")};

// Appended to every help text, the overview included.
const char* const kCommon = R"(Port options (every command):
  --port PATH|sim|ComN   the device path (/dev/ttyUSB0), the simulated line, or a port number mapped as
                         the window maps it ([Ports] ComN, DRAVELO_COMN); default: the window's stored port
  --settings TEXT        line settings, for example 9600,n,8,1; default: the window's stored settings
  --config DIR           the folder holding Dravelo.conf and setup.dat; default: the window's own
                         (~/.config/Dravelo/Dravelo.conf, and setup.dat where the window keeps it)
  --help                 this text

Exit codes:
  0  done
  1  the settings store, the device table or a program file could not be used
  2  usage: a command, option or value that is not understood
  3  the port cannot be opened (in use, missing, no permission), or it went away while in use
  4  no reply from a device (scan: no device answered)
  5  a bad reply: not a reading to a read, not #OK to a set point

SIGINT and SIGTERM end a command cleanly: the port is closed and the exit code is 0.
)";

QString overview() {
    return QStringLiteral(R"(Usage: dravelo-cli COMMAND [ARGUMENTS] [OPTIONS]

Reads and drives flow meters and mass flow controllers on the serial line, as the Dravelo window does.

Commands:
  read ADDR...                 read each device once: one JSON object a line
  set ADDR VALUE               send a set point and wait for the device's #OK
  scan                         probe every address with a read frame and list who answers
  watch ADDR... [--interval MS] read the devices every MS milliseconds until interrupted
  run FILE.prg --address ADDR  run a set point program on one device

"dravelo-cli COMMAND --help" tells more about a command.

)") + QString::fromUtf8(kCommon);
}

// A command without its own text, the empty one included, gets the overview. The overview already
// carries kCommon, so it is not added twice.
QString commandHelp(const QString& command) {
    static const QHash<QString, QString> texts{
        {QStringLiteral("read"), QStringLiteral(R"(Usage: dravelo-cli read ADDR... [OPTIONS]

Sends the read frame (>At) to each address in turn and prints one JSON object a line:
  {"address":"A","quality":"good","reply":"#2500","set_point":null,"time":"...Z","unit":"SLPM","value":50}
value is the reading in the device's engineering unit (reading fraction x full scale x unit factor) for an
address in the device table (setup.dat). For an address not in the table, value is the number the device
sent (millivolts from a 0 to 5 V device, microamperes from a 4 to 20 mA one) and unit is "raw".
set_point is null: the devices do not report their set point. time is when the reply came (UTC).
quality is "good", "no_reply", "bad_reply" or "line_lost"; without a good reply value is null.
The exit code is that of the first address without a good reply.

)")},
        {QStringLiteral("set"), QStringLiteral(R"(Usage: dravelo-cli set ADDR VALUE [OPTIONS]

Sends the set point (>Ar2.50) and waits for the device's #OK. VALUE is in the device's engineering unit,
or in percent of full scale when it ends in "%" (50%). The address must be in the device table
(setup.dat): its analog interface decides how the value is sent. 0 to 110 % of full scale.
Prints {"address":"A","frame":">Ar2.50","reply":"#OK","set_point":50,"set_point_pct":50,"time":...,"unit":...}.

)")},
        {QStringLiteral("scan"), QStringLiteral(R"(Usage: dravelo-cli scan [--timeout MS] [OPTIONS]

Sends nothing but read frames, one address at a time, over every printable address but the double quote
(! to ~), as the window's bus scan does, and prints one JSON object a line for each device that answered:
  {"address":"A","quality":"good","reply":"#2500"}
(quality "bad_reply" when something answered with what is not a reading). --timeout is the time each
address may take to answer, in milliseconds (default: the window's stored ScanTimeoutMs, else 100).
Exit code 4 when no device answered.

)")},
        {QStringLiteral("watch"), QStringLiteral(R"(Usage: dravelo-cli watch ADDR... [--interval MS] [OPTIONS]

Reads the devices every MS milliseconds (default 1000) and prints each reading as "read" does, until
SIGINT or SIGTERM ends it (exit code 0). A device that does not answer gives a line with its quality and
watching goes on; a port that goes away ends it with exit code 3.

)")},
        {QStringLiteral("run"), QStringLiteral(R"(Usage: dravelo-cli run FILE.prg --address ADDR [OPTIONS]

Runs a set point program (twelve steps of set point in %F.S. and approach time in seconds, as the window's
program editor saves it) on one device of the device table, as the window's program runner does: ramps
in ticks of 0.108 s, a set point frame for every 0.1 %F.S. the ramp moves, a read frame every tick.
Progress goes to standard error; each reading goes to standard output as a JSON line (as "read", with the
set point applied). It ends when the program ends (SIGINT ends the waiting of every step left).
Exit code 0 when the program ran through; 3 when the port went away; 4 or 5 when a set point got no
reply or a bad one (the run goes on as the window's does).

)")},
    };
    const auto it = texts.constFind(command);
    return it == texts.constEnd() ? overview() : *it + QString::fromUtf8(kCommon);
}

// Writes `out` only when the whole text is an int. "12ms" fails and leaves `out` as it was; "0" is
// written and then refused by the caller.
bool takeNumber(const QString& text, int& out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (ok)
        out = v;
    return ok;
}

} // namespace

QString helpText(const QString& command) {
    return commandHelp(command);
}

// One pass over the words, with options allowed anywhere. The first bare word is the command, and
// the later ones are its arguments. A repeated option keeps its last value. An unknown option or a
// missing value fails at once, even when --help is present.
Parsed parse(const QStringList& arguments) {
    Options o;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Moves i past the value it takes, so the value is never read as a command or argument.
        auto value = [&](QString& out) {
            if (i + 1 >= arguments.size())
                return false;
            out = arguments[++i];
            return true;
        };
        if (a == u"--help" || a == u"-h") {
            o.help = true;
        } else if (a == u"--port" || a == u"--settings" || a == u"--config" || a == u"--address" ||
                   a == u"--interval" || a == u"--timeout") {
            QString v;
            if (!value(v))
                return {std::nullopt, QStringLiteral("%1 needs a value").arg(a)};
            if (a == u"--port")
                o.port = v;
            else if (a == u"--settings")
                o.settings = v;
            else if (a == u"--config")
                o.configDir = v;
            else if (a == u"--address")
                o.address = v;
            else if (a == u"--interval" && (!takeNumber(v, o.intervalMs) || o.intervalMs < 1))
                return {std::nullopt, QStringLiteral("--interval needs a number of milliseconds, 1 or more")};
            else if (a == u"--timeout" && (!takeNumber(v, o.timeoutMs) || o.timeoutMs < 1))
                return {std::nullopt, QStringLiteral("--timeout needs a number of milliseconds, 1 or more")};
        } else if (a.startsWith(u"--")) {
            return {std::nullopt, QStringLiteral("unknown option %1").arg(a)};
        } else if (o.command.isEmpty()) {
            o.command = a;
        } else {
            o.arguments << a;
        }
    }
    // With help asked, the command is not checked; the caller picks the text, and an unknown
    // command gets the overview.
    if (o.help)
        return {o, {}};
    if (o.command.isEmpty())
        return {std::nullopt, QStringLiteral("no command given")};
    if (!kCommands.contains(o.command))
        return {std::nullopt, QStringLiteral("unknown command %1").arg(o.command)};
    // Exactly one UTF-16 unit above the space. Spaces and control characters are refused, while
    // the double quote is allowed here.
    auto oneCharacter = [](const QString& address) { return address.size() == 1 && address[0] > u' '; };
    if (o.command == u"read" || o.command == u"watch") {
        if (o.arguments.isEmpty())
            return {std::nullopt, QStringLiteral("%1 needs at least one address").arg(o.command)};
    } else if (o.command == u"set") {
        if (o.arguments.size() != 2)
            return {std::nullopt, QStringLiteral("set needs an address and a value")};
    } else if (o.command == u"scan") {
        if (!o.arguments.isEmpty())
            return {std::nullopt, QStringLiteral("scan takes no addresses")};
    } else if (o.command == u"run") {
        if (o.arguments.size() != 1)
            return {std::nullopt, QStringLiteral("run needs one program file")};
        if (o.address.isEmpty())
            return {std::nullopt, QStringLiteral("run needs --address")};
        if (!oneCharacter(o.address))
            return {std::nullopt, QStringLiteral("an address is one printable character: %1").arg(o.address)};
    }
    // Checks every argument of read, watch and scan. A run argument is a file name and the second
    // set argument is a value, so both are left out.
    if (o.command != u"run" && o.command != u"set")
        for (const QString& address : o.arguments)
            if (!oneCharacter(address))
                return {std::nullopt,
                        QStringLiteral("an address is one printable character: %1").arg(address)};
    // Only the first set argument is an address; the count of two was checked above.
    if (o.command == u"set" && !oneCharacter(o.arguments[0]))
        return {std::nullopt,
                QStringLiteral("an address is one printable character: %1").arg(o.arguments[0])};
    return {o, {}};
}

} // namespace cli
