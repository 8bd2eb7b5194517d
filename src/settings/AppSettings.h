#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The application's only persisted state: recently presented documents and
// what the last update check found. One object per run, shared by reference.
// Nothing here reports an error: a missing or damaged file gives the
// defaults, and a file that cannot be written is simply not written.
class AppSettings final {
public:
    static constexpr qsizetype maxRecent = 12;

    AppSettings() = default;
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;
    AppSettings(AppSettings&&) = default;
    AppSettings& operator=(AppSettings&&) = default;

    QStringList recent;
    std::optional<QString> lastUpdateCheck;
    std::optional<QString> updateFound;

    static AppSettings load();

    // $XDG_CONFIG_HOME/Pellora/settings.json (~/.config when unset); read
    // again on every use so that the environment of the moment counts.
    static QString filePath();

    static AppSettings fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    void addRecent(const QString& path);
    void removeRecent(const QString& path);
    void save() const;
};
