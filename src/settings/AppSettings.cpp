#include "AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

const QString recentKey = QStringLiteral("Recent");
const QString lastUpdateCheckKey = QStringLiteral("LastUpdateCheck");
const QString updateFoundKey = QStringLiteral("UpdateFound");

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

} // namespace

QString AppSettings::filePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG base directory rules say a relative path is to be ignored.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Pellora/settings.json");
}

AppSettings AppSettings::fromJson(const QJsonObject& object)
{
    AppSettings settings;
    const QJsonValue recent = object.value(recentKey);
    if (recent.isArray()) {
        const QJsonArray array = recent.toArray();
        QStringList paths;
        bool allStrings = true;
        for (const QJsonValue& entry : array) {
            if (!entry.isString()) {
                allStrings = false;
                break;
            }
            paths.append(entry.toString());
        }
        if (allStrings)
            settings.recent = paths;
    }
    settings.lastUpdateCheck = optionalString(object, lastUpdateCheckKey);
    settings.updateFound = optionalString(object, updateFoundKey);
    return settings;
}

QJsonObject AppSettings::toJson() const
{
    QJsonObject object;
    object.insert(recentKey, QJsonArray::fromStringList(recent));
    if (lastUpdateCheck)
        object.insert(lastUpdateCheckKey, *lastUpdateCheck);
    if (updateFound)
        object.insert(updateFoundKey, *updateFound);
    return object;
}

AppSettings AppSettings::load()
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return {};
    return fromJson(doc.object());
}

void AppSettings::save() const
{
    const QString path = filePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    // QSaveFile writes beside the target and renames over it, so a reader
    // never sees half a file. Qt's writer leaves "/" unescaped.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(toJson()).toJson(QJsonDocument::Indented));
    file.commit();
}

void AppSettings::addRecent(const QString& path)
{
    recent.removeIf([&](const QString& entry) { return entry.compare(path, Qt::CaseInsensitive) == 0; });
    recent.prepend(path);
    while (recent.size() > maxRecent)
        recent.removeLast();
    save();
}

void AppSettings::removeRecent(const QString& path)
{
    recent.removeAll(path);
    save();
}
