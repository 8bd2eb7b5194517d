#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class QDir;
class QLocalServer;
class QLocalSocket;

// One running Pellora per user. A second start hands its command line to the
// first over a local socket that only this user can reach, then exits; the
// first applies it as it applied its own at launch. Whatever else connects
// there is heard out within bounds and never holds the running one up.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // Far above any command line the system lets a program have; a sender
    // that goes past it without ending its line is not a second start.
    static constexpr qint64 maxMessageBytes = 4 * 1024 * 1024;
    // Connections heard at once; a new one beyond them ends the oldest.
    static constexpr int maxConnections = 8;
    // A second start sends its line as soon as it is connected.
    static constexpr int connectionTimeoutMs = 2000;

    // A second start's arguments, in their order, the files among them made
    // absolute. Called from the event loop, after the sender has its answer,
    // never from inside itself: what arrives meanwhile waits, and of all
    // that waits only the latest file (else one request to show) is applied.
    std::function<void(const QStringList& arguments)> onArguments;

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // pellora.socket in $XDG_RUNTIME_DIR when that is a folder private to
    // this user, else in the private folder pellora-UID of the temporary
    // folder. Only computed: whether that folder is fit is checked on use.
    static QString socketPath();

    // Hands the arguments (without the program path) to a running instance.
    // True when one took them; then this process has nothing left to do.
    // False when none runs (this process is then the one to listen), when
    // the socket's folder is not private, or when what answers there is not
    // this user's.
    static bool handOver(const QStringList& arguments);

    // The arguments with the relative paths among them made absolute against
    // `dir`: the running instance has another working directory. Options and
    // their values stay as they are, but for the report's file.
    static QStringList absoluteArguments(const QStringList& arguments, const QDir& dir);

    // Becomes the running instance. A socket left by an instance that has
    // ended is replaced; one whose instance lives, however busy, never is.
    // False, with a warning, when this start is to run on its own.
    bool listen();

private:
    void accept();
    void read(QLocalSocket* socket);
    void finish(QLocalSocket* socket);
    void enqueue(const QStringList& arguments);
    void deliver();

    QLocalServer* server_ = nullptr;
    int lock_ = -1;
    QList<QLocalSocket*> connections_; // oldest first
    std::optional<QStringList> waiting_;
    bool delivering_ = false;
};
