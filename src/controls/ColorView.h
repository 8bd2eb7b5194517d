#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// A filled view with an optional outline and rounded corners: the panels,
// boxes and badges every window is built from. Owners that change a field
// afterwards call update().
class ColorView : public QWidget {
    Q_OBJECT
public:
    explicit ColorView(
        const QColor& color, qreal radius = 0, std::optional<QColor> border = std::nullopt, QWidget* parent = nullptr);

    QColor color;
    std::optional<QColor> borderColor;
    qreal borderWidth = 1;
    qreal cornerRadius = 0;
    // Drop key presses that reach this view instead of passing them up.
    bool swallowsKeys = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
