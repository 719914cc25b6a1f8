// qelm18 without a display on network ports: Debian's ser2net on the loopback address in front
// of the simulator, named by a port file. Detection, a send with its answer, and a server that
// refuses, as the runs report them. (Apart from tst_net_link: starting the program is a fork,
// which a ThreadSanitizer run does not survive.)
#include "HeadlessRun.h"
#include "ReaderSim.h"
#include "Ser2net.h"

#include <QTemporaryDir>
#include <QtTest>

using headless_test::Run;
using headless_test::runQelm18;

namespace {

QString why(const Run &r) { return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(r.code).arg(r.outText(), r.errText()); }

} // namespace

class TestNetHeadless : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(QFileInfo(qEnvironmentVariable("QELM18_BIN")).isExecutable()); }

    // Found by the walk past a server that refuses; the device named is the server's URL; a
    // send gets its answer; a run on the refusing port alone cannot open it.
    void detectAndSend()
    {
        sim::Simulator sim;
        QVERIFY(sim.addPort(9, sim::Kind::Vrx900));
        Ser2net server;
        QVERIFY2(server.start(sim.devicePath(9), Ser2net::Rfc2217, QStringLiteral("9600n81")), qPrintable(server.error()));
        QTemporaryDir ports;
        const QString refused = QStringLiteral("rfc2217://127.0.0.1:%1").arg(freeLoopbackPort());
        QVERIFY(writePortFile(ports.path(), 1, refused));
        QVERIFY(server.portFile(ports.path(), 2));

        const Run found = runQelm18({"--port-dir", ports.path(), "--detect"});
        QVERIFY2(found.code == 0, qPrintable(why(found)));
        QCOMPARE(found.outText(), QStringLiteral("VRX900-15 COM2 %1\n").arg(server.url()));
        QVERIFY2(found.errText().contains(QStringLiteral("COM1 skipped: %1: connection refused").arg(refused)),
                 qPrintable(why(found)));

        const Run sent = runQelm18({"--port-dir", ports.path(), "--port", "COM2", "--send", "VERSION", "--expect",
                                    "VERSION VRX900-15"});
        QVERIFY2(sent.code == 0, qPrintable(why(sent)));
        QCOMPARE(sent.outText(), QStringLiteral(":00000001 VERSION VRX900-15 V2.1;\n"));

        const Run closed = runQelm18({"--port-dir", ports.path(), "--port", "COM1", "--send", "VERSION"});
        QVERIFY2(closed.code == 69, qPrintable(why(closed)));
        QVERIFY2(closed.errText().contains(QStringLiteral("COM1: cannot open: %1: connection refused").arg(refused)),
                 qPrintable(why(closed)));
    }
};

QTEST_GUILESS_MAIN(TestNetHeadless)
#include "tst_net_headless.moc"
