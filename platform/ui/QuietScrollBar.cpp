#include "QuietScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace plat {

QuietScrollBar::QuietScrollBar(Qt::Orientation o, QWidget *parent) : QScrollBar(o, parent) {}

QuietScrollBar::Hold::Hold(QScrollBar *bar) : bar_(qobject_cast<QuietScrollBar *>(bar))
{
    if (bar_)
        bar_->held_ = true;
}

QuietScrollBar::Hold::~Hold()
{
    if (!bar_)
        return;
    bar_->held_ = false;
    // Decided on the end state: between a range change and the value that follows it the bar
    // may look different for a moment without ever being painted so.
    if (bar_->changedWhileHeld_ && !(bar_->hasPainted_ && bar_->look() == bar_->painted_))
        bar_->update();
    bar_->changedWhileHeld_ = false;
}

QuietScrollBar::Look QuietScrollBar::look() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum()};
}

void QuietScrollBar::sliderChange(SliderChange change)
{
    if (held_) {
        changedWhileHeld_ = true;
        return;
    }
    QScrollBar::sliderChange(change);
}

void QuietScrollBar::paintEvent(QPaintEvent *e)
{
    painted_ = look();
    hasPainted_ = true;
    QScrollBar::paintEvent(e);
}

} // namespace plat
