#pragma once

#include "PageMedia.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <mutex>

#include <mupdf/pdf.h>

// A private folder for the copies of a document's embedded media, which a
// player can only open as files. Made on the first copy, mode 0700, in the
// user's cache folder ($XDG_CACHE_HOME/pellora/media, or one a test names),
// and removed with all it holds when this owner goes. Folders whose makers
// died without removing them are removed by removeStale, which the program
// runs when it starts, and by the next folder made in the same place.
//
// On disk rather than in /tmp or the runtime folder: those are often RAM
// disks, and a single clip may be hundreds of megabytes.
class MediaFolder final {
public:
    struct Limits {
        // One copy, as decoded; a stream that claims more is refused unread,
        // one that turns out larger is cut off there and dropped.
        qint64 fileBytes = qint64(512) << 20;
        // All the copies of the folder together.
        qint64 totalBytes = qint64(2) << 30;
        // Left free on the disk, whatever the limits allow.
        qint64 spareDiskBytes = qint64(256) << 20;
    };

    static constexpr char prefix[] = "pellora-media-";

    // `base`: where the folder is made; empty for cacheFolder().
    explicit MediaFolder(QString base = {});
    MediaFolder(QString base, Limits limits);
    ~MediaFolder();
    MediaFolder(const MediaFolder&) = delete;
    MediaFolder& operator=(const MediaFolder&) = delete;

    // Empty until the first copy has made the folder.
    QString path() const;

    // $XDG_CACHE_HOME/pellora/media ($HOME/.cache when unset or relative).
    static QString cacheFolder();
    // Removes the folders in `base` (empty: cacheFolder()) left by programs
    // that died. Slow on a large leftover: not for the GUI thread.
    static void removeStale(const QString& base = {});
    const Limits& limits() const { return limits_; }

    // Runs `step` while holding the document (its lock): false when the
    // document could not be had (the job was cancelled), and then the copy
    // gives up. Taken and released for each piece copied, so that drawing
    // goes on while a long clip is copied.
    using WithDocument = std::function<bool(const std::function<void()>& step)>;

    // Copies the stream of an embedded `media` (read as NotCopied; any other
    // is left alone) into the
    // folder, decoded, under a name made here, and makes it Playable there,
    // or says why not. A stream copied once is not copied again: the same
    // file serves every page and annotation that names it. Any thread;
    // copies run one at a time, and one asked for while another runs is
    // left NotCopied rather than waited for. `cookie` aborted stops it.
    // Never throws.
    void copy(fz_context* ctx, pdf_document* document, PageMedia& media, const WithDocument& withDocument,
        const fz_cookie* cookie);

private:
    struct Copied {
        PageMedia::Status status = PageMedia::Status::NotCopied;
        QString path;
        PageMedia::Kind kind = PageMedia::Kind::Video;
        bool allCopies = false; // TooLarge: for what the folder holds already
    };
    Copied copyStream(fz_context* ctx, pdf_document* document, const PageMedia::Stream& stream,
        const WithDocument& withDocument, const fz_cookie* cookie);
    bool makeFolder(); // with copying_ held, and not mutex_: it may be slow
    void settle(PageMedia& media, const Copied& copied) const;

    QString base_;
    QString madeIn_; // the folder's parent, once made
    Limits limits_;
    mutable std::mutex mutex_;
    std::mutex copying_;
    int baseFd_ = -1;
    int folderFd_ = -1;
    QByteArray name_;
    bool failed_ = false; // no folder could be made: not tried again
    qint64 used_ = 0;
    // By the whole stream (an object read two ways is two copies): copied,
    // or refused for good (too large, not media, damaged).
    std::map<PageMedia::Stream, Copied> copies_;
};
