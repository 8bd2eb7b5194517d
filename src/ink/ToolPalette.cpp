#include "ToolPalette.h"

#include "Fonts.h"
#include "Strings.h"
#include "Theme.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

std::vector<ToolPalette::Item> ToolPalette::layout()
{
    std::vector<Item> items;
    qreal x = 0;
    const auto add = [&](Item item) {
        item.frame = QRectF(x, 0, cell, cell);
        items.push_back(item);
        x += cell + gap;
    };
    for (InkTool tool : InkTools::all)
        add({ Item::Kind::Tool, tool, 0, Action::Undo, {} });
    x += groupGap - gap;
    for (int i = 0; i < int(InkTools::colors().size()); ++i)
        add({ Item::Kind::Color, InkTool::None, i, Action::Undo, {} });
    x += groupGap - gap;
    for (int i = 0; i < int(InkTools::penWidths.size()); ++i)
        add({ Item::Kind::Width, InkTool::None, i, Action::Undo, {} });
    x += groupGap - gap;
    for (Action action : { Action::Undo, Action::Clear, Action::Save })
        add({ Item::Kind::Action, InkTool::None, 0, action, {} });
    return items;
}

QSizeF ToolPalette::preferredSize()
{
    const std::vector<Item> items = layout();
    return QSizeF(items.back().frame.right(), cell);
}

ToolPalette::ToolPalette(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("toolPalette"));
    setAttribute(Qt::WA_Hover);
}

QSize ToolPalette::sizeHint() const
{
    return preferredSize().toSize();
}

void ToolPalette::setState(InkTool tool, int color, int width)
{
    if (tool == tool_ && color == color_ && width == width_)
        return;
    tool_ = tool;
    color_ = color;
    width_ = width;
    update();
}

std::optional<ToolPalette::Item> ToolPalette::itemAt(QPointF point) const
{
    for (const Item& item : layout()) {
        if (item.frame.adjusted(-gap / 2, -gap / 2, gap / 2, gap / 2).contains(point))
            return item;
    }
    return std::nullopt;
}

QString ToolPalette::tooltip(const Item& item) const
{
    switch (item.kind) {
    case Item::Kind::Tool:
        return Strings::get(InkTools::nameKey(item.tool)) + QStringLiteral(" (") + InkTools::key(item.tool)
            + u')';
    case Item::Kind::Color:
        return Strings::get(QStringLiteral("ink.color"));
    case Item::Kind::Width:
        return Strings::get(item.index == 0 ? QStringLiteral("ink.thin") : QStringLiteral("ink.thick"));
    case Item::Kind::Action:
        switch (item.action) {
        case Action::Undo:
            return Strings::get(QStringLiteral("ink.undo"));
        case Action::Clear:
            return Strings::get(QStringLiteral("ink.clear"));
        case Action::Save:
            return Strings::get(QStringLiteral("ink.save"));
        }
    }
    return {};
}

bool ToolPalette::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const std::optional<Item> item = itemAt(help->pos()))
            QToolTip::showText(help->globalPos(), tooltip(*item), this, item->frame.toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverLeave)
        update();
    return QWidget::event(event);
}

void ToolPalette::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton ? itemAt(event->position()) : std::nullopt;
    event->accept();
}

void ToolPalette::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const std::optional<Item> pressed = std::exchange(pressed_, std::nullopt);
    const std::optional<Item> released = itemAt(event->position());
    if (!pressed || !released || pressed->frame != released->frame)
        return;
    switch (released->kind) {
    case Item::Kind::Tool:
        if (onTool)
            onTool(released->tool);
        break;
    case Item::Kind::Color:
        if (onColor)
            onColor(released->index);
        break;
    case Item::Kind::Width:
        if (onWidth)
            onWidth(released->index);
        break;
    case Item::Kind::Action:
        if (onAction)
            onAction(released->action);
        break;
    }
}

void ToolPalette::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF hover = mapFromGlobal(QCursor::pos());
    const bool penLike = tool_ == InkTool::Pen || tool_ == InkTool::Highlighter;
    for (const Item& item : layout()) {
        const QRectF r = item.frame;
        const bool lit = (item.kind == Item::Kind::Tool && item.tool == tool_)
            || (item.kind == Item::Kind::Color && item.index == color_ && penLike)
            || (item.kind == Item::Kind::Width && item.index == width_ && tool_ == InkTool::Pen);
        const bool hovered = underMouse() && r.contains(hover);
        QColor back = lit ? Theme::active() : (hovered ? Theme::buttonHover() : Theme::button());
        painter.setPen(Qt::NoPen);
        painter.setBrush(back);
        painter.drawRoundedRect(r, 5, 5);
        const QColor ink = lit ? Theme::activeText() : Theme::text();
        switch (item.kind) {
        case Item::Kind::Tool:
            painter.setPen(ink);
            painter.setFont(Fonts::system(12, QFont::Bold));
            painter.drawText(r, Qt::AlignCenter, QString(InkTools::key(item.tool)));
            break;
        case Item::Kind::Color: {
            painter.setPen(QPen(QColor(255, 255, 255, 140), 1));
            painter.setBrush(InkTools::colors()[size_t(item.index)]);
            painter.drawEllipse(r.center(), 7, 7);
            break;
        }
        case Item::Kind::Width: {
            const qreal w = item.index == 0 ? 2 : 5;
            painter.setPen(QPen(ink, w, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(r.left() + 6, r.center().y()), QPointF(r.right() - 6, r.center().y()));
            break;
        }
        case Item::Kind::Action: {
            painter.setPen(ink);
            painter.setFont(Fonts::system(13, QFont::Bold));
            // Plain glyphs every system font has.
            const QString glyph = item.action == Action::Undo ? QStringLiteral("\u21B6")
                : item.action == Action::Clear                ? QStringLiteral("\u2715")
                                                              : QStringLiteral("\u2193");
            painter.drawText(r, Qt::AlignCenter, glyph);
            break;
        }
        }
    }
}
