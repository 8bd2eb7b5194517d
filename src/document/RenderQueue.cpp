#include "RenderQueue.h"

#include "MuContext.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Nanoseconds = std::chrono::nanoseconds;

std::optional<Nanoseconds> processorTime(clockid_t clock)
{
    timespec spent {};
    if (clock_gettime(clock, &spent) != 0)
        return std::nullopt;
    return std::chrono::seconds(spent.tv_sec) + Nanoseconds(spent.tv_nsec);
}

// How long the destructor gives aborted drawings to come back before it
// leaves them: long enough for any drawing that looks at its cookie.
constexpr std::chrono::milliseconds shutdownWait { 250 };

std::atomic<int> givenUpRunning { 0 };

// Drawing threads yield to the GUI thread and the display server: on a
// machine with two cores, two threads drawing ahead at the same priority
// delayed the paint of the turn they were drawing for.
constexpr int drawingNiceness = 10;

} // namespace

// Owned by the queue and by each of its threads: a thread given up may run
// on after the queue is gone.
struct RenderQueue::Worker {
    fz_context* ctx = nullptr;
    fz_cookie cookie {};
    std::thread thread;
    pid_t tid = 0;
    std::optional<clockid_t> processorClock; // the thread's own
    bool busy = false;
    int priority = 0; // of the job it runs
    bool timing = false; // the job has started its clock
    bool aborted = false;
    bool settled = false; // the current job was delivered or given up
    bool abandoned = false;
    bool exited = false;
    // Counted from when the job started its clock, then again from the
    // abort: processor time against the budget or the grace, and time by
    // the clock against their wall-time bound.
    Nanoseconds allowed { 0 };
    Clock::time_point since;
    Nanoseconds spentBefore { 0 };
    Delivery givenUp;

    Nanoseconds spent(Clock::time_point now) const
    {
        if (processorClock) {
            if (const std::optional<Nanoseconds> total = processorTime(*processorClock))
                return *total - spentBefore;
        }
        return now - since;
    }
    void startCounting(Nanoseconds limit, Clock::time_point now)
    {
        allowed = limit;
        since = now;
        spentBefore = Nanoseconds(0);
        if (processorClock)
            spentBefore = processorTime(*processorClock).value_or(Nanoseconds(0));
    }
    // Whether the budget or the grace has run out; else when to look again:
    // no sooner than the rest could be spent, running flat out.
    std::optional<Clock::time_point> nextLook(Clock::time_point now) const
    {
        const Clock::time_point byTheClock
            = since + std::chrono::duration_cast<Clock::duration>(allowed * RenderQueue::wallTimeFactor);
        const Nanoseconds used = spent(now);
        if (used >= allowed || now >= byTheClock)
            return std::nullopt;
        return std::min(now + std::chrono::duration_cast<Clock::duration>(allowed - used), byTheClock);
    }
};

struct RenderQueue::Shared {
    std::shared_ptr<const MuContext> context;
    std::string threadName;
    std::chrono::milliseconds grace { 0 };

    std::mutex mutex;
    std::condition_variable jobsReady;
    std::condition_variable watchdogWake;
    std::condition_variable workerExited;
    struct Waiting {
        Ticket ticket = 0;
        quint64 order = 0; // within a priority, first in first out
        Job job;
    };
    std::vector<Waiting> jobs;
    Ticket lastTicket = 0;
    std::vector<std::shared_ptr<Worker>> workers; // those not given up

    // The next job to run: the lowest priority number, the oldest of those.
    // None while a job of the most urgent kind runs and the next is less
    // urgent: what is on screen gets the processor to itself.
    std::vector<Waiting>::iterator nextJob()
    {
        const auto next = std::min_element(jobs.begin(), jobs.end(), [](const Waiting& a, const Waiting& b) {
            return a.job.priority != b.job.priority ? a.job.priority < b.job.priority : a.order < b.order;
        });
        if (next == jobs.end() || next->job.priority <= urgent)
            return next;
        const bool urgentRunning = std::any_of(workers.begin(), workers.end(),
            [](const std::shared_ptr<Worker>& worker) { return worker->busy && worker->priority <= urgent; });
        return urgentRunning ? jobs.end() : next;
    }
    static constexpr int urgent = 0;
    std::vector<Waiting>::iterator find(Ticket ticket)
    {
        return std::find_if(jobs.begin(), jobs.end(), [&](const Waiting& w) { return w.ticket == ticket; });
    }
    bool stopping = false;
};

