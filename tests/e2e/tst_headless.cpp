// qelm18 without a display, as a station runs it: detection, sends with expect, the antenna
// test with its figures, thresholds and stop handshake on the wire, reports, several readers
// at once. The readers are the simulator's, over pseudo-terminals.
#include "CaptureReader.h"
#include "HeadlessRun.h"
#include "ReaderSim.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using headless_test::Run;
using headless_test::runQelm18;
using sim::Kind;

namespace {

// Builds options for a simulated VRX900 with `tags` tags in its field. It confirms only the
// EPC_STOP that follows `stopsToIgnore` ignored ones; the defaults are four tags and a stop
// confirmed at once.
sim::PortOptions reader(int tags = 4, int stopsToIgnore = 0)
{
    sim::PortOptions o;
    o.kind = Kind::Vrx900;
    o.tagCount = tags;
    o.stopsToIgnore = stopsToIgnore;
    return o;
}

// Failure text for QVERIFY2: the exit code, then the program's whole stdout and stderr, so a
// failed check shows what the run printed.
QString why(const Run &r) { return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(r.code).arg(r.outText(), r.errText()); }

// The command lines the program wrote to a port, in order: "01:00000001 VERSION".
QStringList linesOnWire(const QByteArray &log)
{
    QStringList lines;
    // Each command line on the wire ends with ';', so splitting there gives one piece per line;
    // pieces that parseCommandLine rejects are dropped.
    for (const QByteArray &segment : log.split(';')) {
        sim::CommandLine c;
        // The address is padded to two digits: address 2 with number "00000001" and text VERSION
        // gives "02:00000001 VERSION".
        if (sim::parseCommandLine(segment, &c))
            lines << QStringLiteral("%1:%2 %3").arg(c.address, 2, 10, QLatin1Char('0')).arg(QString::fromLatin1(c.number), QString::fromLatin1(c.text));
    }
    return lines;
}

} // namespace

// Most tests start their own sim::Simulator, whose folder holds the COMn nodes, and run the
// program as a child process pointed at that folder with --port-dir. The tests then check its exit
// status, its output and what the simulator logged from the wire.
class TestHeadless : public QObject {
    Q_OBJECT
private slots:
    // Every case spawns the binary named by QELM18_BIN, so the whole suite stops here when that
    // path is not an executable file.
    void initTestCase() { QVERIFY(QFileInfo(qEnvironmentVariable("QELM18_BIN")).isExecutable()); }

    // ---- detect ----
    void detectFound();
    void detectNoneFound();
    void detectSkipsRefusedPort();
    void detectAllTwoReaders();
    void refusedPortExits69();
    void deniedPortNamesGroup();

    // ---- send / expect ----
    void sendLinesInOrder();
    void expect_data();
    void expect();

    // ---- antenna test ----
    void antennaCountsAndStopsAtLimit();
    void antennaStopRepeatedUntilConfirmed();
    void thresholds_data();
    void thresholds();
    void antennaSilentReaderTimesOut();

    // ---- reports ----
    void reportXml();
    void reportJson();
    void reportPerPort();

    // ---- several readers ----
    void twoPortsInParallel();

    // ---- the service tool ----
    void veldorSavesBlock();
    void veldorNoAnswer();

    // ---- command line ----
    void noDisplayWithoutHeadlessOption();
    void usageErrors_data();
    void usageErrors();
};

void TestHeadless::detectFound()
{
    sim::Simulator s;
    QVERIFY(s.addPort(1, Kind::Silent));
    QVERIFY(s.addPort(3, Kind::Vrx900));
    // COM1 is silent, COM2 has no node and COM3 holds the reader; detection walks the names upward
    // and prints the first reader with its name and device path.
    const Run r = runQelm18({"--port-dir", s.dir(), "--detect"});
    QVERIFY2(r.code == 0, qPrintable(why(r)));
    QCOMPARE(r.outText(), QStringLiteral("VRX900-15 COM3 %1\n").arg(s.devicePath(3)));
    // The same probes as the button: five on the silent port, the first on the reader.
    QCOMPARE(s.wireLog(1).count("VERSION;"), 5);
    // Numbering runs across the walk: the five probes on COM1 took numbers 1 to 5, so the first
    // line on COM3 carries 6.
    QVERIFY(s.wireLog(3).contains(":00000006 VERSION;"));
}

