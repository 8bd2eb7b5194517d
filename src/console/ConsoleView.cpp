#include "ConsoleView.h"

#include "BoxedField.h"
#include "ConsoleLayout.h"
#include "EmptyStateView.h"
#include "FlatButton.h"
#include "Fonts.h"
#include "KeyButton.h"
#include "Label.h"
#include "LinkButton.h"
#include "NotesView.h"
#include "NoticeView.h"
#include "OverlayView.h"
#include "OverviewPanel.h"
#include "Pin.h"
#include "SlideView.h"
#include "Strings.h"
#include "Symbols.h"
#include "Theme.h"
#include "ThumbStrip.h"
#include "UpdateBanner.h"
#include "Updater.h"

#include <QBoxLayout>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {

QSizeF hint(const QWidget* widget)
{
    return QSizeF(widget->sizeHint());
}

QRect whole(const QRectF& rect)
{
    // Widgets sit on whole points; the layout's fractions are rounded edge
    // by edge so that neighbours stay neighbours.
    const int left = int(std::round(rect.left()));
    const int top = int(std::round(rect.top()));
    return QRect(left, top, int(std::round(rect.right())) - left, int(std::round(rect.bottom())) - top);
}

FlatButton* pageButton(const QString& title, const QString& tooltip)
{
    FlatButton::Style style = FlatButton::Style::standard();
    style.font = Fonts::system(28);
    style.padding = QSizeF(18, 6);
    auto* button = new FlatButton(title, style);
    button->setToolTip(tooltip);
    button->minSize = QSizeF(81, 61);
    return button;
}

} // namespace

ConsoleView::ConsoleView(QWidget* parent)
    : ColorView(Theme::bg(), 0, std::nullopt, parent)
{
    swallowsKeys = true;
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);

    mainArea_ = new QWidget(this);
    bar_ = new ColorView(Theme::bar(), 0, std::nullopt, this);
    // Children that change their size ask their parent for a layout.
    mainArea_->installEventFilter(this);
    bar_->installEventFilter(this);

    buildBar();
    buildMain();
    buildGoto();
    buildHelp();
    setSlideAspect(16.0 / 9.0);
}

std::array<KeyButton*, 6> ConsoleView::keyButtons() const
{
    return { laserButton, pauseButton, resetButton, blackButton, freezeButton, swapButton };
}

void ConsoleView::buildBar()
{
    laserButton = new KeyButton(QStringLiteral("laser"), bar_);
    pauseButton = new KeyButton(QStringLiteral("pause"), bar_);
    resetButton = new KeyButton(QStringLiteral("reset"), bar_);
    blackButton = new KeyButton(QStringLiteral("black"), bar_);
    freezeButton = new KeyButton(QStringLiteral("freeze"), bar_);
    swapButton = new KeyButton(QStringLiteral("swap"), bar_);
    swapButton->setCanLight(false);

    prevButton = pageButton(QStringLiteral("◀"), Strings::get(QStringLiteral("console.prevTooltip")));
    nextButton = pageButton(QStringLiteral("▶"), Strings::get(QStringLiteral("console.nextTooltip")));
    prevButton->setParent(bar_);
    nextButton->setParent(bar_);
    counter = new Label(QStringLiteral("1 / 1"), Fonts::system(40, QFont::DemiBold), Theme::text(), bar_);
    counter->alignment = Qt::AlignHCenter;
    clock = new Label(QString(), Fonts::system(18), Theme::muted(), bar_);
    clock->alignment = Qt::AlignHCenter;
    clock->hide();
    slideLine = new Label(QString(), Fonts::system(18), Theme::muted(), bar_);
    slideLine->alignment = Qt::AlignHCenter;
    slideLine->hide();
}

