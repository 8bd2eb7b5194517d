#pragma once

#include "InkBook.h"
#include "InkExport.h"
#include "InkTool.h"
#include "Jumps.h"
#include "KeyableWindow.h"
#include "Options.h"
#include "PageLinks.h"
#include "Pace.h"
#include "PageSplit.h"
#include "Rehearsal.h"
#include "Slides.h"
#include "Stopwatch.h"
#include "SlideView.h"
#include "Thumbnails.h"
#include "TransitionFrames.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class ConsoleView;
class InkLayer;
class MediaStage;
class ToolPalette;
namespace TalkFile {
struct Talk;
}
class PdfSource;
class PresentationWindow;
class QScreen;
class QKeyEvent;
class QWheelEvent;

// The presenter console window and the controller of one running
// presentation. Everything the presenter does (buttons, clicks, keys, the
// wheel) changes the state here and ends in refreshViews(), which brings
// every view in line with it.
//
// Its work is spread over several files: this class's own (state, commands,
// redraw, thumbnails), PresenterTimer.cpp, PresenterScreens.cpp (placement
// on the displays and shutdown), PresenterInput.cpp (keys, wheel, pointer
// and cursor), PresenterTransitions.cpp (the audience's page transitions
// and the pages that move on by themselves) and the others named for what
// they hold.
class PresenterWindow final : public KeyableWindow {
    Q_OBJECT
public:
    // The tool-bar state the options ask for: hide Dock and menu bar, or not.
    static constexpr int hideDockAndMenuBar = 10;
    static constexpr int wheelThreshold = 30; // points of one trackpad gesture
    static constexpr double wheelInterval = 0.12; // seconds between mouse-wheel turns
    static constexpr double wheelPause = 0.3; // seconds of rest that end a gesture without phases
    static constexpr int tickMs = 200;
    static constexpr int clockSlackMs = 20; // after the minute, so the new one shows
    static constexpr int rearrangeDelayMs = 400;
    static constexpr qreal thumbnailWidth = Thumbnails::pointWidth;
    // Pages drawn ahead in the direction of travel; one more is kept behind.
    static constexpr qint64 prefetchAhead = 3;
    // After a page change, before drawing ahead: time for the change to be
    // painted and sent to the displays.
    static constexpr int prefetchDelayMs = 40;

    PresenterWindow(std::shared_ptr<PdfSource> pdf, const Options& options, UptimeClock clock = systemUptime(),
        WallClock wall = systemWallClock());
    ~PresenterWindow() override;

    std::function<void()> onExit;
    std::function<void(const QUrl&)> onDropPDF;
    // The presenter made the notes larger or smaller: the size to keep.
    std::function<void(int pixels)> onNotesFontSize;
    // Opens a web or mail address followed from a page; the desktop's
    // handler unless a test puts itself in its place.
    std::function<bool(const QUrl&)> openUrl = defaultOpenUrl;
    static bool defaultOpenUrl(const QUrl& url);
    // A notice said on the console goes after this long.
    static constexpr int sayMs = 4000;
    // A report's summary is read, not glanced at.
    static constexpr int reportSayMs = 12000;

    void start();
    void goTo(qint64 index);
    void wheel(QWheelEvent* event);
    // Ends the presentation; `alreadyClosing` is the window whose closing
    // asked for it. Only the first call acts.
    void shutdown(QWidget* alreadyClosing = nullptr);
    static QString format(double seconds) { return formatElapsed(seconds); }

    // Commands, as the buttons, clicks and keys give them.
    // A page on or back, past the pages the talk hides.
    void next();
    void previous();
    // To the first page of the next slide, or the last of the previous one.
    void nextSlide();
    void previousSlide();
    // Links: a link of the page on screen, and back and forward along the
    // jumps made by following them.
    void follow(const PageLink& link);
    void goBack();
    void goForward();
    void first() { goTo(0); }
    // Writes the rehearsal's timing report: to the file --report names, or
    // beside the document under a name of its own (in the documents folder
    // where that is not writable), and says on the console where it went.
    bool writeReport();
    void last();
    void toggleBlack();
    void toggleFreeze();
    void toggleLaser();
    // Drawing and pointing: one tool at a time; choosing the tool that is
    // on puts it away.
    void chooseTool(InkTool tool);
    void setTool(InkTool tool);
    InkTool tool() const { return tool_; }
    void setInkColor(int color);
    void setPenWidth(int width);
    // The drawings of the page on screen (of its slide, for a slide of
    // several pages): the last step taken back, or all of them cleared.
    bool undoInk();
    bool clearInk();
    // Writes a copy of the document with the drawings as ink annotations,
    // beside it or in the documents folder, and says on the console where.
    void saveInk();
    bool isSavingInk() const { return savingInk_; }
    // A slide of more pages than this has its drawings copied onto its
    // first page only.
    static constexpr qint64 inkPagesPerSlide = 16;
    // Where saveInk writes when the document's folder is not writable; a
    // test puts a folder of its own here.
    QString documentsFolder;
    // What the last save came to, for tests: unset before one finished.
    const std::optional<InkExport::Result>& lastInkSave() const { return lastInkSave_; }
    const InkBook& ink() const { return ink_; }
    InkBook& ink() { return ink_; }
    // The key the drawings of a page are kept under: its slide's first page.
    qint64 inkKey(qint64 page) const;
    InkLayer* consoleInk() const { return consoleInk_.get(); }
    InkLayer* audienceInk() const { return audienceInk_.get(); }
    ToolPalette* toolPalette() const { return palette_; }
    // The page's videos and sounds; null once the presentation has ended.
    MediaStage* media() const { return media_.get(); }
    qreal spotlightRadius() const { return spotlightRadius_; }
    qreal zoom() const { return zoom_; }
    void toggleSwap();
    void exit() { shutdown(); }
    void showHelp();
    void showOverview();
    void openGoto();

