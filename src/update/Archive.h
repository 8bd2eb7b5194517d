#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <atomic>
#include <optional>

// Release archives: ZIP files holding Pellora.app/ at the top, read with
// libarchive in process. Extraction accepts only what a package holds.
namespace Archive {

struct Limits {
    int maxEntries = 20000;
    qint64 maxBytes = qint64(2) << 30; // expanded
};

struct Extracted {
    // Relative path (as in the archive, without a trailing '/') to the
    // SHA-256 of the bytes written, for every regular file.
    QHash<QByteArray, QByteArray> digests;
};

// Expands `zip` into the folder `name`, which it makes 0755 in the folder
// open as `parent` and which must not exist yet. Everything is written
// relative to descriptors, and no link is followed: whatever happens to the
// paths meanwhile, the bytes land below `parent`. Refused (nullopt, with the
// reason in `error`): anything but regular files and directories, absolute
// paths, "..", empty names, paths longer than 4096 bytes or deeper than 64
// components, duplicate paths, modes with setuid, setgid, sticky or
// group/other write, more entries or more expanded bytes than `limits`, and
// every libarchive error. Files are written 0644 or 0755 (executable when
// the owner could execute), folders 0755. `cancel`, when set, is polled
// between entries and blocks.
std::optional<Extracted> extractAt(QByteArrayView zip, int parent, const QByteArray& name, const Limits& limits = {},
    const std::atomic<bool>* cancel = nullptr, QString* error = nullptr);

// The same into `destination`, a path whose last component is made.
std::optional<Extracted> extract(QByteArrayView zip, const QString& destination, const Limits& limits = {},
    const std::atomic<bool>* cancel = nullptr, QString* error = nullptr);

// Writes `package` as OUT.zip with its top-level folder named "Pellora.app/",
// Unix modes kept, entries sorted by path, fixed timestamps and owners: the
// same package gives the same bytes. Refuses links and special files.
// libarchive writes an entry's DOS time in local time: a caller that wants
// the same bytes in every time zone runs with TZ=UTC0, as the release tool
// does (changing the environment here would race with other threads).
bool pack(const QString& package, const QString& zipPath, QString* error = nullptr);

} // namespace Archive
