#pragma once
// A list of lines that says when it changed: a line store owned by a core, shown by any
// number of views (or none, in a run without a window).
#include "LineStore.h"

#include <QObject>
#include <QStringList>

namespace plat {

class LineList : public QObject {
    Q_OBJECT
public:
    explicit LineList(QObject *parent = nullptr, const QString &name = {});
    LineList(const LineStore::Options &o, QObject *parent = nullptr, const QString &name = {});

    LineStore &store() { return store_; }
    const LineStore &store() const { return store_; }

    // Each line is stamped with the clock unless a time is given (LineStore::timeUs).
    void appendLine(const QString &line, qint64 timeUs = LineStore::kNow);
    // An 8-bit line as received: one character per byte.
    void appendLatin1(QByteArrayView bytes, qint64 timeUs = LineStore::kNow);
    // A line shown as prefix followed by " XX" per byte; only the bytes are kept.
    void appendHexLine(QByteArrayView prefix, QByteArrayView bytes, qint64 timeUs = LineStore::kNow);
    // Distinct lists: appends line unless an equal line (exactly) is already in the list.
    void setDistinct(bool on) { store_.setDistinctIndex(on); }
    bool appendDistinct(const QString &line);
    void clear();

    qint64 count() const { return store_.count(); }
    QString line(qint64 i) const { return store_.text(i); }
    // Every line at once: for short lists and tests.
    QStringList lines() const;

signals:
    void appended();
    void cleared();

private:
    LineStore store_;
};

} // namespace plat
