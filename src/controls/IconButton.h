#pragma once

#include "PressableView.h"

#include <QPixmap>
#include <QSvgRenderer>

#include <memory>

// A button that shows one of the package's symbols (Resources/symbols/NAME.svg)
// tinted in the palette: muted, white while hovered. A symbol the package does
// not have leaves only the hover background. No size hint: owners size it.
class IconButton final : public PressableView {
    Q_OBJECT
public:
    IconButton(const QString& symbol, qreal size, QWidget* parent = nullptr);

    bool hasImage() const { return renderer_ != nullptr; }
    QSizeF imageSize() const { return QSizeF(size_, size_); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QPixmap& tinted(const QColor& tint, qreal dpr);

    std::unique_ptr<QSvgRenderer> renderer_;
    qreal size_ = 0;
    // The two tints at the last device pixel ratio, drawn once each.
    QPixmap normal_;
    QPixmap hovered_;
};
