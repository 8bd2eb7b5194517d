#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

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

    // A stream over the bytes for MuPDF, which reads it from one thread at a
    // time. May throw through fz_throw, so it is called inside fz_try.
    fz_stream* open(fz_context* ctx) const;

private:
    QByteArray bytes_;
    FILE* file_ = nullptr;
    qint64 size_ = 0;
};
