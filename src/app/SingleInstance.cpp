#include "SingleInstance.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <unistd.h>

namespace {

constexpr int connectTimeoutMs = 1000;
constexpr int transferTimeoutMs = 3000;
// Far above any command line the system lets a program have; a sender that
// goes past it without ending its line is not a second start of Pellora.
constexpr qint64 maxMessageBytes = 16 * 1024 * 1024;

const QString argumentsKey = QStringLiteral("arguments");

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QStringLiteral("/pellora.socket");
    return QDir::tempPath() + QStringLiteral("/pellora-%1.socket").arg(getuid());
}

QStringList SingleInstance::absoluteArguments(const QStringList& arguments, const QDir& dir)
{
    QStringList result = arguments;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QString word = result[i].toLower();
        if (word == QStringLiteral("-p") || word == QStringLiteral("--page"))
            ++i; // its value is a page number, not a file
        else if (!result[i].isEmpty() && !result[i].startsWith(u'-'))
            result[i] = dir.absoluteFilePath(result[i]);
    }
    return result;
}

bool SingleInstance::handOver(const QStringList& arguments)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    QJsonObject message;
    message.insert(argumentsKey, QJsonArray::fromStringList(absoluteArguments(arguments, QDir::current())));
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(transferTimeoutMs))
            return false;
    }
    // The answer says the message was read; the work happens after.
    return socket.waitForReadyRead(transferTimeoutMs) && socket.readAll().startsWith("ok");
}

bool SingleInstance::listen()
{
    server_ = new QLocalServer(this);
    // Only this user may hand files over.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath();
    if (!server_->listen(path)) {
        // Nobody answered handOver, so a socket still there is a crashed
        // instance's leftover.
        QLocalServer::removeServer(path);
        if (!server_->listen(path))
            return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::receive);
    return true;
}

void SingleInstance::receive()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<SingleInstance> self(this);
        connect(socket, &QLocalSocket::readyRead, this, [self, socket] {
            if (!self)
                return;
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > maxMessageBytes)
                    socket->abort();
                return;
            }
            const QJsonDocument doc = QJsonDocument::fromJson(socket->readLine());
            socket->write("ok\n");
            socket->flush();
            if (!doc.isObject())
                return;
            QStringList arguments;
            for (const QJsonValue& value : doc.object().value(argumentsKey).toArray()) {
                if (value.isString())
                    arguments.append(value.toString());
            }
            // Applying them may run a modal alert; the socket's own handling
            // has finished by then.
            QMetaObject::invokeMethod(
                self,
                [self, arguments] {
                    if (self && self->onArguments)
                        self->onArguments(arguments);
                },
                Qt::QueuedConnection);
        });
    }
}
