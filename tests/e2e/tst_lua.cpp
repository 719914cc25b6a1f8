// Lua scripts on the console: headless through qelm18 --script (send, expect, check, exit,
// inventory, errors with their line, checks as report cases) and in the window, where a
// script sends through the same lists as SEND.
#include "ConsoleFixture.h"
#include "FormSCRIPT.h"
#include "HeadlessRun.h"
#include "LuaHost.h"

#include <QJsonArray>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using headless_test::Run;
using headless_test::runQelm18;
using sim::Kind;

namespace {

// Builds the QVERIFY2 message for a failed run: the exit code first, then everything the program
// wrote to stdout and stderr.
QString why(const Run &r) { return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(r.code).arg(r.outText(), r.errText()); }

// Returns the script's full path inside dir, or an empty string when the file cannot be opened for
// writing or fewer bytes than the text holds were written.
QString writeScript(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return {};
    return path;
}

// Options for a simulated VRX900 port answering with tags tags; most tests keep the default of
// three, while inventoryReturnsTags passes 3 and examplesPass passes 4.
sim::PortOptions reader(int tags = 3)
{
    sim::PortOptions o;
    o.kind = Kind::Vrx900;
    o.tagCount = tags;
    return o;
}

} // namespace

class TestLua : public QObject {
    Q_OBJECT
private slots:
    void sendExpectCheckExit();
    void expectTimesOutWithNil();
    void exitCodes_data();
    void exitCodes();
    void inventoryReturnsTags();
    void scriptChecksAreReportCases();
    void longLoopYieldsAndStops();
    void windowScriptSendsThroughTheLists();
    void windowScriptErrorKeepsWindow();
    void examplesPass_data();
    void examplesPass();
};

// expect returns the whole answer first and then the regex captures, so word and version here are
// the two groups; print joins its arguments with tabs, and exit(0) ends the script before the last
// print.
void TestLua::sendExpectCheckExit()
{
    sim::Simulator s;
    QVERIFY(s.addPort(3, reader()));
    QTemporaryDir dir;
    const QString script = writeScript(dir, "bring-up.lua", R"lua(
print("on", port, model)
send("VERSION")
local answer, word, version = expect("VERSION (\\S+) (V[0-9.]+)", 2000)
check("model word", word == "VRX900-15", word)
send("GET_TEMPERATURE", "01")
local t = expect("GET_TEMPERATURE (\\S+)")
check("temperature", t ~= nil)
print("version", version)
exit(0)
print("never")
)lua");
    // With --detect the detection line "model port device" comes out on stdout before anything the
    // script prints.
    const Run r = runQelm18({"--port-dir", s.dir(), "--detect", "--script", script});
    QVERIFY2(r.code == 0, qPrintable(why(r)));
    QCOMPARE(r.outText(), QStringLiteral("VRX900-15 COM3 %1\non\tCOM3\tVRX900-15\nversion\tV2.1\n").arg(s.devicePath(3)));
    // Numbered after the detection's probes, as the window numbers them.
    QVERIFY(s.wireLog(3).contains("\x01:00000002 VERSION;"));
    // The second argument "01" given to send does not show up in the command text: the wire
    // carries the same command line as a send without it.
    QVERIFY(s.wireLog(3).contains("\x01:00000003 GET_TEMPERATURE;"));
}

// An expect that times out returns nil but does not drop the answer it saw; an expect with a
// timeout of 0 then still gets that queued answer at once.
void TestLua::expectTimesOutWithNil()
{
    sim::Simulator s;
    QVERIFY(s.addPort(3, reader()));
    QTemporaryDir dir;
    const QString script = writeScript(dir, "t.lua", R"lua(
send("VERSION")
local a = expect("NEVER", 300)
print(a == nil and "nil" or a)
-- the answer that did not match is still queued for the next expect
print(expect("VERSION", 0))
)lua");
    // Here the port is named with --port instead of being detected, so no probe goes out first and
    // the script's send is numbered 00000001.
    const Run r = runQelm18({"--port-dir", s.dir(), "--port", "COM3", "--script", script});
    QVERIFY2(r.code == 0, qPrintable(why(r)));
    QCOMPARE(r.outText(), QStringLiteral("nil\n:00000001 VERSION VRX900-15 V2.1;\n"));
}

