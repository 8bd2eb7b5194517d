#pragma once

#include "FrameConverter.h"
#include "MediaClip.h"
#include "MediaLayer.h"
#include "SlideView.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <list>
#include <memory>
#include <vector>

class PdfSource;

// The media of the page on screen, for both displays: asks the document
// for them when a page comes on, plays what the page wants played at once,
// plays and pauses on a click, seeks from the console's bar, and stops them
// all when the page goes. What cannot be played is said once per page, in a
// line on the console; the talk goes on.
class MediaStage final : public QObject {
    Q_OBJECT
public:
    enum View { Console = 0, Audience = 1 };
    // Players open at once on a page; a page of fifty videos opens the rest
    // as they are clicked, closing the oldest that stands still.
    static constexpr int maxOpen = 8;

    MediaStage(SlideView* console, SlideView* audience, QObject* parent = nullptr);
    ~MediaStage() override;

    // The page on screen; -1 or another document stops what plays.
    void show(const std::shared_ptr<PdfSource>& pdf, qint64 page);
    qint64 page() const { return page_; }
    // The page's media have been read (and its clips made).
    bool isReady() const { return ready_; }
    void setFrozen(bool frozen);
    // While the audience does not see this page (frozen on another, or
    // black), nothing starts by itself; when they see it again, what would
    // have started does.
    void setHeld(bool held);
    // A primary press on a view's page, and its moves and release: true when
    // it was on a clip (to play or pause it, or to seek on the console).
    bool press(View view, const SlideView::ToolInput& input);

    const std::vector<std::unique_ptr<MediaClip>>& clips() const { return clips_; }
    MediaLayer* layer(View view) const { return view == Console ? console_.get() : audience_.get(); }
    // A line for the console.
    std::function<void(const QString& text)> onSay;

    // The media engine's backend, chosen before the first player is made
    // unless the environment names one: GStreamer, which played every kind
    // of clip the tests carry, where FFmpeg's crashed on Theora.
    static void chooseBackend();

private:
    void arrived(const std::shared_ptr<PdfSource>& pdf, qint64 page, quint64 token,
        const std::vector<PageMedia>& media);
    void clear();
    void open(MediaClip* clip); // makes room for its player
    void say(const QString& text);
    void soundCheck();
    std::unique_ptr<MediaClip> makeClip(const PageMedia& media);

    FrameConverter converter_;
    // Made here, and let go of only once they have ended: a player stuck in
    // a file system that does not answer keeps its thread, not the program.
    QThread* players_ = nullptr;
    QThread* sinks_ = nullptr;
    QObject* playersContext_ = nullptr; // lives there, to post to
    QObject* sinksContext_ = nullptr;
    std::unique_ptr<MediaLayer> console_;
    std::unique_ptr<MediaLayer> audience_;
    std::shared_ptr<PdfSource> pdf_;
    qint64 page_ = -1;
    quint64 token_ = 0;
    bool ready_ = false;
    std::vector<std::unique_ptr<MediaClip>> clips_;
    std::list<MediaClip*> opened_; // oldest first
    MediaClip* seeking_ = nullptr; // the console's bar is held
    bool held_ = false;
    bool richSaid_ = false;
    bool soundSaid_ = false;
};
