#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <QtGlobal>

#include <mupdf/fitz.h>

class MuContext;

// Drawing threads that run jobs by priority, in the order they were
// submitted within one priority, each thread with its own MuPDF context, and
// a watchdog that keeps every job to its time budget. The threads run below
// the GUI's priority: drawing ahead must never take the processor from the
// paint of a page turn.
//
// A job's budget counts its own work, from when it says it has started, in
// the processor time of its thread: a machine busy with other work (a video
// call, an indexer, a build) slows a drawing down but never makes a page that
// draws in time look hostile. Past the budget the job's cookie is aborted,
// which MuPDF notices between operations. Some single operations never look
// (a path of a million segments, a pattern tiled a billion times): a thread
// that has not come back within the grace period after the abort, again in
// processor time, is given up. It is left to finish alone at the lowest
// priority, its result dropped, and a fresh thread takes its place, so the
// next job starts at once.
//
// A thread that uses no processor time (blocked on a lock that a given-up
// thread holds, or on a file that does not answer) would never run out of
// either: `wallTimeFactor` times the budget, or the grace, of time by the
// clock ends it all the same.
class RenderQueue final {
public:
    // Called once, with no lock held, on whichever thread has the result;
    // it hands the result on (to the GUI thread) and does nothing else.
    using Delivery = std::function<void()>;

    // Called by a job once it is ready to start its own work (it may first
    // have to wait for a document another thread holds): its budget runs
    // from then.
    using StartClock = std::function<void()>;

    // Identifies a submitted job while it waits.
    using Ticket = quint64;

    struct Job {
        std::chrono::milliseconds budget { 0 };
        int priority = 0; // lower runs first
        // On a drawing thread, with that thread's context and a cookie that
        // the watchdog aborts once the budget has passed.
        std::function<Delivery(fz_context* ctx, fz_cookie* cookie, const StartClock& startClock)> run;
        // Instead of run's delivery, when its thread has been given up.
        Delivery givenUp;
    };

    // `threads` drawing threads, all named `threadName`, cloned from
    // `context`.
    RenderQueue(std::shared_ptr<const MuContext> context, const char* threadName, std::chrono::milliseconds grace,
        int threads = 1);
    // Jobs not yet started are dropped (nobody waits for their results any
    // more) and the running ones aborted; the threads are joined, except
    // those that do not come back at once, which finish alone.
    ~RenderQueue();
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    Ticket submit(Job job);
    // A job still waiting leaves the queue without a word (nor its givenUp);
    // false when it has started or is unknown.
    bool withdraw(Ticket ticket);
    // A job still waiting moves to another priority, behind those already
    // there.
    void setPriority(Ticket ticket, int priority);

    // How many times its processor-time budget a job may take by the clock
    // before it counts as blocked. Far above what a loaded machine takes
    // from a drawing thread: below the GUI's priority, with every core busy
    // at the normal one, a drawing thread still gets about a tenth of one.
    static constexpr int wallTimeFactor = 15;
    static std::chrono::milliseconds byTheClock(std::chrono::milliseconds processorTime)
    {
        return processorTime * wallTimeFactor;
    }

    // Threads given up (by any queue) that have not yet finished. A process
    // that ends while one of them is still freeing what it drew looks to a
    // leak checker as if it leaked; a test waits for none to be left.
    static int threadsGivenUp();

private:
    struct Worker;
    struct Shared;
    static void startWorker(const std::shared_ptr<Shared>& shared);
    static bool work(std::shared_ptr<Shared> shared, std::shared_ptr<Worker> worker);
    static void watch(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    std::thread watchdog_;
};
