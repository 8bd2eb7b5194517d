#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

#include <sys/stat.h>

// The folders the program works in (an installation's, the copies of a
// document's embedded media), reached through descriptors: a path is looked
// up once, and whatever is put in its place afterwards can redirect no
// write, no read and no removal. Nothing here follows a link.
namespace Folders {

// Whether nobody but this user (and root) can change what the folder open as
// `fd` holds: it is owned by the effective user or root, and neither
// world-writable nor group-writable, unless the group is the owner's private
// one (see isPrivateGroup) and no ACL names others. `sticky` also accepts a
// folder that others may write but whose sticky bit keeps them from moving
// or removing what is not theirs, such as /tmp.
bool isGuarded(int fd, bool sticky);

// An entry of the user database, as far as a group's privacy goes.
struct Account {
    QByteArray name;
    uid_t uid = 0;
    gid_t primaryGroup = 0;
};
struct Group {
    QByteArray name;
    gid_t gid = 0;
    std::vector<QByteArray> members;
};
// Whether only `owner` is in `group`: it is their primary group and named
// like them, lists no members, and no other account of `accounts` (the
// whole database, or at least every account whose primary group it is) has
// it as its primary group.
bool isPrivateGroup(const Account& owner, const Group& group, const std::vector<Account>& accounts);

// The folder `name` in `parent`, opened without following a link; -1 (and
// errno) when it is anything else.
int open(int parent, const char* name);

// Makes a fresh folder `prefix` followed by six random letters or digits in
// `parent`, mode 0700, and opens it. Its descriptor (the caller's to close)
// is checked to be a folder of the effective user with exactly that mode,
// and holds an exclusive flock on it until it is closed: removeStale leaves
// the folder alone for as long as its maker uses it. -1 and errno when that
// fails.
int makePrivate(int parent, const QByteArray& prefix, QByteArray* name);

// Whether the entry `name` in `parent` is still the folder open as `fd`.
bool isStillAt(int parent, const QByteArray& name, int fd);

// Removes what the folder open as `fd` holds, then the folder itself as
// `name` in `parent`, but only while that entry is still this folder.
// Folders nested deeper than any installation makes are left where they
// are, and with them the folders around them.
void remove(int parent, const QByteArray& name, int fd);

// Removes the folders of `parent` that makePrivate made with `prefix` and
// whose makers have closed them (or died): named as it names them, of the
// effective user, mode 0700, and not locked. Slow on a large leftover; not
// for the GUI thread.
void removeStale(int parent, const QByteArray& prefix);

// The bytes of the regular file `name` in `parent`; nullopt for anything
// else, and for a file larger than `limit`.
std::optional<QByteArray> readFile(int parent, const char* name, qint64 limit);

} // namespace Folders
