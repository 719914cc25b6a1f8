/*
 * Builds the find bar, forwards its controls' changes as signals, and lays it out on one or two
 * rows depending on the width it is given. Changes to the text or to the two match options raise
 * queryChanged, and the Filter box raises filterChanged. Return and Shift+Return in the text field
 * raise next and previous, and Esc or the close button raise closeRequested. The owner reads
 * query() and filter() and answers with setCountText.
 */
#include "FindBar.h"
#include "Handler.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <climits>

namespace plat {

FindBar::FindBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FindBar"));
    setAutoFillBackground(true);
    // The lists' fixed fonts are small: the bar reads as the window's other controls do.
    setFont(QApplication::font());
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("EditFIND"));
    edit_->setClearButtonEnabled(true);
    // The event filter lets Return be taken before the line edit handles it.
    edit_->installEventFilter(this);
    // The options stay together: on a row of their own they take the bar's whole width.
    options_ = new QWidget(this);
    matchCase_ = new QCheckBox(QStringLiteral("Match case"), options_);
    matchCase_->setObjectName(QStringLiteral("CheckBoxFIND_CASE"));
    regex_ = new QCheckBox(QStringLiteral("Regular expression"), options_);
    regex_->setObjectName(QStringLiteral("CheckBoxFIND_REGEX"));
    filter_ = new QCheckBox(QStringLiteral("Filter"), options_);
    filter_->setObjectName(QStringLiteral("CheckBoxFIND_FILTER"));
    auto *options = new QHBoxLayout(options_);
    options->setContentsMargins(0, 0, 0, 0);
    options->addWidget(matchCase_);
    options->addWidget(regex_);
    options->addWidget(filter_);
    options->addStretch(1);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("LabelFIND_COUNT"));
    // The label is wide enough for two eight-digit counts, so the bar does not shift as the count
    // text changes.
    count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance(QStringLiteral("00000000 of 00000000")));
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("ButtonFIND_CLOSE"));
    close_->setText(QStringLiteral("\u00d7"));
    close_->setToolTip(QStringLiteral("Close (Esc)"));
    close_->setAutoRaise(true);

    edit_->setMinimumWidth(120);
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(2, 2, 2, 2);
    grid_->setVerticalSpacing(0);
    // Because rows_ starts at 0, this first call always places the widgets, and INT_MAX picks one
    // row.
    fitWidth(INT_MAX);

    connectHandler(edit_, &QLineEdit::textChanged, this, [this] { emit queryChanged(); });
    connectHandler(matchCase_, &QCheckBox::toggled, this, [this] { emit queryChanged(); });
    connectHandler(regex_, &QCheckBox::toggled, this, [this] { emit queryChanged(); });
    connectHandler(filter_, &QCheckBox::toggled, this, [this] { emit filterChanged(); });
    connectHandler(close_, &QToolButton::clicked, this, [this] { emit closeRequested(); });
}

void FindBar::fitWidth(int width)
{
    // The width one row needs is the margins, plus for each widget the larger of its preferred and
    // minimum widths, plus one spacing per widget.
    int oneRow = grid_->contentsMargins().left() + grid_->contentsMargins().right();
    for (QWidget *w : std::initializer_list<QWidget *>{edit_, options_, count_, close_})
        oneRow += std::max(w->sizeHint().width(), w->minimumWidth()) + grid_->horizontalSpacing();
    const int rows = width >= oneRow ? 1 : 2;
    // Nothing is moved while the row count stays the same, so repeated resizes cost little.
    if (rows == rows_)
        return;
    rows_ = rows;
    for (QWidget *w : std::initializer_list<QWidget *>{edit_, options_, count_, close_})
        grid_->removeWidget(w);
    // Stretches are cleared before re-adding, so no column keeps weight left over from the other
    // layout.
    for (int c = 0; c < grid_->columnCount(); ++c)
        grid_->setColumnStretch(c, 0);
    if (rows == 1) {
        int c = 0;
        for (QWidget *w : std::initializer_list<QWidget *>{edit_, options_, count_, close_})
            grid_->addWidget(w, 0, c++);
        grid_->setColumnStretch(0, 1);
    } else {
        // With two rows the text, count and close sit on top and the options span all three
        // columns below; column 0 stretches in both layouts, so the text field takes the spare
        // width.
        grid_->addWidget(edit_, 0, 0);
        grid_->addWidget(count_, 0, 1);
        grid_->addWidget(close_, 0, 2);
        grid_->addWidget(options_, 1, 0, 1, 3);
        grid_->setColumnStretch(0, 1);
    }
}

LineQuery FindBar::query() const
{
    return {edit_->text(), matchCase_->isChecked(), regex_->isChecked()};
}

bool FindBar::filter() const
{
    return filter_->isChecked();
}

void FindBar::setCountText(const QString &text)
{
    count_->setText(text);
}

QString FindBar::countText() const
{
    return count_->text();
}

bool FindBar::eventFilter(QObject *o, QEvent *e)
{
    if (o == edit_ && e->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            guarded([&] {
                if (k->modifiers() & Qt::ShiftModifier)
                    emit previous();
                else
                    emit next();
            });
            // Returning true consumes Return so the line edit does not also act on it; other keys
            // go on as usual.
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

void FindBar::keyPressEvent(QKeyEvent *e)
{
    // Esc reaching the bar closes it, and other keys take the default path.
    if (e->key() == Qt::Key_Escape) {
        guarded([this] { emit closeRequested(); });
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace plat
