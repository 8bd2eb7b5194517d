#include "CodeSignature.h"
#include "Descriptor.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 maxSignatureFileSize = 64 << 20;
// Every folder level holds a descriptor open while the walk is below it.
constexpr int maxDepth = 64;
constexpr qsizetype digestSize = 64;

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

QString shown(const QByteArray& path)
{
    return QString::fromUtf8(path);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

bool isAllowedMode(int mode)
{
    return mode == 0644 || mode == 0755;
}

bool isValidUtf8(const QByteArray& bytes)
{
    // Invalid sequences decode to U+FFFD and so come back different.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// A name must survive a round trip through one line of the JSON string.
bool isListableName(const QByteArray& name)
{
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return false;
    }
    return isValidUtf8(name);
}

bool isValidPath(const QByteArray& path)
{
    if (path.isEmpty() || !isListableName(path))
        return false;
    for (const QByteArray& component : path.split('/')) {
        if (component.isEmpty() || component == "." || component == "..")
            return false;
    }
    return true;
}

QString kindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("link");
    if (S_ISFIFO(mode))
        return QStringLiteral("fifo");
    if (S_ISSOCK(mode))
        return QStringLiteral("socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("device");
    return QStringLiteral("special file");
}

int openDirectory(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Opens `name` in `dirFd` only if it is still the regular file the walk saw:
// a link or a FIFO put there since is refused, not followed or waited on.
int openRegular(int dirFd, const char* name, struct stat* status)
{
    Descriptor fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), status) != 0 || !S_ISREG(status->st_mode))
        return -1;
    return fd.release();
}

std::optional<QByteArray> digestOf(int fd, qint64 expectedSize)
{
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    constexpr qsizetype blockSize = 1 << 20;
    QByteArray block(std::min<qint64>(blockSize, expectedSize + 1), Qt::Uninitialized);
    Crypto::Sha256 hash;
    qint64 total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), size_t(block.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        hash.add(QByteArrayView(block.constData(), got));
        total += got;
    }
    // A file that changed while being read is not the file that was listed.
    if (total != expectedSize)
        return std::nullopt;
    return hash.hex();
}

class Walker final {
public:
    Walker(bool withDigests, QString* error)
        : withDigests_(withDigests)
        , error_(error)
    {
    }

