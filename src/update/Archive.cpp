#include "Archive.h"

#include "Background.h"
#include "Crypto.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Fd final {
public:
    Fd() = default;
    explicit Fd(int fd)
        : fd_(fd)
    {
    }
    Fd(Fd&& other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
    }
    // A file's last write error can surface only here.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_ = -1;
};

QString systemError(const char* action, QByteArrayView path)
{
    const int code = errno;
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(action), QString::fromUtf8(path), qt_error_string(code));
}

QString archiveError(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("damaged archive");
}

bool writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        length -= size_t(written);
    }
    return true;
}

// A package's paths stay far below both. Beyond them every walk that
// follows (the signature's, the removal's) would work through folders no
// release has, and tools that go by path could not reach the files at all.
constexpr qsizetype maxPathBytes = 4096;
constexpr qsizetype maxComponents = 64;

// Names come from the archive and decide where bytes land, so only plain
// relative paths pass: every component a real name, none empty, "." or "..".
std::optional<QByteArray> checkedPath(const char* name, bool directory, QString* why)
{
    QByteArray path(name ? name : "");
    if (directory && path.endsWith('/'))
        path.chop(1);
    if (path.isEmpty()) {
        *why = QStringLiteral("empty name");
        return std::nullopt;
    }
    if (path.size() > maxPathBytes) {
        *why = QStringLiteral("path longer than %1 bytes").arg(maxPathBytes);
        return std::nullopt;
    }
    if (path.count('/') + 1 > maxComponents) {
        *why = QStringLiteral("path deeper than %1 components").arg(maxComponents);
        return std::nullopt;
    }
    if (path.startsWith('/')) {
        *why = QStringLiteral("absolute path %1").arg(QString::fromUtf8(path));
        return std::nullopt;
    }
    // Control characters have no place in a package and would break the
    // line-based listing of its files.
    for (const char c : path) {
        if (uchar(c) < 0x20 || uchar(c) == 0x7f) {
            *why = QStringLiteral("control character in %1").arg(QString::fromUtf8(path.toPercentEncoding("/")));
            return std::nullopt;
        }
    }
    qsizetype start = 0;
    while (start <= path.size()) {
        qsizetype end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        const QByteArrayView component(path.constData() + start, end - start);
        if (component.isEmpty() || component == ".." || component == ".") {
            *why = QStringLiteral("unsafe path %1").arg(QString::fromUtf8(path));
            return std::nullopt;
        }
        start = end + 1;
    }
    return path;
}

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

// SHA-256 of the files being written, on a thread of its own: without
// hardware support it costs more than inflating and writing together, and
// the two can overlap. Blocks are copied, since the reader reuses its
// buffers; at most `maxQueued` bytes wait.
class Hasher final {
public:
    Hasher()
        : thread_([this] { run(); })
    {
    }
    ~Hasher() { finish(); }
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    void add(const char* data, size_t length)
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return queued_ < maxQueued; });
        queue_.push_back({ QByteArray(data, qsizetype(length)), {}, false });
        queued_ += qint64(length);
        work_.notify_one();
    }

    // The bytes added since the last call are the file at `path`.
    void end(const QByteArray& path)
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({ {}, path, true });
        work_.notify_one();
    }

    QHash<QByteArray, QByteArray> finish()
    {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            work_.notify_one();
        }
        if (thread_.joinable())
            thread_.join();
        return std::move(digests_);
    }

