#pragma once
// Line numbers added in rising order, one bit per line: a day's 17 million lines take 2 MB.
// Tells how many members lie below a line and which line is the k-th member.
#include <QtGlobal>

#include <vector>

namespace plat {

class LineSet {
public:
    void clear();
    // line is above every line added before.
    void add(qint64 line);
    qint64 count() const { return count_; }
    bool contains(qint64 line) const;
    // Members below line.
    qint64 rank(qint64 line) const;
    // The k-th member, k in [0, count()).
    qint64 at(qint64 k) const;

private:
    static constexpr int kBlockWords = 64;
    std::vector<quint64> words_;
    std::vector<qint64> before_; // members in the blocks before each block of kBlockWords words
    qint64 count_ = 0;
};

} // namespace plat
