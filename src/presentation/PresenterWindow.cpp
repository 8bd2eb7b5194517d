#include "PresenterWindow.h"

#include "BoxedField.h"
#include "ConsoleView.h"
#include "FlatButton.h"
#include "InkLayer.h"
#include "MediaStage.h"
#include "KeyButton.h"
#include "Label.h"
#include "NotesView.h"
#include "NoticeView.h"
#include "OverlayView.h"
#include "OverviewPanel.h"
#include "PdfSource.h"
#include "Pin.h"
#include "PresentationWindow.h"
#include "SlideView.h"
#include "Strings.h"
#include "Theme.h"
#include "ThumbStrip.h"
#include "Thumbnails.h"
#include "TransitionView.h"

#include <QApplication>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

PageSplit findSplit(const PdfSource& pdf, std::optional<NotesSide> side)
{
    const std::vector<QSizeF>& sizes = pdf.sizes();
    if (!side) {
        // The shape tells a slide beside its notes, the text which half.
        const PageSplit split = PageSplit::detect(sizes);
        if (pdf.notesFirst().value_or(false)) {
            if (split.notes == PageSplit::Notes::Right)
                return PageSplit::along(sizes, PageSplit::Notes::Left);
            if (split.notes == PageSplit::Notes::Bottom)
                return PageSplit::along(sizes, PageSplit::Notes::Top);
        }
        return split;
    }
    switch (*side) {
    case NotesSide::Right:
        return PageSplit::along(sizes, PageSplit::Notes::Right);
    case NotesSide::Left:
        return PageSplit::along(sizes, PageSplit::Notes::Left);
    case NotesSide::Bottom:
        return PageSplit::along(sizes, PageSplit::Notes::Bottom);
    case NotesSide::Top:
        return PageSplit::along(sizes, PageSplit::Notes::Top);
    case NotesSide::None:
        break;
    }
    return {};
}

} // namespace

PresenterWindow::PresenterWindow(
    std::shared_ptr<PdfSource> pdf, const Options& options, UptimeClock clock, WallClock wall)
    : pdf_(std::move(pdf))
    , opt_(options)
    , clock_(std::move(clock))
    , wall_(std::move(wall))
    , plan_ { options.durationMinutes, options.endMinute, options.lastMinutes }
    , swap_(options.swap)
{
    current_ = std::max<qint64>(0, std::min(opt_.startPage - 1, pdf_->pageCount() - 1));
    pages_ = Slides::onePerPage(pdf_->pageCount());
    // The end of the talk is the end of the slide that holds the page named:
    // a build is never cut in two.
    const Slides& slides = pdf_->slides();
    endPage_ = opt_.endPage
        ? slides.last(slides.slideOf(std::clamp<qint64>(*opt_.endPage - 1, 0, pdf_->pageCount() - 1)))
        : pdf_->pageCount() - 1;

    setWindowTitle(
        Strings::format(QStringLiteral("console.windowTitle"), { { QStringLiteral("file"), pdf_->url().fileName() } }));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::bg());
    setPalette(palette);
    resize(1280, 800);
    setMinimumSize(1000, 640);

    ui_ = new ConsoleView(this);
    pin(ui_, this);
    split_ = findSplit(*pdf_, opt_.notes);
    const QSizeF first = PageParts::size(pdf_->sizes()[0], split_.slidePart(0));
    ui_->setSlideAspect(first.width() / first.height());
    setFocusProxy(ui_);

    presentation_ = new PresentationWindow(this);
    connectConsole();
    connectInk();
    connectMedia();
    presentation_->transition()->clock = clock_;
    presentation_->transition()->onFinished = [this] {
        // Ended early, before the incoming page came: it is not awaited.
        if (transitionRequest_)
            pdf_->forget(std::exchange(transitionRequest_, 0));
    };

    tickTimer_.setInterval(tickMs);
    connect(&tickTimer_, &QTimer::timeout, this, &PresenterWindow::updateTimer);
    prefetchTimer_.setSingleShot(true);
    prefetchTimer_.setInterval(prefetchDelayMs);
    connect(&prefetchTimer_, &QTimer::timeout, this, &PresenterWindow::prefetch);
    // Scrolling and layout report every step; the thumbnails wanted are
    // worked out once for all of them.
    sayTimer_.setSingleShot(true);
    sayTimer_.setInterval(sayMs);
    connect(&sayTimer_, &QTimer::timeout, this, [this] {
        if (ui_->notice->text() == said_)
            ui_->setNotice(QString());
    });
    thumbnailTimer_.setSingleShot(true);
    thumbnailTimer_.setInterval(0);
    connect(&thumbnailTimer_, &QTimer::timeout, this, &PresenterWindow::wantThumbnails);
    advanceTimer_.setSingleShot(true);
    advanceTimer_.setTimerType(Qt::PreciseTimer);
    connect(&advanceTimer_, &QTimer::timeout, this, &PresenterWindow::checkAdvance);

    ui_->setCountdownShown(plan_.isSet());
    ui_->setPaceShown(plan_.isSet());
    if (opt_.showsClock()) {
        ui_->setClockShown(true);
        clockTimer_.setSingleShot(true);
        clockTimer_.setTimerType(Qt::PreciseTimer);
        connect(&clockTimer_, &QTimer::timeout, this, &PresenterWindow::updateClock);
        updateClock();
    }
    // Options that could not be used, and pages not split as asked, are
    // said where the presenter looks before the talk, until it starts.
    // (The options' problems were printed when they were parsed.)
    QStringList notices = opt_.problems;
    if (split_.notes != PageSplit::Notes::None && split_.wholeCount() > 0) {
        notices.append(Strings::format(QStringLiteral("console.notSplit"),
            { { QStringLiteral("count"), split_.wholeCount() }, { QStringLiteral("total"), pdf_->pageCount() } }));
        qWarning("Pellora: %s", qUtf8Printable(notices.last()));
    }
    ui_->setNotice(notices.join(u'\n'));
    ui_->setNotesShown(hasNotes());
}