// Each row holds a script body, the exit code it must give and a part that stderr must contain; an
// empty part means stderr is not checked. A check that fails gives 1, exit(n) and os.exit(n) give
// n, and runtime errors, syntax errors, error() and bad regexes all give 65, with the file name
// and line.
void TestLua::exitCodes_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    QTest::newRow("end, checks held") << QByteArray("check('a', true)") << 0 << QString();
    // A failed check is reported as "port: name: message" and the script goes on to check b; the
    // exit code is still 1.
    QTest::newRow("end, a check failed") << QByteArray("check('a', false, 'too weak')\ncheck('b', true)") << 1
                                         << "COM3: a: too weak";
    QTest::newRow("exit(3)") << QByteArray("exit(3)") << 3 << "script t.lua: exit 3";
    QTest::newRow("os.exit is the script's exit") << QByteArray("os.exit(4)") << 4 << QString();
    QTest::newRow("runtime error with its line") << QByteArray("local x = 1\n\nlocal y = x.field\n") << 65
                                                 << "t.lua:3: attempt to index a number value (local 'x')";
    QTest::newRow("syntax error with its line") << QByteArray("print(1)\nx = = 2\n") << 65 << "t.lua:2: unexpected symbol near '='";
    QTest::newRow("error() with its line") << QByteArray("\nerror('no reader')") << 65 << "t.lua:2: no reader";
    // Only the text up to "expect: " is compared, so whatever the regex engine writes after it is
    // left open.
    QTest::newRow("bad regex") << QByteArray("expect('(')") << 65 << "t.lua:1: expect: ";
}

void TestLua::exitCodes()
{
    QFETCH(QByteArray, script);
    QFETCH(int, code);
    QFETCH(QString, err);
    sim::Simulator s;
    QVERIFY(s.addPort(3, reader()));
    QTemporaryDir dir;
    const QString file = writeScript(dir, "t.lua", script);
    const Run r = runQelm18({"--port-dir", s.dir(), "--port", "COM3", "--script", file});
    QVERIFY2(r.code == code, qPrintable(why(r)));
    if (!err.isEmpty())
        QVERIFY2(r.errText().contains(err), qPrintable(why(r)));
}