private:
    static constexpr qint64 maxQueued = qint64(32) << 20;

    struct Piece {
        QByteArray data;
        QByteArray path;
        bool end = false;
    };

    void run()
    {
        const BackgroundPriority background;
        Crypto::Sha256 digest;
        for (;;) {
            Piece piece;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [this] { return closing_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                piece = std::move(queue_.front());
                queue_.pop_front();
                queued_ -= piece.data.size();
                room_.notify_one();
            }
            if (piece.end)
                digests_.insert(piece.path, digest.hex()); // hex() starts afresh
            else
                digest.add(piece.data);
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable room_;
    std::deque<Piece> queue_;
    qint64 queued_ = 0;
    bool closing_ = false;
    QHash<QByteArray, QByteArray> digests_;
    std::thread thread_; // last: starts once everything above exists
};

class Extractor final {
public:
    Extractor(const Archive::Limits& limits, const std::atomic<bool>* cancel)
        : limits_(limits)
        , cancel_(cancel)
    {
    }

    bool run(QByteArrayView zip, int parent, const QByteArray& name);

    Archive::Extracted result;
    QString error;

private:
    bool refuse(QString reason)
    {
        error = std::move(reason);
        return false;
    }
    bool cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

    bool pass(QByteArrayView zip, bool write);
    bool entry(archive* a, archive_entry* e, bool write);
    int folder(QByteArrayView path);
    int openFolderIn(int parent, const QByteArray& name, bool chmod);
    bool writeFolder(const QByteArray& path);
    bool writeFile(archive* a, archive_entry* e, const QByteArray& path);

    const Archive::Limits& limits_;
    const std::atomic<bool>* cancel_;
    std::unique_ptr<Hasher> hasher_;
    Fd root_;
    // Entries come grouped by folder, so the last folder walked to is
    // usually the next one needed.
    QByteArray cachedPath_;
    Fd cached_;
    QSet<QByteArray> seen_;
    // Paths the entries so far make files and folders, the latter also
    // implied by deeper paths, so clashes show before anything is written.
    QSet<QByteArray> files_;
    QSet<QByteArray> folders_;
    int entries_ = 0;
    qint64 declared_ = 0;
    qint64 written_ = 0;
};

bool Extractor::run(QByteArrayView zip, int parent, const QByteArray& name)
{
    if (zip.isEmpty())
        return refuse(QStringLiteral("empty archive"));

    // Every header is checked before the first byte is written, so an
    // archive that holds anything but a package's entries leaves no trace.
    if (!pass(zip, false))
        return false;

    // A link or anything else already at `name` is refused, not followed.
    if (::mkdirat(parent, name.constData(), 0755) != 0)
        return refuse(systemError("cannot create", name));
    root_ = Fd(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root_.valid())
        return refuse(systemError("cannot open", name));
    if (::fchmod(root_.get(), 0755) != 0)
        return refuse(systemError("cannot set the mode of", name));
    hasher_ = std::make_unique<Hasher>();
    const bool written = pass(zip, true);
    result.digests = hasher_->finish();
    return written;
}

bool Extractor::pass(QByteArrayView zip, bool write)
{
    seen_.clear();
    files_.clear();
    folders_.clear();
    entries_ = 0;
    declared_ = 0;

    // Only ZIP and no filters: whatever else libarchive could read is not a
    // release archive, and each extra format is more parser to attack. Only
    // the reader that starts from the central directory, too: the streaming
    // one accepts an archive whose end is cut off and knows no Unix modes.
    std::unique_ptr<archive, ReadFree> reader(archive_read_new());
    archive* a = reader.get();
    if (!a)
        return refuse(QStringLiteral("out of memory"));
    if (archive_read_support_format_zip_seekable(a) != ARCHIVE_OK
        || archive_read_open_memory(a, zip.data(), size_t(zip.size())) != ARCHIVE_OK)
        return refuse(archiveError(a));

    for (;;) {
        if (cancelled())
            return refuse(QStringLiteral("cancelled"));
        archive_entry* e = nullptr;
        const int status = archive_read_next_header(a, &e);
        if (status == ARCHIVE_EOF)
            break;
        // A warning from the ZIP reader means a name that did not convert
        // or headers that disagree: nothing a package of ours produces.
        if (status != ARCHIVE_OK)
            return refuse(archiveError(a));
        if (!entry(a, e, write))
            return false;
    }
    if (archive_read_close(a) != ARCHIVE_OK)
        return refuse(archiveError(a));
    return true;
}

bool Extractor::entry(archive* a, archive_entry* e, bool write)
{
    if (++entries_ > limits_.maxEntries)
        return refuse(QStringLiteral("more than %1 entries").arg(limits_.maxEntries));

    const char* name = archive_entry_pathname_utf8(e);
    const QString shown = QString::fromUtf8(name ? name : "");
    if (archive_entry_hardlink(e) || archive_entry_symlink(e))
        return refuse(QStringLiteral("link %1").arg(shown));
    const mode_t type = archive_entry_filetype(e);
    if (type != AE_IFREG && type != AE_IFDIR)
        return refuse(QStringLiteral("not a file or folder: %1").arg(shown));
    const bool directory = type == AE_IFDIR;

    QString why;
    const std::optional<QByteArray> path = checkedPath(name, directory, &why);
    if (!path)
        return refuse(why);

    const mode_t mode = archive_entry_perm(e);
    if (mode & (S_ISUID | S_ISGID | S_ISVTX))
        return refuse(QStringLiteral("setuid, setgid or sticky %1").arg(shown));
    if (mode & (S_IWGRP | S_IWOTH))
        return refuse(QStringLiteral("writable by others %1").arg(shown));

    if (seen_.contains(*path))
        return refuse(QStringLiteral("duplicate %1").arg(shown));
    seen_.insert(*path);
    for (qsizetype slash = path->indexOf('/'); slash >= 0; slash = path->indexOf('/', slash + 1)) {
        const QByteArray parent = path->left(slash);
        if (files_.contains(parent))
            return refuse(QStringLiteral("not a folder: %1").arg(QString::fromUtf8(parent)));
        folders_.insert(parent);
    }
    if (!directory && folders_.contains(*path))
        return refuse(QStringLiteral("file in place of a folder: %1").arg(shown));
    (directory ? folders_ : files_).insert(*path);

    if (!directory && archive_entry_size_is_set(e)) {
        const qint64 size = archive_entry_size(e);
        if (size < 0 || size > limits_.maxBytes - declared_)
            return refuse(QStringLiteral("more than %1 bytes").arg(limits_.maxBytes));
        declared_ += size;
    }
    if (!write)
        return true;
    return directory ? writeFolder(*path) : writeFile(a, e, *path);
}

// Opens `name` inside `parent` as a folder, creating it 0755 when missing.
// Never follows a link, so a path can only lead to folders made here.
int Extractor::openFolderIn(int parent, const QByteArray& name, bool chmod)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    Fd fd(::openat(parent, name.constData(), flags));
    if (!fd.valid() && errno == ENOENT) {
        if (::mkdirat(parent, name.constData(), 0755) != 0)
            return -1;
        fd = Fd(::openat(parent, name.constData(), flags));
        // Only the umask stands between 0755 and what mkdirat made.
        chmod = true;
    }
    if (!fd.valid() || (chmod && ::fchmod(fd.get(), 0755) != 0))
        return -1;
    const int result = fd.get();
    cached_ = std::move(fd);
    return result;
}

