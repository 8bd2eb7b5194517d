#include "MediaFolder.h"

#include "Descriptor.h"
#include "Folders.h"
#include "MediaFile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using Status = PageMedia::Status;
using Encoding = PageMedia::Stream::Encoding;

// Read from the document a piece at a time, each under the document's lock.
constexpr size_t pieceBytes = size_t(1) << 20;

// MuPDF unwinds with longjmp: each guarded call sits in a function of its
// own that touches no object with a destructor.

fz_stream* openStream(fz_context* ctx, pdf_document* document, int object)
{
    fz_stream* stream = nullptr;
    fz_var(stream);
    fz_try(ctx)
    {
        if (pdf_obj_num_is_stream(ctx, document, object))
            stream = pdf_open_stream_number(ctx, document, object);
    }
    fz_catch(ctx)
    {
        stream = nullptr;
    }
    return stream;
}

// How a read ended, when not with the stream's end.
enum class ReadFailure { None, Broken, Memory };

size_t readSome(fz_context* ctx, fz_stream* stream, unsigned char* into, size_t bytes, ReadFailure* failed)
{
    size_t got = 0;
    fz_var(got);
    fz_try(ctx)
    {
        got = fz_read(ctx, stream, into, bytes);
    }
    fz_catch(ctx)
    {
        got = 0;
        // Out of memory says nothing of the stream: another time, it may go.
        *failed = fz_caught(ctx) == FZ_ERROR_MEMORY ? ReadFailure::Memory : ReadFailure::Broken;
    }
    // fz_read takes a filter's error for the stream's end, and only marks
    // the stream.
    if (got == 0 && *failed == ReadFailure::None && stream->error)
        *failed = ReadFailure::Broken;
    return got;
}

bool writeAll(int fd, const char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t wrote = ::write(fd, bytes, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        bytes += wrote;
        size -= size_t(wrote);
    }
    return true;
}

void putLittle(QByteArray& into, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        into += char((value >> (8 * i)) & 0xff);
}

// A Sound's samples as a WAV file: PDF keeps them most significant byte
// first, unsigned (Raw) or two's complement (Signed); WAV keeps them least
// significant byte first, and signed except at 8 bits.
class Samples {
public:
    explicit Samples(const PageMedia::Stream& stream)
        : stream_(stream)
        , bytes_(isLaw() ? 1 : stream.bits / 8)
    {
    }

    static bool isValid(const PageMedia::Stream& stream)
    {
        const bool law = stream.encoding == Encoding::MuLaw || stream.encoding == Encoding::ALaw;
        const bool bits = law || stream.bits == 8 || stream.bits == 16 || stream.bits == 24 || stream.bits == 32;
        return bits && stream.rate > 0 && stream.rate <= 768000 && stream.channels >= 1 && stream.channels <= 8;
    }

    // With the sizes left at zero: they are written once known.
    QByteArray header() const
    {
        const quint16 format = stream_.encoding == Encoding::MuLaw ? 7 : stream_.encoding == Encoding::ALaw ? 6 : 1;
        const quint32 block = quint32(bytes_ * stream_.channels);
        QByteArray header("RIFF");
        putLittle(header, 0, 4);
        header += "WAVEfmt ";
        putLittle(header, format == 1 ? 16 : 18, 4);
        putLittle(header, format, 2);
        putLittle(header, quint32(stream_.channels), 2);
        putLittle(header, quint32(stream_.rate), 4);
        putLittle(header, quint32(stream_.rate) * block, 4);
        putLittle(header, block, 2);
        putLittle(header, quint32(bytes_ * 8), 2);
        if (format != 1)
            putLittle(header, 0, 2);
        header += "data";
        putLittle(header, 0, 4);
        return header;
    }

    // The samples of `data` that are whole, after any begun in the last
    // piece; the rest waits for the next.
    QByteArray convert(const char* data, size_t size)
    {
        QByteArray out;
        out.reserve(qsizetype(size + carry_.size()));
        carry_.append(data, qsizetype(size));
        const qsizetype whole = carry_.size() - carry_.size() % bytes_;
        for (qsizetype at = 0; at < whole; at += bytes_) {
            const char* sample = carry_.constData() + at;
            if (isLaw()) {
                out += sample[0];
            } else if (bytes_ == 1) {
                out += char(stream_.encoding == Encoding::Signed ? sample[0] ^ 0x80 : sample[0]);
            } else {
                for (int i = bytes_ - 1; i >= 0; --i) {
                    const bool top = i == 0;
                    out += char(top && stream_.encoding == Encoding::Raw ? sample[i] ^ 0x80 : sample[i]);
                }
            }
        }
        carry_.remove(0, whole);
        return out;
    }

