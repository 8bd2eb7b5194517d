#include "BoxedField.h"

#include "Fonts.h"
#include "Pin.h"
#include "Theme.h"

#include <QLineEdit>

BoxedField::BoxedField(QWidget* parent)
    : ColorView(Theme::bg(), 3, Theme::border(), parent)
{
    field_ = new QLineEdit(this);
    field_->setFont(Fonts::system(28));
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = field_->palette();
    for (const auto role : { QPalette::Base, QPalette::Window })
        palette.setColor(role, Theme::bg());
    palette.setColor(QPalette::Text, Theme::text());
    field_->setPalette(palette);
    field_->setAutoFillBackground(true);
    pin(field_, this, QMarginsF(6, 6, 6, 6));
    setFocusProxy(field_);
}

QSize BoxedField::sizeHint() const
{
    return field_->sizeHint() + QSize(12, 12);
}
