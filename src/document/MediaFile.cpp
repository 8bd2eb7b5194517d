#include "MediaFile.h"

#include "Descriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MediaFile {

namespace {

using Kind = PageMedia::Kind;
using Status = PageMedia::Status;

// Signatures are literals, and may hold zero bytes.
template <size_t size> bool at(const QByteArray& head, qsizetype offset, const char (&bytes)[size])
{
    const qsizetype length = qsizetype(size - 1);
    return head.size() >= offset + length && std::memcmp(head.constData() + offset, bytes, size_t(length)) == 0;
}

unsigned char byte(const QByteArray& head, qsizetype offset)
{
    return offset < head.size() ? static_cast<unsigned char>(head[offset]) : 0;
}

quint64 bigEndian(const unsigned char* bytes, int count)
{
    quint64 value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// The handler types of the tracks an MP4's index names, when the index
// comes first: "vide" for a picture, "soun" for sound.
std::optional<Kind> isoKind(const QByteArray& head)
{
    const QByteArray brand = head.mid(8, 4);
    if (brand == "M4A " || brand == "M4B " || brand == "M4P ")
        return Kind::Audio;
    bool sound = false;
    for (qsizetype found = head.indexOf("hdlr"); found != -1; found = head.indexOf("hdlr", found + 4)) {
        // hdlr: version and flags (4), pre-defined (4), then the type.
        const QByteArray type = head.mid(found + 12, 4);
        if (type == "vide")
            return Kind::Video;
        sound = sound || type == "soun";
    }
    return sound ? std::optional(Kind::Audio) : std::nullopt;
}

std::optional<Kind> oggKind(const QByteArray& head)
{
    // Each stream's first packet names its codec; a picture's comes first.
    if (head.contains("\x80theora")
        || head.contains("\x80"
                         "daala")
        || head.contains("\x01video"))
        return Kind::Video;
    if (head.contains("\x01vorbis") || head.contains("OpusHead")
        || head.contains("\x7f"
                         "FLAC")
        || head.contains("Speex   "))
        return Kind::Audio;
    return std::nullopt;
}

std::optional<Kind> matroskaKind(const QByteArray& head)
{
    // Codec IDs are plain text: "V_VP9", "A_OPUS". Tracks may lie past the
    // head, and then nothing can be said.
    static const char* const pictures[] = { "V_VP8", "V_VP9", "V_AV1", "V_MPEG", "V_THEORA", "V_MS/", "V_UNCOMPRESSED",
        "V_REAL", "V_QUICKTIME", "V_PRORES", "V_FFV1", "V_MJPEG" };
    for (const char* codec : pictures) {
        if (head.contains(codec))
            return Kind::Video;
    }
    // The Tracks element, whole in the head, with sound and no picture.
    if (head.contains("\x16\x54\xae\x6b") && head.contains("A_"))
        return Kind::Audio;
    return std::nullopt;
}

struct Extension {
    const char* name;
    Kind kind;
};

// Audio and video only: nothing a player would hand to another program.
constexpr std::array extensions {
    Extension { "mp4", Kind::Video },
    Extension { "m4v", Kind::Video },
    Extension { "mov", Kind::Video },
    Extension { "qt", Kind::Video },
    Extension { "webm", Kind::Video },
    Extension { "mkv", Kind::Video },
    Extension { "ogv", Kind::Video },
    Extension { "avi", Kind::Video },
    Extension { "mpg", Kind::Video },
    Extension { "mpeg", Kind::Video },
    Extension { "m2v", Kind::Video },
    Extension { "ts", Kind::Video },
    Extension { "mts", Kind::Video },
    Extension { "m2ts", Kind::Video },
    Extension { "3gp", Kind::Video },
    Extension { "3g2", Kind::Video },
    Extension { "wmv", Kind::Video },
    Extension { "asf", Kind::Video },
    Extension { "mp3", Kind::Audio },
    Extension { "m4a", Kind::Audio },
    Extension { "m4b", Kind::Audio },
    Extension { "aac", Kind::Audio },
    Extension { "wav", Kind::Audio },
    Extension { "flac", Kind::Audio },
    Extension { "ogg", Kind::Audio },
    Extension { "oga", Kind::Audio },
    Extension { "opus", Kind::Audio },
    Extension { "spx", Kind::Audio },
    Extension { "mka", Kind::Audio },
    Extension { "weba", Kind::Audio },
    Extension { "au", Kind::Audio },
    Extension { "snd", Kind::Audio },
    Extension { "aif", Kind::Audio },
    Extension { "aiff", Kind::Audio },
    Extension { "aifc", Kind::Audio },
    Extension { "wma", Kind::Audio },
};

bool hasControls(const QString& name)
{
    return std::any_of(name.begin(), name.end(),
        [](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; });
}

Status statusOfErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return Status::Missing;
    case ENAMETOOLONG:
    case ELOOP:
        return Status::Refused;
    default:
        return Status::Unreadable;
    }
}

