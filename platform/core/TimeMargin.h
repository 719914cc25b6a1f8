#pragma once
// When each line of a list arrived, as the lists show it beside the line: the clock lines are
// stamped with, the program's start, and the four ways of showing a time.
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace plat {

enum class TimeMode {
    None,          // "None"
    TimeOfDay,     // "Time of day": hh:mm:ss.zzz, local time
    SinceStart,    // "Since start": seconds since the program started, three decimals
    SincePrevious, // "Since previous line": + and milliseconds since the line before
};
constexpr int kTimeModeCount = 4;

// Wall clock, microseconds since the epoch.
qint64 nowUs();
// The program's start: fixed by the first call (main() makes it early).
qint64 programStartUs();

// The margin text of a line stamped timeUs; previousUs is the line before's time (the line's
// own for the first line, which so shows "+0"). Empty for TimeMode::None.
QString formatLineTime(TimeMode mode, qint64 timeUs, qint64 startUs, qint64 previousUs);
// The widest text a mode shows in a day's run, for the margin's width.
QString widestLineTime(TimeMode mode);

// The menu text of a mode, and its name on the command line (none, time, start, delta).
QString timeModeText(TimeMode mode);
QString timeModeName(TimeMode mode);
std::optional<TimeMode> timeModeFromName(QStringView name);

// Bytes as text: printable ASCII as it is, every other byte as '.'.
QString printableText(QByteArrayView bytes);

} // namespace plat
