#pragma once

#include "PressableView.h"

#include <QColor>
#include <QFont>
#include <QSizeF>

// A text button with a fill and an outline, sized by its title.
class FlatButton final : public PressableView {
    Q_OBJECT
public:
    struct Style {
        QFont font;
        QSizeF padding { 14, 5 };
        QColor fill;
        QColor border;
        QColor hoverFill;
        static Style standard();
    };

    explicit FlatButton(const QString& title, const Style& style = Style::standard(), QWidget* parent = nullptr);

    // Only a focusable, enabled button takes keyboard focus and draws the
    // focus ring.
    bool focusable() const { return focusable_; }
    void setFocusable(bool focusable);

    // A lower bound of the size hint.
    QSizeF minSize;

    const QString& title() const { return title_; }
    QSize sizeHint() const override;
    // Title size plus padding and outline on every side, at least minSize.
    static QSize intrinsicSize(QSizeF text, QSizeF padding, QSizeF minSize);
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool isFocused() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateFocusPolicy();

    bool focusable_ = false;
    QString title_;
    Style style_;
};
