#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

#include <sys/stat.h>

#include <mupdf/fitz.h>

// The bytes of a PDF as they were when it was opened. A file of reasonable
// size is read whole, so a LaTeX run that rewrites it in place during the
// talk changes nothing on screen; a larger one stays open by descriptor, so
// at least a file replaced under the same name keeps being read.
//
// Only regular files are opened: a FIFO or a device named talk.pdf is
// refused after a stat, before anything could block on it.
class PdfFile final {
public:
    static constexpr qint64 defaultMemoryLimit = qint64(512) << 20;

    // Throws FileError for a file that is missing, a folder or unreadable,
    // AppError ("not a readable PDF") for anything else that is not a PDF.
    PdfFile(const QString& path, qint64 memoryLimit = defaultMemoryLimit);
    ~PdfFile();
    PdfFile(const PdfFile&) = delete;
    PdfFile& operator=(const PdfFile&) = delete;

    qint64 size() const { return size_; }
    bool inMemory() const { return file_ == nullptr; }

    // The whole file, when it was read whole; else empty.
    const QByteArray& bytes() const { return bytes_; }
    // For a reader of its own on another thread, of a file kept open: a new
    // descriptor on the very file opened (not whatever the name leads to
    // now), which shares no read position with the drawing threads. Null,
    // with errno set, when it cannot be had; ESTALE when the file was
    // changed in place since it was opened, so its bytes are no longer those
    // presented. The caller closes it.
    FILE* reopen() const;
    // Whether `fd`, a descriptor on the file kept open, still reads the
    // bytes presented: nothing about the file has changed since it was
    // opened but, perhaps, its losing its last name (replaced by another,
    // or deleted), which writes nothing into it. Asked again after a long
    // read, since MuPDF reads the file as it goes.
    bool unchangedSinceOpening(int fd) const;
    // The file's permission bits when it was opened.
    mode_t permissions() const { return permissions_; }
    // Whether the name now leads somewhere else than to the file as it was
    // opened: another file, or the same one changed in place.
    bool changedOnDisk() const;

    // A stream over the bytes for MuPDF, which reads it from one thread at a
    // time. May throw through fz_throw, so it is called inside fz_try.
    fz_stream* open(fz_context* ctx) const;

private:
    // What the file was when opened. The change time is the kernel's own:
    // a program that writes into the file and then puts its modification
    // time back, as copying tools that keep times do, still moves it.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        qint64 size = 0;
        qint64 modified = 0; // nanoseconds since the epoch
        qint64 changed = 0; // likewise
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    static Identity identity(const struct stat& info);
    bool unchanged(const struct stat& now) const;

    QByteArray name_;
    Identity opened_;
    mode_t permissions_ = 0;
    QByteArray bytes_;
    FILE* file_ = nullptr;
    // file_'s, read here rather than from file_, which the drawing threads use.
    int descriptor_ = -1;
    qint64 size_ = 0;
};
