#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Writes a download to a file on a thread of its own: the disk may never cost
// the GUI thread a frame. At most `bound` bytes wait to be written. The reader
// asks for room before each piece and stops reading while there is none; the
// network then holds the rest back. Once a full queue has been written down
// to half the bound, `drained` says so, from the writer's thread.
class Spool final {
public:
    struct Outcome {
        QString error;
        qint64 size = 0;
    };
    using BeforeWrite = std::function<void(qint64 size, qint64 mostQueued)>;

    // `fd` stays the caller's: the file is read again once it is complete.
    // `beforeWrite`, for tests and the benchmark, runs on the writer's thread
    // before each piece with its size and the most bytes ever queued so far.
    Spool(int fd, qint64 bound, std::function<void()> drained, BeforeWrite beforeWrite = {});
    ~Spool() { close(true); }
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // How many bytes push() may take now.
    qint64 room();
    // `piece` must fit in the room last reported.
    void push(QByteArray piece);
    // Waits until everything pushed is written; `discard` drops what is still
    // queued. Later calls return the same outcome.
    Outcome close(bool discard = false);

private:
    void run();

    const int fd_;
    const qint64 bound_;
    const std::function<void()> drained_;
    const BeforeWrite beforeWrite_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<QByteArray> queue_;
    // Pushed and not yet written, the piece being written included.
    qint64 queued_ = 0;
    qint64 mostQueued_ = 0;
    bool full_ = false;
    bool closing_ = false;
    bool closed_ = false;
    Outcome outcome_;
    std::thread thread_; // last: starts once everything above exists
};