RenderQueue::RenderQueue(
    std::shared_ptr<const MuContext> context, const char* threadName, std::chrono::milliseconds grace, int threads)
    : shared_(std::make_shared<Shared>())
{
    shared_->context = std::move(context);
    shared_->threadName = threadName;
    shared_->grace = grace;
    {
        std::lock_guard lock(shared_->mutex);
        for (int i = 0; i < std::max(threads, 1); ++i)
            startWorker(shared_);
    }
    watchdog_ = std::thread(watch, shared_);
    pthread_setname_np(watchdog_.native_handle(), "Pellora.watch");
}

RenderQueue::~RenderQueue()
{
    std::vector<Shared::Waiting> dropped;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        dropped.swap(shared_->jobs);
        for (const std::shared_ptr<Worker>& worker : shared_->workers) {
            worker->settled = true; // nothing is delivered from here on
            if (worker->busy)
                worker->cookie.abort = 1;
        }
    }
    dropped.clear();
    shared_->jobsReady.notify_all();
    shared_->watchdogWake.notify_all();
    watchdog_.join();

    std::vector<std::shared_ptr<Worker>> workers;
    {
        std::unique_lock lock(shared_->mutex);
        const Clock::time_point until = Clock::now() + shutdownWait;
        for (const std::shared_ptr<Worker>& worker : shared_->workers)
            shared_->workerExited.wait_until(lock, until, [&] { return worker->exited; });
        workers.swap(shared_->workers);
        for (const std::shared_ptr<Worker>& worker : workers) {
            worker->abandoned = !worker->exited;
            if (worker->abandoned)
                ++givenUpRunning;
        }
    }
    for (const std::shared_ptr<Worker>& worker : workers) {
        if (worker->abandoned)
            worker->thread.detach();
        else
            worker->thread.join();
    }
}

RenderQueue::Ticket RenderQueue::submit(Job job)
{
    Delivery refused;
    Ticket ticket = 0;
    {
        std::lock_guard lock(shared_->mutex);
        // Without a thread (not even a context could be made) nothing would
        // ever answer.
        if (shared_->workers.empty()) {
            refused = std::move(job.givenUp);
        } else {
            ticket = ++shared_->lastTicket;
            shared_->jobs.push_back({ ticket, ticket, std::move(job) });
        }
    }
    if (refused)
        refused();
    else
        shared_->jobsReady.notify_one();
    return ticket;
}

bool RenderQueue::withdraw(Ticket ticket)
{
    std::optional<Job> withdrawn;
    {
        std::lock_guard lock(shared_->mutex);
        const auto it = shared_->find(ticket);
        if (it == shared_->jobs.end())
            return false;
        withdrawn = std::move(it->job);
        shared_->jobs.erase(it);
    }
    // Destroyed without the lock: a job's last reference may be a document's.
    withdrawn.reset();
    return true;
}

void RenderQueue::setPriority(Ticket ticket, int priority)
{
    {
        std::lock_guard lock(shared_->mutex);
        const auto it = shared_->find(ticket);
        if (it == shared_->jobs.end() || it->job.priority == priority)
            return;
        it->job.priority = priority;
        it->order = ++shared_->lastTicket;
    }
    // It may be one a waiting thread can take now.
    shared_->jobsReady.notify_all();
}

void RenderQueue::startWorker(const std::shared_ptr<Shared>& shared)
{
    // Cloned here, not on the new thread, so the base context is only ever
    // touched by the thread that owns it.
    auto worker = std::make_shared<Worker>();
    worker->ctx = shared->context->clone();
    if (!worker->ctx)
        return;
    // An init-capture, so that the lambda's copy of `shared` is not const
    // and the move below really moves: the thread must hold no reference
    // once it has counted down.
    worker->thread = std::thread([shared = std::shared_ptr<Shared>(shared), worker]() mutable {
        // Counted down only once the thread holds nothing more: its last
        // references may be the ones that free the document.
        if (work(std::move(shared), std::move(worker)))
            --givenUpRunning;
    });
    // Named from here rather than from the thread itself, so the name is in
    // place before anyone can look.
    pthread_setname_np(worker->thread.native_handle(), shared->threadName.c_str());
    clockid_t processorClock {};
    if (pthread_getcpuclockid(worker->thread.native_handle(), &processorClock) == 0)
        worker->processorClock = processorClock;
    shared->workers.push_back(std::move(worker));
}

