// The command line of the three programs, run as they are installed: no display, ports on
// pseudo-terminals, a port this user may not open and one another program holds.
#include "ReaderSim.h"
#include "SerialPort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the qelm18, veldor and readersim binaries named by QELM18_BIN, VELDOR_BIN and
// READERSIM_BIN, and checks their exit codes, stdout and stderr. run() starts a program with the
// display variables and COMPORT_DIR removed, optionally as another user, and gathers the result
// into a Run. row() and helpOptions() parse the --ports table and the --help text that most checks
// compare against. Each data-driven slot takes its rows from the matching *_data table. The man
// pages and bash completions under SOURCE_DIR/dist are checked against every option that --help
// prints.
QString binary(const QString &program)
{
    return qEnvironmentVariable(qPrintable(program.toUpper() + QStringLiteral("_BIN")));
}

struct Run {
    // code stays -1 when the program does not finish within 60 s or does not exit normally; out
    // and err then stay empty.
    int code = -1;
    QString out, err;
};

// Runs a program with no display of any kind; asUser names the account to run as (root only).
Run run(const QString &program, const QStringList &args, const QMap<QString, QString> &env = {},
        const QString &asUser = {})
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // With no display variables the programs get no display, and with no COMPORT_DIR only the env
    // argument can set the port folder.
    for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "COMPORT_DIR"})
        e.remove(QString::fromLatin1(v));
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    if (!asUser.isEmpty()) {
        // When the account is unknown, uid and gid fall back to 65534.
        const passwd *pw = ::getpwnam(qPrintable(asUser));
        const uid_t uid = pw ? pw->pw_uid : 65534;
        const gid_t gid = pw ? pw->pw_gid : 65534;
        // The modifier runs in the child between fork and exec. Supplementary groups are dropped
        // first, then the gid and the uid are set, because after setuid a non-root process can no
        // longer change either. On failure the child exits with 126 instead of running the program
        // as root.
        p.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        });
    }
    p.start(binary(program), args);
    Run r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.code = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// The --ports row of a COM name, split at its columns.
QStringList row(const QString &report, const QString &name)
{
    // The name plus a space keeps "COM1" from matching a "COM10" row. Columns are split at runs of
    // two or more spaces, so a single space inside a column such as "permission denied" stays
    // within it.
    for (const QString &line : report.split(QLatin1Char('\n')))
        if (line.startsWith(name + QLatin1Char(' ')))
            return line.split(QRegularExpression(QStringLiteral("\\s{2,}")));
    return {};
}

// Every option --help names (in its list and its examples).
QStringList helpOptions(const QString &program)
{
    const Run help = run(program, {"--help"});
    QStringList options;
    // Every "--word" in the help text is collected, duplicates included. A failed --help yields an
    // empty list, which callers catch by requiring --version to be in it.
    for (auto m = QRegularExpression(QStringLiteral("(--[a-z-]+)")).globalMatch(help.out); m.hasNext();)
        options << m.next().captured(1);
    return help.code == 0 ? options : QStringList();
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void options_data();
    void options();
    void portDirWinsOverVariable_data();
    void portDirWinsOverVariable();
    void portsRows();
    void manPageNamesEveryOption_data();
    void manPageNamesEveryOption();
    void completionOffersEveryOption_data() { manPageNamesEveryOption_data(); }
    void completionOffersEveryOption();
};

void TestCommandLine::initTestCase()
{
    // A missing or non-executable binary fails the whole run here rather than skipping it.
    for (const char *p : {"qelm18", "veldor", "readersim"})
        QVERIFY2(QFileInfo(binary(QString::fromLatin1(p))).isExecutable(), p);
}

