#pragma once

// The folders an installation works in, reached through descriptors: a path
// is looked up once, and whatever is put in its place afterwards can redirect
// no write, no read and no removal. Nothing here follows a link.
namespace Folders {

// Whether nobody but this user (and root) can change what the folder open as
// `fd` holds: it is owned by the effective user or root, and neither
// world-writable nor group-writable, unless the group is the owner's private
// one (named like the owner, no listed members) and no ACL names others.
// `sticky` also accepts a folder that others may write but whose sticky bit
// keeps them from moving or removing what is not theirs, such as /tmp.
bool isGuarded(int fd, bool sticky);

// The folder `name` in `parent`, opened without following a link; -1 (and
// errno) when it is anything else.
int open(int parent, const char* name);

} // namespace Folders