void TestHeadless::detectNoneFound()
{
    sim::Simulator s;
    QVERIFY(s.addPort(2, Kind::Silent));
    const Run r = runQelm18({"--port-dir", s.dir(), "--detect"});
    QCOMPARE(r.code, 1);
    // A run that finds nothing prints nothing on stdout and exits 1.
    QCOMPARE(r.outText(), QString());
    // The message names the range the walk covers, twenty names from COM1.
    QVERIFY2(r.errText().contains("no reader found on COM1..COM20"), qPrintable(why(r)));
}

void TestHeadless::detectSkipsRefusedPort()
{
    sim::Simulator s;
    QTemporaryFile notATty;
    QVERIFY(notATty.open());
    // COM1 is a symbolic link to a plain temporary file: it opens, but no terminal setting applies
    // to it.
    QVERIFY(QFile::link(notATty.fileName(), QDir(s.dir()).filePath("COM1")));
    QVERIFY(s.addPort(2, Kind::Wiegand));
    const Run r = runQelm18({"--port-dir", s.dir(), "--detect"});
    QVERIFY2(r.code == 0, qPrintable(why(r)));
    QCOMPARE(r.outText(), QStringLiteral("WG COM2 %1\n").arg(s.devicePath(2)));
    // The refused COM1 is reported on stderr as skipped, and the walk still reaches the Wiegand
    // reader on COM2, which is printed as "WG".
    QVERIFY2(r.errText().contains("COM1 skipped: "), qPrintable(why(r)));
}

void TestHeadless::detectAllTwoReaders()
{
    sim::Simulator s;
    QVERIFY(s.addPort(2, Kind::Vrx433));
    // Two readers of different kinds with COM3 left empty, so --all has to walk past both the
    // first reader and a missing name.
    QVERIFY(s.addPort(4, reader()));
    // The walk goes past the first reader; each then runs its steps on its own link.
    const Run r = runQelm18({"--port-dir", s.dir(), "--detect", "--all", "--send", "VERSION", "--expect", "VERSION VRX"});
    // With several readers every answer line is prefixed by the COM name, which keeps the two
    // links' outputs apart on one stdout.
    QVERIFY2(r.code == 0, qPrintable(why(r)));
    const QStringList lines = r.outText().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QStringLiteral("VRX433-16 COM2 %1").arg(s.devicePath(2)));
    QCOMPARE(lines.value(1), QStringLiteral("VRX900-15 COM4 %1").arg(s.devicePath(4)));
    QVERIFY2(lines.contains("COM2: :00000001 VERSION VRX433-16 V3.0;"), qPrintable(why(r)));
    QVERIFY2(lines.contains("COM4: :00000001 VERSION VRX900-15 V2.1;"), qPrintable(why(r)));
    // Without --all the walk stops at the first.
    const Run first = runQelm18({"--port-dir", s.dir(), "--detect"});
    QCOMPARE(first.outText(), QStringLiteral("VRX433-16 COM2 %1\n").arg(s.devicePath(2)));
}

void TestHeadless::refusedPortExits69()
{
    sim::Simulator s;
    QTemporaryFile notATty;
    QVERIFY(notATty.open());
    QVERIFY(QFile::link(notATty.fileName(), QDir(s.dir()).filePath("COM1")));
    QVERIFY(s.addPort(2, reader()));
    // A named port fails the same way whether it is no terminal (COM1) or absent (COM5): exit 69
    // and a "cannot open" line naming it.
    for (const QStringList &args : {QStringList{"--port", "COM1"}, QStringList{"--port", "COM5"}}) {
        const Run r = runQelm18(QStringList{"--port-dir", s.dir(), "--send", "VERSION"} + args);
        QVERIFY2(r.code == 69, qPrintable(why(r)));
        QVERIFY2(r.errText().contains(args.at(1) + ": cannot open: "), qPrintable(why(r)));
    }
    // The other port of the run still runs; the status is the worst of the two.
    const Run both = runQelm18({"--port-dir", s.dir(), "--port", "COM5", "--port", "COM2", "--send", "VERSION"});
    // One unopenable port does not stop the others: COM2 still sends and answers, and the exit
    // status is the worse of 0 and 69, so 69.
    QCOMPARE(both.code, 69);
    QVERIFY2(both.outText().contains("COM2: :00000001 VERSION VRX900-15"), qPrintable(why(both)));
}

