#include "Spool.h"

#include "Background.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

Spool::Spool(int fd, qint64 bound, std::function<void()> drained, BeforeWrite beforeWrite)
    : fd_(fd)
    , bound_(bound)
    , drained_(std::move(drained))
    , beforeWrite_(std::move(beforeWrite))
    , thread_([this] { run(); })
{
}

qint64 Spool::room()
{
    std::lock_guard lock(mutex_);
    return std::max<qint64>(bound_ - queued_, 0);
}

void Spool::push(QByteArray piece)
{
    {
        std::lock_guard lock(mutex_);
        queued_ += piece.size();
        mostQueued_ = std::max(mostQueued_, queued_);
        // Only a push fills the queue, so a reader that finds no room can
        // count on `drained` to follow.
        if (queued_ >= bound_)
            full_ = true;
        queue_.push_back(std::move(piece));
    }
    wake_.notify_one();
}

Spool::Outcome Spool::close(bool discard)
{
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return outcome_;
        closing_ = true;
        if (discard)
            queue_.clear();
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(mutex_);
    closed_ = true;
    return outcome_;
}

void Spool::run()
{
    const BackgroundPriority background;
    QString error;
    for (;;) {
        QByteArray piece;
        qint64 mostQueued = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            piece = std::move(queue_.front());
            queue_.pop_front();
            mostQueued = mostQueued_;
        }
        if (beforeWrite_)
            beforeWrite_(piece.size(), mostQueued);
        const char* data = piece.constData();
        qint64 left = piece.size();
        // After an error the rest is still taken, unwritten, so the reader
        // never waits for room; the outcome reports the error.
        while (left > 0 && error.isEmpty()) {
            const ssize_t written = ::write(fd_, data, size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                error = QString::fromLocal8Bit(std::strerror(written < 0 ? errno : ENOSPC));
            else {
                data += written;
                left -= written;
            }
        }
        bool drained = false;
        {
            std::lock_guard lock(mutex_);
            outcome_.size += piece.size();
            outcome_.error = error;
            queued_ -= piece.size();
            // Half the bound, not the moment there is room: the reader then
            // takes large pieces, and the writer still has work meanwhile.
            if (full_ && queued_ <= bound_ / 2) {
                full_ = false;
                drained = true;
            }
        }
        if (drained && drained_)
            drained_();
    }
}
