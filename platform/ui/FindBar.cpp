#include "FindBar.h"
#include "Handler.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace plat {

FindBar::FindBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FindBar"));
    setAutoFillBackground(true);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("EditFIND"));
    edit_->setClearButtonEnabled(true);
    edit_->installEventFilter(this);
    matchCase_ = new QCheckBox(QStringLiteral("Match case"), this);
    matchCase_->setObjectName(QStringLiteral("CheckBoxFIND_CASE"));
    regex_ = new QCheckBox(QStringLiteral("Regular expression"), this);
    regex_->setObjectName(QStringLiteral("CheckBoxFIND_REGEX"));
    filter_ = new QCheckBox(QStringLiteral("Filter"), this);
    filter_->setObjectName(QStringLiteral("CheckBoxFIND_FILTER"));
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("LabelFIND_COUNT"));
    count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance(QStringLiteral("00000000 of 00000000")));
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("ButtonFIND_CLOSE"));
    close_->setText(QStringLiteral("\u00d7"));
    close_->setToolTip(QStringLiteral("Close (Esc)"));
    close_->setAutoRaise(true);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->addWidget(edit_, 1);
    row->addWidget(matchCase_);
    row->addWidget(regex_);
    row->addWidget(filter_);
    row->addWidget(count_);
    row->addWidget(close_);

    connectHandler(edit_, &QLineEdit::textChanged, this, [this] { emit queryChanged(); });
    connectHandler(matchCase_, &QCheckBox::toggled, this, [this] { emit queryChanged(); });
    connectHandler(regex_, &QCheckBox::toggled, this, [this] { emit queryChanged(); });
    connectHandler(filter_, &QCheckBox::toggled, this, [this] { emit filterChanged(); });
    connectHandler(close_, &QToolButton::clicked, this, [this] { emit closeRequested(); });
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
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

void FindBar::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        guarded([this] { emit closeRequested(); });
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace plat