void TestHeadless::deniedPortNamesGroup()
{
    // Only root can give the device to the dialout group, and the check needs that group to exist,
    // so the case is skipped otherwise.
    const group *dialout = ::getgrnam("dialout");
    if (::geteuid() != 0 || !dialout)
        QSKIP("needs root and a dialout group to set up a port of that group");
    QTemporaryDir dir;
    // The folder must be reachable by the unprivileged user, so that the refusal comes from the
    // device's own mode and not from the path.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    sim::Simulator s(dir.path());
    QVERIFY(s.addPort(1, reader()));
    const QByteArray dev = QFile::encodeName(s.devicePath(1));
    QVERIFY(::chown(dev.constData(), 0, dialout->gr_gid) == 0);
    // Mode 0660 with owner root and group dialout: anyone outside that group, as user 65534 is
    // after the drop below, may not open the device.
    QVERIFY(::chmod(dev.constData(), 0660) == 0);
    // Run as nobody: the program may not open the port.
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove("DISPLAY");
    e.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(e);
    p.setChildProcessModifier([] {
        // Runs in the child before the program starts. It drops all supplementary groups first,
        // then the group, then the user, since after setuid the process could no longer change
        // groups. Exit 126 marks a failed drop, which the exit-code check then catches.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(126);
    });
    p.start(qEnvironmentVariable("QELM18_BIN"), {"--port-dir", dir.path(), "--port", "COM1", "--send", "VERSION"});
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 69);
    QVERIFY2(err.contains("COM1: cannot open: "), qPrintable(err));
    // Besides the open error, the program tells the user how to join the group that owns the
    // device.
    QVERIFY2(err.contains("sudo usermod -aG dialout $USER, then log in again"), qPrintable(err));
}

void TestHeadless::sendLinesInOrder()
{
    sim::Simulator s;
    sim::PortOptions o = reader();
    // The simulated reader sits at bus address 2, and the run addresses it as "02" to match.
    o.busAddress = 2;
    QVERIFY(s.addPort(3, o));
    // An empty --send is kept as a line of its own, so three lines go out.
    const Run r = runQelm18({"--port-dir", s.dir(), "--port", "COM3", "--address", "02", "--send", "VERSION",
                             "--send", "GET_TEMPERATURE", "--send", "", "--wait", "300"});
    QVERIFY2(r.code == 0, qPrintable(why(r)));
    // Numbered from 1 (no probe on a named port), at the address typed, empty text included.
    QCOMPARE(linesOnWire(s.wireLog(3)),
             (QStringList{"02:00000001 VERSION", "02:00000002 GET_TEMPERATURE", "02:00000003 "}));
    // Answers are printed in send order, one per line. The empty command draws ERROR from the
    // reader and is still printed as an answer.
    QCOMPARE(r.outText(), QStringLiteral(":00000001 VERSION VRX900-15 V2.1;\n:00000002 GET_TEMPERATURE OK;\n"
                                         ":00000003 ERROR;\n"));
}

void TestHeadless::expect_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    // --expect takes a regular expression matched against the answers; here "VRX900-1[0-9]"
    // matches the reported "VRX900-15".
    QTest::newRow("hit") << QStringList{"--send", "VERSION", "--expect", "VRX900-1[0-9]"} << 0
                         << ":00000001 VERSION VRX900-15 V2.1;\n";
    QTest::newRow("hit on a later line") << QStringList{"--send", "VERSION", "--send", "SHT_RH", "--expect", "SHT_RH OK"} << 0
                                         << ":00000001 VERSION VRX900-15 V2.1;\n:00000002 SHT_RH OK;\n";
    // A miss exits 1 after the --timeout, but the answers that did arrive are still printed on
    // stdout.
    QTest::newRow("miss") << QStringList{"--send", "VERSION", "--expect", "VRX433", "--timeout", "1.5"} << 1
                          << ":00000001 VERSION VRX900-15 V2.1;\n";
}

