// The page's videos and sounds: played on both displays from one player,
// stopped when the page goes.

#include "PresenterWindow.h"

#include "ConsoleView.h"
#include "MediaStage.h"
#include "PresentationWindow.h"

void PresenterWindow::connectMedia()
{
    media_ = std::make_unique<MediaStage>(ui_->current, presentation_->view());
    ui_->current->setMediaLayer(media_->layer(MediaStage::Console));
    presentation_->view()->setMediaLayer(media_->layer(MediaStage::Audience));
    QPointer<PresenterWindow> self(this);
    media_->onSay = [self](const QString& text) {
        if (self)
            self->say(text);
    };
    ui_->current->onMedia = [self](const SlideView::ToolInput& input) {
        return self && self->media_ && self->media_->press(MediaStage::Console, input);
    };
    presentation_->view()->onMedia = [self](const SlideView::ToolInput& input) {
        // A frozen or black audience shows no video to click.
        return self && self->media_ && !self->frozen_ && !self->black_
            && self->media_->press(MediaStage::Audience, input);
    };
}

void PresenterWindow::refreshMedia()
{
    if (!media_)
        return;
    // Held before the page is shown, so that its clips do not start for a
    // room that cannot see them.
    media_->setHeld(frozen_ || black_);
    media_->show(isQuitting_ ? nullptr : pdf_, current_);
    media_->setFrozen(frozen_);
}
