#include "FrameConverter.h"

#include <QElapsedTimer>

#include <cstring>
#include <tuple>

FrameConverter::Channel::Channel(std::function<void()> ready)
    : ready_(std::move(ready))
{
}

std::optional<FrameConverter::Converted> FrameConverter::Channel::take()
{
    std::lock_guard lock(mutex_);
    posted_ = false;
    return std::exchange(converted_, std::nullopt);
}

bool FrameConverter::Channel::want(int view, QSize size, qreal dpr)
{
    if (view < 0 || view >= views)
        return false;
    std::lock_guard lock(mutex_);
    if (sizes_[size_t(view)] == size && ratios_[size_t(view)] == dpr)
        return false;
    sizes_[size_t(view)] = size;
    ratios_[size_t(view)] = dpr;
    return true;
}

void FrameConverter::Channel::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    waiting_.clear();
    last_ = {};
    converted_.reset();
}

quint64 FrameConverter::Channel::replaced() const
{
    std::lock_guard lock(mutex_);
    return replaced_;
}

std::pair<qint64, quint64> FrameConverter::Channel::converting() const
{
    std::lock_guard lock(mutex_);
    return { convertingNs_, conversions_ };
}

FrameConverter::FrameConverter()
    : thread_([this] { run(); })
{
}

FrameConverter::~FrameConverter()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void FrameConverter::convert(const std::shared_ptr<Channel>& channel, const QVideoFrame& frame)
{
    if (!channel || !frame.isValid())
        return;
    {
        std::lock_guard lock(channel->mutex_);
        if (channel->closed_)
            return;
        channel->waiting_.emplace_back(frame, ++channel->received_);
        if (channel->waiting_.size() > backlog) {
            channel->waiting_.pop_front();
            ++channel->replaced_;
        }
        channel->last_ = frame;
        if (channel->queued_)
            return;
        channel->queued_ = true;
    }
    enqueue(channel);
}

void FrameConverter::reconvert(const std::shared_ptr<Channel>& channel)
{
    if (!channel)
        return;
    {
        std::lock_guard lock(channel->mutex_);
        if (channel->closed_ || !channel->last_.isValid() || !channel->waiting_.empty())
            return;
        channel->waiting_.emplace_back(channel->last_, channel->received_);
        if (channel->queued_)
            return;
        channel->queued_ = true;
    }
    enqueue(channel);
}

void FrameConverter::enqueue(const std::shared_ptr<Channel>& channel)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(channel);
    }
    wake_.notify_one();
}

FrameConverter::Converted FrameConverter::convertFrame(const QVideoFrame& frame,
    const std::array<QSize, views>& sizes, quint64 number, const std::array<qreal, views>& ratios)
{
    Converted converted;
    converted.number = number;
    QImage image = frame.toImage();
    if (image.isNull())
        return converted;
    // Opaque 32-bit: what the displays' back buffers take without a
    // conversion of their own at every paint.
    if (image.format() != QImage::Format_RGB32)
        image = std::move(image).convertToFormat(QImage::Format_RGB32);
    converted.size = image.size();
    for (size_t view = 0; view < sizes.size(); ++view) {
        const QSize size = sizes[view];
        if (size.isEmpty())
            continue;
        if (size == image.size()) {
            converted.images[view] = image;
            continue;
        }
        // A large reduction (an 8K clip in a small box) in a cheap step
        // first: a smooth one reads every source pixel, hundreds of
        // milliseconds for a single 8K frame.
        QImage source = image;
        if (source.width() > 2 * size.width() && source.height() > 2 * size.height())
            source = source.scaled(size * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        // The console's copy is a preview the speaker glances at: smoothing
        // it costs as much as converting the frame.
        const Qt::TransformationMode mode
            = view == 0 && size.width() < image.width() ? Qt::FastTransformation : Qt::SmoothTransformation;
        converted.images[view] = source.scaled(size, Qt::IgnoreAspectRatio, mode);
    }
    // Set here, where it may cost a copy of the frame, and not at every
    // paint on the GUI thread.
    for (size_t view = 0; view < sizes.size(); ++view) {
        if (!converted.images[view].isNull() && ratios[view] != 1)
            converted.images[view].setDevicePixelRatio(ratios[view]);
    }
    return converted;
}

void FrameConverter::warmUp()
{
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(warmUpAsked_, true))
            return;
    }
    wake_.notify_one();
}

void FrameConverter::warm()
{
    // Qt looks for a way to convert on the GPU at the first conversion, for
    // longer than a frame lasts: done while the first player opens, the
    // clip's first frames are not the ones that pay for it.
    QVideoFrame frame(QVideoFrameFormat(QSize(16, 16), QVideoFrameFormat::Format_YUV420P));
    if (frame.map(QVideoFrame::WriteOnly)) {
        for (int plane = 0; plane < frame.planeCount(); ++plane)
            std::memset(frame.bits(plane), 0x80, size_t(frame.mappedBytes(plane)));
        frame.unmap();
        convertFrame(frame, { QSize(16, 16), QSize() }, 0);
    }
}

void FrameConverter::run()
{
    bool warmed = false;
    for (;;) {
        std::shared_ptr<Channel> channel;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this, &warmed] { return stopping_ || !queue_.empty() || (warmUpAsked_ && !warmed); });
            if (stopping_)
                return;
            if (warmUpAsked_ && !warmed) {
                warmed = true;
                lock.unlock();
                warm();
                continue;
            }
            channel = queue_.front().lock();
            queue_.pop_front();
        }
        if (!channel)
            continue;
        QVideoFrame frame;
        std::array<QSize, views> sizes;
        std::array<qreal, views> ratios;
        quint64 number = 0;
        {
            std::lock_guard lock(channel->mutex_);
            channel->queued_ = false;
            if (channel->closed_ || channel->waiting_.empty())
                continue;
            std::tie(frame, number) = std::move(channel->waiting_.front());
            channel->waiting_.pop_front();
            sizes = channel->sizes_;
            ratios = channel->ratios_;
            // The rest of its backlog after the other clips' frames.
            if (!channel->waiting_.empty()) {
                channel->queued_ = true;
                std::lock_guard queueLock(mutex_);
                queue_.push_back(channel);
            }
        }
        QElapsedTimer timer;
        timer.start();
        Converted converted = convertFrame(frame, sizes, number, ratios);
        const qint64 spent = timer.nsecsElapsed();
        if (converted.size.isEmpty())
            continue;
        // Said under the channel's lock: a clip that closes its channel
        // waits for this, and is never called once gone.
        std::lock_guard lock(channel->mutex_);
        if (channel->closed_)
            continue;
        channel->convertingNs_ += spent;
        ++channel->conversions_;
        if (channel->converted_)
            ++channel->replaced_;
        channel->converted_ = std::move(converted);
        if (!std::exchange(channel->posted_, true))
            channel->ready_();
    }
}