    void toggleTimer();
    void resetTimer();
    // Also moves on from a page whose display time is over.
    void updateTimer();
    // The time of day in the bar, once a minute.
    void updateClock();

    // The notes' text size, as the settings keep it; + and - step it.
    void setNotesFontSize(int pixels);
    void changeNotesFontSize(int steps);
    // The split pages' notes halves, or the document's text notes.
    bool hasNotes() const;
    // Which pages are a slide beside its notes.
    const PageSplit& split() const { return split_; }

    void arrangeWindows();
    void togglePresentationFullscreen();

    void setPointerPosition(std::optional<QPointF> point);
    void setOverPresentation(bool inside);
    void updateCursor();

    // True when the key was used up.
    bool handleKey(QKeyEvent* event);

    // State, for the windows and for tests.
    const std::shared_ptr<PdfSource>& pdf() const { return pdf_; }
    // Null until the presentation has started.
    const Thumbnails* thumbnails() const { return thumbnails_.get(); }
    const Options& options() const { return opt_; }
    ConsoleView* ui() const { return ui_; }
    PresentationWindow* presentation() const { return presentation_; }
    qint64 current() const { return current_; }
    bool isBlack() const { return black_; }
    bool isFrozen() const { return frozen_; }
    bool isPointer() const { return pointer_; }
    bool isSwapped() const { return swap_; }
    bool timerStarted() const { return timerStarted_; }
    const Stopwatch& stopwatch() const { return stopwatch_; }
    const TalkPlan& plan() const { return plan_; }
    // What the talk had when its stopwatch started; absent before.
    std::optional<double> budget() const { return budget_; }
    bool isClockScheduled() const { return clockTimer_.isActive(); }
    int clockInterval() const { return clockTimer_.interval(); }
    bool isQuitting() const { return isQuitting_; }
    bool cursorHidden() const { return cursorHidden_; }
    int presentationOptions() const { return presentationOptions_; }
    bool isTicking() const { return tickTimer_.isActive(); }
    bool isMonitoringKeys() const { return keyMonitor_; }
    const Jumps& jumps() const { return jumps_; }
    // The last page of the main talk; the pages after it are backup.
    qint64 endPage() const { return endPage_; }
    // Pages the page keys pass over (the go-to panel still reaches them).
    const std::set<qint64>& hiddenPages() const { return hidden_; }
    void setHiddenPages(std::set<qint64> pages) { hidden_ = std::move(pages); }
    // What the talk's own settings file gives the pages, before start():
    // notes (in Markdown unless it says otherwise), which take the place of
    // the document's text notes, and the hidden pages.
    void setTalk(const TalkFile::Talk& talk);
    // The talk file's note for a page, or else for its slide: it takes the
    // place of the document's text notes.
    std::optional<QString> talkNote(qint64 page) const;
    // Writes the talk's length, end slide and notes size into its settings
    // file, keeping everything else there; says on the console where.
    bool saveTalk();
    // The talk's time spread over the slides up to the end; unset without
    // a length for the talk.
    Pace pace() const;
    const Rehearsal& rehearsal() const { return rehearsal_; }
    // The slides the strip's and the overview's items stand for: a deck's
    // slides, or its pages with --overlays pages.
    const Slides& itemSlides() const;
    qint64 itemOf(qint64 page) const;
    // The page an item goes to: the slide's last page, fully built, or with
    // `first` its first.
    qint64 pageOf(qint64 item, bool first = false) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectConsole();
    void refreshViews();
    void prefetch();
    void buildThumbnails();
    void wantThumbnails();
    void commitGoto();
    void hideGoto();
    void windowsMoved();
    void watchScreens();
    void watchScreen(QScreen* screen);
    void scheduleArrange();
    void setCursorHidden(bool hidden);
    void accumulateGesture(double points);
    void startStopwatch();
    void refreshNotes();
    void refreshLinks();
    void chooseItem(qint64 item);
    // A short notice over the strip, gone after sayMs.
    void say(const QString& text, int ms = sayMs);
    void updatePace(double elapsed);
    // A page turn that plays a transition for the audience: the page they
    // saw, and how the next comes on.
    struct Turn {
        TransitionFrames::Page from;
        PageTransition transition;
        bool reversed = false;
    };
    // The turn from page `from` to page `to`, when it plays a transition.
    std::optional<Turn> transitionFor(qint64 from, qint64 to) const;
    void playTransition(const Turn& turn);
    // Ends the audience's transition at once, on the page it brings.
    void finishTransition();
    // With the talk timer running, a page with a display time moves on
    // once that time is over.
    void checkAdvance();
    // Ink: the console's page input, the pointing tools' place on both
    // displays, and a tool put aside while a panel is open.
    void connectInk();
    void connectMedia();
    void refreshMedia();
    bool toolInput(const SlideView::ToolInput& input);
    void refreshPointing();
    void refreshInk();
    void suspendTool();
    bool toolWheel(QWheelEvent* event);
    QRectF currentPageRect() const;
    // The magnifier's region of the page for one view: asked of the
    // document at the view's magnified resolution as the pointer leaves
    // the part drawn last.
    struct Lensing {
        quint64 request = 0;
        QRectF area; // asked for or shown, in page points
        qint64 page = -1;
        qreal zoom = 0;
        QTransform toView;
    };
    void refreshLens(InkLayer* layer, SlideView* view, Lensing& lensing, QPointF at, qreal radius);
    void dropLenses();
    // The timer runs with `current_` on screen: its time counts for it.
    void recordShown();

