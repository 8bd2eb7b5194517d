#include "PresenterWindow.h"

#include "BoxedField.h"
#include "ConsoleView.h"
#include "FlatButton.h"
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

#include <QApplication>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

PageSplit findSplit(const std::vector<QSizeF>& sizes, std::optional<NotesSide> side)
{
    if (!side)
        return PageSplit::detect(sizes);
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

    setWindowTitle(
        Strings::format(QStringLiteral("console.windowTitle"), { { QStringLiteral("file"), pdf_->url().fileName() } }));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::bg());
    setPalette(palette);
    resize(1280, 800);
    setMinimumSize(1000, 640);

    ui_ = new ConsoleView(this);
    pin(ui_, this);
    split_ = findSplit(pdf_->sizes(), opt_.notes);
    const QSizeF first = PageParts::size(pdf_->sizes()[0], split_.slidePart(0));
    ui_->setSlideAspect(first.width() / first.height());
    setFocusProxy(ui_);

    presentation_ = new PresentationWindow(this);
    connectConsole();

    tickTimer_.setInterval(tickMs);
    connect(&tickTimer_, &QTimer::timeout, this, &PresenterWindow::updateTimer);

    ui_->setCountdownShown(plan_.isSet());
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
        if (self)
            self->wheel(event);
    };
    ui_->current->onPointer = [self](std::optional<QPointF> point) {
        if (!self)
            return;
        self->overConsolePage_ = point.has_value();
        self->updateCursor();
        if (self->pointer_)
            self->setPointerPosition(point);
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
    ui_->overview->onChoose = [self](qint64 index) {
        if (!self)
            return;
        self->ui_->overview->hide();
        self->ui_->setFocus();
        self->goTo(index);
    };
    ui_->strip->onChoose = [self](qint64 index) {
        if (self)
            self->goTo(index);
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
    current_ = target;
    refreshViews();
    // What the audience sees goes to the screen first, at once, rather than
    // after the console has been painted and sent.
    if (!frozen_ && presentation_->isVisible())
        presentation_->view()->repaint();
}

void PresenterWindow::last()
{
    goTo(pdf_->pageCount() - 1);
}

void PresenterWindow::toggleBlack()
{
    black_ = !black_;
    refreshViews();
}

void PresenterWindow::toggleFreeze()
{
    frozen_ = !frozen_;
    if (frozen_)
        presentation_->view()->setPointer(std::nullopt);
    refreshViews();
}

void PresenterWindow::toggleLaser()
{
    pointer_ = !pointer_;
    if (pointer_) {
        const std::optional<QPointF> point = ui_->current->normalizedPointer(QPointF(mapFromGlobal(QCursor::pos())));
        overConsolePage_ = point.has_value();
        setPointerPosition(point);
    } else {
        setPointerPosition(std::nullopt);
    }
    updateCursor();
    refreshViews();
}

void PresenterWindow::toggleSwap()
{
    swap_ = !swap_;
    arrangeWindows();
}

void PresenterWindow::showHelp()
{
    ui_->helpPanel->show();
    ui_->helpPanel->raise();
}

void PresenterWindow::showOverview()
{
    ui_->overview->show();
    ui_->overview->raise();
    raise();
    activateWindow();
    ui_->setFocus();
    ui_->overview->select(current_);
}

void PresenterWindow::openGoto()
{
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
    ui_->next->show(n < count ? pdf_ : nullptr, n, split_.slidePart(n));
    ui_->endLabel->setVisible(n >= count);
    ui_->counter->setText(Strings::format(
        QStringLiteral("console.counter"), { { QStringLiteral("n"), n }, { QStringLiteral("total"), count } }));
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
    ui_->strip->select(current_);
    ui_->currentCaption->setText(
        Strings::get(frozen_ ? QStringLiteral("console.currentFrozen") : QStringLiteral("console.current")));
    refreshNotes();

    // The next page change should find its bitmaps ready, at the exact widths
    // of the views that will show them.
    const qint64 after = current_ + 1;
    std::vector<std::tuple<SlideView*, qint64, PagePart>> upcoming = { { audience, after, split_.slidePart(after) },
        { ui_->current, after, split_.slidePart(after) }, { ui_->next, after + 1, split_.slidePart(after + 1) } };
    if (const std::optional<PagePart> notes = split_.notesPart(after))
        upcoming.emplace_back(ui_->notes->page(), after, *notes);
    for (const auto& [view, page, part] : upcoming) {
        if (!view->pdf())
            continue;
        if (const std::optional<QRectF> rect = view->fit(page, part))
            view->pdf()->render(page, part, view->pixelWidth(*rect), true, {});
    }
}

void PresenterWindow::buildThumbnails()
{
    const QSizeF first = PageParts::size(pdf_->sizes()[0], split_.slidePart(0));
    const QSizeF thumb(thumbnailWidth, std::round(thumbnailWidth * first.height() / first.width()));
    ui_->overview->build(pdf_->pageCount(), thumb);
    ui_->strip->build(pdf_->pageCount());
    ui_->strip->select(current_);
    renderThumbnail(0);
}

void PresenterWindow::renderThumbnail(qint64 index)
{
    if (isQuitting_ || index >= pdf_->pageCount())
        return;
    const auto width = qint64(std::ceil(devicePixelRatioF() * thumbnailWidth));
    QPointer<PresenterWindow> self(this);
    // One at a time, in page order, never cached: thumbnails must not delay
    // or evict the bitmaps of the slides.
    pdf_->render(index, split_.slidePart(index), width, false, [self, index](const QImage& image) {
        if (!self || self->isQuitting_)
            return;
        self->ui_->overview->setImage(image, index);
        self->ui_->strip->setImage(image, index);
        self->renderThumbnail(index + 1);
    });
}

bool PresenterWindow::hasNotes() const
{
    return split_.any() || pdf_->hasNotes();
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