void TestCommandLine::options_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out"); // a regular expression the whole of stdout matches
    QTest::addColumn<QString>("err"); // one stderr must contain; empty: stderr empty
    // stdout must be exactly the program name, a space, three dot-separated numbers and one
    // newline.
    const QString version = QStringLiteral("^%1 \\d+\\.\\d+\\.\\d+\\n$");
    // The usage must start stdout, and --help and --version must both appear somewhere after it.
    const QString usage = QStringLiteral("^Usage: %1 \\[options\\]\\n[\\s\\S]*--help[\\s\\S]*--version[\\s\\S]*$");
    for (const char *p : {"qelm18", "veldor", "readersim"}) {
        const QString prog = QString::fromLatin1(p);
        // Row names look like "veldor --help".
        auto name = [&](const char *what) { return QByteArray(p) + ' ' + what; };
        QTest::newRow(name("--help")) << prog << QStringList{"--help"} << 0 << usage.arg(prog) << QString();
        QTest::newRow(name("-h")) << prog << QStringList{"-h"} << 0 << usage.arg(prog) << QString();
        QTest::newRow(name("--version")) << prog << QStringList{"--version"} << 0 << version.arg(prog) << QString();
        QTest::newRow(name("-v")) << prog << QStringList{"-v"} << 0 << version.arg(prog) << QString();
        // Unknown options and stray arguments both exit with code 2 and leave stdout empty.
        QTest::newRow(name("unknown option")) << prog << QStringList{"--colour"} << 2 << QStringLiteral("^$")
                                              << QStringLiteral("Unknown option 'colour'");
        QTest::newRow(name("stray argument")) << prog << QStringList{"COM3"} << 2 << QStringLiteral("^$")
                                              << QStringLiteral("unexpected argument 'COM3'");
        // The help wins over what follows it, and an error anywhere wins over the help.
        QTest::newRow(name("help then error")) << prog << QStringList{"--help", "--colour"} << 2
                                               << QStringLiteral("^$") << QStringLiteral("Unknown option 'colour'");
    }
    // Only qelm18 and veldor take --port-dir and --timestamps.
    for (const char *p : {"qelm18", "veldor"}) {
        const QString prog = QString::fromLatin1(p);
        QTest::newRow(qPrintable(prog + " --port-dir without folder"))
            << prog << QStringList{"--port-dir"} << 2 << QStringLiteral("^$") << QStringLiteral("Missing value");
        QTest::newRow(qPrintable(prog + " --port-dir empty"))
            << prog << QStringList{"--port-dir", ""} << 2 << QStringLiteral("^$") << QStringLiteral("needs a folder");
        // A mistyped folder is an error, not a machine without serial ports.
        QTest::newRow(qPrintable(prog + " --port-dir missing folder"))
            << prog << QStringList{"--port-dir", "/nonexistent/ports", "--ports"} << 2 << QStringLiteral("^$")
            << QStringLiteral("--port-dir: no folder '/nonexistent/ports'");
        // The lists' time margin for one run: the four modes, anything else refused.
        for (const char *mode : {"none", "time", "start", "delta"})
            QTest::newRow(qPrintable(prog + " --timestamps " + mode))
                << prog << QStringList{"--timestamps", mode, "--ports"} << 0 << QStringLiteral("^NAME  [\\s\\S]*")
                << QString();
        // The = form of the option must be accepted like the separate value.
        QTest::newRow(qPrintable(prog + " --timestamps=time"))
            << prog << QStringList{"--timestamps=time", "--ports"} << 0 << QStringLiteral("^NAME  [\\s\\S]*") << QString();
        // A wrong case, an empty string and a trailing space are all refused, so modes must match
        // exactly; the error quotes the mode as given.
        for (const char *mode : {"hours", "Time", "", "delta "})
            QTest::newRow(qPrintable(prog + " --timestamps '" + mode + "'"))
                << prog << QStringList{"--timestamps", mode, "--ports"} << 2 << QStringLiteral("^$")
                << QStringLiteral("--timestamps: '%1' is not one of none, time, start, delta").arg(mode);
        QTest::newRow(qPrintable(prog + " --timestamps without mode"))
            << prog << QStringList{"--timestamps"} << 2 << QStringLiteral("^$") << QStringLiteral("Missing value");
        QTest::newRow(qPrintable(prog + " help lists its options"))
            << prog << QStringList{"--help"} << 0
            << QStringLiteral("[\\s\\S]*--port-dir <DIR>[\\s\\S]*--ports[\\s\\S]*--timestamps <MODE>[\\s\\S]*")
            << QString();
    }
    QTest::newRow("readersim bad number") << QStringLiteral("readersim")
                                          << QStringList{"--dir", "/tmp/x", "--port", "COM1=silent", "--tags", "many"}
                                          << 2 << QStringLiteral("^$") << QStringLiteral("--tags needs a number");
    // The Kinds list must appear before Options, with each kind's description column aligned under
    // the first.
    QTest::newRow("readersim help lists its kinds")
        << QStringLiteral("readersim") << QStringList{"--help"} << 0
        << QStringLiteral("[\\s\\S]*\\nKinds: vrx900  900 MHz EPC reader[^\\n]*\\n       vrx433  [\\s\\S]*"
                          "\\n       dsp     DSP board of the service tool[^\\n]*\\n\\nOptions:[\\s\\S]*")
        << QString();
    QTest::newRow("readersim no port") << QStringLiteral("readersim") << QStringList{"--dir", "/tmp/x"} << 2
                                       << QStringLiteral("^$") << QStringLiteral("no --port given");
}