    std::shared_ptr<PdfSource> pdf_;
    std::unique_ptr<Thumbnails> thumbnails_;
    Options opt_;
    UptimeClock clock_;
    WallClock wall_;
    TalkPlan plan_;
    std::optional<double> budget_;
    QTimer clockTimer_;
    PageSplit split_;
    Slides pages_; // one slide per page
    Jumps jumps_;
    qint64 endPage_ = 0;
    std::set<qint64> hidden_;
    std::map<qint64, QString> talkNotes_;
    bool markdownNotes_ = true;
    Rehearsal rehearsal_;
    std::set<QString> refusedSaid_;
    QString said_;
    QTimer sayTimer_;
    bool overPresentationLink_ = false;
    ConsoleView* ui_ = nullptr;
    PresentationWindow* presentation_ = nullptr;
    Stopwatch stopwatch_;
    qint64 current_ = 0;
    bool backward_ = false; // the direction of the last page change
    bool black_ = false;
    bool frozen_ = false;
    bool pointer_ = false;
    InkTool tool_ = InkTool::None;
    InkBook ink_;
    std::unique_ptr<InkLayer> consoleInk_;
    std::unique_ptr<InkLayer> audienceInk_;
    ToolPalette* palette_ = nullptr;
    std::unique_ptr<MediaStage> media_;
    int penColor_ = 0;
    int highlighterColor_ = 3;
    int penWidth_ = 0;
    qreal spotlightRadius_ = InkTools::spotlightRadius;
    qreal zoom_ = InkTools::zoom;
    std::optional<QPointF> pointerAt_; // normalised, on the console's page
    std::optional<QPointF> eraserAt_; // in page points, while the eraser is down
    std::optional<InkExport::Result> lastInkSave_;
    bool savingInk_ = false;
    Lensing consoleLens_;
    Lensing audienceLens_;
    bool timerStarted_ = false;
    bool swap_ = false;
    QTimer tickTimer_;
    QTimer thumbnailTimer_;
    QTimer prefetchTimer_;
    bool keyMonitor_ = false;
    const QKeyEvent* lastKey_ = nullptr;
    quint64 lastKeyTime_ = 0;
    QPointer<QWidget> lastKeyReceiver_;
    std::vector<QMetaObject::Connection> screenObserver_;
    bool overConsolePage_ = false;
    bool overPresentation_ = false;
    bool cursorHidden_ = false;
    double wheelAccumulated_ = 0;
    bool wheelDone_ = false;
    double lastWheel_ = 0;
    double lastSmoothWheel_ = -std::numeric_limits<double>::infinity();
    bool isQuitting_ = false;
    bool running_ = false; // both windows have been shown
    quint64 transitionRequest_ = 0; // the incoming page's bitmap, awaited
    quint64 transitionTurn_ = 0; // stale deliveries are told by it
    double shownSince_ = 0; // on the stopwatch, when the page came on
    QTimer advanceTimer_;
    int presentationOptions_ = 0;
};
