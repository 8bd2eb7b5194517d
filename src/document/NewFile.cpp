#include "NewFile.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a file system answers for a way of naming it does not offer: FUSE
// and SMB mounts say EPERM or EOPNOTSUPP to links, some file systems EINVAL
// to a rename that must not replace.
bool unsupported(int error)
{
    return error == EOPNOTSUPP || error == EPERM || error == EINVAL || error == ENOSYS;
}

QByteArray procLink(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes `name` from `folder` only if it is still the file `mine`:
// whoever may write into the folder may have put something else there.
void unlinkIfStill(int folder, const char* name, const struct stat& mine)
{
    struct stat there { };
    if (::fstatat(folder, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(mine, there))
        ::unlinkat(folder, name, 0);
}

mode_t readUmask()
{
    // Setting the mask to learn it would, for that moment, give the files
    // of every other thread a mask of 0; Linux tells it without that.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        QByteArray status;
        char chunk[4096];
        ssize_t got = 0;
        while ((got = ::read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))
            status.append(chunk, got > 0 ? got : 0);
        ::close(fd);
        const qsizetype at = status.indexOf("\nUmask:");
        if (at >= 0) {
            const QByteArray value = status.mid(at + 7, status.indexOf('\n', at + 1) - at - 7).trimmed();
            bool ok = false;
            const uint mask = value.toUInt(&ok, 8);
            if (ok && mask <= 0777)
                return mode_t(mask);
        }
    }
    static std::mutex settingIt;
    const std::lock_guard<std::mutex> lock(settingIt);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

NewFile::NewFile(int folder, unsigned ways)
    : folder_(folder)
    , ways_(ways)
{
}

NewFile::~NewFile()
{
    if (fd_ < 0)
        return;
    struct stat mine { };
    if (!hidden_.isEmpty() && ::fstat(fd_, &mine) == 0)
        unlinkIfStill(folder_, hidden_.constData(), mine);
    ::close(fd_);
}

mode_t NewFile::processUmask()
{
    static const mode_t mask = readUmask();
    return mask;
}

int NewFile::create()
{
    if (fd_ >= 0)
        return EEXIST;
    if (ways_ & Unnamed) {
        const int fd = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            // It is given its name through the process's own link to it,
            // which needs /proc; a container may not have it.
            struct stat mine { };
            struct stat through { };
            if (::fstat(fd, &mine) == 0 && ::stat(procLink(fd).constData(), &through) == 0 && sameFile(mine, through)) {
                fd_ = fd;
                return 0;
            }
            ::close(fd);
            ways_ &= ~Unnamed;
        } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            // A file system, or a kernel, that cannot.
            ways_ &= ~Unnamed;
        } else {
            return errno;
        }
    }
    // A hidden name of our own, that no other program would take for a
    // finished file.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray name = ".pellora-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".tmp";
        const int fd = ::openat(
            folder_, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            fd_ = fd;
            hidden_ = name;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int NewFile::publish(const QByteArray& name)
{
    if (fd_ < 0 || published_)
        return EBADF;
    const char* target = name.constData();
    if (hidden_.isEmpty()) {
        if (ways_ & Unnamed) {
            // A new link never replaces: EEXIST when the name is held.
            if (::linkat(AT_FDCWD, procLink(fd_).constData(), folder_, target, AT_SYMLINK_FOLLOW) == 0) {
                published();
                return 0;
            }
            if (!unsupported(errno))
                return errno;
            ways_ &= ~Unnamed;
        }
    } else {
        if (ways_ & RenameNoReplace) {
            if (::renameat2(folder_, hidden_.constData(), folder_, target, RENAME_NOREPLACE) == 0) {
                hidden_.clear();
                published();
                return 0;
            }
            if (!unsupported(errno))
                return errno;
            ways_ &= ~RenameNoReplace;
        }
        if (ways_ & Link) {
            if (::linkat(folder_, hidden_.constData(), folder_, target, 0) == 0) {
                published();
                return 0;
            }
            if (!unsupported(errno))
                return errno;
            ways_ &= ~Link;
        }
    }
    if (ways_ & CopyInto)
        return copyInto(name);
    return EOPNOTSUPP;
}

// The last resort, for a file system with neither links nor a rename that
// refuses to replace (exFAT through FUSE, SMB shares): a file made where
// nothing is, or nothing at all, filled from the finished one.
int NewFile::copyInto(const QByteArray& name)
{
    struct stat source { };
    if (::fstat(fd_, &source) != 0)
        return errno;
    // Had before the file is made: failing to get it leaves nothing to undo.
    std::vector<char> buffer(size_t(1) << 16);
    const int out = ::openat(
        folder_, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, source.st_mode & 07777);
    if (out < 0)
        return errno;
    int error = 0;
    for (off_t offset = 0; !error;) {
        const ssize_t got = ::pread(fd_, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < got && !error;) {
            const ssize_t put = ::write(out, buffer.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                error = put < 0 ? errno : ENOSPC;
            else
                done += put;
        }
        offset += got;
    }
    if (!error && ::fsync(out) != 0)
        error = errno;
    struct stat made { };
    const bool known = ::fstat(out, &made) == 0;
    if (::close(out) != 0 && !error)
        error = errno;
    if (error) {
        if (known)
            unlinkIfStill(folder_, name.constData(), made);
        return error;
    }
    published();
    return 0;
}

void NewFile::published()
{
    published_ = true;
    if (!hidden_.isEmpty()) {
        ::unlinkat(folder_, hidden_.constData(), 0);
        hidden_.clear();
    }
    // The new name on the disk too, not only the bytes. A folder that may
    // be written to but not listed cannot be opened for this; the name
    // reaches the disk at the file system's own pace then.
    const int folder = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}
