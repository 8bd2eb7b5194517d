#pragma once

#include "ColorView.h"
#include "PrimaryClick.h"

#include <QPointer>

#include <functional>

// The dimming layer behind the go-to and help panels. It keeps its box
// centred, swallows clicks and scrolling, and reports a click that lands
// outside the box.
class OverlayView final : public ColorView {
    Q_OBJECT
public:
    explicit OverlayView(const QColor& color, QWidget* parent = nullptr);

    QPointer<QWidget> box;
    std::function<void()> onClickOutside;

    // Centres the box at its size hint.
    void centreBox();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    PrimaryClick click_;
};

// The keyboard help: monospaced lines 24 points apart, so the keys column
// lines up.
class HelpTextView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int lineHeight = 24;

    explicit HelpTextView(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return lines_.join(u'\n'); }
    // The height the lines may take: past it they close up, and their type
    // shrinks with them, down to minLineHeight.
    void setMaxHeight(qreal height);
    static constexpr int minLineHeight = 15;
    qreal lineHeightShown() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont shownFont() const;

    QStringList lines_;
    QFont font_;
    qreal maxHeight_ = 1e9;
};
