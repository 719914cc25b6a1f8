// A "VERSION" exchange on the pty directly, and through Debian's ser2net on the same machine
// (rfc2217:// and tcp://), with the serial port class the tools use. An exchange is timed from
// the start of the write of "<addr>:<number> VERSION;" to the last byte of its answer.
// Prints median, 95th percentile and worst over the exchanges of each path and how much longer
// the network paths take than the pty.
//   bench_net_latency [--exchanges 200]
#include "ReaderSim.h"
#include "SerialPort.h"
#include "Ser2net.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Figures {
    double median = 0, p95 = 0, worst = 0;
    int failed = 0;
};

// Exchanges on COM1 of the current port folder; times in ms.
Figures exchanges(int count)
{
    Figures f;
    plat::SerialPort port;
    QString err;
    if (!port.open(QStringLiteral("COM1"), &err)
        || !port.applyDefinition(QStringLiteral("COM1: baud=115200 parity=N data=8 stop=2"), &err)) {
        std::fprintf(stderr, "%s\n", qPrintable(err));
        f.failed = count;
        return f;
    }
    port.purge();
    std::vector<double> ms;
    for (int i = 0; i <= count; ++i) {
        const QByteArray line = "\x01:" + QByteArray::number(i + 1).rightJustified(8, '0') + " VERSION;";
        const QByteArray want = ":" + QByteArray::number(i + 1).rightJustified(8, '0') + " VERSION VRX900-15 V2.1;\r\n";
        // The whole answer is asked for, so a read ends with its last byte and not on a time-out.
        port.setTimeouts({0, 0, 2000, 0, 0});
        QElapsedTimer t;
        t.start();
        port.write(reinterpret_cast<const uint8_t *>(line.constData()), static_cast<std::size_t>(line.size()));
        QByteArray got(want.size(), '\0');
        const std::size_t n = port.read(reinterpret_cast<uint8_t *>(got.data()), static_cast<std::size_t>(got.size()));
        const double took = static_cast<double>(t.nsecsElapsed()) / 1e6;
        if (n != static_cast<std::size_t>(want.size()) || got != want) {
            ++f.failed;
            continue;
        }
        if (i > 0) // the first exchange wakes the device side; it is not counted
            ms.push_back(took);
    }
    if (ms.empty())
        return f;
    std::sort(ms.begin(), ms.end());
    f.median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    f.p95 = ms[std::min(ms.size() - 1, (ms.size() * 95 + 99) / 100 - 1)];
    f.worst = ms.back();
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    int count = 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--exchanges") == 0)
            count = atoi(argv[++i]);
    QCoreApplication app(argc, argv);

    sim::Simulator simulator;
    if (!simulator.addPort(1, sim::Kind::Vrx900)) {
        std::fprintf(stderr, "no pty\n");
        return 1;
    }
    qputenv("COMPORT_DIR", simulator.dir().toLocal8Bit());
    const Figures pty = exchanges(count);

    Figures net[2];
    const char *names[2] = {"rfc2217", "tcp"};
    for (int k = 0; k < 2; ++k) {
        Ser2net server;
        const auto kind = k == 0 ? Ser2net::Rfc2217 : Ser2net::Tcp;
        // The reader's own line in the server's configuration, as the README sets a lab up.
        if (!server.start(simulator.devicePath(1), kind, QStringLiteral("115200n82"))) {
            std::fprintf(stderr, "%s\n", qPrintable(server.error()));
            return 1;
        }
        QTemporaryDir ports;
        server.portFile(ports.path(), 1);
        qputenv("COMPORT_DIR", ports.path().toLocal8Bit());
        net[k] = exchanges(count);
    }

    std::printf("exchanges per path: %d\n", count);
    std::printf("%-8s %10s %8s %10s %16s %15s\n", "path", "median_ms", "p95_ms", "worst_ms", "median_over_pty",
                "worst_over_pty");
    std::printf("%-8s %10.2f %8.2f %10.2f\n", "pty", pty.median, pty.p95, pty.worst);
    int failed = pty.failed;
    for (int k = 0; k < 2; ++k) {
        std::printf("%-8s %10.2f %8.2f %10.2f %16.2f %15.2f\n", names[k], net[k].median, net[k].p95, net[k].worst,
                    net[k].median - pty.median, net[k].worst - pty.worst);
        failed += net[k].failed;
    }
    std::printf("failed exchanges: %d\n", failed);
    std::fflush(stdout);
    return failed ? 1 : 0;
}
