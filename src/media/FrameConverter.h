#pragma once

#include <QImage>
#include <QSize>
#include <QVideoFrame>

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// Turns the players' video frames into bitmaps, on a thread of its own: a
// frame of a large clip takes milliseconds to convert (the better part of a
// second at 8K), which the GUI thread, busy with page turns and ink, must
// never spend. Each frame is converted once, then scaled to the pixel size
// each display shows it at, so that painting it is a plain copy.
class FrameConverter final {
public:
    // Where a frame is shown: the console's page and the audience's.
    static constexpr int views = 2;
    // Frames of one clip that may wait to be converted.
    static constexpr size_t backlog = 2;

    struct Converted {
        quint64 number = 0; // counts the clip's frames from 1
        QSize size; // the frame's own
        // For each view, at the size it asked for (or the frame's own).
        std::array<QImage, views> images;
    };

    // One clip's frames. A player hands over its first frames in a burst:
    // a few may wait, and past that the oldest waiting is dropped, so that a
    // clip never falls further behind its own playback than that.
    class Channel {
    public:
        // Called on the converter's thread when a converted frame waits and
        // none did before; it must only post (a queued call) for take(),
        // and is never called once the channel is closed.
        explicit Channel(std::function<void()> ready);
        // The pixel size `view` shows the clip at, and its device pixel
        // ratio; empty for a view that does not show it, which gets no
        // bitmap. True when that changed.
        bool want(int view, QSize size, qreal dpr = 1);
        // The newest converted frame, once: a GUI thread that falls behind
        // finds one frame waiting, never a queue of them.
        std::optional<Converted> take();
        // After this returns, deliver is not running and never runs again.
        void close();
        quint64 replaced() const;
        // Time spent converting and scaling this clip's frames, and how
        // many, for the benchmark.
        std::pair<qint64, quint64> converting() const;

    private:
        friend class FrameConverter;
        mutable std::mutex mutex_;
        std::function<void()> ready_;
        // Frames to convert, oldest first, with their numbers.
        std::deque<std::pair<QVideoFrame, quint64>> waiting_;
        QVideoFrame last_; // converted again for a view that asks anew
        std::optional<Converted> converted_;
        bool queued_ = false;
        bool posted_ = false;
        bool closed_ = false;
        quint64 received_ = 0;
        quint64 replaced_ = 0;
        qint64 convertingNs_ = 0;
        quint64 conversions_ = 0;
        std::array<QSize, views> sizes_;
        std::array<qreal, views> ratios_ { 1, 1 };
    };

    FrameConverter();
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // Any thread.
    void convert(const std::shared_ptr<Channel>& channel, const QVideoFrame& frame);
    // Readies the conversion for the first frames to come, once.
    void warmUp();
    // The channel's last frame once more, at the sizes now wanted: a
    // paused clip is shown by a view that only now asks for it.
    void reconvert(const std::shared_ptr<Channel>& channel);

    // Pure, for tests: the frame as a bitmap for each size.
    static Converted convertFrame(const QVideoFrame& frame, const std::array<QSize, views>& sizes, quint64 number,
        const std::array<qreal, views>& ratios = { 1, 1 });

private:
    void run();
    void warm();
    void enqueue(const std::shared_ptr<Channel>& channel);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::weak_ptr<Channel>> queue_;
    bool stopping_ = false;
    bool warmUpAsked_ = false;
    std::thread thread_;
};