PresenterWindow::~PresenterWindow()
{
    // Whatever ended the run, nothing of it may outlive the window.
    shutdown(this);
    // Its players paint into the windows: gone before them, and the views
    // told first.
    ui_->current->setMediaLayer(nullptr);
    ui_->current->onMedia = nullptr;
    presentation_->view()->setMediaLayer(nullptr);
    presentation_->view()->onMedia = nullptr;
    media_.reset();
    delete presentation_;
}

void PresenterWindow::connectConsole()
{
    QPointer<PresenterWindow> self(this);
    // Each callback holds the controller weakly and does nothing once it is
    // gone.
    const auto command = [self](void (PresenterWindow::*action)()) {
        return [self, action] {
            if (self)
                (self.data()->*action)();
        };
    };
    ui_->current->onScroll = [self](QWheelEvent* event) {
        if (self && !self->toolWheel(event))
            self->wheel(event);
    };
    ui_->current->onPointer = [self](std::optional<QPointF> point) {
        if (!self)
            return;
        self->overConsolePage_ = point.has_value();
        self->pointerAt_ = point;
        self->updateCursor();
        if (self->pointer_)
            self->setPointerPosition(point);
        if (InkTools::follows(self->tool_))
            self->refreshPointing();
    };
    const auto follow = [self](const PageLink& link) {
        if (self)
            self->follow(link);
    };
    ui_->current->onLink = follow;
    presentation_->view()->onLink = follow;
    presentation_->view()->onLinkHover = [self](bool over) {
        if (!self)
            return;
        self->overPresentationLink_ = over;
        self->updateCursor();
    };
    ui_->next->onClick = command(&PresenterWindow::next);
    ui_->prevButton->onClick = command(&PresenterWindow::previous);
    ui_->nextButton->onClick = command(&PresenterWindow::next);
    ui_->exitButton->onClick = command(&PresenterWindow::exit);
    ui_->laserButton->onClick = command(&PresenterWindow::toggleLaser);
    ui_->pauseButton->onClick = command(&PresenterWindow::toggleTimer);
    ui_->resetButton->onClick = command(&PresenterWindow::resetTimer);
    ui_->blackButton->onClick = command(&PresenterWindow::toggleBlack);
    ui_->freezeButton->onClick = command(&PresenterWindow::toggleFreeze);
    ui_->swapButton->onClick = command(&PresenterWindow::toggleSwap);
    ui_->overview->onChoose = [self](qint64 item) {
        if (!self)
            return;
        self->ui_->overview->hide();
        self->ui_->setFocus();
        self->chooseItem(item);
    };
    ui_->strip->onChoose = [self](qint64 item) {
        if (self)
            self->chooseItem(item);
    };
    ui_->onDropPDF = [self](const QUrl& url) {
        if (self && self->onDropPDF)
            self->onDropPDF(url);
    };
    ui_->helpPanel->onClickOutside = [self] {
        if (self)
            self->ui_->helpPanel->hide();
    };
    ui_->gotoPanel->onClickOutside = [self] {
        if (self)
            self->hideGoto();
    };
    ui_->notice->onClick = [self] {
        if (self)
            self->ui_->setNotice(QString());
    };
}

