// Ink and the pointing tools: choosing a tool, drawing on the console's
// page, the spotlight and the magnifier on both displays, and keeping the
// drawings.

#include "ConsoleView.h"
#include "InkLayer.h"
#include "OverlayView.h"
#include "OverviewPanel.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "SlideView.h"
#include "Strings.h"
#include "ToolPalette.h"

#include <QCursor>
#include <QPointer>
#include <QWheelEvent>

#include <cmath>

void PresenterWindow::connectInk()
{
    consoleInk_ = std::make_unique<InkLayer>(ui_->current, &ink_);
    audienceInk_ = std::make_unique<InkLayer>(presentation_->view(), &ink_);
    QPointer<PresenterWindow> self(this);
    ink_.onChanged = [self](qint64 key, const QRectF& area) {
        if (!self)
            return;
        self->consoleInk_->changed(key, area);
        self->audienceInk_->changed(key, area);
    };
    palette_ = new ToolPalette;
    palette_->hide();
    ui_->setTools(palette_);
    palette_->onTool = [self](InkTool tool) {
        if (self)
            self->chooseTool(tool);
    };
    palette_->onColor = [self](int color) {
        if (self)
            self->setInkColor(color);
    };
    palette_->onWidth = [self](int width) {
        if (self)
            self->setPenWidth(width);
    };
    palette_->onAction = [self](ToolPalette::Action action) {
        if (!self)
            return;
        switch (action) {
        case ToolPalette::Action::Undo:
            self->undoInk();
            break;
        case ToolPalette::Action::Clear:
            self->clearInk();
            break;
        case ToolPalette::Action::Save:
            self->saveInk();
            break;
        }
    };
}

qint64 PresenterWindow::inkKey(qint64 page) const
{
    return itemSlides().first(itemOf(page));
}

void PresenterWindow::chooseTool(InkTool tool)
{
    setTool(tool == tool_ ? InkTool::None : tool);
}

void PresenterWindow::setTool(InkTool tool)
{
    if (tool == tool_)
        return;
    ink_.end();
    ink_.endErase();
    tool_ = tool;
    pointer_ = tool == InkTool::Laser;
    QPointer<PresenterWindow> self(this);
    if (InkTools::draws(tool)) {
        ui_->current->onTool = [self](const SlideView::ToolInput& input) {
            return self && self->toolInput(input);
        };
    } else {
        ui_->current->onTool = nullptr;
    }
    palette_->setVisible(tool != InkTool::None);
    // The laser's dot where the pointer is now, not after it moves.
    pointerAt_ = ui_->current->normalizedPointer(QPointF(mapFromGlobal(QCursor::pos())));
    overConsolePage_ = pointerAt_.has_value();
    setPointerPosition(pointer_ ? pointerAt_ : std::nullopt);
    refreshPointing();
    updateCursor();
    refreshViews();
}

void PresenterWindow::setInkColor(int color)
{
    if (color < 0 || color >= int(InkTools::colors().size()))
        return;
    if (tool_ == InkTool::Highlighter)
        highlighterColor_ = color;
    else
        penColor_ = color;
    // A colour chosen with another tool on means the pen.
    if (tool_ != InkTool::Pen && tool_ != InkTool::Highlighter)
        setTool(InkTool::Pen);
    refreshInk();
    refreshPointing();
}

void PresenterWindow::setPenWidth(int width)
{
    if (width < 0 || width >= int(InkTools::penWidths.size()))
        return;
    penWidth_ = width;
    if (tool_ != InkTool::Pen)
        setTool(InkTool::Pen);
    refreshInk();
    refreshPointing();
}

QRectF PresenterWindow::currentPageRect() const
{
    const QSizeF size = pdf_->sizes()[size_t(current_)];
    const QRectF part = PageParts::fraction(split_.slidePart(current_));
    return QRectF(part.left() * size.width(), part.top() * size.height(), part.width() * size.width(),
        part.height() * size.height());
}

