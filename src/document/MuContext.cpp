#include "MuContext.h"

#include <algorithm>
#include <cstdlib>

#include <unistd.h>

namespace {

void ignoreMessage(void*, const char*) { }

// Every block carries its size in front, so a free knows what to give back;
// the header keeps the alignment malloc promises.
struct alignas(std::max_align_t) Header {
    size_t size;
};

thread_local unsigned refusals = 0;

constexpr size_t mebibyte = size_t(1) << 20;

} // namespace

size_t MuContext::defaultMemoryCap()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    const size_t memory = pages > 0 && pageSize > 0 ? size_t(pages) * size_t(pageSize) : 0;
    return std::clamp(memory / 8, 512 * mebibyte, 1024 * mebibyte);
}

// MuPDF hands its allocator to the JPEG 2000 decoder through a process-wide
// variable, set and cleared under FZ_LOCK_FREETYPE. Held per document, that
// lock let two documents' decoders overwrite each other's allocator: one
// decoded with a context that another thread had already dropped. So this one
// lock is the process's, whatever the document and whether or not it has been
// cloned. The cost: a decoder that never comes back (it is given up, and
// finishes alone) delays the text of another document until it does.
std::mutex MuContext::processWideLock_;

void MuContext::lock(void* user, int lock)
{
    if (lock == FZ_LOCK_FREETYPE) {
        processWideLock_.lock();
        return;
    }
    const auto* self = static_cast<const MuContext*>(user);
    if (self->cloned_.load(std::memory_order_relaxed))
        self->locks_[size_t(lock)].lock();
}

void MuContext::unlock(void* user, int lock)
{
    if (lock == FZ_LOCK_FREETYPE) {
        processWideLock_.unlock();
        return;
    }
    const auto* self = static_cast<const MuContext*>(user);
    if (self->cloned_.load(std::memory_order_relaxed))
        self->locks_[size_t(lock)].unlock();
}

bool MuContext::Allocator::reserve(size_t bytes)
{
    size_t current = used.load(std::memory_order_relaxed);
    do {
        if (bytes > cap || current > cap - bytes) {
            ++refusals;
            return false;
        }
    } while (!used.compare_exchange_weak(current, current + bytes, std::memory_order_relaxed));
    return true;
}

void* MuContext::allocate(void* user, size_t size)
{
    auto* allocator = static_cast<Allocator*>(user);
    if (size > SIZE_MAX - sizeof(Header) || !allocator->reserve(size))
        return nullptr;
    auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (!header) {
        allocator->release(size);
        return nullptr;
    }
    header->size = size;
    return header + 1;
}

void* MuContext::reallocate(void* user, void* block, size_t size)
{
    if (!block)
        return allocate(user, size);
    auto* allocator = static_cast<Allocator*>(user);
    Header* header = static_cast<Header*>(block) - 1;
    const size_t old = header->size;
    if (size > SIZE_MAX - sizeof(Header) || (size > old && !allocator->reserve(size - old)))
        return nullptr;
    auto* moved = static_cast<Header*>(std::realloc(header, sizeof(Header) + size));
    if (!moved) {
        if (size > old)
            allocator->release(size - old);
        return nullptr; // the old block stands, as realloc leaves it
    }
    if (size < old)
        allocator->release(old - size);
    moved->size = size;
    return moved + 1;
}

void MuContext::deallocate(void* user, void* block)
{
    if (!block)
        return;
    Header* header = static_cast<Header*>(block) - 1;
    static_cast<Allocator*>(user)->release(header->size);
    std::free(header);
}

unsigned MuContext::refusalsOnThisThread()
{
    return refusals;
}

MuContext::MuContext(size_t memoryCap)
{
    allocator_.cap = memoryCap;
    allocFunctions_ = { &allocator_, allocate, reallocate, deallocate };
    lockFunctions_ = { this, lock, unlock };
    ctx_ = fz_new_context(&allocFunctions_, &lockFunctions_, FZ_STORE_DEFAULT);
    if (!ctx_)
        return;
    silence(ctx_);
    fz_try(ctx_)
    {
        fz_register_document_handlers(ctx_);
    }
    fz_catch(ctx_)
    {
        fz_drop_context(ctx_);
        ctx_ = nullptr;
    }
}

MuContext::~MuContext()
{
    fz_drop_context(ctx_);
}

fz_context* MuContext::clone() const
{
    // No lock is held here, so none is left to be released unlocked; the
    // new thread starts after this store and sees it.
    cloned_.store(true, std::memory_order_relaxed);
    fz_context* copy = ctx_ ? fz_clone_context(ctx_) : nullptr;
    if (copy)
        silence(copy);
    return copy;
}

void MuContext::silence(fz_context* ctx)
{
    fz_set_warning_callback(ctx, ignoreMessage, nullptr);
    fz_set_error_callback(ctx, ignoreMessage, nullptr);
}
