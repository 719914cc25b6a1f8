#pragma once
// What a find in a list looks for, compiled once: a plain text or a regular expression, with
// or without case, matched against a line's shown text one line at a time.
#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <array>

namespace plat {

struct LineQuery {
    QString text;
    bool matchCase = false;
    bool regex = false;
    bool operator==(const LineQuery &) const = default;
};

class LineMatcher {
public:
    LineMatcher() = default; // matches nothing
    explicit LineMatcher(const LineQuery &q);

    const LineQuery &query() const { return query_; }
    // False for an empty text or an expression that does not compile: nothing matches.
    bool isActive() const { return active_; }

    // A line's text as a list shows it: characters below 0x20 and line/paragraph separators
    // as middle dots, so one stored line stays one view line.
    static void toShown(QString &text);

    // In shown text: the first match at or after from, its length in *len; -1 when none.
    qsizetype indexIn(QStringView shown, qsizetype from = 0, qsizetype *len = nullptr) const;
    bool matches(QStringView shown) const { return indexIn(shown) >= 0; }

    // 8-bit shown text (one character per byte) can be searched as bytes: a plain text whose
    // characters are all in 0x20..0xFF except the middle dot, so raw control bytes need no
    // dots first.
    bool searchesBytes() const { return bytes_; }
    qsizetype byteLength() const { return needle_.size(); }
    // The bytes to search for a stretch of 8-bit text: the text itself, or its case-folded
    // copy (valid until the next call).
    const char *prepare(const char *p, qsizetype n) const;
    // First match in prepared bytes; -1 when none.
    qsizetype findPrepared(const char *p, qsizetype n) const;

private:
    LineQuery query_;
    bool active_ = false;
    bool bytes_ = false;
    QRegularExpression re_;
    QByteArray needle_; // folded when case does not matter
    std::array<char, 256> fold_{};
    mutable QByteArray scratch_;
};

} // namespace plat
