#include "ReleaseKit.h"

#include "Manifest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace ReleaseKit {

namespace {

// ZIP has no device or FIFO entries of its own; Unix archivers put the file
// type in the upper half of a central directory record's external
// attributes, and readers believe it. So a plain entry is written and its
// type changed there, as a hostile archive would carry it.
void setCentralType(QByteArray& zip, const QByteArray& name, quint32 mode)
{
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0 && at + 46 <= zip.size(); at = zip.indexOf("PK\x01\x02", at + 4)) {
        const auto u16 = [&](qsizetype offset) { return quint16(uchar(zip[at + offset]) | uchar(zip[at + offset + 1]) << 8); };
        if (zip.mid(at + 46, u16(28)) != name)
            continue;
        const quint32 attributes = mode << 16;
        for (int i = 0; i < 4; ++i)
            zip[at + 38 + i] = char(attributes >> (8 * i));
        zip[at + 5] = 3; // made by Unix
    }
}

} // namespace

bool writeZip(const QString& path, const std::vector<ZipEntry>& entries)
{
    archive* zip = archive_write_new();
    bool ok = archive_write_set_format_zip(zip) == ARCHIVE_OK
        && archive_write_open_filename(zip, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    std::vector<std::pair<QByteArray, quint32>> retyped;
    for (const ZipEntry& item : entries) {
        if (!ok)
            break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.constData());
        archive_entry_set_mtime(entry, 946684800, 0);
        mode_t type = AE_IFREG;
        switch (item.type) {
        case ZipEntry::Type::File:
            archive_entry_set_size(entry, item.data.size());
            break;
        case ZipEntry::Type::Directory:
            type = AE_IFDIR;
            break;
        case ZipEntry::Type::Symlink:
            type = AE_IFLNK;
            archive_entry_set_symlink(entry, item.target.constData());
            break;
        case ZipEntry::Type::Hardlink:
            archive_entry_set_hardlink(entry, item.target.constData());
            archive_entry_set_size(entry, 0);
            break;
        case ZipEntry::Type::CharDevice:
            archive_entry_set_size(entry, 0);
            retyped.emplace_back(item.path, quint32(AE_IFCHR | item.mode));
            break;
        case ZipEntry::Type::Fifo:
            archive_entry_set_size(entry, 0);
            retyped.emplace_back(item.path, quint32(AE_IFIFO | item.mode));
            break;
        }
        archive_entry_set_filetype(entry, type);
        archive_entry_set_perm(entry, mode_t(item.mode));
        ok = archive_write_header(zip, entry) >= ARCHIVE_WARN;
        if (ok && item.type == ZipEntry::Type::File && !item.data.isEmpty())
            ok = archive_write_data(zip, item.data.constData(), size_t(item.data.size())) == item.data.size();
        archive_entry_free(entry);
    }
    ok = archive_write_close(zip) == ARCHIVE_OK && ok;
    archive_write_free(zip);
    if (ok && !retyped.empty()) {
        QByteArray bytes = readFile(path);
        for (const auto& [name, mode] : retyped)
            setCentralType(bytes, name, mode);
        ok = writeFile(path, bytes);
    }
    return ok;
}

bool writeFile(const QString& path, const QByteArray& bytes, int mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool makePackage(const QString& path, const QString& version, const std::optional<QString>& identifier,
    const QByteArray& keyText, const QString& resources, bool devBuild)
{
    QJsonObject info { { "CFBundleName", "Pellora" }, { "CFBundleShortVersionString", version },
        { "PelloraDevBuild", devBuild } };
    if (identifier)
        info.insert("CFBundleIdentifier", *identifier);
    bool ok = QDir().mkpath(path + "/Resources") && ::chmod(QFile::encodeName(path).constData(), 0755) == 0
        && ::chmod(QFile::encodeName(path + "/Resources").constData(), 0755) == 0
        && writeFile(path + "/Info.json", QJsonDocument(info).toJson())
        && writeFile(path + "/pellora", "#!/bin/sh\necho Pellora " + version.toUtf8() + "\n", 0755);
    for (const char* name : { "strings.it.json", "strings.en.json" })
        ok = ok && writeFile(path + "/Resources/" + name, readFile(resources + "/" + name));
    if (!keyText.isEmpty())
        ok = ok && writeFile(path + "/Resources/update-key.pub", keyText + "\n");
    return ok;
}

QJsonObject entry(const Crypto::PrivateKey& key, const QByteArray& tag, const QString& version,
    const QByteArray& archive, const QString& file)
{
    const QByteArray digest = Crypto::sha256Hex(archive);
    const QByteArray signature = key.sign(Manifest::signedMessage(tag, version, QString::fromLatin1(digest)));
    return QJsonObject { { "version", version }, { "file", file }, { "bytes", archive.size() },
        { "sha256", QString::fromLatin1(digest) }, { "signature", QString::fromLatin1(signature.toBase64()) } };
}

QByteArray manifest(const QString& member, const QJsonObject& entry)
{
    return QJsonDocument(QJsonObject { { member, entry } }).toJson();
}

QMap<QString, QString> snapshot(const QString& folder)
{
    QMap<QString, QString> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            continue;
        QString description = QString::asprintf("%06o %lld", unsigned(status.st_mode), qint64(status.st_size));
        if (S_ISREG(status.st_mode))
            description += u' ' + QString::fromLatin1(Crypto::sha256Hex(readFile(path)));
        files.insert(QDir(folder).relativeFilePath(path), description);
    }
    return files;
}

} // namespace ReleaseKit
