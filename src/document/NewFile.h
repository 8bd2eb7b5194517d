#pragma once

#include <QByteArray>

#include <sys/types.h>

// A file written in a folder and given its name only once it is complete,
// never taking a name that something already holds, however recently. Until
// then no other program sees it, and whatever is not published is removed.
// Where the file system can hold a file without a name, it is made so, and
// a process that dies mid-way leaves nothing behind; elsewhere it has a
// hidden name of its own until it is published.
//
// Used on one thread; the folder descriptor (O_PATH is enough) stays the
// caller's and must outlive the object.
class NewFile final {
public:
    // The ways a finished file can be given its name, each tried in this
    // order where the file system allows it. A test rules some out to reach
    // the ones after.
    enum Way : unsigned {
        Unnamed = 1, // made without a name (O_TMPFILE), then linked in
        RenameNoReplace = 2, // a hidden name, renamed where nothing is
        Link = 4, // a hidden name, linked where nothing is, then removed
        CopyInto = 8, // copied into a file made where nothing is
        EveryWay = 15,
    };

    explicit NewFile(int folder, unsigned ways = EveryWay);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // The file, for reading and writing by its owner only: 0, else the
    // errno.
    int create();
    int fd() const { return fd_; }
    // Whether the file has no name yet, not even a hidden one.
    bool unnamed() const { return fd_ >= 0 && hidden_.isEmpty() && !published_; }

    // Gives the finished file the name `name` in the folder, and flushes
    // the folder so that the name is on the disk too. 0 once it is there;
    // EEXIST when something holds the name (a file, a folder, a link, even
    // a dangling one), which is left as it is; else the errno.
    int publish(const QByteArray& name);

    // The process's file mode creation mask, read once without changing it
    // where the system tells it.
    static mode_t processUmask();

private:
    int linkUnnamed(const QByteArray& name);
    int copyInto(const QByteArray& name);
    void published();

    int folder_ = -1;
    unsigned ways_ = EveryWay;
    int fd_ = -1;
    QByteArray hidden_;
    bool published_ = false;
};
