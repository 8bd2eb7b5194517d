#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>

#include <mupdf/fitz.h>

// The MuPDF context of one document, with the locks that let its clones run
// on other threads and an allocator that caps what the document may take. A
// context is never used on two threads at once: each thread that draws gets
// a clone of its own. Clones share the cap: a file that declares an image of
// fifty thousand pixels square fails to draw instead of taking the machine's
// memory.
class MuContext final {
public:
    // An eighth of the machine's memory, at least 512 MiB and at most 1 GiB:
    // a slide at 4K with its transparency groups and MuPDF's store needs a
    // few hundred MiB.
    static size_t defaultMemoryCap();

    explicit MuContext(size_t memoryCap = defaultMemoryCap());
    ~MuContext();
    MuContext(const MuContext&) = delete;
    MuContext& operator=(const MuContext&) = delete;

    fz_context* get() const { return ctx_; }
    bool isValid() const { return ctx_ != nullptr; }

    // A context for another thread, sharing this one's store, locks and
    // allocator; dropped with fz_drop_context by whoever holds it, before
    // this object goes away. Called on the thread that made this context,
    // which until the first clone is the only one to use it.
    fz_context* clone() const;

    size_t memoryCap() const { return allocator_.cap; }
    size_t bytesInUse() const { return allocator_.used.load(std::memory_order_relaxed); }

    // How many allocations this thread has been refused so far, by any
    // context: a drawing during which it grew ran into the cap.
    static unsigned refusalsOnThisThread();

private:
    struct Allocator {
        std::atomic<size_t> used { 0 };
        size_t cap = 0;
        bool reserve(size_t bytes);
        void release(size_t bytes) { used.fetch_sub(bytes, std::memory_order_relaxed); }
    };
    static void lock(void* user, int lock);
    static void unlock(void* user, int lock);
    static void* allocate(void* user, size_t size);
    static void* reallocate(void* user, void* block, size_t size);
    static void deallocate(void* user, void* block);

    // MuPDF prints warnings and errors itself unless told otherwise; the
    // application writes no log, and a damaged file is reported to the user.
    static void silence(fz_context* ctx);

    mutable std::array<std::mutex, FZ_LOCK_MAX> locks_;
    static std::mutex processWideLock_;
    // Until there is a second thread, locking is only a cost: opening a
    // 100 000-page document takes and releases a lock millions of times.
    mutable std::atomic<bool> cloned_ { false };
    fz_locks_context lockFunctions_ {};
    Allocator allocator_;
    fz_alloc_context allocFunctions_ {};
    fz_context* ctx_ = nullptr;
};
