/*
 * Stores members as bits, 64 lines per word. before_ holds, for each block of 64 words (4096
 * lines), the count of members in the earlier blocks. rank therefore adds at most 63 full-word
 * popcounts to one block prefix. at binary-searches before_ and then walks the words of one block.
 * The prefixes are written once, when their block is first reached, so they stay right only if
 * lines are added in rising order.
 */
#include "LineSet.h"

#include <algorithm>
#include <bit>

namespace plat {

void LineSet::clear()
{
    words_.clear();
    before_.clear();
    count_ = 0;
}

void LineSet::add(qint64 line)
{
    const auto w = static_cast<size_t>(line >> 6);
    if (w >= words_.size()) {
        words_.resize(w + 1, 0);
        // Every member so far lies in the blocks before any new one.
        while (before_.size() * kBlockWords < words_.size())
            before_.push_back(count_);
    }
    words_[w] |= quint64(1) << (line & 63);
    ++count_;
}

bool LineSet::contains(qint64 line) const
{
    const auto w = static_cast<size_t>(line >> 6);
    return line >= 0 && w < words_.size() && (words_[w] >> (line & 63)) & 1;
}

qint64 LineSet::rank(qint64 line) const
{
    if (line <= 0)
        return 0;
    const auto w = static_cast<size_t>(line >> 6);
    // A line past the last word has every member below it.
    if (w >= words_.size())
        return count_;
    const size_t b = w / kBlockWords;
    qint64 r = before_[b];
    for (size_t i = b * kBlockWords; i < w; ++i)
        r += std::popcount(words_[i]);
    return r + std::popcount(words_[w] & ((quint64(1) << (line & 63)) - 1));
}

qint64 LineSet::at(qint64 k) const
{
    if (k < 0 || k >= count_)
        return -1;
    // before_[0] is 0 and k is at least 0, so the upper bound is past the first block. The block
    // just before it holds the k-th member.
    const auto it = std::upper_bound(before_.begin(), before_.end(), k);
    size_t i = static_cast<size_t>(it - before_.begin() - 1) * kBlockWords;
    k -= *(it - 1);
    for (;; ++i) {
        const int n = std::popcount(words_[i]);
        if (k < n)
            break;
        k -= n;
    }
    quint64 word = words_[i];
    // Clearing the k lowest set bits leaves the wanted member as the lowest bit. Example: word
    // 0b10110 with k = 1 becomes 0b10100, so countr_zero gives 2.
    for (; k > 0; --k)
        word &= word - 1; // drop the lowest member
    return static_cast<qint64>(i) * 64 + std::countr_zero(word);
}

} // namespace plat