void TestHeadless::expect()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    sim::Simulator s;
    QVERIFY(s.addPort(3, reader()));
    // The timer spans the whole child run and bounds the miss case from below.
    QElapsedTimer t;
    t.start();
    const Run r = runQelm18(QStringList{"--port-dir", s.dir(), "--port", "COM3"} + args);
    QVERIFY2(r.code == code, qPrintable(why(r)));
    QTEST(r.outText(), "out");
    if (code == 1) {
        QVERIFY2(r.errText().contains("no answer matched within 1.5 s"), qPrintable(why(r)));
        // The miss can only be reported after the full 1.5 s of --timeout has passed, so the run
        // takes at least 1500 ms.
        QVERIFY(t.elapsed() >= 1500);
    }
}

void TestHeadless::antennaCountsAndStopsAtLimit()
{
    sim::Simulator s;
    QVERIFY(s.addPort(3, reader(4)));
    // The double space in "10  2 7" is collapsed: the start command goes out as "10 2 7", as the
    // wire check below shows.
    const Run r = runQelm18({"--port-dir", s.dir(), "--port", "COM3", "--antenna-test", "3", "--inventory", "10  2 7", "--json"});
    QVERIFY2(r.code == 0, qPrintable(why(r)));
    // events() picks the JSON lines of one type from stdout; one "antenna" summary per port.
    const QList<QJsonObject> summary = r.events("antenna");
    QCOMPARE(summary.size(), 1);
    QCOMPARE(summary[0]["cycles"].toInt(), 3);
    QCOMPARE(summary[0]["answers"].toInt(), 4);
    QCOMPARE(summary[0]["tags"].toInt(), 4);
    const QList<QJsonObject> tags = r.events("tag");
    QCOMPARE(tags.size(), 4);
    // Cycles 1 and 2 were counted whole; the third began the stop, so its tags are not.
    for (const QJsonObject &t : tags) {
        QCOMPARE(t["reads"].toInt(), 2);
        QVERIFY(t["first_ms"].toInt() <= t["last_ms"].toInt());
    }
    QCOMPARE(tags[0]["tag"].toString(), QStringLiteral("3000E2003412DC03011900000000"));
    // The fourth tag is the one with the lowest average in the simulator's series: -41, -48, -55,
    // -62.
    QCOMPARE(tags[3]["avg"].toDouble(), -62.0);
    QVERIFY(summary[0]["t80_ms"].toInt() <= summary[0]["t100_ms"].toInt());
    // On the wire: the start command from --inventory, then the stop at the limit.
    const QStringList wire = linesOnWire(s.wireLog(3));
    // The only two lines on the wire are the start from --inventory and, once the cycle limit of 3
    // is reached, one stop.
    QCOMPARE(wire.value(0), QStringLiteral("01:00000001 QELM_EPC_INVENTORY_TIME 10 2 7"));
    QCOMPARE(wire.value(1), QStringLiteral("01:00000002 EPC_STOP"));
    QVERIFY(!s.inventoryStats(3).running);
    QCOMPARE(s.inventoryStats(3).cycles, quint64(3));
}

void TestHeadless::antennaStopRepeatedUntilConfirmed()
{
    sim::Simulator s;
    // Two tags, and the reader ignores the first three EPC_STOP lines it receives.
    QVERIFY(s.addPort(3, reader(2, 3)));
    const Run r = runQelm18({"--port-dir", s.dir(), "--port", "COM3", "--antenna-test", "2"});
    QVERIFY2(r.code == 0, qPrintable(why(r)));
    // Three stops ignored: "EPC_STOP" went out until the fourth was confirmed, then no more.
    QCOMPARE(s.inventoryStats(3).stopsReceived, quint64(4));
    // Four stops arrived, three ignored and one confirmed; the simulator reports the inventory
    // ended, so sending stopped at the confirmation.
    QVERIFY(!s.inventoryStats(3).running);
    QVERIFY2(r.outText().contains("ANTENNA cycles 2 answers 2 tags 2 "), qPrintable(why(r)));
}