// A descriptor of the folder at `path` (relative, no trailing '/'), walked
// from the destination one component at a time and created as needed.
int Extractor::folder(QByteArrayView path)
{
    if (path.isEmpty())
        return root_.get();
    if (cached_.valid() && path == cachedPath_)
        return cached_.get();

    cachedPath_.clear();
    cached_.reset();
    Fd current;
    int parent = root_.get();
    qsizetype start = 0;
    for (;;) {
        qsizetype end = path.indexOf('/', start);
        const bool last = end < 0;
        if (last)
            end = path.size();
        if (openFolderIn(parent, path.sliced(start, end - start).toByteArray(), false) < 0) {
            const QByteArrayView failed = path.first(end);
            error = systemError(errno == ENOTDIR || errno == ELOOP ? "not a folder:" : "cannot create", failed);
            return -1;
        }
        if (last)
            break;
        current = std::move(cached_);
        parent = current.get();
        start = end + 1;
    }
    cachedPath_ = path.toByteArray();
    return cached_.get();
}

bool Extractor::writeFolder(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const int parent = folder(QByteArrayView(path).first(std::max<qsizetype>(slash, 0)));
    if (parent < 0)
        return false;
    if (openFolderIn(parent, path.mid(slash + 1), true) < 0)
        return refuse(systemError(errno == ENOTDIR || errno == ELOOP ? "not a folder:" : "cannot create", path));
    cachedPath_ = path;
    return true;
}

