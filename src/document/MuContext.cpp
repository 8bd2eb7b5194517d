#include "MuContext.h"

namespace {

void lockMutex(void* user, int lock)
{
    static_cast<std::mutex*>(user)[lock].lock();
}

void unlockMutex(void* user, int lock)
{
    static_cast<std::mutex*>(user)[lock].unlock();
}

void ignoreMessage(void*, const char*) { }

} // namespace

MuContext::MuContext()
{
    lockFunctions_ = { locks_.data(), lockMutex, unlockMutex };
    ctx_ = fz_new_context(nullptr, &lockFunctions_, FZ_STORE_DEFAULT);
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