void TestHeadless::thresholds_data()
{
    // Three cycles of four tags: each tag read twice, averages -41, -48, -55, -62.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("failure");
    // Each row passes one threshold to a three-cycle test of four tags. Its expected exit code is
    // 0 when the threshold is met and 1 with the given message when it is not.
    QTest::newRow("tags met") << QStringList{"--min-tags", "4"} << 0 << QString();
    QTest::newRow("tags short") << QStringList{"--min-tags", "5"} << 1 << "tags 4 < --min-tags 5";
    QTest::newRow("reads met") << QStringList{"--min-reads", "2"} << 0 << QString();
    QTest::newRow("reads short") << QStringList{"--min-reads", "3"} << 1
                                 << "tag 3000E2003412DC03011900000000: reads 2 < --min-reads 3";
    // The limit is inclusive: the lowest average is exactly -62 and passes "--min-signal -62".
    QTest::newRow("signal met") << QStringList{"--min-signal", "-62"} << 0 << QString();
    // Raising the limit to -61.5 fails the fourth tag, and the message prints its average with one
    // decimal.
    QTest::newRow("signal short") << QStringList{"--min-signal", "-61.5"} << 1
                                  << "tag 3000E2003412DC03011900000003: average signal -62.0 < --min-signal -61.5";
    QTest::newRow("all met") << QStringList{"--min-tags", "4", "--min-reads", "2", "--min-signal", "-62"} << 0 << QString();
}

void TestHeadless::thresholds()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, failure);
    sim::Simulator s;
    QVERIFY(s.addPort(3, reader(4)));
    const Run r = runQelm18(QStringList{"--port-dir", s.dir(), "--port", "COM3", "--antenna-test", "3"} + args);
    QVERIFY2(r.code == code, qPrintable(why(r)));
    // When a threshold is met nothing at all may appear on stderr.
    if (failure.isEmpty())
        QCOMPARE(r.errText(), QString());
    else
        QVERIFY2(r.errText().contains("COM3: antenna test 3: ") && r.errText().contains(failure), qPrintable(why(r)));
    // Counts TAG lines: each "\nTAG " plus one when the output starts with "TAG ", the bool adding
    // 0 or 1. All four tags are listed whether the thresholds pass or fail.
    QCOMPARE(r.outText().count("\nTAG ") + r.outText().startsWith("TAG "), 4);
}