QByteArray readHead(int fd, qint64 size)
{
    QByteArray head(qsizetype(std::min<qint64>(size, headBytes)), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < head.size()) {
        const ssize_t n = ::pread(fd, head.data() + got, size_t(head.size() - got), off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    head.truncate(got);
    return head;
}

} // namespace

qint64 tagEnd(const QByteArray& head)
{
    if (!at(head, 0, "ID3") || head.size() < 10)
        return -1;
    const qint64 size = (qint64(byte(head, 6) & 0x7f) << 21) | (qint64(byte(head, 7) & 0x7f) << 14)
        | (qint64(byte(head, 8) & 0x7f) << 7) | qint64(byte(head, 9) & 0x7f);
    return 10 + size + ((byte(head, 5) & 0x10) ? 10 : 0);
}

Container sniff(const QByteArray& head)
{
    if (head.size() >= 12) {
        static const char* const boxes[] = { "ftyp", "moov", "mdat", "wide", "free", "skip", "pnot" };
        for (const char* box : boxes) {
            if (std::memcmp(head.constData() + 4, box, 4) == 0)
                return Container::IsoBmff;
        }
    }
    if (at(head, 0, "\x1a\x45\xdf\xa3"))
        return Container::Matroska;
    if (at(head, 0, "OggS"))
        return Container::Ogg;
    if ((at(head, 0, "RIFF") || at(head, 0, "RF64")) && at(head, 8, "WAVE"))
        return Container::Wav;
    if (at(head, 0, "RIFF") && at(head, 8, "AVI "))
        return Container::Avi;
    if (at(head, 0, "fLaC"))
        return Container::Flac;
    if (at(head, 0, "FORM") && (at(head, 8, "AIFF") || at(head, 8, "AIFC")))
        return Container::Aiff;
    if (at(head, 0, ".snd"))
        return Container::Au;
    if (at(head, 0, "\x30\x26\xb2\x75\x8e\x66\xcf\x11"))
        return Container::Asf;
    if (const qint64 after = tagEnd(head); after > 0) {
        // A tag says nothing of what follows it, and a player sniffs past
        // it (a playlist there sent GStreamer to the network): what follows
        // must be audio frames. A tag longer than the head (cover pictures)
        // is looked past by checkOpen, which reads the file there.
        if (after + 4 > head.size())
            return Container::Mp3;
        if (byte(head, after) == 0xff && (byte(head, after + 1) & 0xe0) == 0xe0)
            return (byte(head, after + 1) & 0xf6) == 0xf0 ? Container::Adts : Container::Mp3;
        if (at(head, after, "fLaC"))
            return Container::Flac;
        return Container::None;
    }
    // A transport stream's packets each start with 0x47, 188 bytes apart
    // (192 with the timestamp Blu-ray puts before each).
    if (byte(head, 0) == 0x47 && head.size() > 376 && byte(head, 188) == 0x47 && byte(head, 376) == 0x47)
        return Container::MpegTs;
    if (byte(head, 4) == 0x47 && head.size() > 388 && byte(head, 196) == 0x47 && byte(head, 388) == 0x47)
        return Container::MpegTs;
    if (at(head, 0, "\x00\x00\x01\xba") || at(head, 0, "\x00\x00\x01\xb3"))
        return Container::MpegPs;
    // Frame headers: eleven bits set, then the version and the layer. ADTS
    // (AAC) is layer 0, MP3 any other. One header is weak evidence; with
    // the right name too it is taken, and the player is kept from the
    // decoders of other kinds of sound (see MediaStage::chooseBackend).
    if (byte(head, 0) == 0xff && (byte(head, 1) & 0xe0) == 0xe0 && head.size() >= 4) {
        if ((byte(head, 1) & 0xf6) == 0xf0)
            return Container::Adts;
        if ((byte(head, 1) & 0x06) != 0 && (byte(head, 1) & 0x18) != 0x08 && (byte(head, 2) & 0xf0) != 0xf0)
            return Container::Mp3;
    }
    return Container::None;
}

std::optional<Kind> kindOf(Container container, const QByteArray& head)
{
    switch (container) {
    case Container::None:
        return std::nullopt;
    case Container::IsoBmff:
        return isoKind(head);
    case Container::Matroska:
        return matroskaKind(head);
    case Container::Ogg:
        return oggKind(head);
    case Container::Asf:
        return std::nullopt;
    case Container::Avi:
    case Container::MpegTs:
    case Container::MpegPs:
        return Kind::Video;
    case Container::Mp3:
    case Container::Adts:
    case Container::Wav:
    case Container::Flac:
    case Container::Aiff:
    case Container::Au:
        return Kind::Audio;
    }
    return std::nullopt;
}

std::optional<Kind> kindOfName(const QString& name)
{
    const qsizetype slash = name.lastIndexOf(u'/');
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= slash + 1)
        return std::nullopt; // no extension, or a hidden file's name
    const QString extension = name.mid(dot + 1).toLower();
    for (const Extension& known : extensions) {
        if (extension == QLatin1String(known.name))
            return known.kind;
    }
    return std::nullopt;
}

