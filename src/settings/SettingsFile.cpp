#include "Descriptor.h"
#include "SettingsFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SettingsFile {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// A name beside `path` that nothing uses yet, hidden like an editor's
// temporary file.
QString freshNameBeside(const QString& path)
{
    const QFileInfo info(path);
    return QStringLiteral("%1/.%2.%3")
        .arg(info.absolutePath(), info.fileName())
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
}

// The permission bits a replacement takes over, when it replaces a regular
// file; a new file gets what the umask gives.
std::optional<mode_t> modeToKeep(const QString& path)
{
    struct stat info { };
    if (::lstat(encoded(path).constData(), &info) == 0 && S_ISREG(info.st_mode))
        return info.st_mode & 07777;
    return std::nullopt;
}

// Keeps the file at `path` as path + ".bad", replacing an older copy. A hard
// link leaves the file under both names until the new one takes its place,
// so that some copy of it exists at every moment.
bool keepDamaged(const QString& path, QString* error)
{
    const QString damaged = path + QStringLiteral(".bad");
    const QByteArray damagedName = encoded(damaged);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray linkName = encoded(freshNameBeside(damaged));
        if (::link(encoded(path).constData(), linkName.constData()) == 0) {
            const bool kept = ::rename(linkName.constData(), damagedName.constData()) == 0;
            const int code = errno;
            // Also when both names were already one file, which rename leaves be.
            ::unlink(linkName.constData());
            if (kept)
                return true;
            *error = QStringLiteral("%1 cannot be kept: %2").arg(damaged, systemError(code));
            return false;
        }
        if (errno == EEXIST)
            continue;
        if (errno == ENOENT)
            return true; // gone meanwhile: nothing left to keep
        break;
    }
    // A file system without hard links: the file moves aside instead.
    if (::rename(encoded(path).constData(), damagedName.constData()) == 0)
        return true;
    *error = QStringLiteral("%1 cannot be kept: %2").arg(damaged, systemError(errno));
    return false;
}

// Keeps the file at `path` under the first of path.bad, path.bad.2, ...
// that nothing uses yet. link() takes a name only when it is free, so an
// earlier copy is never replaced, even by another save racing this one.
bool keepBesideEarlierCopies(const QString& path, QString* error)
{
    const QByteArray name = encoded(path);
    for (int copy = 1; copy <= maxDamagedCopies; ++copy) {
        const QString damaged
            = copy == 1 ? path + QStringLiteral(".bad") : QStringLiteral("%1.bad.%2").arg(path).arg(copy);
        const QByteArray damagedName = encoded(damaged);
        if (::link(name.constData(), damagedName.constData()) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        if (errno == ENOENT)
            return true; // gone meanwhile: nothing left to keep
        // A file system without hard links: the file moves aside instead,
        // to a name that is free when looked at.
        struct stat info { };
        if (::lstat(damagedName.constData(), &info) == 0)
            continue;
        if (::rename(name.constData(), damagedName.constData()) == 0)
            return true;
        *error = QStringLiteral("%1 cannot be kept: %2").arg(damaged, systemError(errno));
        return false;
    }
    *error = QStringLiteral("%1.bad and %2 more copies beside it are kept already").arg(path).arg(maxDamagedCopies - 1);
    return false;
}

} // namespace

Read read(const QString& path, qint64 limit)
{
    const QByteArray name = encoded(path);
    struct stat info { };
    if (::stat(name.constData(), &info) != 0) {
        // ENOTDIR: a file where one of the folders should be.
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return { Read::Kind::Unreadable, {}, systemError(errno) };
    }
    // Opening a FIFO would wait for a writer, and a device can be endless:
    // only a regular file is opened at all.
    const Read notRegular { Read::Kind::NotRegular, {}, QStringLiteral("it is not a regular file") };
    if (!S_ISREG(info.st_mode))
        return notRegular;
    const Read tooLarge { Read::Kind::TooLarge, {}, QStringLiteral("it is larger than %1 bytes").arg(limit) };
    if (info.st_size > limit)
        return tooLarge;

    // Non-blocking in case it was swapped for a FIFO since it was looked at.
    const Descriptor fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        return { Read::Kind::Unreadable, {}, systemError(errno) };
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return notRegular;

    // The size looked at is only a hint: the file may be growing.
    Read result { Read::Kind::Regular, {}, {} };
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return { Read::Kind::Unreadable, {}, systemError(errno) };
        }
        if (got == 0)
            break;
        result.bytes.append(chunk, got);
        if (result.bytes.size() > limit)
            return tooLarge;
    }
    return result;
}

Plan plan(const QString& path, qint64 limit, const std::function<bool(const QByteArray&)>& understood)
{
    Plan result;
    result.destination = path;
    const QByteArray name = encoded(path);
    struct stat info { };
    if (::lstat(name.constData(), &info) != 0) {
        if (errno != ENOENT)
            result.refusal = systemError(errno);
        return result;
    }

    if (S_ISLNK(info.st_mode)) {
        const Read target = read(path, limit);
        if (target.kind != Read::Kind::Regular || !understood(target.bytes))
            return result; // the link itself is replaced; what it leads to stays as it is
        char* resolved = ::realpath(name.constData(), nullptr);
        if (!resolved) {
            result.refusal = systemError(errno);
            return result;
        }
        result.destination = QFile::decodeName(resolved);
        std::free(resolved);
        if (::access(encoded(result.destination).constData(), W_OK) != 0)
            result.refusal = QStringLiteral("%1, which it links to: %2").arg(result.destination, systemError(errno));
        return result;
    }
    if (S_ISDIR(info.st_mode)) {
        result.refusal = QStringLiteral("it is a folder");
        return result;
    }
    // A FIFO, socket or device holds nothing that a save could lose.
    if (!S_ISREG(info.st_mode))
        return result;
    // A read-only file says that it is not to change.
    if (::access(name.constData(), W_OK) != 0) {
        result.refusal = systemError(errno);
        return result;
    }
    const Read current = read(path, limit);
    const bool empty = current.kind == Read::Kind::Regular && current.bytes.isEmpty();
    result.keepDamaged = !empty && (current.kind != Read::Kind::Regular || !understood(current.bytes));
    return result;
}

bool write(const QString& path, const Plan& plan, const QByteArray& bytes, QString* error)
{
    QString ignored;
    QString& why = error ? *error : ignored;
    if (!plan.refusal.isEmpty()) {
        why = plan.refusal;
        return false;
    }
    const std::optional<mode_t> mode = modeToKeep(plan.destination);

    QByteArray temporary;
    int created = -1;
    for (int attempt = 0; attempt < 16 && created < 0; ++attempt) {
        temporary = encoded(freshNameBeside(plan.destination));
        created = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (created < 0 && errno != EEXIST)
            break;
    }
    if (created < 0) {
        why = systemError(errno);
        return false;
    }
    Descriptor fd(created);
    const auto discard = [&](int code) {
        ::unlink(temporary.constData());
        why = systemError(code);
        return false;
    };
    if (mode && ::fchmod(fd.get(), *mode) != 0)
        return discard(errno);
    if (!writeAll(fd.get(), bytes) || ::fdatasync(fd.get()) != 0 || !fd.close())
        return discard(errno);
    const bool kept
        = !plan.keepDamaged || (plan.keepEarlierCopies ? keepBesideEarlierCopies(path, &why) : keepDamaged(path, &why));
    if (!kept) {
        ::unlink(temporary.constData());
        return false;
    }
    if (::rename(temporary.constData(), encoded(plan.destination).constData()) != 0)
        return discard(errno);
    return true;
}

} // namespace SettingsFile
