#pragma once

#include <QColor>
#include <QPixmap>
#include <QSvgRenderer>
#include <QWidget>

#include <memory>
#include <optional>

// The package's own symbol and icon images (SVG), drawn at any scale.
namespace Symbols {

// Resources/symbols/NAME.svg, or nothing when the package has no such symbol.
std::unique_ptr<QSvgRenderer> load(const QString& name);
// Any SVG resource of the package, such as "icon.svg".
std::unique_ptr<QSvgRenderer> loadResource(const QString& resource);

// The image at `size` points for a display of `dpr`; with a tint, only the
// image's shape is kept, in that colour.
QPixmap draw(QSvgRenderer& renderer, QSizeF size, std::optional<QColor> tint, qreal dpr);

} // namespace Symbols

// Shows one SVG image at a fixed size, optionally tinted; nothing when the
// image is missing.
class SymbolView final : public QWidget {
    Q_OBJECT
public:
    // A renderer of nullptr leaves the view empty.
    SymbolView(
        std::unique_ptr<QSvgRenderer> renderer, QSizeF size, std::optional<QColor> tint, QWidget* parent = nullptr);

    bool hasImage() const { return renderer_ != nullptr; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<QSvgRenderer> renderer_;
    QSizeF size_;
    std::optional<QColor> tint_;
    QPixmap cached_;
};
