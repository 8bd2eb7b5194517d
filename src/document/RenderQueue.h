#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <mupdf/fitz.h>

class MuContext;

// One serial background thread that runs drawing tasks in the order they
// were submitted, each with the thread's own MuPDF context.
class RenderQueue final {
public:
    using Task = std::function<void(fz_context*)>;

    RenderQueue(const MuContext& context, const char* threadName);
    // Tasks not yet started are dropped (nobody waits for their results any
    // more); the one running finishes; the thread is joined.
    ~RenderQueue();
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    void submit(Task task);

private:
    void run();

    fz_context* ctx_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};
