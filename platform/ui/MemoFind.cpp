// The list view's find bar, filter and Save as….
#include "FileSave.h"
#include "FindBar.h"
#include "Handler.h"
#include "Memo.h"

#include <QAction>
#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>

namespace plat {

void Memo::setUpFind()
{
    search_ = new LineSearch(this, objectName() + QStringLiteral("Find"));
    search_->setList(list_);
    connectHandler(search_, &LineSearch::progressed, this, [this] { searchProgressed(); });
    connectHandler(search_, &LineSearch::restarted, this, [this] { searchRestarted(); });
    // Popup menus are out of reach of accessibility: the keys are the way in.
    auto action = [this](const QString &text, const QString &name, QKeySequence keys, auto fn) {
        auto *a = new QAction(text, this);
        a->setObjectName(name);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
        connectHandler(a, &QAction::triggered, this, fn);
        return a;
    };
    findAction_ = action(tr("Find…"), QStringLiteral("ActionFIND"), QKeySequence(Qt::CTRL | Qt::Key_F),
                         [this] { showFind(); });
    saveAction_ = action(tr("Save as…"), QStringLiteral("ActionSAVE_AS"), QKeySequence(Qt::CTRL | Qt::Key_S),
                         [this] { saveAs(); });
}

void Memo::saveAs()
{
    const QString name = saveFileDialog(this, tr("Save as"), QString(), tr("Text files (*.txt);;All files (*)"));
    if (name.isEmpty())
        return;
    const LineStore &store = list_->store();
    saveLines(name, store.count(), [&](qint64 i, QByteArray &out) {
        const QString time = marginText(i);
        if (!time.isEmpty()) {
            LineStore::appendFileText(time, out);
            out.append(' ');
        }
        store.appendFileBytes(i, out);
    });
}

void Memo::showFind()
{
    if (!findBar_) {
        findBar_ = new FindBar(this);
        connect(findBar_, &FindBar::queryChanged, this, &Memo::queryChanged);
        connect(findBar_, &FindBar::filterChanged, this, &Memo::filterChanged);
        connect(findBar_, &FindBar::next, this, [this] { findNext(true); });
        connect(findBar_, &FindBar::previous, this, [this] { findNext(false); });
        connect(findBar_, &FindBar::closeRequested, this, &Memo::hideFind);
    }
    // A selection within a line is what the user most likely looks for.
    if (hasSelection() && selectionStart().line == selectionEnd().line)
        findBar_->edit()->setText(selectedText());
    findBar_->show();
    placeFindBar();
    findBar_->edit()->selectAll();
    findBar_->edit()->setFocus();
    queryChanged();
    filterChanged();
}

void Memo::hideFind()
{
    if (!findBar_ || findBar_->isHidden())
        return;
    findBar_->hide();
    placeFindBar();
    filterChanged();
    queryChanged();
    setFocus();
}

void Memo::placeFindBar()
{
    if (!findBar_)
        return;
    // The margin changes the viewport's height only: its width is the bar's.
    findBar_->fitWidth(viewport()->width());
    const int h = findBar_->isHidden() ? 0 : findBar_->sizeHint().height();
    if (viewportMargins().bottom() != h)
        setViewportMargins(0, 0, 0, h); // comes back here through the viewport's resize
    if (h) {
        const QRect vp = viewport()->geometry();
        findBar_->setGeometry(vp.left(), vp.bottom() + 1, vp.width(), h);
    }
}

void Memo::queryChanged()
{
    const LineQuery q = findBar_ && !findBar_->isHidden() ? findBar_->query() : LineQuery{};
    if (q == search_->matcher().query())
        return;
    // As typing goes on, the current match stays while it still matches; the first one is
    // looked for from the top of the view.
    qint64 from = current_ - 1;
    if (current_ < 0)
        from = rowCount() > 0 ? lineOfRow(firstVisibleLine()) - 1 : -1;
    search_->setQuery(q);
    if (search_->isActive()) {
        pendingDir_ = 1;
        pendingFrom_ = from;
        resolvePending();
    }
    updateFindLabel();
    viewport()->update();
}

void Memo::filterChanged()
{
    const bool on = findBar_ && !findBar_->isHidden() && findBar_->filter();
    if (on == filtered_)
        return;
    // The current match, else the line at the top, stays in view; a view at the end stays there.
    const bool follow = follow_;
    const qint64 top = rowCount() > 0 ? lineOfRow(firstVisibleLine()) : 0;
    filtered_ = on;
    anchor_ = cursor_ = Pos{};
    invalidateRows();
    follow_ = follow;
    updateRange();
    if (current_ >= 0)
        goToMatch(current_);
    else if (!follow)
        scrollToLine(rowOfLine(top));
    viewport()->update();
}

void Memo::searchRestarted()
{
    current_ = -1;
    pendingDir_ = 0;
    if (filtered_) {
        anchor_ = cursor_ = Pos{};
        follow_ = true;
        invalidateRows();
        updateRange();
    }
    viewport()->update();
    updateFindLabel();
}

void Memo::searchProgressed()
{
    // A filtered view grows by the matching lines found.
    if (filtered_)
        scheduleLayout();
    resolvePending();
    updateFindLabel();
}

void Memo::findNext(bool forward)
{
    if (!search_->isActive())
        return;
    qint64 from = current_;
    if (current_ < 0) {
        const qint64 top = rowCount() > 0 ? lineOfRow(firstVisibleLine()) : 0;
        from = forward ? top - 1 : top;
    }
    pendingDir_ = forward ? 1 : -1;
    pendingFrom_ = from;
    resolvePending();
    updateFindLabel();
}

void Memo::resolvePending()
{
    if (!pendingDir_)
        return;
    const qint64 line = search_->neighbour(pendingFrom_, pendingDir_ > 0);
    if (line == LineSearch::kNotYet)
        return; // the count has not got there yet: it comes back here as it goes on
    pendingDir_ = 0;
    if (line == LineSearch::kNone)
        current_ = -1;
    else
        goToMatch(line);
}

void Memo::goToMatch(qint64 line)
{
    current_ = line;
    const qint64 row = rowOfLine(line);
    qsizetype len = 0;
    const qsizetype col = std::max<qsizetype>(0, search_->matcher().indexIn(shownLine(row), 0, &len));
    setSelection(row, static_cast<int>(col), row, static_cast<int>(col + len));
    const qint64 top = firstVisibleLine();
    const int page = verticalScrollBar()->pageStep();
    if (row < top || row >= top + page - 1)
        scrollToLine(std::max<qint64>(0, row - page / 3));
    updateFindLabel();
}

void Memo::updateFindLabel()
{
    if (!findBar_)
        return;
    QString text;
    if (findBar_->query().text.isEmpty())
        text = QString();
    else if (current_ >= 0)
        text = tr("%1 of %2").arg(search_->hits().rank(current_) + 1).arg(search_->count());
    else if (!search_->isActive() || (search_->done() && search_->count() == 0))
        text = tr("no match");
    else
        text = tr("%1 of %2").arg(0).arg(search_->count());
    findBar_->setCountText(text);
}

qint64 Memo::rowOfLine(qint64 line) const
{
    return filtered_ ? search_->hits().rank(line) : line;
}

QList<QPair<int, int>> Memo::matchesIn(const QString &shown) const
{
    QList<QPair<int, int>> out;
    const LineMatcher &m = search_->matcher();
    if (!m.isActive())
        return out;
    // Bounded: an expression that matches everywhere must not stall the drawing.
    for (qsizetype from = 0, len = 0; from <= shown.size() && out.size() < 1000;) {
        const qsizetype at = m.indexIn(shown, from, &len);
        if (at < 0)
            break;
        if (len > 0)
            out.append({static_cast<int>(at), static_cast<int>(len)});
        from = at + std::max<qsizetype>(len, 1);
    }
    return out;
}

} // namespace plat
