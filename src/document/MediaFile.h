#pragma once

#include "PageMedia.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Whether a file holds audio or video, by its name and by its first bytes:
// both must say so. Nothing here runs or decodes anything; a file that
// passes is only ever handed to a media player.
namespace MediaFile {

enum class Container { None, IsoBmff, Matroska, Ogg, Mp3, Adts, Wav, Avi, Flac, Aiff, Au, MpegTs, MpegPs, Asf };

// Bytes read from the start of a file to tell what it is.
constexpr qsizetype headBytes = 16384;
// A name longer than this names no file here.
constexpr qsizetype maxNameBytes = 4096;

// The container the first bytes of a file open, None for anything else.
Container sniff(const QByteArray& head);
// Where the audio after an ID3 tag at the start of `head` begins; -1
// without one.
qint64 tagEnd(const QByteArray& head);
// Video or audio, as far as the container and its first bytes tell;
// nothing when they do not.
std::optional<PageMedia::Kind> kindOf(Container container, const QByteArray& head);
// The kind a file's extension stands for; nothing for one that is not a
// media file's.
std::optional<PageMedia::Kind> kindOfName(const QString& name);
// An extension a player recognises the container by, for the copies whose
// names the program makes.
const char* extensionOf(Container container, PageMedia::Kind kind);

// An MP4 or QuickTime file whose top-level boxes reach exactly to its end
// and include the index (moov): one cut short has lost the end of a box,
// and often the index with it. Read with pread; bounded.
bool isWhole(int fd, qint64 size);

struct Checked {
    PageMedia::Status status = PageMedia::Status::Missing;
    QString path; // absolute, links resolved: what the player opens
    PageMedia::Kind kind = PageMedia::Kind::Video;
};

// A file the document names: `name` absolute, or relative to `folder`.
// Links are followed (talks keep their clips in shared folders), and their
// targets checked the same: a regular file, never a folder, a device or a
// FIFO (none is opened), with a media extension and a media container's
// first bytes. A program or a script fails on its bytes whatever its name
// and mode: files on a USB stick all look executable.
Checked check(const QString& folder, const QString& name);

// The same for a file open as `fd` (a copy being made), whose name is the
// program's own.
Checked checkOpen(int fd, const QString& path);

} // namespace MediaFile
