// The Debian package of this build: made by CPack, its files and fields, its programs run from
// an unpacked root without a display, lintian and desktop-file-validate over it.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Result of one child process: code stays -1 unless the process finished within the wait and
// exited normally, so any check against 0 also fails on a crash, a timeout or a failed start.
struct Run {
    int code = -1;
    QString out;
};

// Runs program with args and waits for it, with stderr merged into out so that a failed check can
// print everything the program said.
Run run(const QString &program, const QStringList &args, const QString &workDir = {})
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Removing the display variables lets the programs start without a display, and removing
    // LD_LIBRARY_PATH leaves library lookup to the programs' own paths and the system's default
    // search.
    for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_LIBRARY_PATH"})
        e.remove(QString::fromLatin1(v));
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    Run r;
    // The wait is 300000 ms, five minutes, long enough for CPack or lintian on a whole package.
    if (p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit)
        r.code = p.exitCode();
    // Output is read even when the run failed, so failure messages can show it.
    r.out = QString::fromLocal8Bit(p.readAll());
    return r;
}

// The three programs that must be in /usr/bin; the data functions make one row per entry.
const char *const kPrograms[] = {"qelm18", "veldor", "readersim"};

} // namespace

class TestPackage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fileList_data();
    void fileList();
    void onlyTheProgramsInBin();
    void controlFields_data();
    void controlFields();
    void unpackedProgramsRun_data();
    void unpackedProgramsRun();
    void desktopEntries_data();
    void desktopEntries();
    void lintianFindsNoError();

private:
    // Holds the CPack output in "out" and the unpacked package in "root"; both go away with the
    // object.
    QTemporaryDir work_;
    QString deb_;
    QString root_;
    // Absolute paths of every non-directory entry in the package, as "/usr/bin/qelm18".
    QStringList files_;
};

// Builds the package once; every later test reads deb_, root_ and files_, and QtTest runs no test
// function when this one fails.
void TestPackage::initTestCase()
{
    QVERIFY(work_.isValid());
    const Run made = run(QStringLiteral(CPACK_COMMAND),
                         {"-G", "DEB", "--config", QStringLiteral(CPACK_CONFIG), "-B", work_.filePath("out")});
    QVERIFY2(made.code == 0, qPrintable(made.out));
    const QStringList debs = QDir(work_.filePath("out")).entryList({"*.deb"}, QDir::Files);
    // Exactly one .deb must appear, so deb_ names the only package built.
    QCOMPARE(debs.size(), 1);
    deb_ = work_.filePath("out/" + debs.first());
    // A name such as qelm18-veldor_1.2.3_amd64.deb passes: package, three-part version, lower-case
    // architecture.
    QVERIFY2(QRegularExpression("^qelm18-veldor_\\d+\\.\\d+\\.\\d+_[a-z0-9]+\\.deb$").match(debs.first()).hasMatch(),
             qPrintable(debs.first()));

    const Run contents = run("dpkg-deb", {"-c", deb_});
    QCOMPARE(contents.code, 0);
    for (const QString &line : contents.out.split('\n', Qt::SkipEmptyParts)) {
        // "-rwxr-xr-x root/root 300256 2026-12-12 12:50 ./usr/bin/qelm18"
        const QString path = line.section(' ', -1);
        // Mode strings starting with 'd' are directories, which are left out of files_.
        if (!line.startsWith('d'))
            files_ << path.mid(1); // without the leading "."
    }
    root_ = work_.filePath("root");
    // Unpacking without installing gives the run and desktop-entry tests real files to work on.
    QCOMPARE(run("dpkg-deb", {"-x", deb_, root_}).code, 0);
}

// Row names are "kind/name"; each value is an absolute path in the same form as files_.
void TestPackage::fileList_data()
{
    QTest::addColumn<QString>("path");
    for (const char *p : kPrograms) {
        QTest::newRow(qPrintable(QStringLiteral("bin/%1").arg(p))) << QStringLiteral("/usr/bin/%1").arg(p);
        QTest::newRow(qPrintable(QStringLiteral("man/%1").arg(p))) << QStringLiteral("/usr/share/man/man1/%1.1.gz").arg(p);
    }
    for (const char *p : {"qelm18", "veldor"}) {
        QTest::newRow(qPrintable(QStringLiteral("desktop/%1").arg(p)))
            << QStringLiteral("/usr/share/applications/%1.desktop").arg(p);
        QTest::newRow(qPrintable(QStringLiteral("icon/%1").arg(p)))
            << QStringLiteral("/usr/share/icons/hicolor/scalable/apps/%1.svg").arg(p);
    }
    QTest::newRow("wireshark dissector") << QStringLiteral("/usr/share/qelm18-veldor/wireshark/qelm18.lua");
    for (const char *f : {"README.md", "copyright", "changelog.gz", "examples/bring-up.lua", "examples/station-test.lua"})
        QTest::newRow(f) << QStringLiteral("/usr/share/doc/qelm18-veldor/%1").arg(f);
    for (const char *p : kPrograms)
        QTest::newRow(qPrintable(QStringLiteral("completion/%1").arg(p)))
            << QStringLiteral("/usr/share/bash-completion/completions/%1").arg(p);
}

void TestPackage::fileList()
{
    QFETCH(QString, path);
    // On failure the whole package listing is printed, to show what was there instead.
    QVERIFY2(files_.contains(path), qPrintable(files_.join('\n')));
}

