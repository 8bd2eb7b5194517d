#include "Folders.h"

#include "Descriptor.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Calls `lookup` (a getpwuid_r or getgrgid_r) with a buffer that grows until
// the entry fits; false when there is no such entry.
template <class Entry, class Lookup> bool lookUp(Entry& entry, std::string& buffer, Lookup lookup)
{
    buffer.resize(16 << 10);
    for (;;) {
        Entry* found = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1 << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return error == 0 && found;
    }
}

Folders::Account accountOf(const passwd& entry)
{
    return { entry.pw_name, entry.pw_uid, entry.pw_gid };
}

// The accounts whose primary group is `gid`, the whole database listed;
// nullopt when the listing failed. Listing shares one position per
// process, hence the lock.
std::optional<std::vector<Folders::Account>> accountsInGroup(gid_t gid)
{
    static std::mutex listing;
    const std::lock_guard lock(listing);
    std::vector<Folders::Account> found;
    std::string buffer(16 << 10, '\0');
    ::setpwent();
    int error = 0;
    for (;;) {
        passwd entry {};
        passwd* next = nullptr;
        error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &next);
        if (error == ERANGE && buffer.size() < (1 << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !next)
            break;
        if (entry.pw_gid == gid)
            found.push_back(accountOf(entry));
    }
    ::endpwent();
    if (error != 0 && error != ENOENT)
        return std::nullopt;
    return found;
}

// Debian gives each user a group of their own name, and with the umask 002
// that goes with it, folders come out group-writable: only somebody else in
// that group would make the write bit matter.
bool isPrivateGroup(uid_t owner, gid_t gid)
{
    passwd user {};
    std::string userBuffer;
    group entry {};
    std::string groupBuffer;
    if (!lookUp(user, userBuffer,
            [owner](passwd* e, char* b, size_t n, passwd** f) { return ::getpwuid_r(owner, e, b, n, f); })
        || !lookUp(entry, groupBuffer,
            [gid](group* e, char* b, size_t n, group** f) { return ::getgrgid_r(gid, e, b, n, f); }))
        return false;
    const Folders::Account account = accountOf(user);
    Folders::Group group { entry.gr_name, entry.gr_gid, {} };
    for (char** member = entry.gr_mem; member && *member; ++member)
        group.members.emplace_back(*member);
    // The whole database is listed only for a group that passes on its own.
    if (!Folders::isPrivateGroup(account, group, { account }))
        return false;
    const std::optional<std::vector<Folders::Account>> sharing = accountsInGroup(gid);
    return sharing && Folders::isPrivateGroup(account, group, *sharing);
}

bool othersMayWrite(int fd, const struct stat& status)
{
    if (status.st_mode & S_IWOTH)
        return true;
    if (!(status.st_mode & S_IWGRP))
        return false;
    // Under an access ACL the group bits are its mask: named users and
    // groups may write, whatever the owning group is.
    if (::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) > 0)
        return true;
    return !isPrivateGroup(status.st_uid, status.st_gid);
}

// A descriptor of its own for listing: a duplicate would share the offset
// with `fd`, and a second listing through it would find nothing.
std::vector<QByteArray> namesIn(int fd)
{
    std::vector<QByteArray> names;
    const int listFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return names;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

// An expansion is at most 64 components deep, one folder below the working
// folder, and the package it replaced is no deeper than a release makes
// it. Twice that is room enough; a tree deeper still was not made by an
// installation, and following it would hold a descriptor and a stack frame
// per level for as long as somebody keeps nesting folders.
constexpr int maxRemovalDepth = 128;

// Removes everything below the folder open as `fd`, `depth` levels below
// the folder being removed; false when something stayed. A link is removed
// as the link it is.
bool empty(int fd, int depth)
{
    bool emptied = true;
    for (const QByteArray& name : namesIn(fd)) {
        if (::unlinkat(fd, name.constData(), 0) == 0)
            continue;
        if (errno != EISDIR || depth >= maxRemovalDepth) { // EISDIR: Linux's answer for a folder
            emptied = false;
            continue;
        }
        const Descriptor child(Folders::open(fd, name.constData()));
        if (!child || !empty(child.get(), depth + 1) || ::unlinkat(fd, name.constData(), AT_REMOVEDIR) != 0)
            emptied = false;
    }
    return emptied;
}

// What makePrivate appends to its prefix: a name with anything else after
// the prefix was not made by it.
constexpr char madeLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int madeLength = 6;

bool isMadeName(const QByteArray& name, const QByteArray& prefix)
{
    return name.size() == prefix.size() + madeLength && name.startsWith(prefix)
        && std::all_of(name.cbegin() + prefix.size(), name.cend(),
            [](char c) { return std::memchr(madeLetters, c, sizeof madeLetters - 1) != nullptr; });
}

} // namespace

