#pragma once

#include "PressableView.h"

#include <QFont>

// A text link in the link colour, underlined while the pointer is over it.
class LinkButton final : public PressableView {
    Q_OBJECT
public:
    LinkButton(const QString& title, const QFont& font, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QFont font_;
};
