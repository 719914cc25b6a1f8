/*
 * Adapts the list view (Memo) to Qt's accessibility text interface by turning flat character
 * offsets into Memo line/column positions and back. Offsets count each shown line's characters
 * plus one newline between lines, the same scheme text(start, end) builds. installMemoAccessible
 * registers a factory once; Qt asks it for each object, and it answers only for Memo instances.
 * Memo's qint64 offsets are clamped into int range, which the interface requires.
 */
#include "MemoAccessible.h"
#include "Memo.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace plat {

namespace {

// Screen readers and UI automation read a list as a read-only multi-line text.
class MemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit MemoAccessible(Memo *m) : QAccessibleWidget(m, QAccessible::EditableText) {}
    Memo *memo() const { return static_cast<Memo *>(widget()); }

    // Hands out this object as the text interface, so text queries reach the overrides below; any
    // other interface type is resolved by the widget base.
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }
    // Only the Value role is replaced, with the whole plain text; name, description and the other
    // roles stay as the widget base gives them.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return memo()->toPlainText();
        return QAccessibleWidget::text(t);
    }

    // There is at most one selection, so any index other than 0, or no selection at all, reports
    // the empty range 0..0.
    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        if (index != 0 || !memo()->hasSelection())
            return;
        *start = clampInt(memo()->offsetOf(memo()->selectionStart()));
        *end = clampInt(memo()->offsetOf(memo()->selectionEnd()));
    }
    int selectionCount() const override { return memo()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // Setting the cursor to its own position is what removes the selection here; the index is
    // ignored because there is never more than one.
    void removeSelection(int) override { memo()->setCursorPos(memo()->cursorPos()); }
    void setSelection(int, int start, int end) override
    {
        const Memo::Pos a = memo()->posOfOffset(start), b = memo()->posOfOffset(end);
        memo()->setSelection(a.line, a.col, b.line, b.col);
    }
    int cursorPosition() const override { return clampInt(memo()->offsetOf(memo()->cursorPos())); }
    void setCursorPosition(int p) override { memo()->setCursorPos(memo()->posOfOffset(p)); }

    // Starts at start's line and column, takes from column 0 on later lines, and adds '\n' between
    // lines while end is not reached, each newline using one offset. Example: lines "ab","cd",
    // text(1, 4) takes "b" (off 2), a newline (off 3), then one char "c" (off 4), giving "b\nc".
    QString text(int start, int end) const override
    {
        if (end <= start)
            return {};
        const Memo::Pos a = memo()->posOfOffset(start);
        QString out;
        qint64 off = start;
        for (qint64 l = a.line; l < memo()->rowCount() && off < end; ++l) {
            const QString s = memo()->shownLine(l);
            const int from = l == a.line ? a.col : 0;
            const qint64 take = std::min<qint64>(s.size() - from, end - off);
            out += QStringView(s).mid(from, take);
            off += take;
            if (off < end && l + 1 < memo()->rowCount()) {
                out += QLatin1Char('\n');
                ++off;
            }
        }
        return out;
    }
    int characterCount() const override
    {
        const qint64 rows = memo()->rowCount();
        // The last line's start offset plus its length, with no trailing newline; with lines
        // "ab","cd" that is 3 + 2 = 5. An empty list gives 0.
        return clampInt(rows ? memo()->offsetOf({rows - 1, 0}) + memo()->shownLine(rows - 1).size() : 0);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType b, int *start, int *end) const override
    {
        *start = *end = -1;
        if (memo()->rowCount() == 0)
            return {};
        const Memo::Pos p = memo()->posOfOffset(offset);
        const QString line = memo()->shownLine(p.line);
        const int lineStart = clampInt(memo()->offsetOf({p.line, 0}));
        if (b == QAccessible::CharBoundary) {
            // A column at or past the line's length is the newline position between lines, which
            // has no character in any line.
            if (p.col >= line.size())
                return {};
            *start = offset;
            *end = offset + 1;
            return line.mid(p.col, 1);
        }
        if (b == QAccessible::NoBoundary) {
            *start = 0;
            *end = characterCount();
            return text(0, *end);
        }
        // Words, sentences, lines and paragraphs: the whole list line holding the offset.
        *start = lineStart;
        *end = lineStart + static_cast<int>(line.size());
        return line;
    }
    // For the coarser boundaries this returns the whole previous line through textAtOffset at that
    // line's start; a character boundary, or an offset on the first line, is left to the default
    // implementation.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType b, int *start, int *end) const override
    {
        const Memo::Pos p = memo()->posOfOffset(offset);
        if (b == QAccessible::CharBoundary || p.line == 0)
            return QAccessibleTextInterface::textBeforeOffset(offset, b, start, end);
        const int prevStart = clampInt(memo()->offsetOf({p.line - 1, 0}));
        return textAtOffset(prevStart, b, start, end);
    }
    // Same as above but for the next line; a character boundary, or an offset on the last line,
    // goes to the default implementation.
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType b, int *start, int *end) const override
    {
        const Memo::Pos p = memo()->posOfOffset(offset);
        if (b == QAccessible::CharBoundary || p.line + 1 >= memo()->rowCount())
            return QAccessibleTextInterface::textAfterOffset(offset, b, start, end);
        return textAtOffset(clampInt(memo()->offsetOf({p.line + 1, 0})), b, start, end);
    }
    // No character geometry is given: every rect is empty.
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &global) const override
    {
        // The global point is mapped into viewport coordinates first, because posAt works in
        // those.
        return clampInt(memo()->offsetOf(memo()->posAt(memo()->viewport()->mapFromGlobal(global))));
    }
    void scrollToSubstring(int startIndex, int) override { memo()->scrollToLine(memo()->posOfOffset(startIndex).line); }
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset;
        return {};
    }

private:
    // Negative values become 0 and values above INT_MAX become INT_MAX.
    static int clampInt(qint64 v) { return static_cast<int>(std::clamp<qint64>(v, 0, INT_MAX)); }
};

// Returning null for anything that is not a Memo lets Qt fall back to its other factories.
QAccessibleInterface *memoAccessibleFactory(const QString &, QObject *o)
{
    if (auto *m = qobject_cast<Memo *>(o))
        return new MemoAccessible(m);
    return nullptr;
}

} // namespace

void installMemoAccessible()
{
    // A function-local static is initialised once, so the factory is installed only on the first
    // call; the comma operator makes the install a side effect of that initialiser.
    static const bool installed = (QAccessible::installFactory(memoAccessibleFactory), true);
    Q_UNUSED(installed);
}

} // namespace plat