bool PresenterWindow::toolInput(const SlideView::ToolInput& input)
{
    if (!InkTools::draws(tool_) || isQuitting_ || ui_->overview->isVisible() || ui_->gotoPanel->isVisible()
        || ui_->helpPanel->isVisible())
        return false;
    const qint64 key = inkKey(current_);
    const QRectF page = currentPageRect();
    const bool erasing = tool_ == InkTool::Eraser || input.eraser;
    if (erasing) {
        ink_.end();
        if (input.phase == SlideView::ToolInput::Phase::Release) {
            ink_.endErase();
            return true;
        }
        ink_.erase(key, input.page, InkTools::eraserRadius * page.width());
        return true;
    }
    switch (input.phase) {
    case SlideView::ToolInput::Phase::Press: {
        InkStroke stroke;
        const bool highlighter = tool_ == InkTool::Highlighter;
        stroke.tool = highlighter ? InkStroke::Tool::Highlighter : InkStroke::Tool::Pen;
        stroke.color = InkTools::colors()[size_t(highlighter ? highlighterColor_ : penColor_)];
        stroke.width = (highlighter ? InkTools::highlighterWidth : InkTools::penWidths[size_t(penWidth_)]) * page.width();
        stroke.opacity = highlighter ? InkTools::highlighterOpacity : 1.0;
        stroke.points = { input.page };
        // A highlighter marks as wide however hard it is pressed.
        if (input.tablet && !highlighter)
            stroke.pressures = { float(input.pressure) };
        if (!ink_.begin(key, std::move(stroke)))
            say(Strings::get(QStringLiteral("ink.pageFull")));
        return true;
    }
    case SlideView::ToolInput::Phase::Move:
        // A stroke begun on another page (the page turned under the pen)
        // has ended there; the rest of the motion draws nothing.
        if (ink_.isDrawing() && ink_.drawingKey() == key)
            ink_.extend(input.page, float(input.pressure));
        return true;
    case SlideView::ToolInput::Phase::Release:
        if (ink_.isDrawing() && ink_.drawingKey() == key)
            ink_.extend(input.page, float(input.pressure));
        ink_.end();
        return true;
    }
    return true;
}

void PresenterWindow::refreshInk()
{
    if (!consoleInk_)
        return;
    const qint64 key = inkKey(current_);
    // A stroke ends with its page.
    if (ink_.isDrawing() && ink_.drawingKey() != key)
        ink_.end();
    consoleInk_->setKey(key);
    audienceInk_->setFrozen(frozen_);
    if (!frozen_)
        audienceInk_->setKey(key);
    palette_->setState(tool_, tool_ == InkTool::Highlighter ? highlighterColor_ : penColor_, penWidth_);
}

void PresenterWindow::refreshPointing()
{
    if (!consoleInk_)
        return;
    InkLayer::Pointing pointing;
    const bool panel = ui_->overview->isVisible() || ui_->gotoPanel->isVisible() || ui_->helpPanel->isVisible();
    if (InkTools::follows(tool_) && pointerAt_ && !panel && !isQuitting_) {
        const QRectF page = currentPageRect();
        pointing.tool = tool_;
        pointing.at = QPointF(page.left() + pointerAt_->x() * page.width(), page.top() + pointerAt_->y() * page.height());
        switch (tool_) {
        case InkTool::Spotlight:
            pointing.radius = spotlightRadius_ * page.width();
            break;
        case InkTool::Magnifier:
            pointing.radius = InkTools::lensRadius * page.width();
            break;
        case InkTool::Eraser:
            pointing.radius = InkTools::eraserRadius * page.width();
            break;
        case InkTool::Pen:
            pointing.radius = InkTools::penWidths[size_t(penWidth_)] * page.width() / 2;
            pointing.color = InkTools::colors()[size_t(penColor_)];
            break;
        case InkTool::Highlighter:
            pointing.radius = InkTools::highlighterWidth * page.width() / 2;
            pointing.color = InkTools::colors()[size_t(highlighterColor_)];
            break;
        case InkTool::None:
        case InkTool::Laser:
            break;
        }
    }
    consoleInk_->setPointing(pointing);
    audienceInk_->setPointing(pointing);
}

void PresenterWindow::suspendTool()
{
    // A panel over the page: what is being drawn is kept, and nothing
    // follows the pointer until the panel closes.
    ink_.end();
    ink_.endErase();
    pointerAt_.reset();
    refreshPointing();
}

bool PresenterWindow::toolWheel(QWheelEvent* event)
{
    if (tool_ != InkTool::Spotlight && tool_ != InkTool::Magnifier)
        return false;
    const int notches = event->angleDelta().y();
    if (notches == 0)
        return true;
    const bool up = notches > 0;
    if (tool_ == InkTool::Spotlight) {
        spotlightRadius_ = std::clamp(up ? spotlightRadius_ * InkTools::spotlightStep
                                         : spotlightRadius_ / InkTools::spotlightStep,
            InkTools::spotlightMin, InkTools::spotlightMax);
    } else {
        zoom_ = std::clamp(zoom_ + (up ? InkTools::zoomStep : -InkTools::zoomStep), InkTools::zoomMin, InkTools::zoomMax);
    }
    refreshPointing();
    return true;
}

bool PresenterWindow::undoInk()
{
    return ink_.undo(inkKey(current_));
}

bool PresenterWindow::clearInk()
{
    return ink_.clear(inkKey(current_));
}

void PresenterWindow::saveInk()
{
    say(QStringLiteral("TODO"));
}
