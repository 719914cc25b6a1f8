/*
 * Writes one line to stderr with the time a window took to paint its first frame, but only when
 * the named environment variable is set. traceFirstFrame creates a FirstFrame parented to the
 * window. That object filters the window's events and, on the first Paint, removes itself as
 * filter. It then defers the output through a zero-delay timer, so the line is written only after
 * the current event has been handled, and deletes itself.
 */
#include "StartupTrace.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace plat {

namespace {

// Waits for the window's first paint; the line goes out after the paint's flush to the display.
class FirstFrame : public QObject {
public:
    FirstFrame(QWidget *w, const char *name, long long mainStartNs)
        : QObject(w), name_(name), mainStartNs_(mainStartNs)
    {
        setObjectName(QStringLiteral("StartupTrace"));
        w->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                const long long now = startupClockNs();
                std::fprintf(stderr, "%s: first frame %lld %.1f\n", name_, now, (now - mainStartNs_) / 1e6);
                std::fflush(stderr);
                deleteLater();
            });
        }
        // Returning false leaves every event, the paint included, to the window as usual.
        return false;
    }

private:
    const char *name_;
    long long mainStartNs_;
    bool seen_ = false;
};

} // namespace

long long startupClockNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Seconds scaled to nanoseconds, plus the sub-second nanoseconds.
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void traceFirstFrame(QWidget *window, const char *envName, long long mainStartNs)
{
    if (std::getenv(envName))
        new FirstFrame(window, envName, mainStartNs);
}

} // namespace plat
