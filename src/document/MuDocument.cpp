#include "MuDocument.h"

#include "AppError.h"
#include "MuContext.h"
#include "PageLabels.h"
#include "PageNotes.h"
#include "PagePresentations.h"
#include "PageTree.h"
#include "Strings.h"

#include <mupdf/pdf.h>

namespace {

AppError appError(const char* key)
{
    return AppError { Strings::get(QString::fromLatin1(key)) };
}

struct Opened {
    fz_document* document = nullptr;
    bool locked = false;
};

// MuPDF unwinds with longjmp, so the guarded calls sit in a function of their
// own: no C++ exception and no object with a destructor may cross fz_try.
Opened openDocument(fz_context* ctx, const PdfFile& file)
{
    fz_stream* stream = nullptr;
    fz_document* document = nullptr;
    int locked = 0;
    fz_var(stream);
    fz_var(document);
    fz_var(locked);
    fz_try(ctx)
    {
        stream = file.open(ctx);
        document = &pdf_open_document_with_stream(ctx, stream)->super;
        // Encrypted files that open with the empty password are the common
        // case (copy or print restrictions); no password is ever asked for.
        locked = fz_needs_password(ctx, document) && !fz_authenticate_password(ctx, document, "");
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stream); // the document keeps its own reference
    }
    fz_catch(ctx)
    {
        fz_drop_document(ctx, document);
        return {};
    }
    return { document, locked != 0 };
}

} // namespace

MuDocument::MuDocument(const QString& path, qint64 inMemoryLimit)
    : file_(std::make_shared<const PdfFile>(path, inMemoryLimit))
{
}

MuDocument::~MuDocument()
{
    if (context_)
        fz_drop_document(context_->get(), document_);
}

std::shared_ptr<MuDocument> MuDocument::open(const QString& path, const Options& options)
{
    std::shared_ptr<MuDocument> opened(new MuDocument(path, options.inMemoryLimit));
    auto context
        = std::make_shared<const MuContext>(options.memoryCap ? options.memoryCap : MuContext::defaultMemoryCap());
    if (!context->isValid())
        throw appError("macos.invalidPdf");
    opened->context_ = context;
    fz_context* ctx = context->get();

    const Opened document = openDocument(ctx, *opened->file_);
    opened->document_ = document.document;
    if (!document.document)
        throw appError("macos.invalidPdf");
    if (document.locked)
        throw appError("errors.passwordProtected");

    opened->bounds_ = PageTree::read(ctx, pdf_document_from_fz_document(ctx, document.document), opened->file_->size());
    if (opened->bounds_.empty())
        throw appError("errors.noPages");
    pdf_document* pdf = pdf_document_from_fz_document(ctx, document.document);
    opened->notes_ = PageNotes::read(ctx, pdf, int(opened->bounds_.size()));
    opened->labels_ = PageLabels::read(ctx, pdf, qint64(opened->bounds_.size()));
    opened->presentations_ = PagePresentations::read(ctx, pdf, int(opened->bounds_.size()));
    return opened;
}

bool MuDocument::hold(
    std::unique_lock<std::timed_mutex>& lock, const fz_cookie* cookie, std::chrono::milliseconds longestWait)
{
    lock = std::unique_lock(mutex_, std::defer_lock);
    const auto until = longestWait == std::chrono::milliseconds::max() ? std::chrono::steady_clock::time_point::max()
                                                                       : std::chrono::steady_clock::now() + longestWait;
    // In short steps, so that a cancel is noticed while waiting.
    while (!lock.try_lock_for(std::chrono::milliseconds(10))) {
        if (cookie->abort || std::chrono::steady_clock::now() >= until)
            return false;
    }
    return true;
}
