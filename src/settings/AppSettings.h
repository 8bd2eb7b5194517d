#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The application's only persisted state: recently presented documents,
// what the last update check found and the size of the speaker's notes. One
// object per run, shared by reference. Nothing here stops the program: a
// missing or damaged file gives the defaults, and a file that cannot be
// written is not written; either says why on stderr. Nothing the user wrote
// is lost on the way: a file that does not parse is kept as
// settings.json.bad before the first save over it.
class AppSettings final {
public:
    static constexpr qsizetype maxRecent = 12;
    // Far above what twelve paths and two dates take; a larger file is none
    // that Pellora wrote, and reading it whole would only cost memory.
    static constexpr qint64 maxFileBytes = 4 * 1024 * 1024;

    AppSettings() = default;
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;
    AppSettings(AppSettings&&) = default;
    AppSettings& operator=(AppSettings&&) = default;

    QStringList recent;
    std::optional<QString> lastUpdateCheck;
    std::optional<QString> updateFound;
    // Pixels; absent until the presenter first changes it.
    std::optional<int> notesFontSize;
    static constexpr int minNotesFontSize = 10;
    static constexpr int maxNotesFontSize = 72;

    static AppSettings load();

    // $XDG_CONFIG_HOME/Pellora/settings.json (~/.config when unset); read
    // again on every use so that the environment of the moment counts.
    static QString filePath();
    // Where a settings file that did not parse is kept.
    static QString damagedFilePath();

    static AppSettings fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    void addRecent(const QString& path);
    void removeRecent(const QString& path);
    // False when nothing was written.
    bool save() const;
};
