/*
 * Declares the command-line options for a run without a window and validates them into
 * HeadlessOptions. A single table, kRows, drives both option registration and the check that a
 * headless run was asked for. readHeadlessOptions checks the values one at a time and stops at the
 * first problem, leaving its message in *error. Fields already filled before that problem stay in
 * *o.
 */
#include "HeadlessOptions.h"

#include "Errors.h"
#include "Report.h"

#include <QRegularExpression>

namespace headless {

namespace {

// One command-line option as a table row. name is the long option name. valueName is the
// placeholder shown for its value. text is the help line, read as UTF-8.
struct Row {
    const char *name;
    const char *valueName; // null for a switch
    const char *text;
};

// Every option of a run without a window; the ones before "port" need no --port.
const Row kRows[] = {
    {"detect", nullptr, "Walk COM1..COM20 as the \"COM\" button does and print the reader found as MODEL COMn "
                        "DEVICE. Exit 0 when one was found, 1 when none. Needs no display."},
    {"all", nullptr, "With --detect: go on past the first reader and print every reader found; the steps below "
                     "then run on each of them in parallel."},
    {"port", "COMn", "Open COMn (no walk, no probe) and run the steps below on it. Repeatable: each port runs its "
                     "steps in parallel with its own link."},
    {"address", "A", "Bus address of the lines sent, as typed in the address box (default 01)."},
    {"send", "TEXT", "Send the command line TEXT as the UTIL tab's SEND does and print every answer as it arrives. "
                     "Repeatable, in order."},
    {"wait", "MS", "After each --send, wait until the reader was silent for MS milliseconds (default 500)."},
    {"expect", "REGEX", "End at the first answer that matches REGEX (exit 0); exit 1 when none did before "
                        "--timeout."},
    {"timeout", "S", "Seconds for --expect (default 10), or of silence before an antenna test or script inventory "
                     "is given up (default 60)."},
    {"antenna-test", "CYCLES", "Run the antenna test to CYCLES inventory cycles with its stop handshake, then print "
                               "one line per tag and the test's figures."},
    {"inventory", "Q C CNTR", "The inventory start command's three values (default \"20 5 15\")."},
    {"min-tags", "N", "Antenna test: fail when fewer than N distinct tags (item 5) were read."},
    {"min-reads", "N", "Antenna test: fail when a tag was read fewer than N times."},
    {"min-signal", "S", "Antenna test: fail when a tag's average signal (item 6) is below S."},
    {"script", "FILE", "Run the Lua script FILE on the port (see the manual for its functions)."},
    {"report", "FILE", "Write a report with one test case per step: JUnit XML for FILE.xml, JSON for FILE.json. "
                       "{port} in FILE gives one file per port."},
    {"json", nullptr, "Print JSON lines on standard output instead of text."},
};

QString value(const QCommandLineParser &p, const char *name) { return p.value(QString::fromLatin1(name)); }
bool isSet(const QCommandLineParser &p, const char *name) { return p.isSet(QString::fromLatin1(name)); }

// Accepts only text that plat::tryStrToInt reads as 0 or more. *out is left untouched when the
// text is rejected, so the caller's default survives.
bool nonNegative(const QString &text, int *out)
{
    int v = 0;
    if (!plat::tryStrToInt(text, &v) || v < 0)
        return false;
    *out = v;
    return true;
}

} // namespace

void addHeadlessOptions(QCommandLineParser &parser)
{
    for (const Row &r : kRows) {
        // A row with a valueName becomes an option that takes a value; the others are plain
        // switches.
        if (r.valueName)
            parser.addOption(QCommandLineOption(QString::fromLatin1(r.name), QString::fromUtf8(r.text),
                                                QString::fromLatin1(r.valueName)));
        else
            parser.addOption(QCommandLineOption(QString::fromLatin1(r.name), QString::fromUtf8(r.text)));
    }
}

bool headlessRequested(const QCommandLineParser &parser)
{
    // Any row counts, even --json or --address alone. Those then fail in readHeadlessOptions for
    // lacking --port or --detect, instead of opening the window.
    for (const Row &r : kRows)
        if (isSet(parser, r.name))
            return true;
    return false;
}

bool readHeadlessOptions(const QCommandLineParser &p, HeadlessOptions *o, QString *error)
{
    auto fail = [error](const QString &e) {
        *error = e;
        return false;
    };
    o->detect = isSet(p, "detect");
    o->all = isSet(p, "all");
    // Each --port must be COM followed by 1 to 3 digits without a leading zero, in either case.
    // The name is stored upper-cased, so "com3" becomes "COM3". For that reason "com3" and "COM3"
    // together count as the same port given twice.
    for (const QString &port : p.values(QStringLiteral("port"))) {
        static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,2})$"), QRegularExpression::CaseInsensitiveOption);
        if (!com.match(port).hasMatch())
            return fail(QStringLiteral("--port takes a name COM1, COM2, ...: '%1'").arg(port));
        const QString name = port.toUpper();
        if (o->ports.contains(name))
            return fail(QStringLiteral("--port %1 given twice").arg(name));
        o->ports << name;
    }
    // These checks run only after every port has been read. They require exactly one source:
    // --detect, or one or more --port, with --all allowed only alongside --detect.
    if (o->all && !o->detect)
        return fail(QStringLiteral("--all goes with --detect"));
    if (o->detect && !o->ports.isEmpty())
        return fail(QStringLiteral("--detect and --port exclude each other: the walk finds the port"));
    if (!o->detect && o->ports.isEmpty())
        return fail(QStringLiteral("give --port COMn or --detect"));
    if (isSet(p, "address")) {
        o->address = value(p, "address");
        // The number is used only for validation; the address is stored exactly as typed, so "02"
        // stays "02".
        int a = 0;
        if (!plat::tryStrToInt(o->address, &a))
            return fail(QStringLiteral("--address: '%1' is not a valid integer value").arg(o->address));
    }
    o->sends = p.values(QStringLiteral("send"));
    if (isSet(p, "wait") && !nonNegative(value(p, "wait"), &o->waitMs))
        return fail(QStringLiteral("--wait needs milliseconds: '%1'").arg(value(p, "wait")));
    if (isSet(p, "expect")) {
        o->expect = value(p, "expect");
        // The expression is compiled only to check it here; only its text is stored.
        const QRegularExpression re(o->expect);
        if (!re.isValid())
            return fail(QStringLiteral("--expect: %1 in '%2'").arg(re.errorString(), o->expect));
    }
    if (isSet(p, "timeout")) {
        bool ok = false;
        o->timeoutS = value(p, "timeout").toDouble(&ok);
        // The negated comparison also rejects NaN. The accepted range runs from just above 0 up to
        // 1e6 seconds.
        if (!ok || !(o->timeoutS > 0) || o->timeoutS > 1e6)
            return fail(QStringLiteral("--timeout needs seconds above 0: '%1'").arg(value(p, "timeout")));
    }
    if (isSet(p, "antenna-test")) {
        if (!nonNegative(value(p, "antenna-test"), &o->antennaCycles) || o->antennaCycles < 1)
            return fail(QStringLiteral("--antenna-test needs a number of cycles from 1: '%1'").arg(value(p, "antenna-test")));
    }
    if (isSet(p, "inventory")) {
        // Extra spaces are collapsed: "20  5 15" is stored as "20 5 15". Only the count of words
        // is checked, not their values.
        const QStringList words = value(p, "inventory").split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() != 3)
            return fail(QStringLiteral("--inventory takes three values \"Q C CNTR\": '%1'").arg(value(p, "inventory")));
        o->inventory = words.join(QLatin1Char(' '));
    }
    // n is shared by both integer thresholds; each one is assigned only after its own text passes
    // nonNegative.
    int n = 0;
    if (isSet(p, "min-tags")) {
        if (!nonNegative(value(p, "min-tags"), &n))
            return fail(QStringLiteral("--min-tags needs a number: '%1'").arg(value(p, "min-tags")));
        o->thresholds.minTags = n;
    }
    if (isSet(p, "min-reads")) {
        if (!nonNegative(value(p, "min-reads"), &n))
            return fail(QStringLiteral("--min-reads needs a number: '%1'").arg(value(p, "min-reads")));
        o->thresholds.minReads = n;
    }
    if (isSet(p, "min-signal")) {
        bool ok = false;
        // Any number is accepted, including negative values such as -60.
        const double s = value(p, "min-signal").toDouble(&ok);
        if (!ok)
            return fail(QStringLiteral("--min-signal needs a number: '%1'").arg(value(p, "min-signal")));
        o->thresholds.minSignal = s;
    }
    // Thresholds are checked against the cycle count read above, so they are rejected whenever
    // --antenna-test gave no cycles.
    if (o->thresholds.any() && o->antennaCycles == 0)
        return fail(QStringLiteral("--min-tags, --min-reads and --min-signal go with --antenna-test"));
    if (isSet(p, "report")) {
        o->report = value(p, "report");
        // The file name alone decides the report format; reportFormat has to recognise it or the
        // name is rejected.
        if (reportFormat(o->report) == ReportFormat::None)
            return fail(QStringLiteral("--report: name a .xml (JUnit) or .json file: '%1'").arg(o->report));
    }
    o->json = isSet(p, "json");
    // The script path is stored as given; whether the file exists is not checked here.
    if (isSet(p, "script"))
        o->script = value(p, "script");
    return true;
}

QString headlessExamples()
{
    return QStringLiteral(
        "\nRuns without a window (no display needed):\n"
        "  qelm18 --detect                                   find the reader: VRX900-15 COM3 /dev/ttyUSB0\n"
        "  qelm18 --detect --all                             every reader on COM1..COM20\n"
        "  qelm18 --port COM3 --send VERSION --expect VRX900 --timeout 5\n"
        "  qelm18 --port COM3 --address 02 --send GET_TEMPERATURE --wait 1000\n"
        "  qelm18 --port COM3 --antenna-test 50 --inventory \"20 5 15\" --min-tags 4 --min-reads 10 --min-signal -60\n"
        "  qelm18 --port COM3 --port COM4 --antenna-test 20 --report 'ant-{port}.xml'\n"
        "  qelm18 --detect --script bring-up.lua --report result.json\n"
        "  qelm18 --port COM3 --send VERSION --json\n"
        "Exit status: 0 passed, 1 a check failed, 2 usage, 65 a script error, 69 a port that cannot be opened\n"
        "(or no display for the window).");
}

} // namespace headless
