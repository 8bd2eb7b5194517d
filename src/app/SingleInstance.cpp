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

bool SingleInstance::handOver(const QStringList& files)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    QJsonObject message;
    message.insert(QStringLiteral("files"), QJsonArray::fromStringList(files));
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(transferTimeoutMs))
        return false;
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
            if (!self || !socket->canReadLine())
                return;
            const QJsonDocument doc = QJsonDocument::fromJson(socket->readLine());
            socket->write("ok\n");
            socket->flush();
            if (!doc.isObject())
                return;
            QStringList files;
            for (const QJsonValue& value : doc.object().value(QStringLiteral("files")).toArray()) {
                if (value.isString())
                    files.append(value.toString());
            }
            if (files.isEmpty()) {
                if (self->onReopen)
                    self->onReopen();
            } else if (self->onFiles) {
                self->onFiles(files);
            }
        });
    }
}
