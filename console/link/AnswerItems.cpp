/*
 * findItem scans once, through an accessor, for both a QString and a byte view, so the two
 * GetAnswerItem overloads differ only in how they report an unframed answer and a missing item.
 * pageOfModel maps a model word to its command page.
 */
#include "AnswerItems.h"

namespace {

// Start and length of item N in s[0..L), -1 when s is not framed, length 0 when there is none.
template <typename At>
std::pair<qsizetype, qsizetype> findItem(int N, qsizetype L, At at)
{
    // An answer is framed only if it starts with ':' and ends with ';', so an empty answer is
    // unframed.
    if (L == 0 || at(0) != ':' || at(L - 1) != ';')
        return {-1, 0};
    int item = 0;
    for (qsizetype i = 1; i < L; ++i) {
        const auto prev = at(i - 1);
        const auto c = at(i);
        // An item starts at a character that is neither ':' nor blank right after one of them. In
        // ":00000001 OK 5;" item 1 is "00000001" and item 2 is "OK", at index 10 with length 2.
        if ((prev == ':' || prev == ' ') && c != ':' && c != ' ') {
            if (++item == N) {
                // A ';' directly after a separator still counts as an item, which is empty: ":abc
                // ;" with N 2 gives an empty item.
                if (c == ';')
                    return {i, 0};
                qsizetype j = i;
                while (j < L && at(j) != ' ' && at(j) != ';')
                    ++j;
                return {i, j - i};
            }
        }
    }
    // Fewer than N items, or N of 0 or less, since the count starts at 1, gives an empty item.
    return {0, 0};
}

} // namespace

QString GetAnswerItem(int N, const QString &S)
{
    const auto [at, n] = findItem(N, S.size(), [&S](qsizetype i) { return S.at(i).unicode(); });
    if (at < 0)
        return QStringLiteral("error");
    return n ? S.mid(at, n) : QString();
}

QByteArrayView GetAnswerItem(int N, QByteArrayView S)
{
    const auto [at, n] = findItem(N, S.size(), [&S](qsizetype i) { return S.at(i); });
    if (at < 0)
        return {};
    // A non-null empty view, so a missing item stays apart from the null view of an unframed
    // answer.
    return n ? S.sliced(at, n) : QByteArrayView("", 0);
}

namespace rx {

ReaderPage pageOfModel(QStringView word)
{
    if (word == u"VRX900-15")
        return ReaderPage::P900;
    if (word.startsWith(u"VRX433"))
        return ReaderPage::P433;
    if (word == u"WG")
        return ReaderPage::WG;
    // Any word not matched above, including unknown ones, falls through to K4000.
    return ReaderPage::K4000;
}

} // namespace rx