int RenderQueue::threadsGivenUp()
{
    return givenUpRunning;
}

bool RenderQueue::work(std::shared_ptr<Shared> shared, std::shared_ptr<Worker> worker)
{
    {
        std::lock_guard lock(shared->mutex);
        worker->tid = gettid();
    }
    setpriority(PRIO_PROCESS, id_t(gettid()), drawingNiceness);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(shared->mutex);
            auto next = shared->jobs.end();
            shared->jobsReady.wait(lock, [&] {
                if (shared->stopping || worker->abandoned)
                    return true;
                next = shared->nextJob();
                return next != shared->jobs.end();
            });
            if (shared->stopping || worker->abandoned)
                break;
            job = std::move(next->job);
            shared->jobs.erase(next);
            worker->cookie = {};
            worker->busy = true;
            worker->priority = job.priority;
            worker->timing = false;
            worker->aborted = false;
            worker->settled = false;
            worker->givenUp = std::move(job.givenUp);
        }
        const StartClock startClock = [&shared, &worker, budget = job.budget] {
            {
                std::lock_guard lock(shared->mutex);
                if (worker->timing)
                    return;
                worker->timing = true;
                worker->startCounting(budget, Clock::now());
            }
            shared->watchdogWake.notify_one();
        };

        Delivery delivery = job.run(worker->ctx, &worker->cookie, startClock);
        job = {};
        bool deliver = false;
        bool wasUrgent = false;
        {
            std::lock_guard lock(shared->mutex);
            worker->busy = false;
            wasUrgent = worker->priority <= Shared::urgent;
            deliver = !worker->settled;
            worker->settled = true;
            worker->givenUp = nullptr;
        }
        // Jobs held back behind it may start now.
        if (wasUrgent)
            shared->jobsReady.notify_all();
        if (deliver && delivery)
            delivery();
    }
    fz_drop_context(worker->ctx);
    worker->ctx = nullptr;
    bool givenUp = false;
    {
        std::lock_guard lock(shared->mutex);
        worker->exited = true;
        givenUp = worker->abandoned;
    }
    shared->workerExited.notify_all();
    return givenUp;
}

void RenderQueue::watch(std::shared_ptr<Shared> shared)
{
    std::unique_lock lock(shared->mutex);
    while (!shared->stopping) {
        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> next;
        std::vector<Delivery> givenUp;
        auto& workers = shared->workers;
        for (auto it = workers.begin(); it != workers.end();) {
            Worker& worker = **it;
            if (!worker.busy || !worker.timing || worker.settled) {
                ++it;
                continue;
            }
            std::optional<Clock::time_point> look = worker.nextLook(now);
            if (!look && !worker.aborted) {
                worker.cookie.abort = 1;
                worker.aborted = true;
                worker.startCounting(shared->grace, now);
                look = worker.nextLook(now);
            }
            if (!look) {
                worker.settled = true;
                worker.abandoned = true;
                ++givenUpRunning;
                givenUp.push_back(std::move(worker.givenUp));
                worker.thread.detach();
                // Whatever it is stuck in, it must not take the processor
                // from the talk.
                setpriority(PRIO_PROCESS, id_t(worker.tid), 19);
                it = workers.erase(it);
                continue;
            }
            next = next ? std::min(*next, *look) : *look;
            ++it;
        }
        if (!givenUp.empty()) {
            for (size_t i = 0; i < givenUp.size(); ++i)
                startWorker(shared);
            std::vector<Shared::Waiting> orphaned;
            if (workers.empty())
                orphaned.swap(shared->jobs);
            lock.unlock();
            shared->jobsReady.notify_all();
            for (const Delivery& delivery : givenUp) {
                if (delivery)
                    delivery();
            }
            for (Shared::Waiting& waiting : orphaned) {
                if (waiting.job.givenUp)
                    waiting.job.givenUp();
            }
            lock.lock();
            continue;
        }
        if (next)
            shared->watchdogWake.wait_until(lock, *next);
        else
            shared->watchdogWake.wait(lock);
    }
}
