#include "Descriptor.h"
#include "UserSocket.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace UserSocket {

namespace {

using Clock = std::chrono::steady_clock;

bool address(const QString& path, sockaddr_un* result)
{
    const QByteArray name = QFile::encodeName(path);
    *result = {};
    result->sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof result->sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(result->sun_path, name.constData(), size_t(name.size()));
    return true;
}

int connectTo(const QString& path)
{
    sockaddr_un target;
    if (!address(path, &target))
        return -1;
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return -1;
    // A local connection is made or refused at once; EAGAIN means a full
    // queue of connections waiting to be accepted.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
        return -1;
    return fd.release();
}

enum class Wait { Ready, TimedOut, Broken };

Wait waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return Wait::TimedOut;
        pollfd entry { fd, events, 0 };
        const int ready = ::poll(&entry, 1, int(std::min<decltype(left)>(left, 60'000)));
        if (ready > 0)
            return (entry.revents & events) != 0 ? Wait::Ready : Wait::Broken;
        if (ready < 0 && errno != EINTR)
            return Wait::Broken;
    }
}

} // namespace

bool isPrivateFolder(const QString& path, bool followLink)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info { };
    const int status = followLink ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info);
    return status == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool makePrivateFolder(const QString& path)
{
    // An existing one is checked, never changed: a folder that someone else
    // made or opened up is no place for the socket.
    ::mkdir(QFile::encodeName(path).constData(), 0700);
    return isPrivateFolder(path, false);
}

bool peerIsThisUser(int fd)
{
    ucred peer {};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer
        && peer.uid == ::geteuid();
}

int takeLock(const QString& path, bool* held)
{
    *held = false;
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0)
        return -1;
    // An open-file-description lock: the kernel drops it with the last
    // descriptor, so a crashed holder leaves nothing behind, and a second
    // holder in the same process conflicts as another process would.
    struct flock lock { };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_OFD_SETLK, &lock) == 0)
        return fd.release();
    *held = errno == EAGAIN || errno == EACCES;
    return -1;
}

bool someoneListens(const QString& path)
{
    const int fd = connectTo(path);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EAGAIN;
}

int listenAt(const QString& path, int backlog)
{
    sockaddr_un target;
    if (!address(path, &target))
        return -1;
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return -1;
    // bind fails on anything already there, so no listener is ever replaced
    // here; before listen nobody can connect, whatever the mode is meanwhile.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
        return -1;
    if (::chmod(target.sun_path, 0600) != 0 || ::listen(fd.get(), backlog) != 0) {
        const int code = errno;
        ::unlink(target.sun_path);
        errno = code;
        return -1;
    }
    return fd.release();
}

Delivery deliver(const QString& path, const QByteArray& message, std::chrono::milliseconds transferTime,
    std::chrono::milliseconds answerTime)
{
    const Descriptor fd(connectTo(path));
    if (fd.get() < 0)
        return Delivery::NoListener;
    if (!peerIsThisUser(fd.get()))
        return Delivery::NotThisUser;

    const Clock::time_point sendDeadline = Clock::now() + transferTime;
    qsizetype sent = 0;
    while (sent < message.size()) {
        const ssize_t written
            = ::send(fd.get(), message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (written > 0) {
            sent += written;
        } else if (errno == EAGAIN) {
            if (waitFor(fd.get(), POLLOUT, sendDeadline) != Wait::Ready)
                return Delivery::Dropped;
        } else if (errno != EINTR) {
            return Delivery::Dropped;
        }
    }

    // A listener busy elsewhere (a long open) reads the message once it is
    // free again; it is alive, so the message is as good as taken.
    const Clock::time_point answerDeadline = Clock::now() + answerTime;
    QByteArray answer;
    while (!answer.contains('\n')) {
        const Wait wait = waitFor(fd.get(), POLLIN, answerDeadline);
        if (wait == Wait::TimedOut)
            return Delivery::Taken;
        if (wait == Wait::Broken)
            return Delivery::Dropped;
        char buffer[16];
        const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return Delivery::Dropped;
        if (got > 0)
            answer.append(buffer, got);
        if (answer.size() > 64)
            return Delivery::Dropped;
    }
    return answer.startsWith("ok\n") ? Delivery::Taken : Delivery::Dropped;
}

} // namespace UserSocket
