#pragma once
// The lists of both tools: a view that draws only the lines on screen of a line list, its own
// or one a core owns.
// Long lines wrap at the view's width, one stored line each; the scroll bar counts lines.
// Beside each line, in a margin that is not part of the line, the time it arrived as the
// program's TimestampChoice says. Its find bar (Ctrl+F) finds and filters, Ctrl+S saves every line.
#include "LineList.h"
#include "LineSearch.h"
#include "TimeMargin.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QStringList>

#include <memory>
#include <unordered_map>

class QAction;
class QTextLayout;
class QTimer;

namespace plat {

class FindBar;

class Memo : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit Memo(QWidget *parent = nullptr, const QString &name = {});
    ~Memo() override;

    void appendLine(const QString &line);
    // An 8-bit line as received: one character per byte.
    void appendLatin1(QByteArrayView bytes);
    // A line shown as prefix followed by " XX" per byte; only the bytes are kept.
    void appendHexLine(QByteArrayView prefix, QByteArrayView bytes);
    // Distinct lists: appends line unless an equal line (exactly) is already in the list.
    void setDistinct(bool on) { list_->setDistinct(on); }
    bool appendDistinct(const QString &line);
    void clearLines();

    int count() const { return static_cast<int>(list_->count()); }
    qint64 lineCount() const { return list_->count(); }
    QString line(qint64 i) const { return list_->line(i); }
    // Every line at once: for short lists and tests.
    QStringList lines() const;
    const LineStore &store() const { return list_->store(); }
    // Shows list instead of the current one (nullptr: the view's own, empty list again).
    void setList(LineList *list);
    LineList *list() const { return list_; }

    // Every line, each after its time and a blank when times are shown, through the save
    // dialogue; the file is replaced whole or not at all.
    void saveAs();

    // Find: the bar under the list, the next or previous matching line (going round the end;
    // selected and scrolled to), and the filter that shows only the matching lines.
    void showFind();
    void hideFind();
    FindBar *findBar() const { return findBar_; }
    void findNext(bool forward = true);
    const LineSearch &search() const { return *search_; }
    // The matching line that is current, -1 when none.
    qint64 currentMatch() const { return current_; }
    bool isFiltered() const { return filtered_; }
    // The view's rows: every line, or only the matching ones while filtered. Positions,
    // selections, scrolling and shownLine() count rows.
    qint64 rowCount() const;
    qint64 lineOfRow(qint64 row) const;

    // Entries the owner adds below the list's own ones (copy, select all) in its context menu.
    void addContextAction(QAction *a);

    // Selection over the shown text, from (line, column) to (line, column), end excluded.
    bool hasSelection() const { return anchor_ != cursor_; }
    void setSelection(qint64 fromLine, int fromCol, qint64 toLine, int toCol);
    void selectAll();
    QString selectedText() const;
    void copy() const;

    // The shown text of a row: characters below 0x20 and line/paragraph separators as
    // middle dots, so one stored line stays one view line.
    QString shownLine(qint64 row) const;
    // The line at the top; scrolling to a line puts it at the top as far as the end allows.
    qint64 firstVisibleLine() const;
    void scrollToLine(qint64 line);
    // False while the scroll bar and the drawing have lines to catch up with (once a frame).
    bool upToDate() const { return !layoutPending_; }
    // Lines drawn by paints so far: what keeping the view current costs.
    qint64 linesPainted() const { return linesPainted_; }
    // True while the view follows new lines (the user has not scrolled up).
    bool followsEnd() const { return follow_; }
    // The whole shown text, lines joined by "\n" (what accessibility reads).
    QString toPlainText() const;

    // The time margin's text for a line ("" when no time is shown); copies take it along.
    QString marginText(qint64 line) const;
    TimeMode timeMode() const { return timeMode_; }
    // Hex lines (appendHexLine) also show their bytes as text after the hex: printable
    // characters as they are, others as '.'.
    void setTextBesideHex(bool on);
    bool textBesideHex() const { return textBesideHex_; }
    // That text for a line: empty when off or for other lines.
    QString besideText(qint64 line) const;

    struct Pos {
        qint64 line = 0;
        int col = 0;
        bool operator==(const Pos &o) const { return line == o.line && col == o.col; }
        bool operator<(const Pos &o) const { return line < o.line || (line == o.line && col < o.col); }
    };
    Pos posAt(const QPoint &viewportPoint) const;
    qint64 offsetOf(Pos p) const;
    Pos posOfOffset(qint64 offset) const;
    Pos selectionStart() const { return std::min(anchor_, cursor_); }
    Pos selectionEnd() const { return std::max(anchor_, cursor_); }
    Pos cursorPos() const { return cursor_; }
    void setCursorPos(Pos p) { anchor_ = cursor_ = p; viewport()->update(); }

signals:
    void doubleClicked();
    void linesAppended();

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void appended();
    void reset();
    void scheduleLayout();
    void catchUp();
    void updateRange();
    int rowsOf(qint64 i) const;
    // Height in pixels of rows [from, to), counted no further than limit.
    qreal pixelsOfRows(qint64 from, qint64 to, int limit) const;
    int textWidth() const;
    qreal rowHeight() const;
    void layoutLine(QTextLayout &layout) const;
    void updateTextFont();
    void invalidateRows();
    void setTimeMode(TimeMode mode);
    void updateMarginWidth();
    // What a line's row layout holds: its shown text and the text beside it.
    QString layoutText(qint64 row, int *shownChars = nullptr) const;
    QString copyText() const;
    qint64 rowCharOffset(qint64 row) const;
    // Find (MemoFind.cpp).
    void setUpFind();
    void placeFindBar();
    void queryChanged();
    void filterChanged();
    void searchProgressed();
    void searchRestarted();
    void resolvePending();
    void goToMatch(qint64 line);
    void updateFindLabel();
    qint64 rowOfLine(qint64 line) const;
    QList<QPair<int, int>> matchesIn(const QString &shown) const;

    LineList own_;
    LineList *list_ = &own_;
    static constexpr int kFrameMs = 40;
    QTimer *frameTimer_ = nullptr;
    QElapsedTimer lastCatchUp_;
    QList<QAction *> extraActions_;
    Pos anchor_, cursor_;
    bool follow_ = true;
    bool adjusting_ = false;
    bool layoutPending_ = false;
    bool selecting_ = false;
    mutable QHash<qint64, int> rows_; // wrapped rows of lines measured at the current width
    qint64 linesPainted_ = 0;         // lines drawn by paints so far
    qint64 drawnRows_ = 0;            // rows there were at the last catch-up (0: draw anew)
    mutable int rowsWidth_ = -1;
    mutable qreal maxCharWidth_ = 0;
    struct Laid {
        std::unique_ptr<QTextLayout> layout;
        int shownChars = 0; // the line's own text; the text beside a hex dump follows it
    };
    // Laid-out lines of the last paint: a following view lays out only the new lines.
    mutable std::unordered_map<qint64, Laid> layouts_;
    int layoutsWidth_ = -1;
    QFont textFont_; // the font, laid out without shaping where the script needs none
    TimeMode timeMode_ = TimeMode::None;
    int marginWidth_ = 0; // the time margin, 0 when none is shown
    bool textBesideHex_ = false;
    QAction *saveAction_ = nullptr;
    QAction *findAction_ = nullptr;
    LineSearch *search_ = nullptr;
    FindBar *findBar_ = nullptr;
    bool filtered_ = false;
    qint64 current_ = -1;
    int pendingDir_ = 0; // a next (1) or previous (-1) waiting for the count to get there
    qint64 pendingFrom_ = 0;
};

} // namespace plat
