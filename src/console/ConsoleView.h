#pragma once

#include "ColorView.h"

#include <QUrl>

#include <array>
#include <functional>
#include <optional>

class BoxedField;
class EmptyStateView;
class FlatButton;
class HelpTextView;
class KeyButton;
class Label;
class LinkButton;
class NotesView;
class NoticeView;
class OverlayView;
class OverviewPanel;
class QMimeData;
class SlideView;
class SymbolView;
class ThumbStrip;
class UpdateBanner;

// The console: the current page large on the left, the next page and the
// talk timer on the right, the thumbnail strip, and the bar of key buttons
// and page controls; the overview, go-to and help panels over it. In its
// empty look it is the start window: a drop zone with recent files instead
// of the current page, and an about area with the update banner.
//
// Asked for by its owner, it also shows a countdown under the timer, the
// time of day under the page counter, the speaker's notes (which take over
// part of the right column) and a notice over the strip. None of them changes anything while it is not shown.
//
// It only builds and lays out; its owner fills it and wires its callbacks.
class ConsoleView final : public ColorView {
    Q_OBJECT
public:
    explicit ConsoleView(QWidget* parent = nullptr);

    // A PDF dropped on the console, handed over after the drop has finished.
    std::function<void(const QUrl&)> onDropPDF;
    // Key presses; true when handled. Anything else is dropped here.
    std::function<bool(QKeyEvent*)> onKey;

    void setSlideAspect(qreal aspect);
    qreal slideAspect() const { return aspect_; }
    void setEmpty(bool empty);
    bool isEmpty() const { return empty_; }
    // Space kept free above the main area (the top inset of the window).
    void setTopInset(qreal inset);

    void setCountdownShown(bool shown);
    bool countdownShown() const { return countdownShown_; }
    // Under the countdown, while it shows: whether the talk is ahead of its
    // plan or behind it.
    void setPaceShown(bool shown);
    bool paceShown() const { return paceShown_; }
    void setClockShown(bool shown);
    bool clockShown() const { return clockShown_; }
    // The slide line over the page counter; empty hides it.
    void setSlideLine(const QString& text);
    // Also lists the notes' keys in the help panel.
    void setNotesShown(bool shown);
    bool notesShown() const { return notesShown_; }
    // Empty hides it.
    void setNotice(const QString& text);
    // A palette for the caption row over the current page, shown while it
    // is visible; null for none. Owned by the console from then on.
    void setTools(QWidget* tools);
    QWidget* tools() const { return tools_; }

    // The first local file named *.pdf (any letter case) among dropped URLs.
    static std::optional<QUrl> droppedPDF(const QMimeData* data);

    Label* currentCaption = nullptr;
    Label* nextCaption = nullptr;
    EmptyStateView* emptyState = nullptr;
    SlideView* current = nullptr;
    SlideView* next = nullptr;
    Label* endLabel = nullptr;
    ThumbStrip* strip = nullptr;
    OverviewPanel* overview = nullptr;
    FlatButton* exitButton = nullptr;
    SymbolView* aboutIcon = nullptr;
    Label* aboutTitle = nullptr;
    Label* creditsBy = nullptr;
    LinkButton* creditsLink = nullptr;
    Label* versionLabel = nullptr;
    LinkButton* updatesLink = nullptr;
    UpdateBanner* updateBanner = nullptr;
    QWidget* about = nullptr;
    Label* timerText = nullptr;
    Label* timerSub = nullptr;
    KeyButton* laserButton = nullptr;
    KeyButton* pauseButton = nullptr;
    KeyButton* resetButton = nullptr;
    KeyButton* blackButton = nullptr;
    KeyButton* freezeButton = nullptr;
    KeyButton* swapButton = nullptr;
    FlatButton* prevButton = nullptr;
    FlatButton* nextButton = nullptr;
    Label* counter = nullptr;
    OverlayView* gotoPanel = nullptr;
    BoxedField* gotoField = nullptr;
    OverlayView* helpPanel = nullptr;
    Label* countdownText = nullptr;
    Label* countdownSub = nullptr;
    Label* paceText = nullptr;
    Label* clock = nullptr;
    Label* slideLine = nullptr;
    NotesView* notes = nullptr;
    NoticeView* notice = nullptr;
    HelpTextView* helpText = nullptr;

    QWidget* mainArea() const { return mainArea_; }
    ColorView* bar() const { return bar_; }
    std::array<KeyButton*, 6> keyButtons() const;
    qreal timerFontSize() const { return timerFontSize_; }
    // The help panel's lines: the standard keys, and those of the notes
    // when they are shown.
    static QString helpLines(bool withNotes);

    // Lays everything out now rather than at the next turn of the event loop.
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* tools_ = nullptr;
    void fitHelp();
    void buildBar();
    void buildMain();
    void buildAbout();
    void buildGoto();
    void buildHelp();
    ColorView* centeredBox(OverlayView* overlay, QMargins padding);
    void layoutBar();
    void layoutMain();
    void acceptDrag(QDropEvent* event);

    QWidget* mainArea_ = nullptr;
    ColorView* bar_ = nullptr;
    qreal aspect_ = 16.0 / 9.0;
    qreal topInset_ = 0;
    qreal timerFontSize_ = 0;
    bool empty_ = false;
    bool countdownShown_ = false;
    bool paceShown_ = false;
    bool clockShown_ = false;
    bool notesShown_ = false;
};
