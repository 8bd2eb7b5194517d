#include "RenderQueue.h"

#include "MuContext.h"

#include <pthread.h>

RenderQueue::RenderQueue(const MuContext& context, const char* threadName)
    // Cloned here, not on the new thread, so the base context is only ever
    // touched by the thread that owns it.
    : ctx_(context.clone())
    , thread_([this] { run(); })
{
    // Named from here rather than from the thread itself, so the name is in
    // place before anyone can look.
    pthread_setname_np(thread_.native_handle(), threadName);
}

RenderQueue::~RenderQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_one();
    thread_.join();
    fz_drop_context(ctx_);
}

void RenderQueue::submit(Task task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void RenderQueue::run()
{
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_)
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task(ctx_);
    }
}
