#include "Errors.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <ctime>
#include <limits>

namespace plat {

bool tryStrToInt(const QString &text, int *out)
{
    QString s = text;
    bool neg = false;
    if (s.startsWith('-') || s.startsWith('+')) {
        neg = s.startsWith('-');
        s = s.mid(1);
    }
    int base = 10;
    if (s.startsWith('$')) {
        base = 16;
        s = s.mid(1);
    } else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s = s.mid(2);
    }
    if (s.isEmpty())
        return false;
    long long v = 0;
    for (QChar c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c.unicode() - '0';
        else if (base == 16 && c.toLower() >= 'a' && c.toLower() <= 'f')
            d = c.toLower().unicode() - 'a' + 10;
        else
            return false;
        v = v * base + d;
        if (v > 0x100000000LL)
            return false;
    }
    if (base == 16) {
        // Hexadecimal covers the whole 32-bit pattern ($FFFFFFFF is -1).
        if (v > 0xFFFFFFFFLL)
            return false;
        // Negated in unsigned arithmetic: "-$80000000" is the lowest value, with no overflow.
        const uint32_t u = static_cast<uint32_t>(v);
        *out = static_cast<int32_t>(neg ? 0u - u : u);
        return true;
    }
    if (neg)
        v = -v;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return false;
    *out = static_cast<int>(v);
    return true;
}

int StrToInt(const QString &text)
{
    int v = 0;
    if (!tryStrToInt(text, &v))
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

QString TimeText() { return TimeText(LocalTimeNow()); }

QTime LocalTimeNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    thread_local time_t zoneMinute = -1;
    if (ts.tv_sec / 60 != zoneMinute) {
        zoneMinute = ts.tv_sec / 60;
        ::tzset();
    }
    tm t{};
    if (!localtime_r(&ts.tv_sec, &t))
        return QTime::currentTime();
    // A leap second (tm_sec 60) stays on :59.
    return QTime(t.tm_hour, t.tm_min, std::min(t.tm_sec, 59), static_cast<int>(ts.tv_nsec / 1000000));
}

QString TimeText(const QTime &t)
{
    // The clock asks many times a second: the locale's format is worked out once per locale,
    // the text once per second.
    thread_local QLocale cachedLocale(QLocale::c());
    thread_local QString fmt;
    thread_local int cachedSecond = -1;
    thread_local QString cachedText;
    const QLocale loc;
    if (fmt.isEmpty() || loc != cachedLocale) {
        cachedLocale = loc;
        fmt = loc.timeFormat(QLocale::LongFormat);
        // Drop the time zone and the blanks around it; keep hours, minutes, seconds.
        static const QRegularExpression tz(QStringLiteral("\\s*t+\\s*"));
        fmt.replace(tz, QStringLiteral(" "));
        fmt = fmt.trimmed();
        if (!fmt.contains('s'))
            fmt = QStringLiteral("H:mm:ss");
        cachedSecond = -1;
    }
    const int second = t.isValid() ? t.msecsSinceStartOfDay() / 1000 : -2;
    if (second != cachedSecond || fmt.contains(QLatin1Char('z'))) {
        cachedSecond = second;
        cachedText = loc.toString(t, fmt);
    }
    return cachedText;
}

} // namespace plat
