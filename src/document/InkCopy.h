#pragma once

#include "InkStroke.h"

#include <QString>

#include <atomic>
#include <cstdio>
#include <memory>

#include <mupdf/pdf.h>

class MuContext;
class PdfFile;

// The document as it was opened, read afresh in a MuPDF context of its own
// (never the one presenting it, nor its drawing threads), the speaker's ink
// added as ink annotations, and written out whole. Made, used and dropped on
// one thread.
class InkCopy final {
public:
    enum class Status {
        Ready,
        Changed, // kept open, and changed in place since: no longer what was presented
        Unreadable, // could not be read again
        Locked, // needs a password
        Forbidden, // its permissions do not allow annotations
    };

    // Why MuPDF could not read the document again, annotate it or write
    // the copy.
    struct Failure {
        bool memory = false; // it ran into the memory a document may take
        QString message; // MuPDF's own words, in English
    };

    // `memoryCap` bounds MuPDF's memory as MuContext does (0: its default).
    // Once `cancelled` is set, annotating and writing stop at their next
    // step and fail.
    explicit InkCopy(
        std::shared_ptr<const PdfFile> file, size_t memoryCap = 0, const std::atomic<bool>* cancelled = nullptr);
    ~InkCopy();
    InkCopy(const InkCopy&) = delete;
    InkCopy& operator=(const InkCopy&) = delete;

    Status status() const { return status_; }

    // One ink annotation per stroke, on the page of its key (0 is the first
    // page), in the order given. Keys outside the document and strokes
    // without a finite point are left out. How many were added; -1 when the
    // document could not take them (see failure()) or once cancelled.
    qint64 annotate(const InkPages& ink);

    // The whole document, encrypted as the original was, into `fd`. 0 once
    // written, else the errno of the write that failed (ECANCELED once
    // cancelled), or -1 when MuPDF could not make it (see failure()).
    int write(int fd);

    const Failure& failure() const { return failure_; }

    // Whether the file MuPDF has been reading still holds the bytes
    // presented: a file kept open is read as the copy is made, so this is
    // asked once the copy is written. Always so for a file read whole.
    bool unchangedSinceOpening() const;

private:
    bool isCancelled() const { return cancelled_ && cancelled_->load(std::memory_order_relaxed); }
    void noteFailure(unsigned refusalsBefore);

    std::shared_ptr<const PdfFile> file_;
    const std::atomic<bool>* cancelled_ = nullptr;
    Failure failure_;
    std::unique_ptr<MuContext> context_;
    FILE* reopened_ = nullptr;
    pdf_document* document_ = nullptr;
    Status status_ = Status::Unreadable;
};
