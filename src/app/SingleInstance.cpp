#include "SingleInstance.h"

#include "Options.h"
#include "UserSocket.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// How long a second start sends, and then waits for the answer that says
// its line was read; a running instance busy elsewhere reads it later.
constexpr auto transferTime = 3s;
constexpr auto answerTime = 2s;
// How long a second start keeps trying while the instance that holds the
// lock is not taking connections: it is starting, or its queue is full.
constexpr qint64 startWaitMs = 5000;
constexpr auto retryPause = 50ms;
// Connections the system holds until the running instance accepts them.
constexpr int backlog = 64;

const QString argumentsKey = QStringLiteral("arguments");
const QString socketName = QStringLiteral("pellora.socket");
const QString lockName = QStringLiteral("pellora.lock");

QString runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || QDir::isRelativePath(runtime) || !UserSocket::isPrivateFolder(runtime, true))
        return {};
    return runtime;
}

// Any user may make a name in the temporary folder first: the socket goes
// one level down, in a folder that only this user may enter.
QString fallbackFolder()
{
    return QDir::tempPath() + QStringLiteral("/pellora-%1").arg(::getuid());
}

std::optional<QString> usableFolder()
{
    if (const QString runtime = runtimeFolder(); !runtime.isEmpty())
        return runtime;
    const QString fallback = fallbackFolder();
    if (UserSocket::makePrivateFolder(fallback))
        return fallback;
    return std::nullopt;
}

// The lock a start took when nobody answered it; it keeps the lock until it
// listens, so that of two starts at the same moment only one goes on to run.
struct Claim {
    std::mutex mutex;
    QString path;
    int fd = -1;
};

Claim& claim()
{
    static Claim instance;
    return instance;
}

enum class Claimed { Yes, HeldElsewhere, Unusable };

Claimed claimLock(const QString& path)
{
    Claim& current = claim();
    const std::lock_guard guard(current.mutex);
    if (current.fd >= 0 && current.path == path)
        return Claimed::Yes;
    bool held = false;
    const int fd = UserSocket::takeLock(path, &held);
    if (fd < 0)
        return held ? Claimed::HeldElsewhere : Claimed::Unusable;
    if (current.fd >= 0)
        ::close(current.fd);
    current.path = path;
    current.fd = fd;
    return Claimed::Yes;
}

int adoptClaim(const QString& path)
{
    Claim& current = claim();
    const std::lock_guard guard(current.mutex);
    if (current.fd < 0 || current.path != path)
        return -1;
    current.path.clear();
    return std::exchange(current.fd, -1);
}

std::optional<QStringList> parseMessage(const QByteArray& line)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue list = doc.object().value(argumentsKey);
    if (!list.isArray())
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue& value : list.toArray()) {
        if (value.isString())
            arguments.append(value.toString());
    }
    return arguments;
}

void warn(const QString& what)
{
    qWarning("Pellora: %s; this start runs on its own.", qUtf8Printable(what));
}

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock, so that whoever takes the lock next
    // finds no socket of a live instance.
    delete server_;
    if (lock_ >= 0)
        ::close(lock_);
}

QString SingleInstance::socketPath()
{
    const QString runtime = runtimeFolder();
    return (runtime.isEmpty() ? fallbackFolder() : runtime) + u'/' + socketName;
}

QStringList SingleInstance::absoluteArguments(const QStringList& arguments, const QDir& dir)
{
    // The options whose value is no file: a number, a time, a word.
    static const QStringList valued { QStringLiteral("-p"), QStringLiteral("--page"), QStringLiteral("-d"),
        QStringLiteral("--duration"), QStringLiteral("--end-time"), QStringLiteral("--last-minutes"),
        QStringLiteral("--notes"), QStringLiteral("--overlays"), QStringLiteral("--end-slide") };
    QStringList result = arguments;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QString word = result[i].toLower();
        if (valued.contains(word)) {
            ++i;
        } else if (word == QStringLiteral("--report")) {
            if (++i < result.size() && !result[i].isEmpty())
                result[i] = dir.absoluteFilePath(result[i]);
        } else if (!result[i].isEmpty() && !result[i].startsWith(u'-')) {
            result[i] = dir.absoluteFilePath(result[i]);
        }
    }
    return result;
}