    int frameBytes() const { return bytes_ * stream_.channels; }

private:
    bool isLaw() const { return stream_.encoding == Encoding::MuLaw || stream_.encoding == Encoding::ALaw; }

    PageMedia::Stream stream_;
    int bytes_ = 1;
    QByteArray carry_;
};

bool patchLittle(int fd, off_t at, quint32 value)
{
    QByteArray bytes;
    putLittle(bytes, value, 4);
    return ::pwrite(fd, bytes.constData(), 4, at) == 4;
}

} // namespace

MediaFolder::MediaFolder(QString base)
    : MediaFolder(std::move(base), Limits {})
{
}

MediaFolder::MediaFolder(QString base, Limits limits)
    : base_(std::move(base))
    , limits_(limits)
{
}

MediaFolder::~MediaFolder()
{
    if (folderFd_ >= 0) {
        Folders::remove(baseFd_, name_, folderFd_);
        ::close(folderFd_);
    }
    if (baseFd_ >= 0)
        ::close(baseFd_);
}

QString MediaFolder::path() const
{
    const std::lock_guard lock(mutex_);
    if (folderFd_ < 0)
        return {};
    return QDir::cleanPath(madeIn_ + u'/' + QString::fromLatin1(name_));
}

QString MediaFolder::cacheFolder()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.startsWith(u'/'))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(cache + QStringLiteral("/pellora/media"));
}

