#include "Folders.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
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

// Debian gives each user a group of their own name, and with the umask 002
// that goes with it, folders come out group-writable: only that group's
// members besides its user would make the write bit matter.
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
    return std::strcmp(user.pw_name, entry.gr_name) == 0 && (!entry.gr_mem || !entry.gr_mem[0]);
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

} // namespace

namespace Folders {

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

} // namespace Folders
