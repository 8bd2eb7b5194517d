#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

// A one-line, non-editable text in a font and a colour, shortened with an
// ellipsis where it does not fit. Its size hint is the whole text.
class Label final : public QWidget {
    Q_OBJECT
public:
    Label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    const QFont& labelFont() const { return font_; }
    void setLabelFont(const QFont& font);
    const QColor& color() const { return color_; }
    void setColor(const QColor& color);

    // Where the text sits horizontally, and which part gives way when short.
    Qt::Alignment alignment = Qt::AlignLeft;
    Qt::TextElideMode elideMode = Qt::ElideRight;

    // The text as painted at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    QColor color_;
};