const char* extensionOf(Container container, Kind kind)
{
    switch (container) {
    case Container::IsoBmff:
        return kind == Kind::Audio ? "m4a" : "mp4";
    case Container::Matroska:
        return kind == Kind::Audio ? "mka" : "mkv";
    case Container::Ogg:
        return kind == Kind::Audio ? "ogg" : "ogv";
    case Container::Mp3:
        return "mp3";
    case Container::Adts:
        return "aac";
    case Container::Wav:
        return "wav";
    case Container::Avi:
        return "avi";
    case Container::Flac:
        return "flac";
    case Container::Aiff:
        return "aiff";
    case Container::Au:
        return "au";
    case Container::MpegTs:
        return "ts";
    case Container::MpegPs:
        return "mpg";
    case Container::Asf:
        return kind == Kind::Audio ? "wma" : "wmv";
    case Container::None:
        break;
    }
    return "bin";
}

bool isWhole(int fd, qint64 size)
{
    // Far more top-level boxes than any writer makes; past them, the file
    // is taken as whole if the index was among them.
    constexpr int maxBoxes = 4096;
    qint64 offset = 0;
    bool index = false;
    for (int i = 0; i < maxBoxes && offset < size; ++i) {
        unsigned char header[16];
        ssize_t got = 0;
        do
            got = ::pread(fd, header, sizeof header, off_t(offset));
        while (got < 0 && errno == EINTR);
        if (got < 8)
            return false;
        quint64 box = bigEndian(header, 4);
        if (box == 1) {
            if (got < 16)
                return false;
            box = bigEndian(header + 8, 8);
            if (box < 16)
                return false;
        } else if (box == 0) {
            box = quint64(size - offset); // to the end of the file
        } else if (box < 8) {
            return false;
        }
        if (box > quint64(size - offset))
            return false;
        index = index || std::memcmp(header + 4, "moov", 4) == 0;
        offset += qint64(box);
    }
    return index;
}