bool SingleInstance::handOver(const QStringList& arguments)
{
    const std::optional<QString> folder = usableFolder();
    if (!folder)
        return false;
    const QString socket = *folder + u'/' + socketName;
    const QString lock = *folder + u'/' + lockName;
    QJsonObject message;
    message.insert(argumentsKey, QJsonArray::fromStringList(absoluteArguments(arguments, QDir::current())));
    const QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';

    QElapsedTimer waited;
    waited.start();
    for (;;) {
        switch (UserSocket::deliver(socket, line, transferTime, answerTime)) {
        case UserSocket::Delivery::Taken:
            return true;
        case UserSocket::Delivery::NotThisUser:
            return false;
        case UserSocket::Delivery::Dropped:
            claimLock(lock);
            return false;
        case UserSocket::Delivery::NoListener:
            break;
        }
        // Nobody answers. The lock says whether an instance lives all the
        // same; if none does, this start takes it and becomes the one.
        if (claimLock(lock) != Claimed::HeldElsewhere || waited.elapsed() > startWaitMs)
            return false;
        std::this_thread::sleep_for(retryPause);
    }
}

bool SingleInstance::listen()
{
    if (server_)
        return true;
    const std::optional<QString> folder = usableFolder();
    if (!folder) {
        warn(QStringLiteral("%1 is not a folder that only this user can enter").arg(fallbackFolder()));
        return false;
    }
    const QString path = *folder + u'/' + socketName;
    const QString lockPath = *folder + u'/' + lockName;

    int lock = adoptClaim(lockPath);
    if (lock < 0) {
        bool held = false;
        lock = UserSocket::takeLock(lockPath, &held);
        // Held: a running instance has the socket, answering or not.
        if (lock < 0) {
            if (!held)
                warn(QStringLiteral("%1 cannot be locked").arg(lockPath));
            return false;
        }
    }
    const auto giveUp = [&](const QString& why) {
        ::close(lock);
        warn(why);
        return false;
    };

    // With the lock, no other instance of this user is listening or about to:
    // a socket still there was left by one that ended, unless something
    // other than Pellora answers at it.
    const QByteArray name = QFile::encodeName(path);
    struct stat info { };
    if (::lstat(name.constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid())
            return giveUp(QStringLiteral("%1 is not a socket of this user").arg(path));
        if (UserSocket::someoneListens(path))
            return giveUp(QStringLiteral("another program answers at %1").arg(path));
        ::unlink(name.constData());
    }
    const int fd = UserSocket::listenAt(path, backlog);
    if (fd < 0)
        return giveUp(QStringLiteral("%1 cannot be made: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));

    server_ = new QLocalServer(this);
    if (!server_->listen(fd)) {
        delete server_;
        server_ = nullptr;
        ::close(fd);
        ::unlink(name.constData());
        return giveUp(QStringLiteral("%1 cannot be listened at").arg(path));
    }
    lock_ = lock;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!UserSocket::peerIsThisUser(int(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A crowd of connections costs the oldest of them, never the
        // instance its memory or the newcomer its turn.
        if (connections_.size() >= maxConnections)
            finish(connections_.first());
        connections_.append(socket);
        socket->setReadBufferSize(maxMessageBytes);
        QTimer::singleShot(connectionTimeoutMs, socket, [this, socket] { finish(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            // A sender may close right after its line.
            read(socket);
            finish(socket);
        });
    }
}

void SingleInstance::read(QLocalSocket* socket)
{
    if (!connections_.contains(socket))
        return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= maxMessageBytes)
            finish(socket);
        return;
    }
    const std::optional<QStringList> arguments = parseMessage(socket->readLine(maxMessageBytes));
    connections_.removeOne(socket);
    socket->disconnect(this);
    if (arguments)
        socket->write("ok\n");
    // The answer goes out before the connection closes; the time-out still
    // ends one whose sender does not let it close.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromServer();
    if (socket->state() == QLocalSocket::UnconnectedState)
        socket->deleteLater();
    if (arguments)
        enqueue(*arguments);
}

void SingleInstance::finish(QLocalSocket* socket)
{
    connections_.removeOne(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void SingleInstance::enqueue(const QStringList& arguments)
{
    // Only the latest request still stands: a file replaces whatever waited,
    // and a bare request to show adds nothing to a file.
    if (!waiting_ || Options::parse(arguments).file)
        waiting_ = arguments;
    if (!delivering_)
        QTimer::singleShot(0, this, &SingleInstance::deliver);
}

void SingleInstance::deliver()
{
    if (delivering_)
        return;
    // Applying arguments may run a modal alert, and with it this event loop:
    // what arrives meanwhile follows once it is dismissed.
    QPointer<SingleInstance> self(this);
    delivering_ = true;
    while (self && waiting_) {
        const QStringList arguments = *std::exchange(waiting_, std::nullopt);
        if (onArguments)
            onArguments(arguments);
    }
    if (self)
        delivering_ = false;
}
