#include "EmptyStateView.h"

#include "Fonts.h"
#include "IconButton.h"
#include "Label.h"
#include "Strings.h"
#include "Symbols.h"
#include "Theme.h"

#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace {

constexpr int rowSpacing = 2;
constexpr qreal recentWidth = 420;

} // namespace

RecentOpenArea::RecentOpenArea(const QString& path, QWidget* parent)
    : QWidget(parent)
{
    const QFileInfo file(path);
    name_ = new Label(file.fileName(), Fonts::system(15, QFont::DemiBold), Theme::text(), this);
    folder_ = new Label(abbreviatedFolder(path, QDir::homePath()), Fonts::system(12), Theme::muted(), this);
    // Both ends of a long name matter: the start and the extension.
    name_->elideMode = Qt::ElideMiddle;
    folder_->elideMode = Qt::ElideMiddle;
    setToolTip(path);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

QString RecentOpenArea::abbreviatedFolder(const QString& path, const QString& home)
{
    const QString folder = QFileInfo(path).path();
    if (!home.isEmpty() && home != QStringLiteral("/")) {
        if (folder == home)
            return QStringLiteral("~");
        if (folder.startsWith(home + u'/'))
            return u'~' + folder.mid(home.size());
    }
    return folder;
}

QSize RecentOpenArea::sizeHint() const
{
    return QSize(std::max(name_->sizeHint().width(), folder_->sizeHint().width()) + 20,
        6 + name_->sizeHint().height() + 1 + folder_->sizeHint().height() + 6);
}

void RecentOpenArea::resizeEvent(QResizeEvent*)
{
    const int available = std::max(0, width() - 20);
    const QSize name = name_->sizeHint();
    const QSize folder = folder_->sizeHint();
    name_->setGeometry(10, 6, std::min(name.width(), available), name.height());
    folder_->setGeometry(10, 6 + name.height() + 1, std::min(folder.width(), available), folder.height());
}

void RecentOpenArea::paintEvent(QPaintEvent*)
{
    if (!hovering_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath fill;
    fill.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(fill, Theme::listSelection());
}

void RecentOpenArea::enterEvent(QEnterEvent*)
{
    hovering_ = true;
    update();
}

void RecentOpenArea::leaveEvent(QEvent*)
{
    hovering_ = false;
    update();
}

void RecentOpenArea::mousePressEvent(QMouseEvent* event)
{
    event->setAccepted(click_.press(event));
}

void RecentOpenArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (!click_.release(event)) {
        event->ignore();
        return;
    }
    event->accept();
    if (onClick)
        onClick();
}

RecentRow::RecentRow(const QString& path, QWidget* parent)
    : InertView(parent)
{
    openArea_ = new RecentOpenArea(path, this);
    remove_ = new IconButton(QStringLiteral("xmark"), 12, this);
    remove_->setToolTip(Strings::get(QStringLiteral("start.removeRecent")));
    QPointer<RecentRow> self(this);
    remove_->onClick = [self] {
        if (self && self->onRemove)
            self->onRemove();
    };
}

QSize RecentRow::sizeHint() const
{
    return QSize(openArea_->sizeHint().width() + 10 + 30, std::max(openArea_->sizeHint().height(), 30));
}

void RecentRow::resizeEvent(QResizeEvent*)
{
    remove_->setGeometry(width() - 30, (height() - 30) / 2, 30, 30);
    openArea_->setGeometry(0, 0, std::max(0, width() - 30 - 10), height());
}

EmptyStateView::EmptyStateView(QWidget* parent)
    : QWidget(parent)
{
    icon_ = new SymbolView(Symbols::load(QStringLiteral("arrow.down.doc")), QSizeF(44, 44), Theme::muted(), this);
    hint_ = new Label(Strings::get(QStringLiteral("start.emptyHint")), Fonts::system(22), Theme::text(), this);
    hint_->alignment = Qt::AlignHCenter;
    recentBox_ = new InertView(this);
    recentCaption_
        = new Label(Strings::get(QStringLiteral("start.recentShort")), Fonts::system(13), Theme::muted(), recentBox_);
    setCursor(Qt::PointingHandCursor);
    setRecent({});
}

void EmptyStateView::setDropTarget(bool target)
{
    if (target == dropTarget_)
        return;
    dropTarget_ = target;
    update();
}

void EmptyStateView::setRecent(const QStringList& paths)
{
    for (RecentRow* row : rows_)
        delete row;
    rows_.clear();
    QPointer<EmptyStateView> self(this);
    for (const QString& path : paths) {
        auto* row = new RecentRow(path, recentBox_);
        row->openArea()->onClick = [self, path] {
            if (self && self->onRecent)
                self->onRecent(QUrl::fromLocalFile(path));
        };
        // The stored text goes back unchanged, so removal finds the entry.
        row->onRemove = [self, path] {
            if (self && self->onRemoveRecent)
                self->onRemoveRecent(path);
        };
        row->show();
        rows_.push_back(row);
    }
    recentBox_->setVisible(!rows_.empty());
    layoutContent();
}

void EmptyStateView::layoutContent()
{
    const QSize iconSize = icon_->sizeHint();
    const QSize hintSize = hint_->sizeHint();
    const int boxWidth = int(std::min<qreal>(recentWidth, width() - 48));
    int boxHeight = 0;
    if (!rows_.empty()) {
        boxHeight = recentCaption_->sizeHint().height() + 6;
        for (const RecentRow* row : rows_)
            boxHeight += row->sizeHint().height() + rowSpacing;
        boxHeight -= rowSpacing;
    }
    const int contentWidth
        = std::min(std::max({ iconSize.width(), hintSize.width(), boxWidth }), std::max(0, width() - 48));
    int contentHeight = iconSize.height() + 14 + hintSize.height();
    if (!rows_.empty())
        contentHeight += 28 + boxHeight;
    // Centred, unless that would leave less than 20 points above.
    int top = (height() - contentHeight) / 2;
    top = std::max(top, 20);
    const int centre = width() / 2;

    icon_->setGeometry(centre - iconSize.width() / 2, top, iconSize.width(), iconSize.height());
    const int hintWidth = std::min(hintSize.width(), contentWidth);
    hint_->setGeometry(centre - hintWidth / 2, top + iconSize.height() + 14, hintWidth, hintSize.height());
    if (rows_.empty())
        return;
    recentBox_->setGeometry(centre - boxWidth / 2, hint_->geometry().bottom() + 1 + 28, boxWidth, boxHeight);
    const QSize caption = recentCaption_->sizeHint();
    recentCaption_->setGeometry(10, 0, std::min(caption.width(), std::max(0, boxWidth - 10)), caption.height());
    int y = caption.height() + 6;
    for (RecentRow* row : rows_) {
        const int h = row->sizeHint().height();
        row->setGeometry(0, y, boxWidth, h);
        y += h + rowSpacing;
    }
}

void EmptyStateView::resizeEvent(QResizeEvent*)
{
    layoutContent();
}

void EmptyStateView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath zone;
    zone.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    painter.fillPath(zone, dropTarget_ ? Theme::panel2() : Theme::panel());
    QPen pen(dropTarget_ ? Theme::dropHover() : Theme::border(), 2);
    if (!dropTarget_) {
        pen.setCapStyle(Qt::FlatCap);
        pen.setDashPattern({ 8.0 / 2, 6.0 / 2 }); // in pen widths: 8 points on, 6 off
    }
    painter.strokePath(zone, pen);
}

void EmptyStateView::mousePressEvent(QMouseEvent* event)
{
    // The zone takes every press, but only the primary button opens.
    event->accept();
    click_.press(event);
}

void EmptyStateView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (click_.release(event) && rect().contains(event->position().toPoint()) && onOpen)
        onOpen();
}