// inventory returns a list of tags and a summary table with cycles, answers and tags. With three
// tags the summary line reads 3 3 3 3, and the first tag shows 2 reads with min, avg and max all
// at -41.0.
void TestLua::inventoryReturnsTags()
{
    sim::Simulator s;
    QVERIFY(s.addPort(3, reader(3)));
    QTemporaryDir dir;
    const QString script = writeScript(dir, "inv.lua", R"lua(
local tags, test = inventory(3)
print(#tags, test.cycles, test.answers, test.tags)
for _, t in ipairs(tags) do print(t.tag, t.reads, t.min, t.avg, t.max, t.first_ms <= t.last_ms) end
check("three tags", #tags == 3)
)lua");
    const Run r = runQelm18({"--port-dir", s.dir(), "--port", "COM3", "--inventory", "20 5 15", "--script", script});
    QVERIFY2(r.code == 0, qPrintable(why(r)));
    const QStringList lines = r.outText().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QStringLiteral("3\t3\t3\t3"));
    QCOMPARE(lines.value(1), QStringLiteral("3000E2003412DC03011900000000\t2\t-41.0\t-41.0\t-41.0\ttrue"));
    // The stop went out at the limit, as the antenna test's.
    QVERIFY(!s.inventoryStats(3).running);
    QVERIFY(s.wireLog(3).contains("EPC_STOP;"));
}

// Each check in the script becomes a case in the JSON report. The port's opening adds a case
// "open", inventory(2) adds "antenna test 2", and the script itself is the last case, which fails
// when any of its checks failed.
void TestLua::scriptChecksAreReportCases()
{
    sim::Simulator s;
    QVERIFY(s.addPort(3, reader(2)));
    QTemporaryDir dir;
    const QString script = writeScript(dir, "station.lua", R"lua(
send("VERSION")
check("answers", expect("VERSION") ~= nil)
local tags = inventory(2)
check("two tags", #tags == 2, #tags .. " tags")
check("impossible", false, "as planned")
)lua");
    const QString report = dir.filePath("r.json");
    const Run r = runQelm18({"--port-dir", s.dir(), "--port", "COM3", "--script", script, "--report", report});
    QCOMPARE(r.code, 1);
    QFile f(report);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The cases sit at ports[0].cases in the report; only one port was run.
    const QJsonArray cases = QJsonDocument::fromJson(f.readAll()).object()["ports"].toArray().at(0).toObject()["cases"].toArray();
    QStringList names, statuses;
    for (const QJsonValue &c : cases) {
        names << c.toObject()["name"].toString();
        statuses << c.toObject()["status"].toString();
    }
    QCOMPARE(names, (QStringList{"open", "answers", "antenna test 2", "two tags", "impossible", "script station.lua"}));
    QCOMPARE(statuses, (QStringList{"passed", "passed", "passed", "passed", "failed", "failed"}));
    // Index 4 is the "impossible" check, and its message is the check's third argument.
    QCOMPARE(cases.at(4).toObject()["message"].toString(), QStringLiteral("as planned"));
}

// A script that computes for long still lets the event loop run: a stop ends it at once.
void TestLua::longLoopYieldsAndStops()
{
    ConsoleBench b;
    // RunScriptFile starts the script in the window without going through the file dialog.
    TFormPLUV &w = b.openWithReader(reader());
    QTemporaryDir dir;
    const QString file = writeScript(dir, "loop.lua", "print('start')\nwhile true do end\n");
    w.RunScriptFile(file);
    QTRY_VERIFY_WITH_TIMEOUT(w.FormSCRIPT->MemoSCRIPT->lines().contains("start"), 10000);
    // The loop runs, yet timers and events go on: the stop key reaches the window.
    QTest::qWait(200);
    QVERIFY(w.Script->running());
    QVERIFY(w.ActionSCRIPT_STOP->isEnabled());
    // The shortcut's signal is emitted directly, so the stop runs synchronously and the checks
    // below see its result at once.
    w.ShortcutSCRIPT_STOP->activated();
    QVERIFY(!w.Script->running());
    QCOMPARE(w.FormSCRIPT->MemoSCRIPT->lines().last(), QStringLiteral("--- stopped"));
    QVERIFY(w.ActionSCRIPT_RUN->isEnabled());
}

void TestLua::windowScriptSendsThroughTheLists()
{
    ConsoleBench b;
    TFormPLUV &w = b.openWithReader(reader());
    QVERIFY(w.Core->linked());
    QTemporaryDir dir;
    const QString file = writeScript(dir, "w.lua", R"lua(
send("GET_TEMPERATURE")
local a = expect("GET_TEMPERATURE OK", 5000)
check("answer", a ~= nil, a)
print("model", model, "port", port)
)lua");
    // The open dialog is replaced so that SCRIPT RUN gets this file without asking; the hook is
    // reset to nullptr at the end so that other tests get the real dialog again.
    plat::setOpenDialog([&](QWidget *, const QString &, const QString &) { return file; });
    // The count taken before the run shows that the script adds exactly one line to the send list.
    const int sentBefore = w.MemoUTIL_SEND->count();
    w.ActionSCRIPT_RUN->trigger();
    QVERIFY(w.FormSCRIPT);
    // The window's own pump brings the answer to the script.
    QTRY_VERIFY_WITH_TIMEOUT(!w.Script->running(), 15000);
    const QStringList out = w.FormSCRIPT->MemoSCRIPT->lines();
    // A check that holds is listed as "PASS name: value", and the value here is the whole answer
    // expect returned.
    QVERIFY2(out.contains("PASS answer: :00000002 GET_TEMPERATURE OK;"), qPrintable(out.join('\n')));
    QVERIFY2(out.contains("model\tVRX900-15\tport\tCOM1"), qPrintable(out.join('\n')));
    QCOMPARE(out.last(), QStringLiteral("--- exit 0"));
    // Numbered after the probe that found the reader (the first), listed as SEND lists it;
    // the answer in the receive list.
    QCOMPARE(w.MemoUTIL_SEND->count(), sentBefore + 1);
    QCOMPARE(w.MemoUTIL_SEND->lines().last(), QStringLiteral("01:00000002 GET_TEMPERATURE;"));
    QVERIFY(w.MemoUTIL_REC->lines().contains(":00000002 GET_TEMPERATURE OK;"));
    // Exactly one terminal line shows these outgoing bytes, so the command went to the port only
    // once.
    QVERIFY(w.MemoTERMINAL->lines().filter(">> 01 3A 30 30 30 30 30 30 30 32").size() == 1);
    plat::setOpenDialog(nullptr);
}

void TestLua::windowScriptErrorKeepsWindow()
{
    ConsoleBench b;
    TFormPLUV &w = b.openWithReader(reader());
    QTemporaryDir dir;
    const QString file = writeScript(dir, "bad.lua", "send('VERSION')\nlocal t = {}\nt.x.y = 1\n");
    w.RunScriptFile(file);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Script->running(), 10000);
    QVERIFY2(w.FormSCRIPT->MemoSCRIPT->lines().last().endsWith("bad.lua:3: attempt to index a nil value (field 'x')"),
             qPrintable(w.FormSCRIPT->MemoSCRIPT->lines().join('\n')));
    // No error box, the window goes on: SEND still works.
    QVERIFY(b.errors.isEmpty());
    w.BitBtnUTIL_SEND_COMMAND->click();
    QVERIFY(w.MemoUTIL_SEND->lines().last().endsWith(" VERSION;"));
}

void TestLua::examplesPass_data()
{
    QTest::addColumn<QStringList>("args");
    // SOURCE_DIR is set at build time, so the rows run the example files from the source tree:
    // bring-up through detection, and station test on COM2.
    QTest::newRow("bring-up") << QStringList{"--detect", "--script", SOURCE_DIR "/dist/examples/bring-up.lua"};
    QTest::newRow("station test") << QStringList{"--port", "COM2", "--script", SOURCE_DIR "/dist/examples/station-test.lua"};
}

// The example scripts shipped with the package pass on a simulated reader with four tags.
void TestLua::examplesPass()
{
    QFETCH(QStringList, args);
    sim::Simulator s;
    QVERIFY(s.addPort(2, reader(4)));
    // Each row's own arguments follow the simulator's port folder, which both rows need in order
    // to find the simulated port COM2.
    const Run r = runQelm18(QStringList{"--port-dir", s.dir()} + args);
    QVERIFY2(r.code == 0, qPrintable(why(r)));
}

QTEST_MAIN(TestLua)
#include "tst_lua.moc"