void TestPackage::onlyTheProgramsInBin()
{
    QStringList bin;
    for (const QString &f : files_)
        if (f.startsWith("/usr/bin/"))
            bin << f.mid(9);
    bin.sort();
    QCOMPARE(bin, (QStringList{"qelm18", "readersim", "veldor"}));
    // Every file must lie under /usr/bin or /usr/share, so nothing goes into /etc, /opt or
    // /usr/lib.
    for (const QString &f : files_)
        QVERIFY2(f.startsWith("/usr/bin/") || f.startsWith("/usr/share/"), qPrintable(f));
}

// Several rows test the same field; a pattern without ^ or $ only has to match somewhere inside
// the value.
void TestPackage::controlFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("Package") << "Package" << "^qelm18-veldor$";
    QTest::newRow("Section") << "Section" << "^electronics$";
    // A name without angle brackets, one space, then an address with a single @ between angle
    // brackets.
    QTest::newRow("Maintainer") << "Maintainer" << "^[^<>]+ <[^@<>\\s]+@[^@<>\\s]+>$";
    // Computed from the programs' shared libraries, not written by hand.
    QTest::newRow("Depends") << "Depends" << "libqt6widgets6 \\(>= [^)]+\\).*|.*libqt6widgets6 \\(>= [^)]+\\)";
    QTest::newRow("Depends Charts") << "Depends" << "libqt6charts6";
    QTest::newRow("Depends SerialPort") << "Depends" << "libqt6serialport6";
    QTest::newRow("Depends FFTW") << "Depends" << "libfftw3-double3";
    QTest::newRow("Depends gensio") << "Depends" << "libgensio4";
    QTest::newRow("Depends libc") << "Depends" << "libc6 \\(>= ";
    // Without the platform plugins the windows do not start; libqt6gui6 only recommends them.
    QTest::newRow("Depends platform plugins") << "Depends" << "(^|, )qt6-qpa-plugins(,|$| )";
    QTest::newRow("Depends Lua") << "Depends" << "liblua5\\.4-0";
    // No multiline option is set, so ^ is the start of the whole value: a one-line summary, then a
    // continuation line, starting with a space, that mentions RFID.
    QTest::newRow("Description") << "Description" << "^[^\\n]+\\n [^\\n]*RFID";
}

void TestPackage::controlFields()
{
    QFETCH(QString, field);
    QFETCH(QString, pattern);
    const Run r = run("dpkg-deb", {"-f", deb_, field});
    QCOMPARE(r.code, 0);
    // trimmed() drops the trailing newline from dpkg-deb but keeps the space that starts each
    // continuation line.
    const QString value = r.out.trimmed();
    QVERIFY2(QRegularExpression(pattern).match(value).hasMatch(), qPrintable(field + ": " + value));
}

void TestPackage::unpackedProgramsRun_data()
{
    QTest::addColumn<QString>("program");
    for (const char *p : kPrograms)
        QTest::newRow(p) << QString::fromLatin1(p);
}

void TestPackage::unpackedProgramsRun()
{
    QFETCH(QString, program);
    const QString bin = root_ + "/usr/bin/" + program;
    const Run r = run(bin, {"--version"});
    QCOMPARE(r.code, 0);
    // The whole output must be "program X.Y.Z" and one newline, as in "veldor 1.2.3\n"; any
    // warning merged in from stderr fails the row.
    QVERIFY2(QRegularExpression(QStringLiteral("^%1 \\d+\\.\\d+\\.\\d+\\n$").arg(program)).match(r.out).hasMatch(),
             qPrintable(r.out));
}

void TestPackage::desktopEntries_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("qelm18") << QStringLiteral("qelm18");
    QTest::newRow("veldor") << QStringLiteral("veldor");
}

void TestPackage::desktopEntries()
{
    QFETCH(QString, program);
    const QString entry = root_ + "/usr/share/applications/" + program + ".desktop";
    // The entry starts what the package installs and shows the icon it installs.
    QSettings keys(entry, QSettings::IniFormat);
    keys.beginGroup("Desktop Entry");
    const QStringList exec = keys.value("Exec").toString().split(' ');
    // The first word of Exec must be the bare program name, not a path, and it is looked up under
    // the unpacked /usr/bin.
    QCOMPARE(exec.first(), program);
    QVERIFY(QFileInfo(root_ + "/usr/bin/" + exec.first()).isExecutable());
    // The service tool from the menu keeps SRV.dat in ~/.config/veldor, not in the home folder.
    QCOMPARE(exec.mid(1), program == "veldor" ? QStringList{"--config-home"} : QStringList{});
    // Icon holds a name without extension; it must exist as the scalable SVG the package installs.
    QVERIFY(QFileInfo::exists(root_ + "/usr/share/icons/hicolor/scalable/apps/" + keys.value("Icon").toString() +
                              ".svg"));
    const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
    if (validate.isEmpty())
        QSKIP("desktop-file-validate is not installed");
    const Run r = run(validate, {entry});
    // Warnings fail too: the validator must exit 0 and print nothing.
    QVERIFY2(r.code == 0 && r.out.trimmed().isEmpty(), qPrintable(r.out));
}

void TestPackage::lintianFindsNoError()
{
    const QString lintian = QStandardPaths::findExecutable("lintian");
    if (lintian.isEmpty())
        QSKIP("lintian is not installed");
    // Lines starting with "E: " are lintian errors; they are collected first so that a failure
    // prints only them.
    const Run r = run(lintian, {deb_});
    QStringList errors;
    for (const QString &line : r.out.split('\n'))
        if (line.startsWith("E: "))
            errors << line;
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    QVERIFY2(r.code == 0, qPrintable(r.out));
    // Warnings and notes do not fail the test but are printed for the log.
    if (!r.out.trimmed().isEmpty())
        qInfo().noquote() << r.out.trimmed();
}

// A QCoreApplication is enough, as nothing here opens a window; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