void TestHeadless::antennaSilentReaderTimesOut()
{
    sim::Simulator s;
    QVERIFY(s.addPort(3, Kind::Silent));
    // A reader that never answers, with a one-second --timeout.
    const Run r = runQelm18({"--port-dir", s.dir(), "--port", "COM3", "--antenna-test", "5", "--timeout", "1"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.errText().contains("the reader stopped answering"), qPrintable(why(r)));
    // The stop handshake went out before giving up.
    const QStringList wire = linesOnWire(s.wireLog(3));
    QVERIFY2(wire.size() >= 2 && wire.at(1) == QStringLiteral("01:00000002 EPC_STOP"), qPrintable(wire.join('\n')));
    // With no answers, the summary's time figures are written as dashes.
    QVERIFY2(r.outText().contains("ANTENNA cycles 0 answers 0 tags 0 t80 - t90 - t100 -"), qPrintable(why(r)));
}

void TestHeadless::reportXml()
{
    sim::Simulator s;
    QVERIFY(s.addPort(3, reader(3)));
    QTemporaryDir out;
    const QString file = out.filePath("result.xml");
    const Run r = runQelm18({"--port-dir", s.dir(), "--detect", "--send", "VERSION", "--expect", "NOPE", "--timeout",
                             "1", "--antenna-test", "2", "--min-tags", "3", "--report", file});
    // Exit 1 comes from the missed --expect; the tag threshold of 3 is met by the reader's three
    // tags.
    QCOMPARE(r.code, 1);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    QStringList cases, failures;
    QMap<QString, QString> props;
    QString suite, current;
    // Walks the JUnit XML. A testsuite gives the port name and each testcase becomes the current
    // case; a failure belongs to the last testcase seen, and properties are kept only under the
    // antenna case.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("testsuite"))
            suite = a.value("name").toString();
        else if (xml.name() == QLatin1String("testcase"))
            cases << (current = a.value("name").toString());
        else if (xml.name() == QLatin1String("failure"))
            failures << current;
        else if (xml.name() == QLatin1String("property") && current.startsWith("antenna"))
            props[a.value("name").toString()] = a.value("value").toString();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(suite, QStringLiteral("COM3"));
    QCOMPARE(cases, (QStringList{"detect", "send VERSION", "expect NOPE", "antenna test 2"}));
    // Only the expectation failed, so exactly one case carries a failure.
    QCOMPARE(failures, QStringList{"expect NOPE"});
    QCOMPARE(props.value("cycles"), QStringLiteral("2"));
    QCOMPARE(props.value("tags"), QStringLiteral("3"));
    QVERIFY(props.contains("t90_ms"));
}

void TestHeadless::reportJson()
{
    sim::Simulator s;
    QVERIFY(s.addPort(3, reader(3)));
    QTemporaryDir out;
    const QString file = out.filePath("result.json");
    const Run r = runQelm18({"--port-dir", s.dir(), "--port", "COM3", "--antenna-test", "2", "--min-reads", "2",
                             "--report", file});
    // Two cycles read each tag once, since the last cycle begins the stop and its tags are not
    // counted, so --min-reads 2 fails and the run exits 1.
    QCOMPARE(r.code, 1);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(f.readAll(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(root["exit"].toInt(), 1);
    const QJsonObject port = root["ports"].toArray().at(0).toObject();
    QCOMPARE(port["port"].toString(), QStringLiteral("COM3"));
    QCOMPARE(port["device"].toString(), s.devicePath(3));
    const QJsonArray cases = port["cases"].toArray();
    QCOMPARE(cases.size(), 2);
    const QJsonObject ant = cases.at(1).toObject();
    QCOMPARE(ant["name"].toString(), QStringLiteral("antenna test 2"));
    QCOMPARE(ant["status"].toString(), QStringLiteral("failed"));
    // The failure message of the case holds the threshold that was missed, with the actual count
    // first.
    QVERIFY2(ant["message"].toString().contains("reads 1 < --min-reads 2"), qPrintable(ant["message"].toString()));
    QCOMPARE(ant["properties"].toObject()["cycles"].toString(), QStringLiteral("2"));
    QCOMPARE(ant["tags"].toArray().size(), 3);
    // The report lists every tag with its reads, here one read for each of the three tags.
    QCOMPARE(ant["tags"].toArray().at(0).toObject()["reads"].toInt(), 1);
}

void TestHeadless::reportPerPort()
{
    sim::Simulator s;
    QVERIFY(s.addPort(3, reader()));
    QVERIFY(s.addPort(4, reader()));
    QTemporaryDir out;
    const Run r = runQelm18({"--port-dir", s.dir(), "--port", "COM3", "--port", "COM4", "--send", "VERSION",
                             "--report", out.filePath("r-{port}.json")});
    QVERIFY2(r.code == 0, qPrintable(why(r)));
    for (const char *port : {"COM3", "COM4"}) {
        // "{port}" in the --report path is replaced by each port's name, giving r-COM3.json and
        // r-COM4.json.
        QFile f(out.filePath(QStringLiteral("r-%1.json").arg(port)));
        QVERIFY2(f.open(QIODevice::ReadOnly), port);
        const QJsonArray ports = QJsonDocument::fromJson(f.readAll()).object()["ports"].toArray();
        QCOMPARE(ports.size(), 1);
        QCOMPARE(ports.at(0).toObject()["port"].toString(), QString::fromLatin1(port));
    }
    // Only the two per-port reports are written into the folder.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 2);
}

void TestHeadless::twoPortsInParallel()
{
    sim::Simulator s;
    QVERIFY(s.addPort(3, reader(3)));
    QVERIFY(s.addPort(4, reader(3)));
    // About two seconds of inventory each (five cycles a second).
    const Run r = runQelm18({"--port-dir", s.dir(), "--port", "COM3", "--port", "COM4", "--antenna-test", "10", "--json"});
    QVERIFY2(r.code == 0, qPrintable(why(r)));
    // Each port's "end" event gives the start and end of its run in milliseconds.
    QMap<QString, QPair<int, int>> span;
    for (const QJsonObject &e : r.events("end"))
        span[e["port"].toString()] = {e["start_ms"].toInt(), e["end_ms"].toInt()};
    QCOMPARE(span.size(), 2);
    // Two spans [start, end] overlap exactly when each starts before the other ends; a run of one
    // port after the other fails this.
    const auto a = span.value("COM3"), b = span.value("COM4");
    // Side by side: each began before the other ended.
    QVERIFY2(a.first < b.second && b.first < a.second, qPrintable(why(r)));
    QCOMPARE(r.events("antenna").size(), 2);
    for (const QJsonObject &e : r.events("antenna"))
        QCOMPARE(e["cycles"].toInt(), 10);
    // Text lines carry the COM name.
    const Run text = runQelm18({"--port-dir", s.dir(), "--port", "COM3", "--port", "COM4", "--send", "VERSION"});
    QVERIFY2(text.outText().contains("COM3: :00000001 VERSION VRX900-15 V2.1;\n"), qPrintable(why(text)));
    QVERIFY2(text.outText().contains("COM4: :00000001 VERSION VRX900-15 V2.1;\n"), qPrintable(why(text)));
}

void TestHeadless::noDisplayWithoutHeadlessOption()
{
    const Run r = runQelm18({});
    // With no arguments the program needs a window. It exits 69 and names the options that run
    // without one.
    QCOMPARE(r.code, 69);
    QCOMPARE(r.errText(), QStringLiteral("qelm18: no display; --detect, --send, --antenna-test and --script run without one\n"));
}

void TestHeadless::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("send without port") << QStringList{"--send", "VERSION"} << "give --port COMn or --detect";
    QTest::newRow("all without detect") << QStringList{"--port", "COM1", "--all"} << "--all goes with --detect";
    QTest::newRow("bad port name") << QStringList{"--port", "/dev/ttyUSB0"} << "--port takes a name COM1";
    QTest::newRow("bad address") << QStringList{"--port", "COM1", "--address", "x1"} << "'x1' is not a valid integer value";
    QTest::newRow("bad regex") << QStringList{"--port", "COM1", "--expect", "("} << "--expect:";
    QTest::newRow("zero cycles") << QStringList{"--port", "COM1", "--antenna-test", "0"} << "--antenna-test needs";
    QTest::newRow("threshold without test") << QStringList{"--port", "COM1", "--min-tags", "3"} << "go with --antenna-test";
    QTest::newRow("report kind") << QStringList{"--port", "COM1", "--report", "r.txt"} << "name a .xml (JUnit) or .json";
    // Every usage error exits 2. Here --inventory was given two words where it needs three.
    QTest::newRow("inventory words") << QStringList{"--port", "COM1", "--inventory", "20 5"} << "three values";
    QTest::newRow("missing port folder") << QStringList{"--port-dir", "/nonexistent/ports", "--detect"} << "--port-dir: no folder";
}

void TestHeadless::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const Run r = runQelm18(args);
    // Only the status and a fragment of the message are checked, so the wording around each
    // fragment may change.
    QCOMPARE(r.code, 2);
    QVERIFY2(r.errText().contains(message), qPrintable(why(r)));
}

namespace {

Run runVeldor(const QStringList &args, const QString &workDir)
{
    // Runs the binary named by VELDOR_BIN with workDir as its working directory, so a test can see
    // which files the tool leaves there.
    return headless_test::runProgram("VELDOR_BIN", args, workDir);
}

} // namespace

void TestHeadless::veldorSavesBlock()
{
    sim::Simulator s;
    QVERIFY(s.addPort(2, Kind::Dsp));
    QTemporaryDir work;
    const QString file = work.filePath("block.txt");
    QTemporaryDir captures;
    const QString capture = captures.filePath("run.pcapng");
    const Run r = runVeldor({"--port-dir", s.dir(), "--port", "COM2", "--send", "VERSION", "--send", "GET_DATA 300",
                             "--save-block", file, "--capture", capture},
                            work.path());
    // The DSP simulator answers both lines; the capture file goes to a separate folder so the
    // working folder can be checked for strays.
    QVERIFY2(r.code == 0, qPrintable(why(r)));
    // Numbered from 0 and checksummed as the window's send does; answers as "RxD: " lines.
    QVERIFY2(r.outText().startsWith("TxD: :00000000 VERSION "), qPrintable(why(r)));
    QVERIFY2(r.outText().contains("RxD: :00000000 VERSION DSP-BF533 OK;\n"), qPrintable(why(r)));
    QVERIFY2(r.outText().contains("RxD: :00000001 GET_DATA 300 OK;\n"), qPrintable(why(r)));
    sim::CommandLine c;
    QVERIFY(sim::parseCommandLine(s.wireLog(2).split(';').value(1), &c));
    QVERIFY(c.hasChecksum && c.checksumOk);
    QCOMPARE(c.text, QByteArray("GET_DATA 300"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Splitting on '\n' leaves one piece after the final newline. A header plus 300 values then
    // gives 302 pieces, each value line ending in "\r".
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.value(0), QByteArray("DATA FROM BLACKFIN MEMORY\r"));
    QCOMPARE(lines.size(), 1 + 300 + 1);
    const QList<quint16> wave = sim::dspWave(300);
    // The simulated wave is unsigned 16-bit and the block prints each value as signed: the bits
    // are cast to qint16, so 65535 appears as -1.
    QCOMPARE(lines.value(1), " " + QByteArray::number(qint16(wave.value(0))) + ",\r");
    QCOMPARE(lines.value(300), " " + QByteArray::number(qint16(wave.value(299))) + ",\r");
    // SRV.dat is neither needed nor made.
    QCOMPARE(QDir(work.path()).entryList(QDir::Files), QStringList{"block.txt"});
    // The capture names the program that made it and holds what it wrote.
    const plat::Capture cap = plat::readCaptureFile(capture);
    // An empty error means the capture file was read whole.
    QCOMPARE(cap.error, QString());
    QCOMPARE(cap.application.section(' ', 0, 0), QStringLiteral("veldor"));
    // Packets of type 1 are concatenated; they must equal the simulator's log of what reached
    // COM2, byte for byte.
    QByteArray written;
    for (const plat::CapturePacket &p : cap.packets)
        if (p.type == 1)
            written += p.bytes;
    QCOMPARE(written, s.wireLog(2));
}

void TestHeadless::veldorNoAnswer()
{
    sim::Simulator s;
    QVERIFY(s.addPort(1, Kind::Silent));
    QVERIFY(s.addPort(2, Kind::Dsp));
    QTemporaryDir work;
    // A silent reader: exit 1, with the unanswered line named by its number, which starts from 0
    // in this tool.
    const Run silent = runVeldor({"--port-dir", s.dir(), "--port", "COM1", "--send", "VERSION", "--wait", "200"}, work.path());
    QCOMPARE(silent.code, 1);
    QVERIFY2(silent.errText().contains("no answer to :00000000 VERSION"), qPrintable(why(silent)));
    // An answer, but not the block asked for.
    const Run noBlock = runVeldor({"--port-dir", s.dir(), "--port", "COM2", "--send", "VERSION", "--save-block",
                                   work.filePath("b.txt"), "--wait", "200"},
                                  work.path());
    // A VERSION answer arrives but no data block follows, so the run exits 1 and no block file is
    // made.
    QCOMPARE(noBlock.code, 1);
    QVERIFY2(noBlock.errText().contains("no data block arrived"), qPrintable(why(noBlock)));
    QVERIFY(!QFile::exists(work.filePath("b.txt")));
    const Run missing = runVeldor({"--port-dir", s.dir(), "--port", "COM7", "--send", "VERSION"}, work.path());
    // A port with no node exits 69, the same status qelm18 gives for a port it cannot open.
    QCOMPARE(missing.code, 69);
}

QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