void ConsoleView::buildMain()
{
    QWidget* area = mainArea_;
    // Creation order is stacking order: later views lie above earlier ones.
    currentCaption
        = new Label(Strings::get(QStringLiteral("console.current")), Fonts::system(14), Theme::muted(), area);
    current = new SlideView(area);
    emptyState = new EmptyStateView(area);
    buildAbout();
    updateBanner = new UpdateBanner(area);
    nextCaption = new Label(Strings::get(QStringLiteral("console.next")), Fonts::system(14), Theme::muted(), area);
    next = new SlideView(area);
    endLabel = new Label(Strings::get(QStringLiteral("console.end")), Fonts::system(22), Theme::endLabel(), area);
    exitButton = new FlatButton(Strings::get(QStringLiteral("console.exit")), FlatButton::Style::standard(), area);
    timerText = new Label(
        QStringLiteral("00:00"), Fonts::system(ConsoleLayout::maxTimerFont, QFont::Bold), Theme::text(), area);
    timerSub = new Label(QString(), Fonts::system(14), Theme::muted(), area);
    strip = new ThumbStrip(area);
    overview = new OverviewPanel(area);
    // Shown only when asked for, and under the overview like the rest.
    countdownText = new Label(QString(),
        Fonts::system(ConsoleLayout::countdownFontSize(int(ConsoleLayout::maxTimerFont)), QFont::Bold), Theme::text(),
        area);
    countdownSub = new Label(QString(), Fonts::system(14), Theme::muted(), area);
    paceText = new Label(QString(), Fonts::system(14), Theme::muted(), area);
    notes = new NotesView(area);
    notice = new NoticeView(area);
    for (QWidget* extra : std::initializer_list<QWidget*> { countdownText, countdownSub, paceText, notes, notice }) {
        extra->hide();
        extra->stackUnder(overview);
    }
    countdownText->alignment = Qt::AlignRight;
    countdownSub->alignment = Qt::AlignRight;
    countdownSub->elideMode = Qt::ElideLeft;
    paceText->alignment = Qt::AlignRight;
    paceText->elideMode = Qt::ElideLeft;

    current->setShowShadow(true);
    next->setShowShadow(true);
    for (QWidget* hidden : std::initializer_list<QWidget*> { endLabel, overview, emptyState, about, updateBanner })
        hidden->hide();
    exitButton->setToolTip(Strings::get(QStringLiteral("console.exitTooltip")));
    timerText->alignment = Qt::AlignRight;
    timerSub->alignment = Qt::AlignRight;
    timerSub->elideMode = Qt::ElideLeft;

    QPointer<ConsoleView> self(this);
    updateBanner->onHide = [self] {
        if (self)
            self->updateBanner->hide();
    };
}

void ConsoleView::buildAbout()
{
    about = new QWidget(mainArea_);
    aboutIcon = new SymbolView(Symbols::loadResource(QStringLiteral("icon.svg")), QSizeF(128, 128), std::nullopt);
    aboutTitle = new Label(Strings::get(QStringLiteral("app.name")), Fonts::system(30, QFont::DemiBold), Theme::text());
    creditsBy = new Label(Strings::get(QStringLiteral("start.creditsBy")), Fonts::system(15), Theme::muted());
    creditsLink = new LinkButton(Strings::get(QStringLiteral("start.creditsLink")), Fonts::system(15));
    creditsLink->setToolTip(Strings::get(QStringLiteral("start.creditsUrl")));
    const QString version = Updater::isDevBuild() ? Strings::get(QStringLiteral("start.devVersion"))
                                                  : Strings::format(QStringLiteral("start.version"),
                                                      { { QStringLiteral("version"), Updater::currentVersion() } });
    versionLabel = new Label(version, Fonts::system(12), Theme::faint());
    updatesLink = new LinkButton(Strings::get(QStringLiteral("update.checkNow")), Fonts::system(13));

    auto* credits = new QWidget;
    auto* row = new QHBoxLayout(credits);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(creditsBy, 0, Qt::AlignVCenter);
    row->addWidget(creditsLink, 0, Qt::AlignVCenter);

    auto* stack = new QVBoxLayout(about);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(aboutIcon, 0, Qt::AlignHCenter);
    stack->addSpacing(10);
    stack->addWidget(aboutTitle, 0, Qt::AlignHCenter);
    stack->addSpacing(4);
    stack->addWidget(credits, 0, Qt::AlignHCenter);
    stack->addSpacing(26);
    stack->addWidget(versionLabel, 0, Qt::AlignHCenter);
    stack->addSpacing(4);
    stack->addWidget(updatesLink, 0, Qt::AlignHCenter);
}