void TestCommandLine::options()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run r = run(program, args);
    // On a wrong exit code the failure message shows the code and stderr.
    QVERIFY2(r.code == code, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(r.code).arg(r.err)));
    QVERIFY2(QRegularExpression(out).match(r.out).hasMatch(), qPrintable(r.out));
    if (err.isEmpty()) {
        QCOMPARE(r.err, QString());
    } else {
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
        // readersim's stderr must be exactly two lines: "readersim: " with the message, then the
        // pointer to --help.
        if (program == QLatin1String("readersim")) {
            // Its usage error is the error and a pointer to --help, not the help itself.
            const QRegularExpression whole(
                QStringLiteral("^readersim: [^\\n]+\\nTry 'readersim --help' for more information\\.\\n$"));
            QVERIFY2(whole.match(r.err).hasMatch(), qPrintable(r.err));
        } else {
            // A usage error shows the usage.
            QVERIFY2(r.err.contains(QStringLiteral("Usage: %1 [options]").arg(program)), qPrintable(r.err));
        }
    }
}

void TestCommandLine::portDirWinsOverVariable_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("qelm18") << QStringLiteral("qelm18");
    QTest::newRow("veldor") << QStringLiteral("veldor");
}

void TestCommandLine::portDirWinsOverVariable()
{
    QFETCH(QString, program);
    // Two separate folders: COM2 exists only in a and COM5 only in b, while COMPORT_DIR names a.
    QTemporaryDir a, b;
    sim::Simulator simA(a.path()), simB(b.path());
    QVERIFY(simA.addPort(2, sim::Kind::Silent));
    QVERIFY(simB.addPort(5, sim::Kind::Silent));
    const QMap<QString, QString> env{{QStringLiteral("COMPORT_DIR"), a.path()}};

    const Run byVariable = run(program, {"--ports"}, env);
    QCOMPARE(byVariable.code, 0);
    // Column 1 of a row is the device path the simulator created.
    QCOMPARE(row(byVariable.out, "COM2").value(1), simA.devicePath(2));
    QVERIFY(row(byVariable.out, "COM5").isEmpty());

    // Both the separate and the = form of --port-dir, placed before or after --ports, must select
    // b and ignore the variable.
    for (const QStringList &args : {QStringList{"--port-dir", b.path(), "--ports"},
                                    QStringList{"--ports", "--port-dir=" + b.path()}}) {
        const Run byOption = run(program, args, env);
        QCOMPARE(byOption.code, 0);
        QCOMPARE(row(byOption.out, "COM5").value(1), simB.devicePath(5));
        QVERIFY2(row(byOption.out, "COM2").isEmpty(), qPrintable(byOption.out));
    }
}

