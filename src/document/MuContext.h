#pragma once

#include <array>
#include <mutex>

#include <mupdf/fitz.h>

// The MuPDF context of one document, with the locks that let its clones run
// on other threads. A context is never used on two threads at once: each
// thread that draws gets a clone of its own.
class MuContext final {
public:
    MuContext();
    ~MuContext();
    MuContext(const MuContext&) = delete;
    MuContext& operator=(const MuContext&) = delete;

    fz_context* get() const { return ctx_; }
    bool isValid() const { return ctx_ != nullptr; }

    // A context for another thread, sharing this one's store and locks;
    // dropped with fz_drop_context by whoever holds it, before this object
    // goes away.
    fz_context* clone() const;

private:
    // MuPDF prints warnings and errors itself unless told otherwise; the
    // application writes no log, and a damaged file is reported to the user.
    static void silence(fz_context* ctx);

    std::array<std::mutex, FZ_LOCK_MAX> locks_;
    fz_locks_context lockFunctions_ {};
    fz_context* ctx_ = nullptr;
};
