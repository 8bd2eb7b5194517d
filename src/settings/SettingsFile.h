#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Reading and replacing a small file that the user may have edited, linked
// elsewhere or damaged, without ever blocking on it, reading it without
// bound, or losing what it held.
namespace SettingsFile {

struct Read {
    enum class Kind {
        Missing,
        Regular, // `bytes` holds the whole file
        TooLarge,
        NotRegular, // a folder, FIFO, device or socket: never opened for reading
        Unreadable,
    };
    Kind kind = Kind::Missing;
    QByteArray bytes;
    QString error; // why, for a warning; empty when Missing or Regular
};

// Follows links; reads at most `limit` bytes and only from a regular file.
Read read(const QString& path, qint64 limit);

// What a save should do with the file now at a path.
struct Plan {
    QString destination; // the link's target when writing through a link
    bool keepDamaged = false; // keep the current file as path + ".bad" first
    // Set by a caller whose damaged copies are all the user's own work: the
    // current file is kept under the first free name of path.bad,
    // path.bad.2, ... path.bad.<maxDamagedCopies>, never over an earlier
    // copy, and with every name taken nothing is written.
    bool keepEarlierCopies = false;
    QString refusal; // non-empty: write nothing, for this reason
};

constexpr int maxDamagedCopies = 100;

// `understood` tells whether bytes that were read are content worth keeping
// as they are. A link is written through only when it leads to a regular
// file that is understood; any other link is replaced itself, its target left
// alone. A regular file that is not understood is kept beside before the
// first save over it. Folders and read-only files are never replaced.
Plan plan(const QString& path, qint64 limit, const std::function<bool(const QByteArray&)>& understood);

// Carries out a plan: `bytes` reach the destination whole or not at all.
// On failure the error says why and nothing that was there is lost.
bool write(const QString& path, const Plan& plan, const QByteArray& bytes, QString* error);

} // namespace SettingsFile
