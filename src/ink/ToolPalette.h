#pragma once

#include "InkTool.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

// The drawing tools' palette, shown on the console while a tool is on: the
// tools (the one on lit), the pens' colours and widths, and undo, clear and
// save. One row of small cells, painted here and placed by a pure function.
class ToolPalette final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cell = 24;
    static constexpr qreal gap = 4;
    static constexpr qreal groupGap = 12;

    enum class Action { Undo, Clear, Save };
    struct Item {
        enum class Kind { Tool, Color, Width, Action };
        Kind kind = Kind::Tool;
        InkTool tool = InkTool::None;
        int index = 0; // colour or width
        Action action = Action::Undo;
        QRectF frame;
    };
    // Every cell, left to right, from x = 0.
    static std::vector<Item> layout();
    static QSizeF preferredSize();

    explicit ToolPalette(QWidget* parent = nullptr);

    std::function<void(InkTool tool)> onTool;
    std::function<void(int color)> onColor;
    std::function<void(int width)> onWidth;
    std::function<void(Action action)> onAction;

    void setState(InkTool tool, int color, int width);
    InkTool tool() const { return tool_; }
    int color() const { return color_; }
    int width() const { return width_; }
    // The cell under a point, for clicks and tests.
    std::optional<Item> itemAt(QPointF point) const;
    // A cell's centre, for tests that click it.
    QPointF center(const Item& item) const { return item.frame.center(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString tooltip(const Item& item) const;

    InkTool tool_ = InkTool::None;
    int color_ = 0;
    int width_ = 0;
    std::optional<Item> pressed_;
};
