#pragma once
// The find bar under a list: the text, its options, and where the current match stands.
#include "LineMatcher.h"

#include <QWidget>

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace plat {

class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(QWidget *parent = nullptr);

    LineQuery query() const;
    bool filter() const;
    QLineEdit *edit() const { return edit_; }
    void setCountText(const QString &text);
    QString countText() const;
    // The options go on a second row when one row does not fit width.
    void fitWidth(int width);

signals:
    void queryChanged();
    void filterChanged();
    void next();
    void previous();
    void closeRequested();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    QLineEdit *edit_;
    QWidget *options_;
    QCheckBox *matchCase_;
    QCheckBox *regex_;
    QCheckBox *filter_;
    QLabel *count_;
    QToolButton *close_;
    QGridLayout *grid_;
    int rows_ = 0;
};

} // namespace plat
