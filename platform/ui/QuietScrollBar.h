#pragma once
// A scroll bar that repaints only when what it shows changes. A list growing at the line rate
// moves its range and value every frame while the handle, at its smallest at the bottom, stays
// on the same pixels; the style's gradients would be painted again for nothing.
#include <QRect>
#include <QScrollBar>

namespace plat {

class QuietScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit QuietScrollBar(Qt::Orientation o, QWidget *parent = nullptr);

    // While one lives, the bar's range, step and value changes repaint nothing; at its end the
    // bar repaints once if it now looks different from its last paint. Any other bar: no effect.
    class Hold {
    public:
        explicit Hold(QScrollBar *bar);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        QuietScrollBar *bar_;
    };

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *e) override;

private:
    // What a paint draws that a range, value or step change can move.
    struct Look {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look &o) const
        {
            return handle == o.handle && atMinimum == o.atMinimum && atMaximum == o.atMaximum;
        }
    };
    Look look() const;

    Look painted_;
    bool hasPainted_ = false;
    bool held_ = false;
    bool changedWhileHeld_ = false;
};

} // namespace plat
