#include "Memo.h"
#include "FindBar.h"
#include "MemoAccessible.h"
#include "QuietScrollBar.h"
#include "TimestampChoice.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QtMath>

#include <algorithm>
#include <climits>

namespace plat {

namespace {

constexpr int kMargin = 4; // as the text edits these lists replace
const QLatin1String kBesideGap("   "); // between a hex dump and its text

} // namespace

Memo::Memo(QWidget *parent, const QString &name) : QAbstractScrollArea(parent)
{
    installMemoAccessible();
    setObjectName(name);
    auto *bar = new QuietScrollBar(Qt::Vertical, this);
    bar->setObjectName(name + QStringLiteral("ScrollBar"));
    setVerticalScrollBar(bar);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    updateTextFont();
    verticalScrollBar()->setSingleStep(1);
    frameTimer_ = new QTimer(this);
    frameTimer_->setObjectName(name + QStringLiteral("Frame"));
    frameTimer_->setSingleShot(true);
    frameTimer_->setInterval(kFrameMs);
    connect(frameTimer_, &QTimer::timeout, this, &Memo::catchUp);
    setUpFind();
    connect(&own_, &LineList::appended, this, &Memo::appended);
    connect(&own_, &LineList::cleared, this, &Memo::reset);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (!adjusting_)
            follow_ = v >= verticalScrollBar()->maximum();
    });
    TimestampChoice *times = TimestampChoice::instance();
    timeMode_ = times->mode();
    updateMarginWidth();
    connect(times, &TimestampChoice::modeChanged, this, &Memo::setTimeMode);
}

Memo::~Memo() = default;

void Memo::appendLine(const QString &line)
{
    list_->appendLine(line);
}

void Memo::appendLatin1(QByteArrayView bytes)
{
    list_->appendLatin1(bytes);
}

void Memo::appendHexLine(QByteArrayView prefix, QByteArrayView bytes)
{
    list_->appendHexLine(prefix, bytes);
}

bool Memo::appendDistinct(const QString &line)
{
    return list_->appendDistinct(line);
}

void Memo::clearLines()
{
    list_->clear();
}

void Memo::setList(LineList *list)
{
    if (!list)
        list = &own_;
    if (list == list_)
        return;
    if (list_ != &own_)
        disconnect(list_, nullptr, this, nullptr);
    list_ = list;
    search_->setList(list_);
    if (list_ != &own_) {
        own_.clear();
        connect(list_, &LineList::appended, this, &Memo::appended);
        connect(list_, &LineList::cleared, this, &Memo::reset);
        // A core may go before its views: the view then shows its own empty list.
        connect(list_, &QObject::destroyed, this, [this] {
            list_ = &own_;
            search_->setList(list_);
            reset();
        });
    }
    reset();
    if (list_->count() > 0)
        appended();
}

void Memo::reset()
{
    // The hits of the lines gone go first: a filtered view counts its rows by them.
    search_->restart();
    anchor_ = cursor_ = Pos{};
    follow_ = true;
    invalidateRows();
    updateRange();
    viewport()->update();
}

QStringList Memo::lines() const
{
    return list_->lines();
}

void Memo::addContextAction(QAction *a)
{
    extraActions_.append(a);
}

void Memo::appended()
{
    // The work per line stays constant: the range and the drawing catch up once per batch.
    scheduleLayout();
    if (QAccessible::isActive() && !filtered_) {
        // Screen readers hear of the new line as text added at the end.
        const qint64 n = list_->store().count();
        const qint64 at = n > 1 ? offsetOf({n - 1, 0}) - 1 : 0;
        QAccessibleTextInsertEvent ev(this, static_cast<int>(std::min<qint64>(at, INT_MAX)),
                                      (n > 1 ? QStringLiteral("\n") : QString()) + shownLine(n - 1));
        QAccessible::updateAccessibility(&ev);
    }
    emit linesAppended();
}

void Memo::scheduleLayout()
{
    // A list on a hidden page has nothing to draw: its show event catches up.
    if (layoutPending_ || !isVisible())
        return;
    layoutPending_ = true;
    // At most one catch-up per frame time: a flood of lines redraws the list 25 times a second.
    // A line after a quiet frame time is drawn at once, and no timer wakes the program after it.
    if (frameTimer_->isActive())
        return;
    const qint64 since = lastCatchUp_.isValid() ? lastCatchUp_.elapsed() : kFrameMs;
    if (since < kFrameMs)
        frameTimer_->start(static_cast<int>(kFrameMs - since));
    else
        QMetaObject::invokeMethod(this, [this] { catchUp(); }, Qt::QueuedConnection);
}

