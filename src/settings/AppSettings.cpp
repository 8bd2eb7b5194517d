#include "AppSettings.h"

#include "SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

const QString recentKey = QStringLiteral("Recent");
const QString lastUpdateCheckKey = QStringLiteral("LastUpdateCheck");
const QString updateFoundKey = QStringLiteral("UpdateFound");
const QString notesFontSizeKey = QStringLiteral("NotesFontSize");

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

// Only an object is settings; anything else is kept aside before a save.
std::optional<QJsonObject> parsed(const QByteArray& bytes, QString* error = nullptr)
{
    QJsonParseError status {};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &status);
    if (status.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("%1 at byte %2").arg(status.errorString()).arg(status.offset);
        return std::nullopt;
    }
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("it holds no JSON object");
        return std::nullopt;
    }
    return doc.object();
}

void warn(const QString& path, const QString& what, const QString& why)
{
    qWarning("Pellora: %s %s: %s", qUtf8Printable(path), qUtf8Printable(what), qUtf8Printable(why));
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

QString AppSettings::damagedFilePath()
{
    return filePath() + QStringLiteral(".bad");
}

AppSettings AppSettings::fromJson(const QJsonObject& object)
{
    AppSettings settings;
    const QJsonValue recent = object.value(recentKey);
    if (recent.isArray()) {
        // One entry that is no path costs only itself.
        for (const QJsonValue& entry : recent.toArray()) {
            if (entry.isString() && !entry.toString().isEmpty())
                settings.recent.append(entry.toString());
        }
    }
    settings.lastUpdateCheck = optionalString(object, lastUpdateCheckKey);
    settings.updateFound = optionalString(object, updateFoundKey);
    // A whole number of pixels in range, or the default.
    const QJsonValue size = object.value(notesFontSizeKey);
    const double pixels = size.toDouble(-1);
    if (size.isDouble() && pixels == std::floor(pixels) && pixels >= minNotesFontSize && pixels <= maxNotesFontSize)
        settings.notesFontSize = int(pixels);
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
    if (notesFontSize)
        object.insert(notesFontSizeKey, *notesFontSize);
    return object;
}

AppSettings AppSettings::load()
{
    const QString path = filePath();
    const SettingsFile::Read file = SettingsFile::read(path, maxFileBytes);
    if (file.kind == SettingsFile::Read::Kind::Missing)
        return {};
    // A save keeps a damaged file, but replaces a link and leaves what it
    // leads to alone.
    const QString keptAs = QFileInfo(path).isSymLink()
        ? QStringLiteral(" (a save replaces the link, not what it leads to)")
        : QStringLiteral(" (kept as %1 at the next save)").arg(damagedFilePath());
    if (file.kind != SettingsFile::Read::Kind::Regular) {
        const bool kept = file.kind == SettingsFile::Read::Kind::TooLarge;
        warn(path, QStringLiteral("is not read, the defaults are used"), file.error + (kept ? keptAs : QString()));
        return {};
    }
    QString error;
    const std::optional<QJsonObject> object = parsed(file.bytes, &error);
    if (!object) {
        if (!file.bytes.isEmpty())
            warn(path, QStringLiteral("does not parse, the defaults are used"), error + keptAs);
        return {};
    }
    return fromJson(*object);
}

bool AppSettings::save() const
{
    const QString path = filePath();
    // Qt's writer leaves "/" unescaped.
    const QByteArray bytes = QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
    QString error = QStringLiteral("its folder cannot be made");
    if (QDir().mkpath(QFileInfo(path).absolutePath())) {
        const SettingsFile::Plan plan = SettingsFile::plan(
            path, maxFileBytes, [](const QByteArray& current) { return parsed(current).has_value(); });
        if (SettingsFile::write(path, plan, bytes, &error))
            return true;
    }
    warn(path, QStringLiteral("is not saved"), error);
    return false;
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
