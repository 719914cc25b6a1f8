#include "QuietScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace plat {

QuietScrollBar::QuietScrollBar(Qt::Orientation o, QWidget *parent) : QScrollBar(o, parent) {}

QuietScrollBar::Look QuietScrollBar::look() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum()};
}

void QuietScrollBar::sliderChange(SliderChange change)
{
    // A repeated click on the groove is the base class's to handle whatever the look.
    if (hasPainted_ && !isSliderDown() && repeatAction() == SliderNoAction && look() == painted_)
        return;
    QScrollBar::sliderChange(change);
}

void QuietScrollBar::paintEvent(QPaintEvent *e)
{
    painted_ = look();
    hasPainted_ = true;
    QScrollBar::paintEvent(e);
}

} // namespace plat