void Memo::catchUp()
{
    if (!layoutPending_)
        return;
    layoutPending_ = false;
    // Only the new lines are drawn: the rows drawn before keep their pixels, moved with the
    // view (scrollContentsBy), and only the space below them is painted. A flood then costs a
    // strip per frame, not the whole list.
    updateRange();
    const int bottom = viewport()->height();
    const qint64 drawn = std::min(drawnRows_, rowCount());
    const int from = kMargin + static_cast<int>(pixelsOfRows(firstVisibleLine(), drawn, bottom));
    drawnRows_ = rowCount();
    if (from < bottom)
        viewport()->update(QRect(0, from, viewport()->width(), bottom - from));
    lastCatchUp_.start();
}

qreal Memo::pixelsOfRows(qint64 from, qint64 to, int limit) const
{
    const qreal h = rowHeight();
    qreal px = 0;
    to = std::min(to, rowCount()); // rows gone (a cleared list) are repainted whole anyway
    for (qint64 i = from; i < to && px < limit; ++i)
        px += rowsOf(i) * h;
    return px;
}

int Memo::textWidth() const
{
    return std::max(1, viewport()->width() - 2 * kMargin - marginWidth_);
}

void Memo::updateMarginWidth()
{
    const QString widest = widestLineTime(timeMode_);
    const QFontMetricsF fm(font());
    marginWidth_ = widest.isEmpty() ? 0 : qCeil(fm.horizontalAdvance(widest) + fm.horizontalAdvance(QLatin1Char(' ')));
}

void Memo::setTimeMode(TimeMode mode)
{
    if (mode == timeMode_)
        return;
    timeMode_ = mode;
    // A wider or narrower margin wraps the lines anew (the row caches go by text width).
    updateMarginWidth();
    updateRange();
    viewport()->update();
}

QString Memo::marginText(qint64 line) const
{
    const LineStore &s = list_->store();
    if (timeMode_ == TimeMode::None || line < 0 || line >= s.count())
        return {};
    const qint64 t = s.timeUs(line);
    return formatLineTime(timeMode_, t, programStartUs(), line > 0 ? s.timeUs(line - 1) : t);
}

void Memo::setTextBesideHex(bool on)
{
    if (on == textBesideHex_)
        return;
    textBesideHex_ = on;
    invalidateRows();
    updateRange();
    viewport()->update();
}

QString Memo::besideText(qint64 line) const
{
    QByteArray data;
    if (!textBesideHex_ || line < 0 || line >= list_->store().count() || !list_->store().hexData(line, &data))
        return {};
    return printableText(data);
}

QString Memo::layoutText(qint64 row, int *shownChars) const
{
    QString text = shownLine(row);
    if (shownChars)
        *shownChars = static_cast<int>(text.size());
    const QString beside = besideText(lineOfRow(row));
    if (!beside.isEmpty())
        text += kBesideGap + beside;
    return text;
}

qreal Memo::rowHeight() const
{
    // Whole pixels: a scroll moves the drawn lines by whole rows (see scrollContentsBy).
    return std::ceil(QFontMetricsF(font()).height());
}

void Memo::updateTextFont()
{
    // Lines of plain ASCII in a fixed-pitch font look the same unshaped, and shaping was a good
    // part of each new line's cost; scripts that need it are still shaped.
    textFont_ = font();
    textFont_.setStyleStrategy(QFont::StyleStrategy(textFont_.styleStrategy() | QFont::PreferNoShaping));
}

void Memo::invalidateRows()
{
    rows_.clear();
    rowsWidth_ = -1;
    layouts_.clear();
    drawnRows_ = 0;
}

void Memo::layoutLine(QTextLayout &layout) const
{
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.setCacheEnabled(true);
    const qreal h = rowHeight();
    const int w = textWidth();
    layout.beginLayout();
    int r = 0;
    for (;;) {
        QTextLine tl = layout.createLine();
        if (!tl.isValid())
            break;
        tl.setLineWidth(w);
        tl.setPosition(QPointF(0, r * h));
        ++r;
    }
    layout.endLayout();
}

