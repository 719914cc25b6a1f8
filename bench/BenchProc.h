#pragma once
// What the benchmarks read about their own process: CPU time and memory from /proc, and the
// slope of a series (memory over time).
#include <QFile>
#include <QList>

#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

// CPU seconds (user + system) of this process.
inline double cpuSeconds()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // Fields after the name start at "state" (field 3): utime is field 14, stime 15.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// CPU seconds of a clock: the calling thread's or the whole process's, to the nanosecond.
inline double clockCpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU seconds of the calling thread: its own work, whatever the machine's load.
inline double threadCpuSeconds() { return clockCpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

// CPU seconds of all this process's threads, exact (cpuSeconds() counts in 10 ms ticks).
inline double processCpuSeconds() { return clockCpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

inline double rssMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

inline double peakRssMb()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024.0;
}

// Least-squares slope of y over x.
inline double slope(const QList<double> &x, const QList<double> &y)
{
    const qsizetype n = x.size();
    if (n < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (qsizetype i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = double(n) * sxx - sx * sx;
    return d == 0 ? 0 : (double(n) * sxy - sx * sy) / d;
}

} // namespace bench