bool Extractor::writeFile(archive* a, archive_entry* e, const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const int parent = folder(QByteArrayView(path).first(std::max<qsizetype>(slash, 0)));
    if (parent < 0)
        return false;
    const QByteArray name = path.mid(slash + 1);
    Fd fd(::openat(parent, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return refuse(systemError("cannot create", path));
    // A refused file goes at once, so what stays behind is only ever whole
    // files with their final modes.
    struct Unfinished {
        int parent;
        const char* name;
        bool done = false;
        ~Unfinished()
        {
            if (!done)
                ::unlinkat(parent, name, 0);
        }
    } unfinished { parent, name.constData() };

    const bool sized = archive_entry_size_is_set(e);
    const qint64 declared = archive_entry_size(e);
    qint64 size = 0;
    for (;;) {
        if (cancelled())
            return refuse(QStringLiteral("cancelled"));
        const void* block = nullptr;
        size_t length = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(a, &block, &length, &offset);
        if (status == ARCHIVE_EOF)
            break;
        // The ZIP reader reports a wrong CRC or size as a warning.
        if (status != ARCHIVE_OK)
            return refuse(archiveError(a));
        // ZIP has no holes; a reader that reports one is not to be trusted.
        if (offset != size)
            return refuse(QStringLiteral("sparse entry %1").arg(QString::fromUtf8(path)));
        // Stop a lying header at once rather than after the whole stream.
        if (qint64(length) > limits_.maxBytes - written_)
            return refuse(QStringLiteral("more than %1 bytes").arg(limits_.maxBytes));
        if (sized && qint64(length) > declared - size)
            return refuse(QStringLiteral("more data than declared in %1").arg(QString::fromUtf8(path)));
        const char* data = static_cast<const char*>(block);
        if (!writeAll(fd.get(), data, length))
            return refuse(systemError("cannot write", path));
        hasher_->add(data, length);
        size += qint64(length);
        written_ += qint64(length);
    }
    if (sized && size != declared)
        return refuse(QStringLiteral("less data than declared in %1").arg(QString::fromUtf8(path)));
    if (::fchmod(fd.get(), (archive_entry_perm(e) & S_IXUSR) ? 0755 : 0644) != 0)
        return refuse(systemError("cannot set the mode of", path));
    if (!fd.close())
        return refuse(systemError("cannot write", path));
    unfinished.done = true;
    hasher_->end(path);
    return true;
}

// What pack puts in the archive, found before anything is written so the
// entries can be sorted.
struct Item {
    QByteArray name; // in the archive, folders with a trailing '/'
    QByteArray source;
    bool directory = false;
    mode_t mode = 0;
    qint64 size = 0;
};

bool collect(const QByteArray& folder, const QByteArray& prefix, std::vector<Item>& items, QString* why)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        *why = systemError("cannot read", folder);
        return false;
    }
    std::vector<QByteArray> names;
    for (;;) {
        errno = 0;
        const dirent* found = ::readdir(dir);
        if (!found)
            break;
        const QByteArray name(found->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        errno = readError;
        *why = systemError("cannot read", folder);
        return false;
    }

    for (const QByteArray& name : names) {
        const QByteArray source = folder + '/' + name;
        struct stat st { };
        if (::lstat(source.constData(), &st) != 0) {
            *why = systemError("cannot read", source);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            items.push_back({ prefix + name + '/', source, true, st.st_mode & 0777, 0 });
            if (!collect(source, prefix + name + '/', items, why))
                return false;
        } else if (S_ISREG(st.st_mode)) {
            items.push_back({ prefix + name, source, false, st.st_mode & 0777, qint64(st.st_size) });
        } else {
            *why = QStringLiteral("not a file or folder: %1").arg(QString::fromUtf8(source));
            return false;
        }
    }
    return true;
}

la_ssize_t writeToFile(archive* a, void* file, const void* buffer, size_t length)
{
    auto* out = static_cast<QSaveFile*>(file);
    if (out->write(static_cast<const char*>(buffer), qint64(length)) != qint64(length)) {
        archive_set_error(a, EIO, "%s", qPrintable(out->errorString()));
        return -1;
    }
    return la_ssize_t(length);
}

struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

bool packItems(const std::vector<Item>& items, QSaveFile& out, QString* why)
{
    std::unique_ptr<archive, WriteFree> writer(archive_write_new());
    archive* a = writer.get();
    if (!a) {
        *why = QStringLiteral("out of memory");
        return false;
    }
    // Names are stored as UTF-8 and flagged so, whatever the locale; the
    // last block is not padded, so the file ends where the ZIP does.
    if (archive_write_set_format_zip(a) != ARCHIVE_OK || archive_write_zip_set_compression_deflate(a) != ARCHIVE_OK
        || archive_write_set_options(a, "zip:hdrcharset=UTF-8") != ARCHIVE_OK
        || archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK
        || archive_write_open2(a, &out, nullptr, writeToFile, nullptr, nullptr) != ARCHIVE_OK) {
        *why = archiveError(a);
        return false;
    }

    // 2000-01-01 00:00:00 UTC: any fixed time will do, as long as it is the
    // same for every file and every run.
    constexpr time_t fixedTime = 946684800;
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    if (!entry) {
        *why = QStringLiteral("out of memory");
        return false;
    }
    std::vector<char> buffer(std::size_t(1) << 20);
    for (const Item& item : items) {
        archive_entry* e = entry.get();
        archive_entry_clear(e);
        archive_entry_set_pathname_utf8(e, item.name.constData());
        archive_entry_set_filetype(e, item.directory ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, item.mode);
        archive_entry_set_size(e, item.size);
        archive_entry_set_mtime(e, fixedTime, 0);
        archive_entry_set_uid(e, 0);
        archive_entry_set_gid(e, 0);

        Fd fd;
        if (!item.directory) {
            fd = Fd(::open(item.source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            struct stat st { };
            if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
                *why = systemError("cannot read", item.source);
                return false;
            }
            if (!S_ISREG(st.st_mode) || qint64(st.st_size) != item.size) {
                *why = QStringLiteral("changed while packing: %1").arg(QString::fromUtf8(item.source));
                return false;
            }
        }
        if (archive_write_header(a, e) != ARCHIVE_OK) {
            *why = archiveError(a);
            return false;
        }
        qint64 remaining = item.size;
        while (remaining > 0) {
            const ssize_t got = ::read(fd.get(), buffer.data(), size_t(std::min<qint64>(remaining, buffer.size())));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                *why = got < 0 ? systemError("cannot read", item.source)
                               : QStringLiteral("changed while packing: %1").arg(QString::fromUtf8(item.source));
                return false;
            }
            if (archive_write_data(a, buffer.data(), size_t(got)) != got) {
                *why = archiveError(a);
                return false;
            }
            remaining -= got;
        }
        if (archive_write_finish_entry(a) != ARCHIVE_OK) {
            *why = archiveError(a);
            return false;
        }
    }
    if (archive_write_close(a) != ARCHIVE_OK) {
        *why = archiveError(a);
        return false;
    }
    return true;
}

} // namespace

