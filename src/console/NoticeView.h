#pragma once

#include "ColorView.h"
#include "PrimaryClick.h"

#include <functional>

// A few lines for the presenter to read before the talk (options that could
// not be used, pages shown otherwise than asked), over the thumbnail strip,
// which is the one thing nobody needs before the first page turn. Lines that
// do not fit end in an ellipsis. A click reports itself.
class NoticeView final : public ColorView {
    Q_OBJECT
public:
    static constexpr int fontSize = 14;
    static constexpr QMargins padding { 14, 10, 14, 10 };

    explicit NoticeView(QWidget* parent = nullptr);

    std::function<void()> onClick;

    const QString& text() const { return text_; }
    void setText(const QString& text);
    // The lines as painted at the current size.
    QStringList shownLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString text_;
    PrimaryClick click_;
};
