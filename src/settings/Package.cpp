#include "Package.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

namespace Package {
namespace {

QMutex overrideLock;
QString overrideRoot;

QString executableFolder()
{
    // /proc/self/exe is the kernel's own record of the binary, links resolved;
    // argv[0] can be anything the caller chose.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(exe).absolutePath();
}

} // namespace

QString root()
{
    {
        QMutexLocker locker(&overrideLock);
        if (!overrideRoot.isEmpty())
            return overrideRoot;
    }
    static const QString folder = executableFolder();
    return folder;
}

void setRoot(const QString& path)
{
    QMutexLocker locker(&overrideLock);
    overrideRoot = path.isEmpty() ? QString() : QDir(path).absolutePath();
}

QString resource(const QString& name)
{
    const QString path = root() + QStringLiteral("/Resources/") + name;
    return QFileInfo(path).isFile() ? path : QString();
}

QJsonValue info(const QString& key)
{
    QFile file(root() + QStringLiteral("/Info.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonValue(QJsonValue::Undefined);
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return doc.isObject() ? doc.object().value(key) : QJsonValue(QJsonValue::Undefined);
}

} // namespace Package
