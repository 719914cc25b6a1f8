/*
 * Stamps lines with the wall clock in microseconds and turns a stamp into margin text for one of
 * four modes. It also gives the widest text each mode can show, so the margin can be sized once.
 * One table maps each mode to its command-line name and menu text and is indexed by the enum's
 * value, so its order must match the enum. Bytes are also rendered as printable ASCII here.
 */
#include "TimeMargin.h"

#include <QDateTime>

#include <array>
#include <ctime>

namespace plat {

namespace {

struct ModeNames {
    TimeMode mode;
    const char *name;
    const char *text;
};

constexpr std::array<ModeNames, kTimeModeCount> kModes{{
    {TimeMode::None, "none", "None"},
    {TimeMode::TimeOfDay, "time", "Time of day"},
    {TimeMode::SinceStart, "start", "Since start"},
    {TimeMode::SincePrevious, "delta", "Since previous line"},
}};

// Whole units below zero round towards minus infinity: -1 µs is in the millisecond before.
qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    // C++ division truncates toward zero, so a correction is needed: for -1 µs / 1000, q is 0, the
    // remainder is nonzero and the signs differ, so the result is -1.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

qint64 nowUs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

qint64 programStartUs()
{
    static const qint64 start = nowUs();
    return start;
}

QString formatLineTime(TimeMode mode, qint64 timeUs, qint64 startUs, qint64 previousUs)
{
    switch (mode) {
    case TimeMode::None:
        return {};
    case TimeMode::TimeOfDay:
        return QDateTime::fromMSecsSinceEpoch(floorDiv(timeUs, 1000)).toString(QStringLiteral("hh:mm:ss.zzz"));
    case TimeMode::SinceStart: {
        const qint64 ms = floorDiv(timeUs - startUs, 1000);
        // For -1500 µs, ms is floored to -2 and whole is 2, which gives "-0.002".
        const qint64 whole = ms < 0 ? -ms : ms;
        return QStringLiteral("%1%2.%3")
            .arg(ms < 0 ? QStringLiteral("-") : QString())
            .arg(whole / 1000)
            .arg(whole % 1000, 3, 10, QLatin1Char('0'));
    }
    case TimeMode::SincePrevious: {
        // A clock set back shows as a negative step rather than as a huge one.
        const qint64 ms = floorDiv(timeUs - previousUs, 1000);
        // Negative values already carry their sign and all others get a '+', so a zero step shows
        // "+0".
        return ms < 0 ? QString::number(ms) : QLatin1Char('+') + QString::number(ms);
    }
    }
    return {};
}

QString widestLineTime(TimeMode mode)
{
    switch (mode) {
    case TimeMode::None:
        return {};
    case TimeMode::TimeOfDay:
        return QStringLiteral("00:00:00.000");
    case TimeMode::SinceStart:
        return QStringLiteral("00000.000"); // a day is 86400 s
    case TimeMode::SincePrevious:
        return QStringLiteral("+00000000"); // a list quiet for a whole day
    }
    return {};
}

QString timeModeText(TimeMode mode)
{
    return QString::fromLatin1(kModes[static_cast<size_t>(mode)].text);
}

QString timeModeName(TimeMode mode)
{
    return QString::fromLatin1(kModes[static_cast<size_t>(mode)].name);
}

std::optional<TimeMode> timeModeFromName(QStringView name)
{
    for (const ModeNames &m : kModes)
        if (name == QLatin1String(m.name))
            return m.mode;
    return std::nullopt;
}

QString printableText(QByteArrayView bytes)
{
    // There is exactly one output character per byte, so the string is sized up front and filled
    // in place.
    QString s(bytes.size(), Qt::Uninitialized);
    QChar *o = s.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *o++ = QLatin1Char(b >= 0x20 && b < 0x7F ? c : '.');
    }
    return s;
}

} // namespace plat
