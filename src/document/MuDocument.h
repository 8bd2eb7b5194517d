#pragma once

#include "PageTransition.h"
#include "PdfFile.h"

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <mupdf/fitz.h>

class MuContext;

// One opened PDF as MuPDF holds it: the context with its memory cap, the
// bytes it reads and the document, with the bounds of every page. Shared by
// the source and every drawing thread: a drawing that cannot be stopped may
// outlive the source that asked for it, and must find all of this still
// there when it comes back.
class MuDocument final {
public:
    struct Options {
        size_t memoryCap = 0; // 0: MuContext's default
        qint64 inMemoryLimit = PdfFile::defaultMemoryLimit;
    };

    // Throws FileError for a file that cannot be read and AppError for one
    // that is not a PDF, is password protected or has no pages.
    static std::shared_ptr<MuDocument> open(const QString& path, const Options& options);

    ~MuDocument();
    MuDocument(const MuDocument&) = delete;
    MuDocument& operator=(const MuDocument&) = delete;

    const std::shared_ptr<const MuContext>& context() const { return context_; }
    // Crop box with rotation applied, in MuPDF's top-left space, per page.
    const std::vector<fz_rect>& bounds() const { return bounds_; }
    // The text notes of every page, read at opening.
    const std::vector<QString>& notes() const { return notes_; }
    // The page labels, read at opening; empty for a document without.
    const std::vector<QString>& labels() const { return labels_; }
    // The transition and display time of every page, read at opening.
    const std::vector<PagePresentation>& presentations() const { return presentations_; }

    // MuPDF's documents are for one thread at a time: the document is only
    // used by whoever holds the mutex (recording a page, not drawing it).
    std::timed_mutex& mutex() { return mutex_; }
    // Takes the mutex into `lock`, waiting while `cookie` is not aborted and
    // `longestWait` has not passed (max: no bound); true when held.
    bool hold(std::unique_lock<std::timed_mutex>& lock, const fz_cookie* cookie,
        std::chrono::milliseconds longestWait = std::chrono::milliseconds::max());
    fz_document* document() const { return document_; }
    // The bytes the document is read from, as they were when it was opened;
    // held by whoever needs them after the document is gone.
    const std::shared_ptr<const PdfFile>& file() const { return file_; }

private:
    explicit MuDocument(const QString& path, qint64 inMemoryLimit);

    std::shared_ptr<const MuContext> context_;
    std::shared_ptr<const PdfFile> file_;
    fz_document* document_ = nullptr;
    std::vector<fz_rect> bounds_;
    std::vector<QString> notes_;
    std::vector<QString> labels_;
    std::vector<PagePresentation> presentations_;
    std::timed_mutex mutex_;
};