void PresenterWindow::start()
{
    keyMonitor_ = true;
    qApp->installEventFilter(this);
    watchScreens();

    // Each window is mapped once, already where it belongs and in its final
    // state: mapping it first and changing its frame after hides it and maps
    // it again, which is a chance for a display to show a window that has
    // never been painted.
    arrangeWindows();
    for (QWidget* window : { static_cast<QWidget*>(presentation_), static_cast<QWidget*>(this) }) {
        if (window->windowFlags() & Qt::FramelessWindowHint)
            window->showFullScreen();
        else
            window->show();
    }
    running_ = true;
    arrangeWindows();
    raise();
    activateWindow();
    ui_->setFocus();

    refreshViews();
    updateTimer();
    tickTimer_.start();
    buildThumbnails();
}

void PresenterWindow::goTo(qint64 index)
{
    if (ui_->gotoPanel->isVisible() || ui_->helpPanel->isVisible() || isQuitting_)
        return;
    const qint64 target = std::max<qint64>(0, std::min(index, pdf_->pageCount() - 1));
    // The talk timer starts with the first real page change.
    if (!timerStarted_ && target != current_) {
        timerStarted_ = true;
        if (!stopwatch_.running())
            startStopwatch();
    }
    if (target != current_ && !ui_->notice->text().isEmpty())
        ui_->setNotice(QString()); // the talk has begun: it has been read
    const bool moved = target != current_;
    // One transition at a time: the one still playing ends where it was
    // going, and this turn starts from there.
    finishTransition();
    const std::optional<Turn> turn = moved ? transitionFor(current_, target) : std::nullopt;
    if (moved)
        backward_ = target < current_;
    current_ = target;
    if (moved) {
        recordShown();
        shownSince_ = stopwatch_.elapsed(clock_());
    }
    refreshViews();
    if (turn)
        playTransition(*turn);
    if (moved) {
        thumbnailTimer_.start();
        checkAdvance();
    }
    // What the audience sees goes to the screen first, at once, rather than
    // after the console has been painted and sent.
    if (!frozen_ && presentation_->isVisible()) {
        if (TransitionView* transition = presentation_->transition(); transition->isRunning())
            transition->repaint();
        else
            presentation_->view()->repaint();
    }
}

void PresenterWindow::next()
{
    const qint64 count = pdf_->pageCount();
    qint64 page = current_ + 1;
    while (page < count && hidden_.count(page))
        ++page;
    goTo(page < count ? page : current_);
}

void PresenterWindow::previous()
{
    qint64 page = current_ - 1;
    while (page >= 0 && hidden_.count(page))
        --page;
    goTo(page >= 0 ? page : current_);
}

void PresenterWindow::last()
{
    goTo(pdf_->pageCount() - 1);
}

void PresenterWindow::toggleBlack()
{
    finishTransition();
    black_ = !black_;
    refreshViews();
}

void PresenterWindow::toggleFreeze()
{
    finishTransition();
    frozen_ = !frozen_;
    if (frozen_)
        presentation_->view()->setPointer(std::nullopt);
    refreshViews();
}

void PresenterWindow::toggleLaser()
{
    chooseTool(InkTool::Laser);
}

void PresenterWindow::toggleSwap()
{
    swap_ = !swap_;
    arrangeWindows();
}

void PresenterWindow::showHelp()
{
    suspendTool();
    ui_->helpPanel->show();
    ui_->helpPanel->raise();
}

void PresenterWindow::showOverview()
{
    suspendTool();
    ui_->overview->show();
    ui_->overview->raise();
    raise();
    activateWindow();
    ui_->setFocus();
    ui_->overview->select(itemOf(current_));
}

void PresenterWindow::openGoto()
{
    suspendTool();
    ui_->gotoField->field()->setText(QString());
    ui_->gotoPanel->show();
    ui_->gotoPanel->raise();
    raise();
    activateWindow();
    ui_->gotoField->field()->setFocus();
}

void PresenterWindow::hideGoto()
{
    ui_->gotoPanel->hide();
    ui_->setFocus();
}