void TestCommandLine::portsRows()
{
    // As root every permission check passes: the program then runs as nobody.
    const bool root = ::geteuid() == 0;
    const QString user = root ? QStringLiteral("nobody") : QString();
    QTemporaryDir dir;
    // The temporary folder is made traversable for others so that nobody can reach the devices
    // inside it.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    sim::Simulator s(dir.path());
    for (int com : {1, 2, 3, 4})
        QVERIFY(s.addPort(com, sim::Kind::Silent));
    auto dev = [&](int com) { return QFile::encodeName(s.devicePath(com)); };
    // As root, COM1 and COM2 are opened up to everyone so nobody passes their permission check;
    // otherwise the test user already owns them.
    if (root) {
        QVERIFY(::chmod(dev(1).constData(), 0666) == 0);
        QVERIFY(::chmod(dev(2).constData(), 0666) == 0);
    }
    // Mode 0 makes COM3 unopenable both for a non-root test user and for nobody.
    QVERIFY(::chmod(dev(3).constData(), 0) == 0);
    // A port of the dialout group, as a USB adapter comes: only root can set that up.
    const group *dialout = ::getgrnam("dialout");
    // The dialout row is checked only when running as root and the group exists.
    const bool groupRow = root && dialout;
    if (groupRow) {
        QVERIFY(::chown(dev(4).constData(), 0, dialout->gr_gid) == 0);
        QVERIFY(::chmod(dev(4).constData(), 0660) == 0);
    }
    // Held the way the tools hold a port.
    plat::SerialPort holder;
    // The holder opens COM2 through its path inside the folder.
    QVERIFY(holder.open(QDir(dir.path()).filePath("COM2")));

    // The program runs as nobody when the test is root, otherwise as the test user.
    const Run r = run(QStringLiteral("qelm18"), {"--port-dir", dir.path(), "--ports"}, {}, user);
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.startsWith("NAME  "), qPrintable(r.out));
    const QString pid = QString::number(::getpid());
    // A free, openable port: its name, device path, five "-" columns and "ok" in column 7.
    QCOMPARE(row(r.out, "COM1"), (QStringList{"COM1", s.devicePath(1), "-", "-", "-", "-", "-", "ok"}));
    // The holder is named by the test binary's file name cut to 15 characters, the length of a
    // Linux process name, together with this test's pid.
    QCOMPARE(row(r.out, "COM2").value(7),
             QStringLiteral("held by another program (%1, pid %2)").arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15), pid));
    QCOMPARE(row(r.out, "COM3").value(7), QStringLiteral("permission denied"));
    if (groupRow) {
        QCOMPARE(row(r.out, "COM4").value(7), QStringLiteral("permission denied (group dialout)"));
        // The usermod hint must appear only when a dialout row exists.
        QVERIFY2(r.out.contains("sudo usermod -aG dialout $USER, then log in again"), qPrintable(r.out));
    } else {
        QVERIFY2(!r.out.contains("usermod"), qPrintable(r.out));
    }
    // The check opened nothing: the holder's exclusive lock is still the only one.
    QVERIFY(holder.isOpen());
}

void TestCommandLine::manPageNamesEveryOption_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("qelm18") << QStringLiteral("qelm18");
    QTest::newRow("veldor") << QStringLiteral("veldor");
    QTest::newRow("readersim") << QStringLiteral("readersim");
}

void TestCommandLine::manPageNamesEveryOption()
{
    QFETCH(QString, program);
    // The man page is read from the source tree, one per program.
    QFile man(QStringLiteral(SOURCE_DIR "/dist/man/%1.1").arg(program));
    QVERIFY2(man.open(QIODevice::ReadOnly), qPrintable(man.fileName()));
    // In roff a minus is written \-.
    const QString page = QString::fromUtf8(man.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    const QStringList options = helpOptions(program);
    QVERIFY(options.contains("--version"));
    // Each option must appear somewhere in the unescaped page text.
    for (const QString &o : options)
        QVERIFY2(page.contains(o), qPrintable(o + " is not in the man page"));
}

// The bash completion installed with the package offers every option --help names.
void TestCommandLine::completionOffersEveryOption()
{
    QFETCH(QString, program);
    const QString file = QStringLiteral(SOURCE_DIR "/dist/completions/%1").arg(program);
    QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    QStringList path;
    // The folders of the three binaries go first on PATH, so any program the completion runs by
    // name is the one under test.
    for (const char *p : {"qelm18", "veldor", "readersim"})
        path << QFileInfo(binary(QString::fromLatin1(p))).absolutePath();
    QProcess bash;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove("DISPLAY");
    e.remove("QT_QPA_PLATFORM");
    e.insert("PATH", path.join(':') + ':' + e.value("PATH"));
    bash.setProcessEnvironment(e);
    // The script sources the completion file, sets COMP_WORDS to the program and "--" with
    // COMP_CWORD 1 as if Tab were pressed after "--", calls _<program>, and prints each COMPREPLY
    // entry on its own line.
    bash.start("bash", {"-c", QStringLiteral("source '%1'; COMP_WORDS=(%2 --); COMP_CWORD=1; _%2; printf '%s\\n' \"${COMPREPLY[@]}\"")
                                  .arg(file, program)});
    QVERIFY(bash.waitForFinished(30000));
    // The offered words, one per line with empty lines dropped, must include every option from
    // --help.
    const QStringList offered = QString::fromLocal8Bit(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const QStringList options = helpOptions(program);
    QVERIFY(options.contains("--version"));
    for (const QString &o : options)
        QVERIFY2(offered.contains(o), qPrintable(o + " is not offered: " + offered.join(' ')));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