Checked checkOpen(int fd, const QString& path)
{
    Checked checked;
    checked.path = path;
    struct stat status { };
    if (::fstat(fd, &status) != 0) {
        checked.status = Status::Unreadable;
        return checked;
    }
    if (!S_ISREG(status.st_mode)) {
        checked.status = Status::NotMedia;
        return checked;
    }
    if (status.st_size == 0) {
        checked.status = Status::Damaged;
        return checked;
    }
    const QByteArray head = readHead(fd, status.st_size);
    if (head.isEmpty()) {
        checked.status = Status::Unreadable;
        return checked;
    }
    Container container = sniff(head);
    if (const qint64 after = tagEnd(head); after > 0 && after + 4 > head.size()) {
        // The tag runs past the head: what follows it is read where it is.
        QByteArray past(16, Qt::Uninitialized);
        const ssize_t n = after < status.st_size ? ::pread(fd, past.data(), size_t(past.size()), off_t(after)) : 0;
        past.truncate(std::max<ssize_t>(n, 0));
        const Container audio = sniff(past);
        if (audio != Container::Mp3 && audio != Container::Adts && audio != Container::Flac)
            container = Container::None;
    }
    const std::optional<Kind> byName = kindOfName(path);
    if (container == Container::None || !byName) {
        checked.status = Status::NotMedia;
        return checked;
    }
    if (container == Container::IsoBmff && !isWhole(fd, status.st_size)) {
        checked.status = Status::Damaged;
        return checked;
    }
    checked.kind = kindOf(container, head).value_or(*byName);
    checked.status = Status::Playable;
    return checked;
}

Checked check(const QString& folder, const QString& name)
{
    Checked checked;
    checked.status = Status::Refused;
    if (name.isEmpty() || name.toUtf8().size() > maxNameBytes || hasControls(name))
        return checked;
    // Only a slash makes a name absolute here: Qt also takes ":/clip.mp4"
    // for one (a resource of the program's own), which no file system has.
    // A relative name against a folder that is not absolute would be read
    // against wherever the program happens to run.
    const bool absolute = name.startsWith(u'/');
    if (!absolute && !folder.startsWith(u'/'))
        return checked;
    const QString path = QDir::cleanPath(absolute ? name : folder + u'/' + name);
    checked.path = path;
    if (!path.startsWith(u'/'))
        return checked;
    if (!kindOfName(name)) {
        checked.status = Status::NotMedia;
        return checked;
    }
    const QByteArray encoded = QFile::encodeName(path);
    // Held by a descriptor that opens nothing (a FIFO would wait for a
    // writer, some devices do something when opened), looked at through it,
    // and only then opened through the same descriptor: what is read is what
    // was looked at, whatever is renamed meanwhile.
    const Descriptor held(::open(encoded.constData(), O_PATH | O_CLOEXEC));
    if (!held) {
        checked.status = statusOfErrno(errno);
        return checked;
    }
    struct stat before { };
    if (::fstat(held.get(), &before) != 0) {
        checked.status = statusOfErrno(errno);
        return checked;
    }
    if (!S_ISREG(before.st_mode)) {
        checked.status = Status::NotMedia;
        return checked;
    }
    if (before.st_size <= 0) {
        checked.status = Status::Damaged;
        return checked;
    }
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(held.get());
    const Descriptor fd(::open(self.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        // The file is there (it is held): no /proc says nothing of it.
        checked.status = errno == ENOENT ? Status::Unreadable : statusOfErrno(errno);
        return checked;
    }
    struct stat opened { };
    if (::fstat(fd.get(), &opened) != 0 || opened.st_dev != before.st_dev || opened.st_ino != before.st_ino) {
        checked.status = Status::NotMedia;
        return checked;
    }
    // The name decides the extension, not the link's target.
    checked = checkOpen(fd.get(), name);
    // Where the descriptor is, links resolved, while it is still open: the
    // name may point elsewhere by the time a player opens it, and a player
    // must look again then.
    char target[PATH_MAX + 1] = {};
    const ssize_t length = ::readlink(self.constData(), target, PATH_MAX);
    const QString canonical = length > 0 && target[0] == '/'
        ? QFile::decodeName(QByteArray(target, qsizetype(length)))
        : QFileInfo(path).canonicalFilePath();
    checked.path = canonical.isEmpty() ? path : canonical;
    return checked;
}

} // namespace MediaFile