void PresenterWindow::refreshViews()
{
    const qint64 count = pdf_->pageCount();
    ui_->current->show(pdf_, current_, split_.slidePart(current_));
    const qint64 n = current_ + 1;
    // At the end of the talk the next page, a backup one, gives way to the
    // end label, as after the last page.
    const bool end = n >= count || current_ == endPage_;
    ui_->next->show(end ? nullptr : pdf_, n, split_.slidePart(n));
    ui_->endLabel->setVisible(end);
    ui_->counter->setText(Strings::format(
        QStringLiteral("console.counter"), { { QStringLiteral("n"), n }, { QStringLiteral("total"), count } }));
    const Slides& slides = pdf_->slides();
    ui_->setSlideLine(slides.grouped()
            ? Strings::format(QStringLiteral("console.slideLine"),
                { { QStringLiteral("n"), slides.slideOf(current_) + 1 }, { QStringLiteral("total"), slides.count() } })
            : QString());
    const auto enable = [](FlatButton* button, bool enabled) {
        button->setEnabled(enabled);
        button->setAlphaValue(enabled ? 1.0 : 0.35);
    };
    enable(ui_->prevButton, current_ > 0);
    enable(ui_->nextButton, n < count);

    SlideView* audience = presentation_->view();
    if (!frozen_)
        audience->show(pdf_, current_, split_.slidePart(current_));
    presentation_->black()->setVisible(black_);

    const auto light = [](KeyButton* button, bool lit) {
        if (button->isLit != lit) {
            button->isLit = lit;
            button->update();
        }
    };
    light(ui_->blackButton, black_);
    light(ui_->freezeButton, frozen_);
    light(ui_->laserButton, pointer_);
    ui_->strip->select(itemOf(current_));
    ui_->currentCaption->setText(
        Strings::get(frozen_ ? QStringLiteral("console.currentFrozen") : QStringLiteral("console.current")));
    refreshNotes();
    refreshLinks();
    refreshInk();
    refreshMedia();
    refreshPointing();

    // Drawing ahead starts once this turn is on the screens: begun at once,
    // the drawing threads slowed the paint of the very turn they were for.
    // What is queued from the last turn waits too, and is asked for again
    // if it is still wanted.
    pdf_->prefetch({});
    prefetchTimer_.start();
}

void PresenterWindow::prefetch()
{
    // The next page changes should find their bitmaps ready, at the exact
    // widths of the views that will show them: the next page first, then two
    // more in the direction of travel, then the one behind, in case the
    // presenter turns back. What is on screen leads the list, so that the
    // cache knows every other bitmap it holds is spare.
    using Priority = PdfSource::Priority;
    std::vector<PdfSource::Prefetch> wanted;
    const auto want = [&](SlideView* view, qint64 page, PagePart part, Priority priority) {
        if (const std::optional<QRectF> rect = view->fit(*pdf_, page, part))
            wanted.push_back({ page, part, view->pixelWidth(*rect), priority });
    };
    const auto asCurrent = [&](qint64 page, Priority priority) {
        if (page < 0 || page >= pdf_->pageCount())
            return;
        want(presentation_->view(), page, split_.slidePart(page), priority);
        want(ui_->current, page, split_.slidePart(page), priority);
        if (ui_->notesShown()) {
            if (const std::optional<PagePart> notes = split_.notesPart(page))
                want(ui_->notes->page(), page, *notes, priority);
        }
        want(ui_->next, page + 1, split_.slidePart(page + 1), priority);
    };
    const qint64 step = backward_ ? -1 : 1;
    // The drawings of the pages ahead are made ready with their bitmaps.
    for (qint64 ahead : { step, 2 * step, -step }) {
        const qint64 page = current_ + ahead;
        if (page >= 0 && page < pdf_->pageCount()) {
            consoleInk_->prepare(inkKey(page));
            audienceInk_->prepare(inkKey(page));
        }
    }
    asCurrent(current_, Priority::Shown);
    asCurrent(current_ + step, Priority::Next);
    for (qint64 ahead = 2; ahead <= prefetchAhead; ++ahead)
        asCurrent(current_ + ahead * step, Priority::Ahead);
    asCurrent(current_ - step, Priority::Behind);
    // A skip to the next slide, or back to the end of the one before, is as
    // quick as a page turn.
    const Slides& slides = pdf_->slides();
    if (slides.grouped()) {
        const qint64 nextSlide = slides.nextSlide(current_);
        const qint64 previousSlide = slides.previousSlide(current_);
        const auto drawnAnyway = [&](qint64 page) {
            const qint64 ahead = (page - current_) * step;
            return ahead >= -1 && ahead <= prefetchAhead;
        };
        if (!drawnAnyway(nextSlide))
            asCurrent(nextSlide, Priority::Ahead);
        if (!drawnAnyway(previousSlide))
            asCurrent(previousSlide, Priority::Behind);
    }
    pdf_->prefetch(wanted);
}