ColorView* ConsoleView::centeredBox(OverlayView* overlay, QMargins padding)
{
    auto* box = new ColorView(Theme::panel2(), 8, std::nullopt, overlay);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(padding);
    stack->setSpacing(0);
    stack->setSizeConstraint(QLayout::SetMinimumSize);
    overlay->box = box;
    return box;
}

void ConsoleView::buildGoto()
{
    gotoPanel = new OverlayView(Theme::modalBg(), this);
    gotoPanel->hide();
    pin(gotoPanel, this);
    ColorView* box = centeredBox(gotoPanel, QMargins(24, 24, 24, 24));
    box->setMinimumWidth(320);
    auto* stack = static_cast<QVBoxLayout*>(box->layout());
    gotoField = new BoxedField;
    stack->addWidget(
        new Label(Strings::get(QStringLiteral("goto.title")), Fonts::system(18), Theme::text()), 0, Qt::AlignLeft);
    stack->addSpacing(10);
    stack->addWidget(gotoField);
    stack->addSpacing(8);
    stack->addWidget(
        new Label(Strings::get(QStringLiteral("goto.hint")), Fonts::system(14), Theme::muted()), 0, Qt::AlignLeft);
}

void ConsoleView::buildHelp()
{
    helpPanel = new OverlayView(Theme::helpModalBg(), this);
    helpPanel->hide();
    pin(helpPanel, this);
    ColorView* box = centeredBox(helpPanel, QMargins(28, 22, 28, 22));
    auto* stack = static_cast<QVBoxLayout*>(box->layout());
    stack->addWidget(
        new Label(Strings::get(QStringLiteral("help.title")), Fonts::system(24, QFont::DemiBold), Theme::text()), 0,
        Qt::AlignLeft);
    stack->addSpacing(14);
    helpText = new HelpTextView(helpLines(false));
    stack->addWidget(helpText, 0, Qt::AlignLeft);
    stack->addSpacing(14);
    stack->addWidget(
        new Label(Strings::get(QStringLiteral("help.close")), Fonts::system(14), Theme::muted()), 0, Qt::AlignLeft);
}

void ConsoleView::setSlideAspect(qreal aspect)
{
    aspect_ = aspect > 0 ? aspect : 16.0 / 9.0;
    strip->setAspect(aspect_);
    strip->relayoutItems();
    relayout();
}

void ConsoleView::setTopInset(qreal inset)
{
    topInset_ = inset;
    relayout();
}

QString ConsoleView::helpLines(bool withNotes)
{
    const QString lines = Strings::helpText();
    if (!withNotes)
        return lines;
    const QString extra = Strings::helpText(QStringLiteral("help.notesLines"));
    return extra.isEmpty() ? lines : lines + u'\n' + extra;
}

void ConsoleView::setCountdownShown(bool shown)
{
    countdownShown_ = shown;
    countdownText->setVisible(shown && !empty_);
    countdownSub->setVisible(shown && !empty_);
    paceText->setVisible(shown && paceShown_ && !empty_);
    relayout();
}

void ConsoleView::setPaceShown(bool shown)
{
    paceShown_ = shown;
    paceText->setVisible(countdownShown_ && shown && !empty_);
    relayout();
}

void ConsoleView::setClockShown(bool shown)
{
    clockShown_ = shown;
    clock->setVisible(shown && !empty_);
    relayout();
}

void ConsoleView::setSlideLine(const QString& text)
{
    if (text == slideLine->text() && slideLine->isHidden() == (text.isEmpty() || empty_))
        return;
    slideLine->setText(text);
    slideLine->setVisible(!text.isEmpty() && !empty_);
    layoutBar();
}

void ConsoleView::setNotesShown(bool shown)
{
    if (shown == notesShown_)
        return;
    notesShown_ = shown;
    notes->setVisible(shown && !empty_);
    helpText->setText(helpLines(shown));
    fitHelp();
    // The timer's digits follow the room they get.
    timerFontSize_ = 0;
    relayout();
}