    bool walk(int dirFd, const QByteArray& prefix, int depth)
    {
        if (depth > maxDepth)
            return fail(error_, QStringLiteral("folders nested too deeply: %1").arg(shown(prefix)));
        std::vector<QByteArray> names;
        {
            // Not a duplicate, which would share its offset with the
            // caller's descriptor and leave nothing for a second walk.
            const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (listFd < 0)
                return fail(error_, QStringLiteral("cannot list %1").arg(shown(prefix)));
            const Dir dir(::fdopendir(listFd));
            if (!dir) {
                ::close(listFd);
                return fail(error_, QStringLiteral("cannot list %1").arg(shown(prefix)));
            }
            for (;;) {
                errno = 0;
                const dirent* entry = ::readdir(dir.get());
                if (!entry) {
                    if (errno != 0)
                        return fail(error_, QStringLiteral("cannot list %1").arg(shown(prefix)));
                    break;
                }
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            }
        }
        for (const QByteArray& name : names) {
            if (prefix.isEmpty() && name == CodeSignature::fileName)
                continue;
            const QByteArray path = prefix.isEmpty() ? name : prefix + '/' + name;
            if (!isListableName(name))
                return fail(error_, QStringLiteral("name not listable: %1").arg(shown(path)));
            struct stat status { };
            if (::fstatat(dirFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                return fail(error_, QStringLiteral("cannot read %1").arg(shown(path)));
            if (S_ISDIR(status.st_mode)) {
                const Descriptor child(
                    ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!child)
                    return fail(error_, QStringLiteral("cannot open %1").arg(shown(path)));
                if (!walk(child.get(), path, depth + 1))
                    return false;
            } else if (S_ISREG(status.st_mode)) {
                if (!addFile(dirFd, name, path, status))
                    return false;
            } else {
                return fail(error_, QStringLiteral("%1: %2").arg(kindOf(status.st_mode), shown(path)));
            }
        }
        return true;
    }

    std::vector<CodeSignature::Entry> entries;

private:
    bool addFile(int dirFd, const QByteArray& name, const QByteArray& path, const struct stat& status)
    {
        const int mode = int(status.st_mode & 07777);
        if (!isAllowedMode(mode))
            return fail(error_, QStringLiteral("mode %1: %2").arg(mode, 4, 8, QLatin1Char('0')).arg(shown(path)));
        CodeSignature::Entry entry { mode, qint64(status.st_size), {}, path };
        if (withDigests_) {
            struct stat opened { };
            const Descriptor fd(openRegular(dirFd, name.constData(), &opened));
            if (!fd || opened.st_ino != status.st_ino || opened.st_dev != status.st_dev)
                return fail(error_, QStringLiteral("cannot open %1").arg(shown(path)));
            auto digest = digestOf(fd.get(), entry.size);
            if (!digest)
                return fail(error_, QStringLiteral("cannot read %1").arg(shown(path)));
            entry.sha256 = std::move(*digest);
        }
        entries.push_back(std::move(entry));
        return true;
    }

    bool withDigests_;
    QString* error_;
};

std::optional<std::vector<CodeSignature::Entry>> scanAt(int rootFd, bool withDigests, QString* error)
{
    Walker walker(withDigests, error);
    if (!walker.walk(rootFd, {}, 0))
        return std::nullopt;
    std::sort(walker.entries.begin(), walker.entries.end(),
        [](const CodeSignature::Entry& a, const CodeSignature::Entry& b) { return a.path < b.path; });
    return std::move(walker.entries);
}

// Walks `path` one component at a time so that no link on the way is
// followed, then hashes the file if it is still what the walk listed.
std::optional<QByteArray> digestBeneath(int rootFd, const CodeSignature::Entry& entry)
{
    const QList<QByteArray> components = entry.path.split('/');
    // Close-on-exec like every other descriptor here: a process started
    // meanwhile must not inherit a way into the package.
    Descriptor current(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    for (qsizetype i = 0; current && i + 1 < components.size(); ++i) {
        current.reset(
            ::openat(current.get(), components[i].constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!current)
        return std::nullopt;
    struct stat status { };
    const Descriptor fd(openRegular(current.get(), components.last().constData(), &status));
    if (!fd || int(status.st_mode & 07777) != entry.mode || qint64(status.st_size) != entry.size)
        return std::nullopt;
    return digestOf(fd.get(), entry.size);
}

std::optional<QByteArray> readSignatureFile(int rootFd, QString* error)
{
    struct stat status { };
    const Descriptor fd(openRegular(rootFd, CodeSignature::fileName, &status));
    if (!fd) {
        fail(error, QStringLiteral("no readable %1").arg(QLatin1String(CodeSignature::fileName)));
        return std::nullopt;
    }
    if (status.st_size > maxSignatureFileSize) {
        fail(error, QStringLiteral("%1 too large").arg(QLatin1String(CodeSignature::fileName)));
        return std::nullopt;
    }
    QByteArray text;
    QByteArray block(64 << 10, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(fd.get(), block.data(), size_t(block.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            fail(error, QStringLiteral("cannot read %1").arg(QLatin1String(CodeSignature::fileName)));
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(block.constData(), got);
        if (text.size() > maxSignatureFileSize) {
            fail(error, QStringLiteral("%1 too large").arg(QLatin1String(CodeSignature::fileName)));
            return std::nullopt;
        }
    }
    return text;
}

// A decimal number without sign, spaces or leading zeros.
std::optional<qint64> parseSize(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool isLowerHex(QByteArrayView text)
{
    return std::all_of(
        text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<CodeSignature::Entry> parseLine(QByteArrayView line)
{
    // "MMMM SIZE DIGEST PATH": the path comes last and may hold spaces.
    if (line.size() < 5 || line[4] != ' ')
        return std::nullopt;
    CodeSignature::Entry entry;
    const QByteArrayView mode = line.first(4);
    if (mode == "0644")
        entry.mode = 0644;
    else if (mode == "0755")
        entry.mode = 0755;
    else
        return std::nullopt;
    line = line.sliced(5);
    const qsizetype sizeEnd = line.indexOf(' ');
    if (sizeEnd < 0)
        return std::nullopt;
    const auto size = parseSize(line.first(sizeEnd));
    if (!size)
        return std::nullopt;
    entry.size = *size;
    line = line.sliced(sizeEnd + 1);
    if (line.size() < digestSize + 2 || line[digestSize] != ' ' || !isLowerHex(line.first(digestSize)))
        return std::nullopt;
    entry.sha256 = line.first(digestSize).toByteArray();
    entry.path = line.sliced(digestSize + 1).toByteArray();
    if (!isValidPath(entry.path) || entry.path == CodeSignature::fileName)
        return std::nullopt;
    return entry;
}

} // namespace

namespace CodeSignature {

QByteArray formatFiles(const std::vector<Entry>& entries)
{
    QByteArray text;
    for (const Entry& entry : entries) {
        text += QByteArray::number(entry.mode, 8).rightJustified(4, '0');
        text += ' ';
        text += QByteArray::number(entry.size);
        text += ' ';
        text += entry.sha256;
        text += ' ';
        text += entry.path;
        text += '\n';
    }
    return text;
}

std::optional<std::vector<Entry>> parseFiles(const QByteArray& files)
{
    std::vector<Entry> entries;
    qsizetype start = 0;
    while (start < files.size()) {
        const qsizetype end = files.indexOf('\n', start);
        if (end < 0)
            return std::nullopt;
        auto entry = parseLine(QByteArrayView(files).sliced(start, end - start));
        if (!entry || (!entries.empty() && !(entries.back().path < entry->path)))
            return std::nullopt;
        entries.push_back(std::move(*entry));
        start = end + 1;
    }
    return entries;
}

std::optional<std::vector<Entry>> scan(const QString& package, bool withDigests, QString* error)
{
    const Descriptor root(openDirectory(package));
    if (!root) {
        fail(error, QStringLiteral("cannot open the package"));
        return std::nullopt;
    }
    return scanAt(root.get(), withDigests, error);
}

bool sign(const QString& package, const Crypto::PrivateKey& key, QString* error)
{
    const auto entries = scan(package, true, error);
    if (!entries)
        return false;
    const QByteArray files = formatFiles(*entries);
    const QByteArray signature = key.sign(QByteArray(tag) + files);
    const QJsonObject object {
        { QStringLiteral("format"), 1 },
        { QStringLiteral("files"), QString::fromUtf8(files) },
        { QStringLiteral("signature"), QString::fromLatin1(signature.toBase64()) },
    };
    QSaveFile file(package + QLatin1Char('/') + QLatin1String(fileName));
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, QStringLiteral("cannot write %1: %2").arg(QLatin1String(fileName), file.errorString()));
    // The package is copied as it is, so the file's mode must not depend on
    // the umask of whoever signed it.
    if (::fchmod(file.handle(), 0644) != 0)
        return fail(error, QStringLiteral("cannot set the mode of %1").arg(QLatin1String(fileName)));
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!file.commit())
        return fail(error, QStringLiteral("cannot write %1: %2").arg(QLatin1String(fileName), file.errorString()));

    QHash<QByteArray, QByteArray> digests;
    for (const Entry& entry : *entries)
        digests.insert(entry.path, entry.sha256);
    QString reason;
    if (!verify(package, key.publicKey(), &digests, &reason))
        return fail(error, QStringLiteral("the new signature does not verify: %1").arg(reason));
    return true;
}

bool verify(const QString& package, const Crypto::PublicKey& key, const QHash<QByteArray, QByteArray>* knownDigests,
    QString* error)
{
    const Descriptor root(openDirectory(package));
    if (!root)
        return fail(error, QStringLiteral("cannot open the package"));
    return verifyAt(root.get(), key, knownDigests, error);
}

bool verifyAt(
    int package, const Crypto::PublicKey& key, const QHash<QByteArray, QByteArray>* knownDigests, QString* error)
{
    const auto text = readSignatureFile(package, error);
    if (!text)
        return false;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*text, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(error, QStringLiteral("%1 is not a JSON object").arg(QLatin1String(fileName)));
    const QJsonObject object = document.object();
    const QJsonValue format = object.value(QLatin1String("format"));
    const QJsonValue filesValue = object.value(QLatin1String("files"));
    const QJsonValue signatureValue = object.value(QLatin1String("signature"));
    if (!format.isDouble() || format.toDouble() != 1)
        return fail(error, QStringLiteral("unknown format"));
    if (!filesValue.isString() || !signatureValue.isString())
        return fail(error, QStringLiteral("files or signature missing"));

    const QByteArray files = filesValue.toString().toUtf8();
    const auto signature = Crypto::strictBase64(signatureValue.toString().toLatin1());
    if (!signature || signature->size() != 64 || !key.verify(QByteArray(tag) + files, *signature))
        return fail(error, QStringLiteral("signature does not match"));

    const auto listed = parseFiles(files);
    if (!listed)
        return fail(error, QStringLiteral("damaged file list"));
    // The same open folder as the signature came from, whatever happens to
    // the path meanwhile.
    const auto found = scanAt(package, false, error);
    if (!found)
        return false;
    for (size_t i = 0; i < listed->size() || i < found->size(); ++i) {
        const Entry* want = i < listed->size() ? &(*listed)[i] : nullptr;
        const Entry* have = i < found->size() ? &(*found)[i] : nullptr;
        if (!want || (have && have->path < want->path))
            return fail(error, QStringLiteral("not listed: %1").arg(shown(have->path)));
        if (!have || have->path != want->path)
            return fail(error, QStringLiteral("missing: %1").arg(shown(want->path)));
        if (have->mode != want->mode || have->size != want->size)
            return fail(error, QStringLiteral("mode or size differs: %1").arg(shown(want->path)));
    }

    for (const Entry& entry : *listed) {
        std::optional<QByteArray> digest;
        if (knownDigests && knownDigests->contains(entry.path))
            digest = knownDigests->value(entry.path);
        else
            digest = digestBeneath(package, entry);
        if (!digest)
            return fail(error, QStringLiteral("cannot read %1").arg(shown(entry.path)));
        if (*digest != entry.sha256)
            return fail(error, QStringLiteral("content differs: %1").arg(shown(entry.path)));
    }
    return true;
}

} // namespace CodeSignature
