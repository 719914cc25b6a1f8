// What the capture costs at the line rate: a serial port on a pty read as the console's receive
// thread reads it (whatever the driver holds, the first bytes within 1 ms) while a thread plays
// the device at 115200 8N2 (10 472 bytes/s, in the 24-byte pieces of a paced writer), once
// without and once with the capture; the process's CPU time over each run, as a share of one
// core, and the difference.
//   bench_capture [--seconds N]   (default 60 per run)
#include "CaptureWriter.h"
#include "SerialPort.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

namespace {

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// One run: returns the CPU share (percent of one core) and the bytes read.
double run(int seconds, bool capture, const QString &file, long long *bytesRead, long long *reads)
{
    int master = -1, slave = -1;
    char name[256];
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return -1;
    if (capture) {
        QString err;
        if (!plat::startCapture(file, &err)) {
            std::fprintf(stderr, "%s\n", qPrintable(err));
            return -1;
        }
    }
    plat::SerialPort port;
    QString err;
    if (!port.open(QString::fromLocal8Bit(name), &err)) {
        std::fprintf(stderr, "%s\n", qPrintable(err));
        return -1;
    }
    port.applyDefinition(QStringLiteral("baud=115200 parity=N data=8 stop=2"));
    port.setTimeouts({plat::MAXDWORD, plat::MAXDWORD, 1, 0, 0});
    std::atomic<bool> stop{false};
    std::thread device([&] {
        const char piece[] = ":00000007 INV 3000E2801160 1 2 -41 7;";
        const auto t0 = std::chrono::steady_clock::now();
        long long sent = 0;
        while (!stop) {
            const double due = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * 10472;
            while (sent + 24 <= due) {
                [[maybe_unused]] ssize_t w = ::write(master, piece + sent % 12, 24);
                sent += 24;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(2292)); // 24 bytes at the line rate
        }
    });
    const double c0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    uint8_t buf[4096];
    *bytesRead = 0;
    *reads = 0;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(seconds)) {
        const std::size_t n = port.read(buf, sizeof buf);
        *bytesRead += static_cast<long long>(n);
        *reads += n > 0;
    }
    stop = true;
    device.join();
    port.close();
    if (capture)
        plat::stopCapture();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpuSeconds() - c0;
    ::close(master);
    ::close(slave);
    return 100.0 * cpu / wall;
}

// The capture's own work, apart from the reads it rides on: CPU of the whole process (the
// flusher's writes included) per recorded 24-byte read, over a burst of them.
double secondsPerRecord(const QString &file)
{
    if (!plat::startCapture(file, nullptr))
        return -1;
    const auto w = plat::currentCapture();
    const uint8_t piece[24] = {};
    const int n = 200000;
    const double c0 = cpuSeconds();
    for (int i = 0; i < n; ++i)
        w->record(QStringLiteral("COM1"), QStringLiteral("/dev/pts/1"), plat::CaptureEvent::Read, piece, sizeof piece, {});
    plat::stopCapture(); // every block written out
    return (cpuSeconds() - c0) / n;
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 60;
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--seconds") == 0)
            seconds = atoi(argv[++i]);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.pcapng"));
    long long without = 0, with = 0, readsWithout = 0, readsWith = 0;
    const double a = run(seconds, false, file, &without, &readsWithout);
    const double b = run(seconds, true, file, &with, &readsWith);
    std::printf("without capture: %.2f %% of a core (%lld bytes read)\n", a, without);
    std::printf("with capture:    %.2f %% of a core (%lld bytes read, %lld bytes of capture)\n", b, with,
                static_cast<long long>(QFileInfo(file).size()));
    std::printf("capture costs:   %.2f %% of a core\n", b - a);
    // The difference above is within the noise of two runs; the direct figure is not.
    const double perRecord = secondsPerRecord(dir.filePath(QStringLiteral("burst.pcapng")));
    const double readsPerSecond = double(readsWith) / seconds;
    std::printf("per recorded read: %.2f us; at %.0f reads a second: %.3f %% of a core\n", perRecord * 1e6,
                readsPerSecond, 100.0 * perRecord * readsPerSecond);
    return 0;
}