int Memo::rowsOf(qint64 i) const
{
    const int w = textWidth();
    if (rowsWidth_ != w) {
        rows_.clear();
        rowsWidth_ = w;
        maxCharWidth_ = QFontMetricsF(font()).maxWidth();
    }
    const auto it = rows_.constFind(i);
    if (it != rows_.constEnd())
        return *it;
    int shownChars = 0;
    const QString s = layoutText(i, &shownChars);
    int rows = 1;
    // Most lines are far narrower than the view: no shaping needed to know they fit.
    if (s.size() * maxCharWidth_ > w) {
        auto layout = std::make_unique<QTextLayout>(s, textFont_);
        layoutLine(*layout);
        rows = std::max(1, layout->lineCount());
        // The lines measured here are the new ones the next paint shows: it takes this layout.
        if (layoutsWidth_ == w)
            layouts_.try_emplace(i, Laid{std::move(layout), shownChars});
    }
    if (rows_.size() > 20000)
        rows_.clear();
    rows_.insert(i, rows);
    return rows;
}

void Memo::updateRange()
{
    // A list on a hidden page measures nothing; it catches up when shown.
    if (!isVisible())
        return;
    const qint64 n = rowCount();
    qint64 maxTop = 0;
    if (n > 0) {
        // The last page: as many of the last lines as fit the view, at least one.
        const qreal avail = viewport()->height() - kMargin;
        const qreal h = rowHeight();
        qreal used = 0;
        qint64 top = n;
        while (top > 0) {
            const qreal lh = rowsOf(top - 1) * h;
            if (top < n && used + lh > avail)
                break;
            used += lh;
            --top;
        }
        maxTop = top;
    }
    QScrollBar *sb = verticalScrollBar();
    // One repaint of the bar for range, step and value together, none while it looks the same.
    const QuietScrollBar::Hold hold(sb);
    adjusting_ = true;
    sb->setRange(0, static_cast<int>(std::min<qint64>(maxTop, INT_MAX)));
    sb->setPageStep(std::max(1, static_cast<int>(viewport()->height() / std::max<qreal>(1, rowHeight()))));
    if (follow_)
        sb->setValue(sb->maximum());
    adjusting_ = false;
}

qint64 Memo::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

void Memo::scrollToLine(qint64 line)
{
    if (layoutPending_) {
        layoutPending_ = false;
        updateRange();
    }
    QScrollBar *sb = verticalScrollBar();
    sb->setValue(static_cast<int>(std::clamp<qint64>(line, 0, sb->maximum())));
    follow_ = sb->value() >= sb->maximum();
    viewport()->update();
}

qint64 Memo::rowCount() const
{
    return filtered_ ? search_->count() : list_->count();
}

qint64 Memo::lineOfRow(qint64 row) const
{
    return filtered_ ? search_->hits().at(row) : row;
}

QString Memo::shownLine(qint64 row) const
{
    QString s = list_->store().text(lineOfRow(row));
    LineMatcher::toShown(s);
    return s;
}

QString Memo::toPlainText() const
{
    QString out;
    for (qint64 i = 0; i < rowCount(); ++i) {
        if (i)
            out += QLatin1Char('\n');
        out += shownLine(i);
    }
    return out;
}

void Memo::setSelection(qint64 fromLine, int fromCol, qint64 toLine, int toCol)
{
    anchor_ = {fromLine, fromCol};
    cursor_ = {toLine, toCol};
    viewport()->update();
}

void Memo::selectAll()
{
    const qint64 n = rowCount();
    if (n == 0)
        return;
    setSelection(0, 0, n - 1, static_cast<int>(shownLine(n - 1).size()));
}

QString Memo::selectedText() const
{
    const Pos a = selectionStart(), b = selectionEnd();
    QString out;
    for (qint64 l = a.line; l <= b.line && l < rowCount(); ++l) {
        const QString s = shownLine(l);
        const int from = l == a.line ? std::min<int>(a.col, s.size()) : 0;
        const int to = l == b.line ? std::min<int>(b.col, s.size()) : static_cast<int>(s.size());
        out += QStringView(s).mid(from, std::max(0, to - from));
        if (l < b.line)
            out += QLatin1Char('\n');
    }
    return out;
}

QString Memo::copyText() const
{
    if (timeMode_ == TimeMode::None)
        return selectedText();
    // Each line after its time, as the view shows them.
    const QStringList lines = selectedText().split(QLatin1Char('\n'));
    QString out;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        if (k)
            out += QLatin1Char('\n');
        out += marginText(lineOfRow(selectionStart().line + k)) + QLatin1Char(' ') + lines.at(k);
    }
    return out;
}

