#include "Updater.h"

#include "Package.h"

QString Updater::currentVersion()
{
    const QJsonValue value = Package::info(QStringLiteral("CFBundleShortVersionString"));
    return value.isString() ? value.toString() : QStringLiteral("0");
}

bool Updater::isDevBuild()
{
    const QJsonValue value = Package::info(QStringLiteral("PelloraDevBuild"));
    return value.isBool() && value.toBool();
}
