/*
 * Matches a LineQuery against lines either as shown text, through indexIn with plain or
 * regular-expression search, or as raw bytes, through prepare and findPrepared. The byte path is
 * set up only for plain text whose characters all lie in 0x20..0xFF and are not the dot. It folds
 * case through a 256-entry table applied alike to the needle and, by prepare, to each line.
 */
#include "LineMatcher.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

constexpr char16_t kDot = 0xB7;

// Control characters and the line and paragraph separators are the ones toShown replaces with the
// middle dot.
bool shownAsDot(QChar c)
{
    return c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

} // namespace

LineMatcher::LineMatcher(const LineQuery &q) : query_(q)
{
    if (q.text.isEmpty())
        return;
    if (q.regex) {
        re_.setPattern(q.text);
        if (!q.matchCase)
            re_.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
        // An invalid pattern leaves the matcher inactive, so indexIn finds nothing.
        active_ = re_.isValid();
        return;
    }
    active_ = true;
    // A typed dot can stand on screen for any control byte, which a raw byte search cannot match.
    bytes_ = std::all_of(q.text.begin(), q.text.end(),
                         [](QChar c) { return c.unicode() >= 0x20 && c.unicode() <= 0xFF && c.unicode() != kDot; });
    if (!bytes_)
        return;
    // Simple case folding as QString compares without case; a character that folds beyond
    // Latin-1 (the micro sign) stays itself on both sides.
    for (int b = 0; b < 256; ++b) {
        const char16_t f = QChar(static_cast<char16_t>(b)).toCaseFolded().unicode();
        // With matchCase the table is the identity, so 'A' (0x41) stays 0x41; without it 'A' maps
        // to 'a' (0x61).
        fold_[b] = static_cast<char>(q.matchCase || f > 0xFF ? b : f);
    }
    needle_.resize(q.text.size());
    for (qsizetype i = 0; i < q.text.size(); ++i)
        needle_[i] = fold_[q.text.at(i).unicode()];
}

void LineMatcher::toShown(QString &text)
{
    for (QChar &c : text)
        if (shownAsDot(c))
            c = QChar(kDot);
}

qsizetype LineMatcher::indexIn(QStringView shown, qsizetype from, qsizetype *len) const
{
    if (!active_)
        return -1;
    if (query_.regex) {
        const QRegularExpressionMatch m = re_.match(shown, from);
        if (!m.hasMatch())
            return -1;
        if (len)
            *len = m.capturedLength();
        return m.capturedStart();
    }
    if (len)
        *len = query_.text.size();
    return shown.indexOf(query_.text, from, query_.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// Returns p itself when case matters; otherwise a folded copy in scratch_, which the next call
// overwrites, so it is searched before another line is prepared.
const char *LineMatcher::prepare(const char *p, qsizetype n) const
{
    if (query_.matchCase)
        return p;
    if (scratch_.size() < n)
        scratch_.resize(n);
    char *o = scratch_.data();
    for (qsizetype i = 0; i < n; ++i)
        o[i] = fold_[static_cast<unsigned char>(p[i])];
    return o;
}

qsizetype LineMatcher::findPrepared(const char *p, qsizetype n) const
{
    // Searches the prepared bytes for the needle folded in the constructor; the result is an
    // offset from p.
    const void *hit = ::memmem(p, static_cast<size_t>(n), needle_.constData(), static_cast<size_t>(needle_.size()));
    return hit ? static_cast<const char *>(hit) - p : -1;
}

} // namespace plat
