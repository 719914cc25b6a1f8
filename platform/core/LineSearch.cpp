#include "LineSearch.h"

#include <QElapsedTimer>
#include <QTimer>

#include <vector>

namespace plat {

namespace {

// About the bytes a slice looks at before it checks the clock: a few chunks.
constexpr qint64 kSliceBytes = 1 << 20;

} // namespace

LineSearch::LineSearch(QObject *parent, const QString &name) : QObject(parent)
{
    setObjectName(name);
    timer_ = new QTimer(this);
    timer_->setObjectName(name + QStringLiteral("Timer"));
    timer_->setInterval(0);
    // The timer fires on every pass of the event loop, and each slice runs for about 20 ms. It
    // stops once step reports that every line has been looked at, or that the query matches
    // nothing.
    connect(timer_, &QTimer::timeout, this, [this] {
        if (!step(20))
            timer_->stop();
    });
}

void LineSearch::setList(LineList *list)
{
    if (list_ == list)
        return;
    // The old list's appended and cleared signals must no longer drive this search.
    if (list_)
        disconnect(list_, nullptr, this, nullptr);
    list_ = list;
    if (list_) {
        connect(list_, &LineList::appended, this, &LineSearch::resume);
        connect(list_, &LineList::cleared, this, &LineSearch::restart);
    }
    // Runs even when the list is null, so the hits are dropped and restarted is still emitted.
    restart();
}

void LineSearch::setQuery(const LineQuery &q)
{
    // An equal query keeps both the hits and the scan position, so there is no recount.
    if (q == matcher_.query())
        return;
    matcher_ = LineMatcher(q);
    restart();
}

bool LineSearch::done() const
{
    return !list_ || !isActive() || scanned_ >= list_->count();
}

void LineSearch::restart()
{
    hits_.clear();
    scanned_ = 0;
    emit restarted();
    resume();
}

void LineSearch::resume()
{
    // After lines are appended, the timer starts only if there are unscanned lines and it is not
    // already running.
    if (!done() && !timer_->isActive())
        timer_->start();
}

bool LineSearch::step(int budgetMs)
{
    if (done())
        return false;
    QElapsedTimer t;
    t.start();
    std::vector<qint64> found;
    const LineStore &store = list_->store();
    do {
        found.clear();
        // findLines returns the line to go on from. kSliceBytes caps each call, so the clock is
        // checked about once per megabyte. Each batch lies above every earlier hit, which is what
        // LineSet::add requires.
        scanned_ = store.findLines(matcher_, scanned_, store.count(), found, kSliceBytes);
        for (qint64 line : found)
            hits_.add(line);
    } while (!done() && t.elapsed() < budgetMs);
    emit progressed();
    return !done();
}

qint64 LineSearch::neighbour(qint64 from, bool forward) const
{
    const qint64 n = hits_.count();
    if (forward) {
        const qint64 r = hits_.rank(from + 1);
        if (r < n)
            return hits_.at(r);
        if (!done())
            return kNotYet;
        return n ? hits_.at(0) : kNone;
    }
    // Lines in [scanned_, from) have not been looked at yet, and one of them could be the previous
    // hit.
    if (from > scanned_)
        return kNotYet;
    const qint64 r = hits_.rank(from);
    if (r > 0)
        return hits_.at(r - 1);
    // Going round to the last hit needs every line scanned, because later lines may hold a higher
    // hit.
    if (!done())
        return kNotYet;
    return n ? hits_.at(n - 1) : kNone;
}

} // namespace plat
