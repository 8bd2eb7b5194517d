#include "PdfFile.h"

#include "AppError.h"
#include "Strings.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The PDF standard lets the header start anywhere in the first kilobyte.
// Anything without one is not a PDF, however well MuPDF's repair could make
// sense of it.
constexpr qint64 headerWindow = 1024;

FileError systemError(int error)
{
    return FileError { QString::fromLocal8Bit(std::strerror(error)) };
}

AppError notAPdf()
{
    return AppError { Strings::get(QStringLiteral("macos.invalidPdf")) };
}

// Closes the descriptor on every way out of the constructor but the one that
// keeps it.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

} // namespace

PdfFile::PdfFile(const QString& path, qint64 memoryLimit)
{
    if (path.isEmpty())
        throw systemError(ENOENT);
    const QByteArray name = QFile::encodeName(path);

    // Looked at before it is opened: opening a FIFO for reading waits for a
    // writer, and a device may have no end.
    struct stat info { };
    if (::stat(name.constData(), &info) != 0)
        throw systemError(errno);
    if (S_ISDIR(info.st_mode))
        throw systemError(EISDIR);
    if (!S_ISREG(info.st_mode))
        throw notAPdf();

    // Non-blocking all the same, and checked again: the name may lead
    // somewhere else by now.
    Descriptor descriptor { ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) };
    if (descriptor.fd < 0)
        throw systemError(errno);
    if (::fstat(descriptor.fd, &info) != 0)
        throw systemError(errno);
    if (!S_ISREG(info.st_mode))
        throw notAPdf();
    name_ = name;
    opened_ = identity(info);
    permissions_ = info.st_mode & 07777;
    ::fcntl(descriptor.fd, F_SETFL, ::fcntl(descriptor.fd, F_GETFL) & ~O_NONBLOCK);

    // Read whole up to the limit. The size from stat is only a hint: files
    // of the kernel's own say they are empty, and the file may be growing.
    QByteArray bytes;
    if (info.st_size <= memoryLimit) {
        bytes.reserve(qsizetype(info.st_size));
        constexpr qsizetype chunk = qsizetype(1) << 20;
        for (;;) {
            const qsizetype used = bytes.size();
            const qsizetype room = qsizetype(std::min<qint64>(chunk, memoryLimit + 1 - used));
            if (room <= 0)
                break;
            bytes.resize(used + room);
            const ssize_t got = ::read(descriptor.fd, bytes.data() + used, size_t(room));
            if (got < 0 && errno == EINTR) {
                bytes.resize(used);
                continue;
            }
            if (got < 0)
                throw systemError(errno);
            bytes.resize(used + got);
            if (got == 0)
                break;
        }
    }
    if (info.st_size <= memoryLimit && bytes.size() <= memoryLimit) {
        if (!bytes.left(headerWindow).contains("%PDF-"))
            throw notAPdf();
        bytes_ = std::move(bytes);
        size_ = bytes_.size();
        return;
    }

    char head[headerWindow];
    const ssize_t got = ::pread(descriptor.fd, head, sizeof head, 0);
    if (got < 0)
        throw systemError(errno);
    if (!QByteArray::fromRawData(head, got).contains("%PDF-"))
        throw notAPdf();
    file_ = ::fdopen(descriptor.fd, "rb");
    if (!file_)
        throw systemError(errno);
    descriptor_ = descriptor.release();
    size_ = std::max<qint64>(info.st_size, memoryLimit + 1);
}

PdfFile::~PdfFile()
{
    if (file_)
        std::fclose(file_);
}

PdfFile::Identity PdfFile::identity(const struct stat& info)
{
    return { info.st_dev, info.st_ino, qint64(info.st_size),
        qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec),
        qint64(info.st_ctim.tv_sec) * 1000000000 + qint64(info.st_ctim.tv_nsec) };
}

bool PdfFile::unchanged(const struct stat& now) const
{
    const Identity current = identity(now);
    if (current == opened_)
        return true;
    // Replaced under its name by a new file, or deleted: the kernel marks
    // the time it lost its last link, and with no name left no one can open
    // it by name to write into it. Whoever still holds it open and writes
    // moves its modification time, which must still be the one presented.
    Identity unlinked = current;
    unlinked.changed = opened_.changed;
    return now.st_nlink == 0 && current.changed > opened_.changed && unlinked == opened_;
}

bool PdfFile::unchangedSinceOpening(int fd) const
{
    struct stat info { };
    return file_ && ::fstat(fd, &info) == 0 && unchanged(info);
}

FILE* PdfFile::reopen() const
{
    if (!file_) {
        errno = EBADF;
        return nullptr;
    }
    // Through the process's own link to the descriptor: the file opened,
    // even if the name has been given to another since.
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(descriptor_);
    const int fd = ::open(link.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat info { };
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (!unchanged(info))
        error = ESTALE;
    FILE* file = error ? nullptr : ::fdopen(fd, "rb");
    if (!file) {
        error = error ? error : errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

bool PdfFile::changedOnDisk() const
{
    struct stat info { };
    return ::stat(name_.constData(), &info) != 0 || identity(info) != opened_;
}

fz_stream* PdfFile::open(fz_context* ctx) const
{
    if (file_)
        return fz_open_file_ptr_no_close(ctx, file_);
    return fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes_.constData()), size_t(bytes_.size()));
}
