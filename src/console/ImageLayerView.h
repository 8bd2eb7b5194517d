#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <optional>

// Shows one bitmap, stretched to the view or fitted at its aspect, over an
// optional fill. Never takes the mouse: clicks go to the view behind it.
// Owners call update() after changing a field.
class ImageLayerView final : public QWidget {
    Q_OBJECT
public:
    enum class Gravity { Resize, ResizeAspect };

    explicit ImageLayerView(QWidget* parent = nullptr);

    QImage image;
    std::optional<QColor> fillColor;
    Gravity gravity = Gravity::Resize;
    qreal alpha = 1;

    // Draws `image` stretched over `area`. A bitmap as wide as the area in
    // device pixels is copied 1:1, never resampled (a row of height
    // difference from rounding is cropped or left to the background);
    // anything else is scaled with linear filtering.
    static void paintImage(QPainter& painter, const QRectF& area, const QImage& image, qreal dpr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The bitmap scaled to this view, kept so that a repaint (a strip that
    // scrolls, a hover ring) is a copy rather than a resampling.
    QImage scaled_;
    qint64 scaledFrom_ = 0;
};