namespace Folders {

bool isPrivateGroup(const Account& owner, const Group& group, const std::vector<Account>& accounts)
{
    // Accounts that share the owner's uid are the owner under another name.
    return owner.primaryGroup == group.gid && owner.name == group.name && group.members.empty()
        && std::all_of(accounts.cbegin(), accounts.cend(),
            [&](const Account& account) { return account.primaryGroup != group.gid || account.uid == owner.uid; });
}

bool isGuarded(int fd, bool sticky)
{
    struct stat status { };
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    if (status.st_uid != ::geteuid() && status.st_uid != 0)
        return false;
    return !othersMayWrite(fd, status) || (sticky && (status.st_mode & S_ISVTX));
}

int open(int parent, const char* name)
{
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int makePrivate(int parent, const QByteArray& prefix, QByteArray* name)
{
    // There is no mkdtempat: the same thing, relative to `parent`.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = prefix;
        for (int i = 0; i < madeLength; ++i)
            candidate += madeLetters[QRandomGenerator::system()->bounded(int(sizeof madeLetters) - 1)];
        if (::mkdirat(parent, candidate.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        Descriptor fd(open(parent, candidate.constData()));
        // The umask may have taken bits the owner needs, and 0700 also
        // empties the mask of an ACL inherited from the parent. Someone
        // else's folder in its place could not be changed.
        struct stat status { };
        if (!fd || ::fchmod(fd.get(), 0700) != 0 || ::fstat(fd.get(), &status) != 0 || !S_ISDIR(status.st_mode)
            || status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0700) {
            if (fd)
                errno = EPERM;
            return -1;
        }
        // Until this lock, the folder looks like a leftover to another
        // installation's removeStale, which may take it first and remove
        // it: it is then that one's, and another name is drawn.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                continue;
            return -1;
        }
        if (!isStillAt(parent, candidate, fd.get()))
            continue;
        *name = candidate;
        return fd.release();
    }
    errno = EEXIST;
    return -1;
}

bool isStillAt(int parent, const QByteArray& name, int fd)
{
    struct stat kept { };
    struct stat there { };
    return ::fstat(fd, &kept) == 0 && ::fstatat(parent, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
        && kept.st_dev == there.st_dev && kept.st_ino == there.st_ino;
}

void remove(int parent, const QByteArray& name, int fd)
{
    empty(fd, 0);
    if (isStillAt(parent, name, fd))
        ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
}

void removeStale(int parent, const QByteArray& prefix)
{
    for (const QByteArray& name : namesIn(parent)) {
        if (!isMadeName(name, prefix))
            continue;
        const Descriptor fd(open(parent, name.constData()));
        struct stat status { };
        // Another user's, or not made as a working folder is: somebody's
        // own folder, whatever its name.
        if (!fd || ::fstat(fd.get(), &status) != 0 || status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0700)
            continue;
        // Locked: an installation, in this process or another, still
        // works in it.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        remove(parent, name, fd.get());
    }
}

std::optional<QByteArray> readFile(int parent, const char* name, qint64 limit)
{
    // Non-blocking: a FIFO in a file's place must not hold the open.
    const Descriptor fd(::openat(parent, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status { };
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > limit)
        return std::nullopt;
    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qsizetype size = 0;
    // One byte more than the file had: one that grew since is refused.
    while (size < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + size, size_t(bytes.size() - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        size += got;
    }
    if (size > status.st_size)
        return std::nullopt;
    bytes.truncate(size);
    return bytes;
}

} // namespace Folders
