#pragma once

#include "Crypto.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>
#include <vector>

// What tests and the benchmark need to play publisher: small packages, ZIP
// archives (hostile ones included), signed manifests and snapshots of a
// package on disk.
namespace ReleaseKit {

struct ZipEntry {
    enum class Type { File, Directory, Symlink, Hardlink, CharDevice, Fifo };
    QByteArray path;
    Type type = Type::File;
    int mode = 0644; // permission bits, setuid and the like included
    QByteArray data;
    QByteArray target; // links
};

// Writes the entries as they are, in order, with libarchive.
bool writeZip(const QString& path, const std::vector<ZipEntry>& entries);

// A package of the program's shape at `path`: Info.json, an executable
// `pellora`, the string tables of `resources` and, when given, the key.
// A missing identifier leaves CFBundleIdentifier out.
bool makePackage(const QString& path, const QString& version, const std::optional<QString>& identifier,
    const QByteArray& keyText, const QString& resources, bool devBuild = false);

bool writeFile(const QString& path, const QByteArray& bytes, int mode = 0644);
QByteArray readFile(const QString& path);

// One manifest entry, signed over `tag`, the version and the digest.
QJsonObject entry(const Crypto::PrivateKey& key, const QByteArray& tag, const QString& version,
    const QByteArray& archive, const QString& file);
QByteArray manifest(const QString& member, const QJsonObject& entry);

// Every entry below `folder` with its kind, mode, size and digest, links
// not followed; equal snapshots mean nothing changed.
QMap<QString, QString> snapshot(const QString& folder);

} // namespace ReleaseKit