namespace Archive {

std::optional<Extracted> extractAt(QByteArrayView zip, int parent, const QByteArray& name, const Limits& limits,
    const std::atomic<bool>* cancel, QString* error)
{
    Extractor extractor(limits, cancel);
    if (!extractor.run(zip, parent, name)) {
        if (error)
            *error = extractor.error;
        return std::nullopt;
    }
    return std::move(extractor.result);
}

std::optional<Extracted> extract(QByteArrayView zip, const QString& destination, const Limits& limits,
    const std::atomic<bool>* cancel, QString* error)
{
    QByteArray path = QFile::encodeName(destination);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    // The caller's path up to the destination is taken as it leads; from
    // there on nothing follows a link.
    const Fd parent(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) {
        if (error)
            *error = systemError("cannot create", path);
        return std::nullopt;
    }
    return extractAt(zip, parent.get(), path.mid(slash + 1), limits, cancel, error);
}

bool pack(const QString& package, const QString& zipPath, QString* error)
{
    QString why;
    const auto refuse = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };

    QByteArray root = QFile::encodeName(package);
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    struct stat st { };
    if (::lstat(root.constData(), &st) != 0)
        return refuse(systemError("cannot read", root));
    if (!S_ISDIR(st.st_mode))
        return refuse(QStringLiteral("not a folder: %1").arg(package));

    std::vector<Item> items { { "Pellora.app/", root, true, st.st_mode & 0777, 0 } };
    if (!collect(root, "Pellora.app/", items, &why))
        return refuse(why);
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });

    // QSaveFile writes beside the target and renames on commit, so a failed
    // pack never leaves a half-written archive under the final name.
    QSaveFile out(zipPath);
    if (!out.open(QIODevice::WriteOnly))
        return refuse(QStringLiteral("cannot write %1: %2").arg(zipPath, out.errorString()));
    if (!packItems(items, out, &why))
        return refuse(why);
    if (!out.commit())
        return refuse(QStringLiteral("cannot write %1: %2").arg(zipPath, out.errorString()));
    return true;
}

} // namespace Archive