void Memo::copy() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(copyText());
}

qint64 Memo::rowCharOffset(qint64 row) const
{
    if (!filtered_)
        return list_->store().charOffset(row);
    qint64 chars = 0;
    for (qint64 r = 0; r < row && r < rowCount(); ++r)
        chars += list_->store().text(lineOfRow(r)).size();
    return chars;
}

qint64 Memo::offsetOf(Pos p) const
{
    return rowCharOffset(p.line) + p.line + p.col;
}

Memo::Pos Memo::posOfOffset(qint64 offset) const
{
    const qint64 n = rowCount();
    if (n == 0 || offset <= 0)
        return {};
    // The first line whose start (characters plus one separator per line before it) is past it.
    qint64 lo = 0, hi = n;
    while (lo < hi) {
        const qint64 mid = (lo + hi) / 2;
        if (rowCharOffset(mid) + mid <= offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    const qint64 line = std::max<qint64>(0, lo - 1);
    const qint64 col = offset - (rowCharOffset(line) + line);
    return {line, static_cast<int>(std::min<qint64>(col, shownLine(line).size()))};
}

Memo::Pos Memo::posAt(const QPoint &pt) const
{
    const qint64 n = rowCount();
    if (n == 0)
        return {};
    const qreal h = rowHeight();
    qreal y = kMargin;
    for (qint64 i = firstVisibleLine(); i < n; ++i) {
        const qreal lh = rowsOf(i) * h;
        if (pt.y() < y + lh || i == n - 1) {
            int chars = 0;
            const QString text = layoutText(i, &chars);
            if (pt.y() >= y + lh)
                return {i, chars};
            QTextLayout layout(text, textFont_);
            layoutLine(layout);
            const int row = std::clamp(static_cast<int>((pt.y() - y) / h), 0, std::max(0, layout.lineCount() - 1));
            if (layout.lineCount() == 0)
                return {i, 0};
            // The text beside a hex dump is not the line's: a click there is the line's end.
            return {i, std::min(chars, layout.lineAt(row).xToCursor(pt.x() - kMargin - marginWidth_))};
        }
        y += lh;
        if (y > viewport()->height() + h)
            return {i, 0};
    }
    return {n - 1, 0};
}

void Memo::paintEvent(QPaintEvent *e)
{
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Text));
    const qint64 n = rowCount();
    const qreal h = rowHeight();
    const Pos a = selectionStart(), b = selectionEnd();
    const bool sel = hasSelection();
    QTextCharFormat selFormat;
    selFormat.setBackground(palette().brush(QPalette::Highlight));
    selFormat.setForeground(palette().brush(QPalette::HighlightedText));
    // Times and the text beside hex are drawn muted: they are not the line.
    const QColor muted = palette().color(QPalette::PlaceholderText);
    QTextCharFormat besideFormat;
    besideFormat.setForeground(muted);
    const qreal timeWidth = marginWidth_ - QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
    QTextCharFormat matchFormat;
    matchFormat.setBackground(QColor(255, 225, 80));
    matchFormat.setForeground(QColor(Qt::black));
    qreal y = kMargin;
    const int bottom = viewport()->height();
    if (layoutsWidth_ != textWidth()) {
        layouts_.clear();
        layoutsWidth_ = textWidth();
    }
    // The region, not its bounding rectangle: a scroll's top strip and a catch-up's bottom strip
    // together span the whole view, and every row between them keeps its pixels.
    const QRegion &dirty = e->region();
    const int width = viewport()->width();
    std::unordered_map<qint64, Laid> shown;
    for (qint64 i = firstVisibleLine(); i < n && y < bottom; ++i) {
        Laid laid;
        if (auto it = layouts_.find(i); it != layouts_.end())
            laid = std::move(it->second);
        // A row outside what is repainted keeps its pixels (and its layout, for the next paint).
        if (const qreal rowPx = rowsOf(i) * h; !dirty.intersects(QRectF(0, y, width, rowPx).toAlignedRect())) {
            if (laid.layout)
                shown.emplace(i, std::move(laid));
            y += rowPx;
            continue;
        }
        if (!laid.layout) {
            laid.layout = std::make_unique<QTextLayout>(layoutText(i, &laid.shownChars), textFont_);
            layoutLine(*laid.layout);
        }
        QTextLayout *layout = laid.layout.get();
        const int chars = laid.shownChars;
        const int laidChars = static_cast<int>(layout->text().size());
        QList<QTextLayout::FormatRange> ranges;
        if (chars < laidChars)
            ranges.append({chars, laidChars - chars, besideFormat});
        for (const auto &[from, len] : matchesIn(layout->text().left(chars)))
            ranges.append({from, len, matchFormat});
        if (sel && i >= a.line && i <= b.line) {
            const int from = i == a.line ? a.col : 0;
            const int to = i == b.line ? b.col : chars + 1;
            if (to > from)
                ranges.append({from, to - from, selFormat});
        }
        if (marginWidth_ > 0) {
            p.setPen(muted);
            p.drawText(QRectF(kMargin, y, timeWidth, h), Qt::AlignRight | Qt::AlignTop, marginText(lineOfRow(i)));
            p.setPen(palette().color(QPalette::Text));
        }
        layout->draw(&p, QPointF(kMargin + marginWidth_, y), ranges);
        ++linesPainted_;
        y += std::max(1, layout->lineCount()) * h;
        shown.emplace(i, std::move(laid));
    }
    layouts_.swap(shown);
}

