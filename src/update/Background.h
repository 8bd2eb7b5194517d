#pragma once

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Lowers the calling thread's scheduling priority for as long as it lives.
// Hashing, writing and expanding a release may take every core for a
// second; the GUI thread must still get its turn at once, so the banner
// moves and the start window answers.
class BackgroundPriority final {
public:
    BackgroundPriority()
        : thread_(int(::syscall(SYS_gettid)))
    {
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, id_t(thread_));
        if (errno != 0)
            return;
        saved_ = nice;
        if (::setpriority(PRIO_PROCESS, id_t(thread_), std::min(nice + 10, 19)) != 0)
            saved_ = unset;
    }
    // Back to where it was: pool threads serve others afterwards. Raising
    // it again may be refused to an unprivileged user; it then stays low.
    ~BackgroundPriority()
    {
        if (saved_ != unset)
            ::setpriority(PRIO_PROCESS, id_t(thread_), saved_);
    }
    BackgroundPriority(const BackgroundPriority&) = delete;
    BackgroundPriority& operator=(const BackgroundPriority&) = delete;

private:
    static constexpr int unset = 1000;
    int thread_;
    int saved_ = unset;
};
