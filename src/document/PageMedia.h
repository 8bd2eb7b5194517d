#pragma once

#include <QRectF>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <mupdf/pdf.h>

// A video or a sound a page carries, as a player needs it: where it shows,
// the file to play and how to play it. The file is always one on this
// machine, checked to be audio or video: a media file is played, nothing is
// ever run.
struct PageMedia {
    enum class Kind { Video, Audio };
    // What in the PDF asked for it.
    enum class Source {
        Screen, // a Screen annotation with a Rendition action
        Movie, // a Movie annotation (beamer's multimedia package writes these)
        Link, // a link whose Launch action or address names a media file, or that plays a sound
        Sound, // a Sound annotation, or a sound the page plays when it opens
        RichMedia, // Flash and its kin: never played
    };
    enum class Status {
        Playable,
        Missing, // no such file
        Unreadable, // there, but cannot be read
        NotMedia, // not a regular file, or not audio or video by its name and its bytes
        Damaged, // empty, or cut short
        Refused, // a name that cannot be a file here (another machine's, control characters, too long)
        TooLarge, // embedded, and over the size limit: not copied
        NotCopied, // embedded, and not (yet) copied: no room, no private folder, no time
        NotPlayed, // rich media
    };

    Kind kind = Kind::Video;
    Source source = Source::Screen;
    // On the page, as fractions of its width and height from its top-left
    // corner, rotation applied, within the page. May be empty: a sound
    // that only plays when the page opens shows nothing.
    QRectF area;
    // Playable: the absolute path of the file to play, links resolved; for
    // embedded media, the copy in the private folder.
    QString file;
    bool embedded = false;
    // The annotation draws something of its own where it plays (an
    // appearance, or a poster the movie asks for), to show while stopped.
    bool poster = false;
    bool autoplay = false; // when the page is shown, else on a click
    int repeat = 1; // times played; 0 for ever
    bool controls = false; // the player's own buttons
    bool progress = false; // a bar that shows how far it has played
    // Seconds into the clip; stop is after start when both are given.
    std::optional<double> start;
    std::optional<double> stop;
    double volume = 1.0; // 0 to 1

    Status status = Status::Playable;
    // The file as the document names it (or the embedded file's own name),
    // at most a line, for the console.
    QString what;
    // For the console when it cannot be played, in the user's language;
    // empty when it can.
    QString problem;

    // Embedded: the stream that holds the clip, for MediaFolder::copy. The
    // sizes the document declares are only claims: the copy stops at the
    // limit whatever they say.
    struct Stream {
        int object = 0; // 0: nothing embedded
        qint64 declaredBytes = -1; // the largest size the document claims, -1 for none
        // The size the file itself has, as claimed (/DL, else /Params /Size);
        // -1 for none. A stream that ends before it was cut short.
        qint64 decodedBytes = -1;
        // Raw samples of a Sound, to be wrapped in a WAV header.
        enum class Encoding { None, Raw, Signed, MuLaw, ALaw };
        Encoding encoding = Encoding::None;
        int rate = 0;
        int channels = 1;
        int bits = 8;
        friend bool operator==(const Stream&, const Stream&) = default;
        friend auto operator<=>(const Stream&, const Stream&) = default;
    };
    Stream stream;

    QUrl url() const { return file.isEmpty() ? QUrl() : QUrl::fromLocalFile(file); }
    bool isPlayable() const { return status == Status::Playable; }

    friend bool operator==(const PageMedia&, const PageMedia&) = default;
};

namespace PageMediaReader {

// A page plays no more than this: the rest are left out.
constexpr int maxMedia = 64;
// Annotations looked at on a page, media or not.
constexpr int maxAnnotations = 65536;
constexpr qsizetype maxWhatChars = 120;

struct Reading {
    // The folder of the PDF: relative names are resolved against it.
    QString folder;
    // Files still unchecked by then are taken as unreadable: a file system
    // that does not answer (a dead network share, a disk spinning up) is
    // given no more than this for all the page's files together.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // Called before each file is looked at, on the thread that looks: what a
    // slow or hung file system would do there, for tests. Empty for none.
    std::function<void(const QString& name)> looking;
};

// A page's media as read from the document, before any file is looked at:
// owned values, nothing of the document's, so that the document can be let
// go before the files are checked.
struct Collected {
    std::vector<PageMedia> media;
    // The file each external media names, as the document names it, by its
    // index in `media`.
    struct Unchecked {
        size_t index = 0;
        QString name;
    };
    std::vector<Unchecked> files;
};

// The media of one page, read from its annotations (and the actions the
// page runs when it opens), on any thread, with a context of its own, while
// the caller holds the document. No file is looked at here: external ones
// come back with their names in `files`, for checkFiles, and embedded ones
// NotCopied with their stream, for MediaFolder::copy. `bounds` is the
// page's crop box with rotation applied. Never throws.
Collected collect(fz_context* ctx, pdf_document* document, int page, fz_rect bounds);

// Checks the files `collected` names and settles their media. Without the
// document: a file that does not answer must not keep the pages from being
// drawn. False when the deadline cut it short (the files left are
// Unreadable, for now).
bool checkFiles(Collected& collected, const Reading& reading);

// Both, for a caller that holds nothing that others wait for.
std::vector<PageMedia> read(fz_context* ctx, pdf_document* document, int page, fz_rect bounds, const Reading& reading);

// The options LaTeX macros for presenters write after a file name,
// "clip.mp4?autostart&loop&noprogress&start=2&stop=4", applied to `media`;
// unknown ones are ignored. True when there was one it knows.
bool applyOptions(const QString& query, PageMedia& media);

// The console's text for a media that cannot be played; empty for one that
// can. For TooLarge, the limit it ran into: its own, or that of all the
// copies together.
QString problemText(const PageMedia& media, qint64 limitBytes = 0, bool allCopies = false);

} // namespace PageMediaReader