void Memo::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    placeFindBar();
    updateRange();
}

void Memo::showEvent(QShowEvent *e)
{
    QAbstractScrollArea::showEvent(e);
    // Ctrl+Shift+T works in every window that shows a list, whichever has the focus.
    TimestampChoice::instance()->addShortcutTo(window());
    updateRange();
}

void Memo::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        updateTextFont();
        updateMarginWidth();
        invalidateRows();
        updateRange();
        viewport()->update();
    }
}

void Memo::scrollContentsBy(int, int dy)
{
    // The lines still in view keep their pixels (the window moves them); only what comes into
    // view is drawn, and the top margin, which gets the tail of the row scrolled past.
    const int bottom = viewport()->height();
    const qint64 top = firstVisibleLine();
    const int shift = static_cast<int>(pixelsOfRows(std::min(top, top + dy), std::max(top, top + dy), bottom));
    if (dy == 0 || shift >= bottom) {
        viewport()->update();
        return;
    }
    viewport()->scroll(0, dy < 0 ? -shift : shift);
    viewport()->update(QRect(0, 0, viewport()->width(), kMargin + (dy > 0 ? shift : 0)));
}

void Memo::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    const Pos p = posAt(e->position().toPoint());
    if (!(e->modifiers() & Qt::ShiftModifier))
        anchor_ = p;
    cursor_ = p;
    selecting_ = true;
    viewport()->update();
}

void Memo::mouseMoveEvent(QMouseEvent *e)
{
    if (!selecting_ || !(e->buttons() & Qt::LeftButton))
        return;
    const QPoint pt = e->position().toPoint();
    // Dragging past an edge scrolls a line at a time.
    if (pt.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (pt.y() > viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    cursor_ = posAt(pt);
    viewport()->update();
}

void Memo::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        QClipboard *cb = QGuiApplication::clipboard();
        if (hasSelection() && cb->supportsSelection())
            cb->setText(copyText(), QClipboard::Selection);
    }
    QAbstractScrollArea::mouseReleaseEvent(e);
}

void Memo::mouseDoubleClickEvent(QMouseEvent *e)
{
    QAbstractScrollArea::mouseDoubleClickEvent(e);
    emit doubleClicked();
}

void Memo::keyPressEvent(QKeyEvent *e)
{
    if (e == QKeySequence::Copy) {
        copy();
        e->accept();
        return;
    }
    if (e == QKeySequence::SelectAll) {
        selectAll();
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Escape && findBar_ && findBar_->isVisible()) {
        hideFind();
        return;
    }
    QScrollBar *sb = verticalScrollBar();
    if (e == QKeySequence::MoveToStartOfDocument) {
        sb->setValue(0);
        return;
    }
    if (e == QKeySequence::MoveToEndOfDocument) {
        sb->setValue(sb->maximum());
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

void Memo::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(tr("&Copy"), this, &Memo::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    menu.addSeparator();
    QAction *all = menu.addAction(tr("Select All"), this, &Memo::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(rowCount() > 0);
    menu.addSeparator();
    menu.addAction(findAction_);
    menu.addAction(saveAction_);
    menu.addMenu(tr("Timestamps"))->addActions(TimestampChoice::instance()->modeActions());
    if (!extraActions_.isEmpty()) {
        menu.addSeparator();
        menu.addActions(extraActions_);
    }
    menu.exec(e->globalPos());
}

} // namespace plat
