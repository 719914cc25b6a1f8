#pragma once
// A find over a list, counted a slice at a time from the event loop so that a day's list of
// millions of lines (most of it in the temporary file) never holds the window for long. New
// lines are looked at as they come; emptying the list or a new query starts again.
#include "LineList.h"
#include "LineMatcher.h"
#include "LineSet.h"

#include <QObject>
#include <QPointer>

class QTimer;

namespace plat {

class LineSearch : public QObject {
    Q_OBJECT
public:
    explicit LineSearch(QObject *parent = nullptr, const QString &name = {});

    void setList(LineList *list);
    void setQuery(const LineQuery &q);
    const LineMatcher &matcher() const { return matcher_; }
    bool isActive() const { return matcher_.isActive(); }

    // The matching lines among the lines looked at so far.
    const LineSet &hits() const { return hits_; }
    qint64 count() const { return hits_.count(); }
    qint64 scanned() const { return scanned_; }
    bool done() const;

    // The matching line after (forward) or before line from, going round the end; kNone when
    // no line matches, kNotYet while the lines that decide it have not been looked at.
    static constexpr qint64 kNone = -1;
    static constexpr qint64 kNotYet = -2;
    qint64 neighbour(qint64 from, bool forward) const;

    // Forgets the hits and counts again from the first line.
    void restart();
    // One slice of counting, about budgetMs long; false once every line is looked at.
    bool step(int budgetMs);

signals:
    void progressed(); // more lines looked at, maybe more hits
    void restarted();  // hits gone: new query, or the list emptied or changed

private:
    void resume();

    QPointer<LineList> list_;
    LineMatcher matcher_;
    LineSet hits_;
    qint64 scanned_ = 0;
    QTimer *timer_ = nullptr;
};

} // namespace plat