void ConsoleView::setNotice(const QString& text)
{
    notice->setText(text);
    notice->setVisible(!text.isEmpty() && !empty_);
    // In its place: thumbnails peeking out around it would only distract.
    strip->setVisible(text.isEmpty());
    relayout();
}

void ConsoleView::setTools(QWidget* tools)
{
    if (tools == tools_)
        return;
    delete tools_;
    tools_ = tools;
    if (tools_) {
        tools_->setParent(mainArea_);
        // The panels open over it, as over everything else.
        if (overview->parentWidget() == mainArea_)
            tools_->stackUnder(overview);
    }
    relayout();
}

void ConsoleView::setEmpty(bool empty)
{
    empty_ = empty;
    emptyState->setVisible(empty);
    exitButton->setVisible(!empty);
    about->setVisible(empty);
    if (!empty)
        updateBanner->hide();
    for (QWidget* widget : std::initializer_list<QWidget*> { currentCaption, nextCaption, timerText, timerSub })
        widget->setVisible(!empty);
    countdownText->setVisible(countdownShown_ && !empty);
    countdownSub->setVisible(countdownShown_ && !empty);
    paceText->setVisible(countdownShown_ && paceShown_ && !empty);
    clock->setVisible(clockShown_ && !empty);
    slideLine->setVisible(!slideLine->text().isEmpty() && !empty);
    notes->setVisible(notesShown_ && !empty);
    notice->setVisible(!notice->text().isEmpty() && !empty);
    for (PressableView* button : std::initializer_list<PressableView*> {
             laserButton, pauseButton, resetButton, blackButton, freezeButton, swapButton, prevButton, nextButton }) {
        button->setEnabled(!empty);
        button->setAlphaValue(empty ? 0.35 : 1);
    }
    if (empty)
        counter->setText(QString());
    relayout();
}

void ConsoleView::relayout()
{
    const int barTop = int(std::round(height() - ConsoleLayout::barHeight));
    const int top = int(std::round(topInset_));
    mainArea_->setGeometry(0, top, width(), std::max(0, barTop - top));
    bar_->setGeometry(0, barTop, width(), int(ConsoleLayout::barHeight));
    layoutMain();
    layoutBar();
}

void ConsoleView::layoutMain()
{
    // The timer's digits follow the next page's width (or, with notes, the
    // room beside it), the countdown's the timer's.
    const bool withNotes = notesShown_ && !empty_;
    const int size = ConsoleLayout::timerFontSize(ConsoleLayout::timerWidth(mainArea_->width(), withNotes));
    if (size > 10 && size != timerFontSize_) {
        timerFontSize_ = size;
        timerText->setLabelFont(Fonts::system(size, QFont::Bold));
        countdownText->setLabelFont(Fonts::system(ConsoleLayout::countdownFontSize(size), QFont::Bold));
    }

    ConsoleLayout::MainInput in;
    in.area = QSizeF(mainArea_->size());
    in.aspect = aspect_;
    in.exitButton = hint(exitButton);
    in.currentCaption = hint(currentCaption);
    in.nextCaption = hint(nextCaption);
    in.endLabel = hint(endLabel);
    in.timerText = hint(timerText);
    in.timerSub = hint(timerSub);
    in.about = hint(about);
    in.bannerHeight = [this](qreal width) { return qreal(updateBanner->heightForWidth(int(width))); };
    in.notes = withNotes;
    if (countdownShown_ && !empty_) {
        in.countdownText = hint(countdownText);
        in.countdownSub = hint(countdownSub);
        if (paceShown_)
            in.pace = hint(paceText);
    }
    in.notice = !notice->text().isEmpty() && !empty_;
    const ConsoleLayout::MainFrames f = ConsoleLayout::layoutMain(in);

    exitButton->setGeometry(whole(f.exitButton));
    currentCaption->setGeometry(whole(f.currentCaption));
    nextCaption->setGeometry(whole(f.nextCaption));
    current->setGeometry(whole(f.current));
    emptyState->setGeometry(whole(f.emptyState));
    next->setGeometry(whole(f.next));
    endLabel->setGeometry(whole(f.endLabel));
    timerText->setGeometry(whole(f.timerText));
    timerSub->setGeometry(whole(f.timerSub));
    strip->setGeometry(whole(f.strip));
    overview->setGeometry(whole(f.overview));
    about->setGeometry(whole(f.about));
    updateBanner->setGeometry(whole(f.updateBanner));
    if (!in.countdownText.isEmpty()) {
        countdownText->setGeometry(whole(f.countdownText));
        countdownSub->setGeometry(whole(f.countdownSub));
        if (!in.pace.isEmpty())
            paceText->setGeometry(whole(f.pace));
    }
    if (withNotes)
        notes->setGeometry(whole(f.notes));
    if (in.notice)
        notice->setGeometry(whole(f.notice));
    if (tools_ && !empty_) {
        const QRectF frame = ConsoleLayout::toolsFrame(f, QSizeF(tools_->sizeHint()));
        if (!frame.isEmpty())
            tools_->setGeometry(whole(frame));
    }
}