void PresenterWindow::buildThumbnails()
{
    const QSizeF first = PageParts::size(pdf_->sizes()[0], split_.slidePart(0));
    const QSizeF thumb(thumbnailWidth, std::round(thumbnailWidth * first.height() / first.width()));
    // One item per slide: its last page, as the audience sees it built.
    const qint64 backupFrom = endPage_ + 1 < pdf_->pageCount() ? itemOf(endPage_ + 1) : itemSlides().count();
    ui_->overview->setBackupFrom(backupFrom);
    ui_->strip->setBackupFrom(backupFrom);
    ui_->overview->build(itemSlides().count(), thumb);
    ui_->strip->build(itemSlides().count());
    ui_->strip->select(itemOf(current_));
    QPointer<PresenterWindow> self(this);
    // Never in the slides' cache: thumbnails must not delay or evict the
    // bitmaps of the slides, and they are drawn behind them.
    thumbnails_ = std::make_unique<Thumbnails>(
        pdf_, [self](qint64 page) { return self ? self->split_.slidePart(page) : PagePart::Whole; },
        devicePixelRatioF(),
        [self](qint64 page, const QImage& image) {
            if (!self || self->isQuitting_)
                return;
            const qint64 item = self->itemOf(page);
            if (self->pageOf(item) != page)
                return;
            self->ui_->overview->setImage(image, item);
            self->ui_->strip->setImage(image, item);
        });
    const auto viewChanged = [self] {
        if (self)
            self->thumbnailTimer_.start();
    };
    ui_->strip->onViewChanged = viewChanged;
    ui_->overview->onViewChanged = viewChanged;
    wantThumbnails();
}

void PresenterWindow::wantThumbnails()
{
    if (!thumbnails_ || isQuitting_)
        return;
    // Those in view first, the strip's then the overview's, then outwards
    // from the current item, as far as the thumbnails kept go. Each item
    // shows its slide's last page.
    const qint64 count = itemSlides().count();
    const qint64 current = itemOf(current_);
    std::vector<qint64> items = ui_->strip->visibleItems();
    const std::vector<qint64> overview = ui_->overview->visibleItems();
    items.insert(items.end(), overview.begin(), overview.end());
    // Those in view may come again here: enough to fill the bound anyway.
    const qint64 enough = qint64(items.size()) + thumbnails_->kept();
    for (qint64 distance = 0; distance < count && qint64(items.size()) < enough; ++distance) {
        if (current + distance < count)
            items.push_back(current + distance);
        if (distance > 0 && current - distance >= 0)
            items.push_back(current - distance);
    }
    std::vector<qint64> pages;
    pages.reserve(items.size());
    for (const qint64 item : items)
        pages.push_back(pageOf(item));
    thumbnails_->want(std::move(pages));
}

bool PresenterWindow::hasNotes() const
{
    return split_.any() || pdf_->hasNotes() || !talkNotes_.empty();
}

std::optional<QString> PresenterWindow::talkNote(qint64 page) const
{
    if (talkNotes_.empty())
        return std::nullopt;
    if (const auto own = talkNotes_.find(page); own != talkNotes_.end())
        return own->second;
    // A note written for a slide holds for every page of its build.
    const Slides& slides = pdf_->slides();
    const qint64 slide = slides.slideOf(page);
    if (const auto first = talkNotes_.lower_bound(slides.first(slide));
        first != talkNotes_.end() && first->first <= slides.last(slide))
        return first->second;
    return std::nullopt;
}

void PresenterWindow::refreshNotes()
{
    if (!ui_->notesShown())
        return;
    NotesView* notes = ui_->notes;
    if (const std::optional<PagePart> part = split_.notesPart(current_)) {
        notes->setShowsPage(true);
        notes->page()->show(pdf_, current_, *part);
        return;
    }
    notes->setShowsPage(false);
    notes->page()->show(nullptr, -1);
    if (const std::optional<QString> note = talkNote(current_))
        notes->setText(*note, markdownNotes_);
    else
        notes->setText(pdf_->notes(current_));
}

void PresenterWindow::setNotesFontSize(int pixels)
{
    ui_->notes->setFontSize(pixels);
}

void PresenterWindow::changeNotesFontSize(int steps)
{
    const int before = ui_->notes->fontSize();
    ui_->notes->setFontSize(before + steps * NotesView::fontStep);
    if (ui_->notes->fontSize() != before && onNotesFontSize)
        onNotesFontSize(ui_->notes->fontSize());
}