namespace {

// `path`, made where missing (mode 0700, each folder opened without
// following a link) when it is the cache folder; opened as it is otherwise.
int openBase(const QString& path, bool make)
{
    if (!make)
        return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The cache folder itself may be a link (dotfiles kept elsewhere);
    // what Pellora makes in it is not.
    const QString cache = QDir::cleanPath(path + QStringLiteral("/../.."));
    ::mkdir(QFile::encodeName(cache).constData(), 0700);
    Descriptor at(::open(QFile::encodeName(cache).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const char* name : { "pellora", "media" }) {
        if (!at)
            return -1;
        if (::mkdirat(at.get(), name, 0700) != 0 && errno != EEXIST)
            return -1;
        at.reset(Folders::open(at.get(), name));
    }
    return at.release();
}

} // namespace

void MediaFolder::removeStale(const QString& base)
{
    const bool cache = base.isEmpty();
    const Descriptor fd(openBase(cache ? cacheFolder() : base, false));
    if (fd && Folders::isGuarded(fd.get(), !cache))
        Folders::removeStale(fd.get(), prefix);
}

bool MediaFolder::makeFolder()
{
    if (folderFd_ >= 0)
        return true;
    if (failed_)
        return false;
    failed_ = true;
    const bool cache = base_.isEmpty();
    const QString base = cache ? cacheFolder() : base_;
    Descriptor baseFd(openBase(base, cache));
    // A folder others could empty or swap under the copies is no place
    // for them; /tmp is, with its sticky bit, when a caller names it.
    if (!baseFd || !Folders::isGuarded(baseFd.get(), !cache))
        return false;
    Folders::removeStale(baseFd.get(), prefix);
    QByteArray name;
    const int folder = Folders::makePrivate(baseFd.get(), prefix, &name);
    if (folder < 0)
        return false;
    const std::lock_guard lock(mutex_);
    baseFd_ = baseFd.release();
    folderFd_ = folder;
    name_ = name;
    madeIn_ = base;
    failed_ = false;
    return true;
}

void MediaFolder::settle(PageMedia& media, const Copied& copied) const
{
    media.status = copied.status;
    if (copied.status == Status::Playable) {
        media.file = copied.path;
        media.kind = copied.kind;
        media.embedded = true;
    }
    media.problem = PageMediaReader::problemText(
        media, copied.allCopies ? limits_.totalBytes : limits_.fileBytes, copied.allCopies);
}

void MediaFolder::copy(fz_context* ctx, pdf_document* document, PageMedia& media, const WithDocument& withDocument,
    const fz_cookie* cookie)
{
    if (media.status != Status::NotCopied || media.stream.object <= 0 || !ctx || !document)
        return;
    {
        const std::lock_guard lock(mutex_);
        if (const auto known = copies_.find(media.stream); known != copies_.end()) {
            settle(media, known->second);
            return;
        }
    }
    // One copy at a time (the disk is no faster for two), and a drawing
    // thread never waits for another's: this one leaves it NotCopied, and
    // the page's media are read again when next asked for.
    std::unique_lock copying(copying_, std::try_to_lock);
    if (!copying.owns_lock()) {
        settle(media, Copied {});
        return;
    }
    {
        // Copied meanwhile, by the one that held it.
        const std::lock_guard lock(mutex_);
        if (const auto known = copies_.find(media.stream); known != copies_.end()) {
            settle(media, known->second);
            return;
        }
    }
    const Copied copied = copyStream(ctx, document, media.stream, withDocument, cookie);
    // What was refused for its size or its bytes stays refused; what ran
    // out of time or room may be tried again.
    if (copied.status != Status::NotCopied) {
        const std::lock_guard lock(mutex_);
        copies_[media.stream] = copied;
    }
    settle(media, copied);
}

MediaFolder::Copied MediaFolder::copyStream(fz_context* ctx, pdf_document* document, const PageMedia::Stream& stream,
    const WithDocument& withDocument, const fz_cookie* cookie)
{
    Copied copied;
    const bool samples = stream.encoding != Encoding::None;
    if (stream.declaredBytes > limits_.fileBytes) {
        copied.status = Status::TooLarge;
        return copied;
    }
    int folder = -1;
    {
        const std::lock_guard lock(mutex_);
        if (used_ + std::max<qint64>(stream.declaredBytes, 0) > limits_.totalBytes) {
            copied.status = Status::TooLarge;
            copied.allCopies = true;
            return copied;
        }
    }
    if (!makeFolder())
        return copied;
    {
        const std::lock_guard lock(mutex_);
        folder = folderFd_;
    }
    struct statvfs disk { };
    if (::fstatvfs(folder, &disk) == 0
        && qint64(disk.f_bavail) * qint64(disk.f_frsize) - std::max<qint64>(stream.declaredBytes, 0)
            < limits_.spareDiskBytes)
        return copied;

    const QByteArray partName = QByteArray::number(stream.object) + ".part";
    ::unlinkat(folder, partName.constData(), 0);
    Descriptor out(::openat(folder, partName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out)
        return copied;
    const auto dropPart = [&] {
        out.reset(-1);
        ::unlinkat(folder, partName.constData(), 0);
    };

    fz_stream* in = nullptr;
    if (!withDocument([&] { in = openStream(ctx, document, stream.object); })) {
        dropPart();
        return copied;
    }
    if (!in) {
        dropPart();
        copied.status = Status::Damaged;
        return copied;
    }

    std::vector<unsigned char> piece(pieceBytes);
    QByteArray head; // the first bytes, held back until they tell what follows
    bool decided = false;
    std::optional<Samples> wav;
    qint64 written = 0;
    qint64 decoded = 0; // as read from the stream, before any WAV header
    ReadFailure failure = ReadFailure::None;
    bool allCopies = false;
    Status stopped = Status::Playable;
    const auto put = [&](const char* data, size_t size) {
        QByteArray converted;
        if (wav) {
            converted = wav->convert(data, size);
            data = converted.constData();
            size = size_t(converted.size());
        }
        written += qint64(size);
        if (written > limits_.fileBytes) {
            stopped = Status::TooLarge;
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            if (used_ + written > limits_.totalBytes) {
                stopped = Status::TooLarge;
                allCopies = true;
                return;
            }
        }
        if (!writeAll(out.get(), data, size))
            stopped = Status::NotCopied; // the disk is full, most likely
    };
    const auto decide = [&] {
        decided = true;
        const MediaFile::Container container = MediaFile::sniff(head);
        // A Sound may hold a whole WAV, AU or AIFF file, which says itself
        // how to play it, and is copied as it is. Anything else in a Sound is
        // samples, whatever their first bytes look like.
        const bool describesItself = container == MediaFile::Container::Wav
            || container == MediaFile::Container::Au || container == MediaFile::Container::Aiff;
        if (samples && !describesItself) {
            // Bare samples: the usual case.
            if (!Samples::isValid(stream)) {
                stopped = Status::NotMedia;
                return;
            }
            wav.emplace(stream);
            const QByteArray header = wav->header();
            if (!writeAll(out.get(), header.constData(), size_t(header.size()))) {
                stopped = Status::NotCopied;
                return;
            }
            written += header.size();
        } else if (container == MediaFile::Container::None) {
            stopped = Status::NotMedia;
            return;
        }
        put(head.constData(), size_t(head.size()));
    };

    while (stopped == Status::Playable) {
        if (cookie && cookie->abort) {
            stopped = Status::NotCopied;
            break;
        }
        size_t got = 0;
        if (!withDocument([&] { got = readSome(ctx, in, piece.data(), piece.size(), &failure); })) {
            stopped = Status::NotCopied;
            break;
        }
        if (got == 0)
            break;
        decoded += qint64(got);
        if (!decided) {
            head.append(reinterpret_cast<const char*>(piece.data()), qsizetype(got));
            if (head.size() >= MediaFile::headBytes)
                decide();
        } else {
            put(reinterpret_cast<const char*>(piece.data()), got);
        }
    }
    // Dropped under the lock, as it reads through the document's file;
    // without, when the lock cannot be had: dropping reads nothing.
    if (!withDocument([&] { fz_drop_stream(ctx, std::exchange(in, nullptr)); }))
        fz_drop_stream(ctx, in);
    if (stopped == Status::Playable && !decided) {
        if (head.isEmpty()) {
            stopped = Status::Damaged;
        } else {
            decide();
        }
    }
    // A stream that breaks off, or ends before the size its file claims, is
    // a clip cut short: the player would stop in the middle, or not start.
    // Deflated data cut short is no error to MuPDF, only a warning, so the
    // claim is what tells. Out of memory is no fault of the stream's.
    if (stopped == Status::Playable) {
        if (failure == ReadFailure::Memory)
            stopped = Status::NotCopied;
        else if (failure == ReadFailure::Broken || (stream.decodedBytes >= 0 && decoded < stream.decodedBytes))
            stopped = Status::Damaged;
    }
    if (stopped != Status::Playable) {
        dropPart();
        copied.status = stopped;
        copied.allCopies = allCopies;
        return copied;
    }
    if (wav) {
        // A frame begun but not ended is no frame.
        const qint64 data = written - wav->header().size();
        const qint64 whole = data - data % wav->frameBytes();
        written = wav->header().size() + whole;
        if (::ftruncate(out.get(), off_t(written)) != 0 || !patchLittle(out.get(), 4, quint32(written - 8))
            || !patchLittle(out.get(), off_t(wav->header().size() - 4), quint32(whole))) {
            dropPart();
            return copied;
        }
    }
    // Checked as any file is: an MP4 cut short by a broken stream is
    // damaged, not playable.
    const MediaFile::Container container = MediaFile::sniff(wav ? QByteArray("RIFF\0\0\0\0WAVE", 12) : head);
    const std::optional<PageMedia::Kind> hinted = MediaFile::kindOf(container, head);
    const PageMedia::Kind kind = samples ? PageMedia::Kind::Audio : hinted.value_or(PageMedia::Kind::Video);
    // The same object read as another stream (a Sound's samples, and the
    // same bytes as a file) is another copy, under a name of its own.
    qsizetype sameObject = 0;
    {
        const std::lock_guard lock(mutex_);
        sameObject = std::count_if(
            copies_.begin(), copies_.end(), [&](const auto& known) { return known.first.object == stream.object; });
    }
    const QByteArray finalName = QByteArray::number(stream.object)
        + (sameObject > 0 ? '-' + QByteArray::number(sameObject) : QByteArray()) + '.'
        + MediaFile::extensionOf(container, kind);
    const MediaFile::Checked checked = MediaFile::checkOpen(out.get(), QString::fromLatin1(finalName));
    if (checked.status != Status::Playable || !out.close()
        || ::renameat(folder, partName.constData(), folder, finalName.constData()) != 0) {
        dropPart();
        copied.status = checked.status == Status::Playable ? Status::NotCopied : checked.status;
        return copied;
    }
    {
        const std::lock_guard lock(mutex_);
        used_ += written;
    }
    copied.status = Status::Playable;
    copied.kind = samples ? PageMedia::Kind::Audio : checked.kind;
    copied.path = path() + u'/' + QString::fromLatin1(finalName);
    return copied;
}