void ConsoleView::layoutBar()
{
    ConsoleLayout::BarInput in;
    in.width = bar_->width();
    const auto keys = keyButtons();
    for (size_t i = 0; i < keys.size(); ++i)
        in.keyWidths[i] = keys[i]->sizeHint().width();
    in.prev = hint(prevButton);
    in.next = hint(nextButton);
    in.counter = QSizeF(std::max(110, counter->sizeHint().width()), counter->sizeHint().height());
    if (clockShown_ && !empty_)
        in.clock = hint(clock);
    if (!slideLine->isHidden())
        in.slides = hint(slideLine);
    const ConsoleLayout::BarFrames f = ConsoleLayout::layoutBar(in);
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i]->setGeometry(whole(f.keys[i]));
    prevButton->setGeometry(whole(f.prev));
    counter->setGeometry(whole(f.counter));
    nextButton->setGeometry(whole(f.next));
    if (!in.clock.isEmpty())
        clock->setGeometry(whole(f.clock));
    if (!in.slides.isEmpty())
        slideLine->setGeometry(whole(f.slides));
}

void ConsoleView::resizeEvent(QResizeEvent* event)
{
    ColorView::resizeEvent(event);
    fitHelp();
    relayout();
}

void ConsoleView::fitHelp()
{
    // A small console still shows every line of the help: what the box
    // needs besides the lines, and the rest of the window for them.
    const qreal chrome = helpPanel->box->sizeHint().height() - helpText->sizeHint().height();
    helpText->setMaxHeight(height() - chrome);
}

bool ConsoleView::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == mainArea_ || watched == bar_) && event->type() == QEvent::LayoutRequest)
        relayout();
    return ColorView::eventFilter(watched, event);
}

void ConsoleView::keyPressEvent(QKeyEvent* event)
{
    if (onKey && onKey(event)) {
        event->accept();
        return;
    }
    ColorView::keyPressEvent(event); // swallowsKeys: dropped quietly
}

std::optional<QUrl> ConsoleView::droppedPDF(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return std::nullopt;
    for (const QUrl& url : data->urls()) {
        // The name decides, not the content: opening reports a damaged file.
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).suffix().toLower() == QStringLiteral("pdf"))
            return url;
    }
    return std::nullopt;
}

void ConsoleView::acceptDrag(QDropEvent* event)
{
    const bool ok = onDropPDF && droppedPDF(event->mimeData());
    emptyState->setDropTarget(ok);
    if (ok) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ConsoleView::dragEnterEvent(QDragEnterEvent* event)
{
    acceptDrag(event);
}

void ConsoleView::dragMoveEvent(QDragMoveEvent* event)
{
    acceptDrag(event);
}

void ConsoleView::dragLeaveEvent(QDragLeaveEvent*)
{
    emptyState->setDropTarget(false);
}

void ConsoleView::dropEvent(QDropEvent* event)
{
    emptyState->setDropTarget(false);
    const std::optional<QUrl> url = droppedPDF(event->mimeData());
    if (!url || !onDropPDF) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // After the drag has finished: opening a document is no work for the
    // middle of a drop.
    QPointer<ConsoleView> self(this);
    QTimer::singleShot(0, this, [self, url = *url] {
        if (self && self->onDropPDF)
            self->onDropPDF(url);
    });
}
