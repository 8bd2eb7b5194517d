#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// The system side of the single-instance socket: a folder that only this
// user can enter, a lock that the running instance holds for as long as it
// lives, and the check of who is at the other end of a connection.
namespace UserSocket {

// A folder (a link to one only when `followLink`) owned by this user, that
// nobody else may read, write or enter.
bool isPrivateFolder(const QString& path, bool followLink);
// Makes the folder when it is missing; true when what is there is private.
bool makePrivateFolder(const QString& path);

// The process at the other end of a connected socket runs as this user.
bool peerIsThisUser(int fd);

// Takes the lock file's lock without waiting: its file descriptor, which
// holds the lock until it is closed or the process ends. -1 when another
// holder has it (`held` set) or the file cannot be used.
int takeLock(const QString& path, bool* held);

// Something accepts connections at `path`, however busy it is.
bool someoneListens(const QString& path);

// A listening socket at `path`, open to this user only; -1 on failure, with
// errno set. Fails when anything is at `path` already.
int listenAt(const QString& path, int backlog);

enum class Delivery {
    Taken, // the listener answered, or is busy with the message queued
    NoListener,
    NotThisUser, // a listener of another user: it is sent nothing
    Dropped, // the listener closed the connection or never took all of it
};
// Sends one message to the listener at `path` and waits for its answer.
Delivery deliver(const QString& path, const QByteArray& message, std::chrono::milliseconds transferTime,
    std::chrono::milliseconds answerTime);

} // namespace UserSocket
