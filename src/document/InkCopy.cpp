#include "InkCopy.h"

#include "InkSimplify.h"
#include "MuContext.h"
#include "PdfFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

#include <unistd.h>

namespace {

// MuPDF unwinds with longjmp, so each guarded call sits in a function of its
// own: no C++ exception and no object with a destructor may cross fz_try, and
// what the block changes is declared with fz_var so it survives the jump.

struct Opened {
    pdf_document* document = nullptr;
    bool locked = false;
    bool mayAnnotate = false;
};

// From the bytes in memory, or else from `file`.
Opened openDocument(fz_context* ctx, const unsigned char* data, size_t size, FILE* file)
{
    fz_stream* stream = nullptr;
    pdf_document* document = nullptr;
    int locked = 0;
    int mayAnnotate = 0;
    fz_var(stream);
    fz_var(document);
    fz_var(locked);
    fz_var(mayAnnotate);
    fz_try(ctx)
    {
        stream = file ? fz_open_file_ptr_no_close(ctx, file) : fz_open_memory(ctx, data, size);
        document = pdf_open_document_with_stream(ctx, stream);
        // What the presenter opened, it opened with the empty password.
        locked = fz_needs_password(ctx, &document->super) && !fz_authenticate_password(ctx, &document->super, "");
        mayAnnotate = !locked && pdf_has_permission(ctx, document, FZ_PERMISSION_ANNOTATE);
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stream); // the document keeps its own reference
    }
    fz_catch(ctx)
    {
        pdf_drop_document(ctx, document);
        return {};
    }
    return { document, locked != 0, mayAnnotate != 0 };
}

int countPages(fz_context* ctx, pdf_document* document)
{
    int count = -1;
    fz_var(count);
    fz_try(ctx)
    {
        count = pdf_count_pages(ctx, document);
    }
    fz_catch(ctx)
    {
        return -1;
    }
    return count;
}

// A page, and how its points as shown (MuPDF's page space, rotation and
// crop box applied) go back to the PDF's own user space.
struct PageSpace {
    pdf_page* page = nullptr;
    fz_rect shown {};
    fz_matrix toUser = fz_identity;
};

// The page is let go on every way out of annotating, an exception from
// simplifying a stroke included.
struct HeldPage {
    fz_context* ctx = nullptr;
    pdf_page* page = nullptr;
    ~HeldPage()
    {
        if (page)
            fz_drop_page(ctx, &page->super);
    }
};

bool loadPage(fz_context* ctx, pdf_document* document, int index, PageSpace* out)
{
    pdf_page* page = nullptr;
    fz_var(page);
    fz_try(ctx)
    {
        page = pdf_load_page(ctx, document, index);
        fz_rect mediabox;
        fz_matrix ctm;
        pdf_page_transform(ctx, page, &mediabox, &ctm);
        out->shown = fz_transform_rect(mediabox, ctm);
        out->toUser = fz_invert_matrix(ctm);
    }
    fz_catch(ctx)
    {
        if (page)
            fz_drop_page(ctx, &page->super);
        return false;
    }
    out->page = page;
    return true;
}

struct Look {
    float rgb[3] = { 0, 0, 0 };
    float opacity = 1;
    float width = 1; // in user space
    fz_rect rect {};
};

// The points are in user space already: the annotation's /InkList is
// written as it stands, and its appearance drawn from it.
bool addInk(fz_context* ctx, pdf_page* page, const fz_point* points, int count, const Look* look)
{
    pdf_annot* annotation = nullptr;
    fz_var(annotation);
    fz_try(ctx)
    {
        annotation = pdf_create_annot(ctx, page, PDF_ANNOT_INK);
        pdf_obj* object = pdf_annot_obj(ctx, annotation);
        pdf_obj* list = pdf_dict_put_array(ctx, object, PDF_NAME(InkList), 1);
        pdf_obj* path = pdf_array_push_array(ctx, list, 2 * count);
        for (int i = 0; i < count; ++i) {
            pdf_array_push_real(ctx, path, points[i].x);
            pdf_array_push_real(ctx, path, points[i].y);
        }
        pdf_set_annot_border(ctx, annotation, look->width);
        pdf_set_annot_color(ctx, annotation, 3, look->rgb);
        pdf_set_annot_opacity(ctx, annotation, look->opacity);
        pdf_dict_put_rect(ctx, object, PDF_NAME(Rect), look->rect);
        // Readers that draw annotations only from their appearance stream
        // (most of them) get one.
        pdf_dirty_annot(ctx, annotation);
        pdf_update_annot(ctx, annotation);
    }
    fz_always(ctx)
    {
        pdf_drop_annot(ctx, annotation);
    }
    fz_catch(ctx)
    {
        return false;
    }
    return true;
}

// Where MuPDF's writer sends the file: straight to the descriptor, so that
// the error of a failed write (a full disk, a folder gone read-only) is
// known by its number.
struct Sink {
    int fd = -1;
    const std::atomic<bool>* cancelled = nullptr;
    int error = 0;
    int64_t written = 0;
};

void sinkWrite(fz_context* ctx, void* state, const void* data, size_t size)
{
    auto* sink = static_cast<Sink*>(state);
    // Asked with every buffer: a document of a gigabyte is not written to
    // its end when the application is quitting.
    if (sink->cancelled && sink->cancelled->load(std::memory_order_relaxed)) {
        sink->error = ECANCELED;
        fz_throw(ctx, FZ_ERROR_GENERIC, "cancelled");
    }
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = ::write(sink->fd, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            sink->error = done < 0 ? errno : ENOSPC;
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot write the copy");
        }
        bytes += done;
        size -= size_t(done);
        sink->written += done;
    }
}

int64_t sinkTell(fz_context*, void* state)
{
    return static_cast<Sink*>(state)->written;
}

bool writeDocument(fz_context* ctx, pdf_document* document, Sink* sink)
{
    fz_output* out = nullptr;
    fz_var(out);
    fz_try(ctx)
    {
        out = fz_new_output(ctx, 64 * 1024, sink, sinkWrite, nullptr, nullptr);
        out->tell = sinkTell;
        // Written whole, not as an update appended to the original: the
        // document may have been repaired on reading. Encrypted as it was.
        pdf_write_options options = pdf_default_write_options;
        options.do_encrypt = PDF_ENCRYPT_KEEP;
        pdf_write_document(ctx, document, out, &options);
        fz_close_output(ctx, out);
    }
    fz_always(ctx)
    {
        fz_drop_output(ctx, out);
    }
    fz_catch(ctx)
    {
        return false;
    }
    return true;
}

// Far beyond any page (14 400 points at most), near enough that a stroke
// flung off the page never becomes a number a reader chokes on.
constexpr double coordinateLimit = 1e5;
constexpr double widestStroke = 1000;

Look lookOf(const InkStroke& stroke, const fz_matrix& toUser)
{
    Look look;
    const QColor rgb = stroke.color.toRgb();
    look.rgb[0] = float(rgb.redF());
    look.rgb[1] = float(rgb.greenF());
    look.rgb[2] = float(rgb.blueF());
    look.opacity = std::isfinite(stroke.opacity) ? float(std::clamp(stroke.opacity, 0.0, 1.0)) : 1.0F;
    // One width for the whole annotation: the widest the screen drew it,
    // so that nothing drawn is left uncovered.
    double width = stroke.widthAt(0);
    for (size_t i = 1; i < stroke.pressures.size(); ++i)
        width = std::max(width, double(stroke.widthAt(i)));
    width = std::isfinite(width) ? std::clamp(width, 0.0, widestStroke) : 2.0;
    look.width = float(width) * fz_matrix_expansion(toUser);
    return look;
}

} // namespace

InkCopy::InkCopy(std::shared_ptr<const PdfFile> file, size_t memoryCap, const std::atomic<bool>* cancelled)
    : file_(std::move(file))
    , cancelled_(cancelled)
    , context_(std::make_unique<MuContext>(memoryCap ? memoryCap : MuContext::defaultMemoryCap()))
{
    if (!file_)
        return;
    // A context is refused nothing but its memory.
    if (!context_->isValid()) {
        failure_.memory = true;
        return;
    }
    const unsigned refusals = MuContext::refusalsOnThisThread();
    if (!file_->inMemory()) {
        reopened_ = file_->reopen();
        if (!reopened_) {
            status_ = errno == ESTALE ? Status::Changed : Status::Unreadable;
            return;
        }
    }
    const QByteArray& bytes = file_->bytes();
    const Opened opened = openDocument(
        context_->get(), reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()), reopened_);
    document_ = opened.document;
    // MuPDF takes an object it had no memory to read for a missing one, and
    // carries on: what it read so is not the document presented.
    if (MuContext::refusalsOnThisThread() != refusals) {
        failure_.memory = true;
        pdf_drop_document(context_->get(), document_);
        document_ = nullptr;
    }
    if (!document_)
        status_ = Status::Unreadable;
    else if (opened.locked)
        status_ = Status::Locked;
    else if (!opened.mayAnnotate)
        status_ = Status::Forbidden;
    else
        status_ = Status::Ready;
}

InkCopy::~InkCopy()
{
    if (context_->isValid())
        pdf_drop_document(context_->get(), document_);
    if (reopened_)
        std::fclose(reopened_);
}

qint64 InkCopy::annotate(const InkPages& ink)
{
    if (status_ != Status::Ready)
        return -1;
    fz_context* ctx = context_->get();
    const unsigned refusals = MuContext::refusalsOnThisThread();
    const int pageCount = countPages(ctx, document_);
    if (pageCount < 0) {
        noteFailure(refusals);
        return -1;
    }
    qint64 added = 0;
    for (const auto& [index, strokes] : ink) {
        if (index < 0 || index >= pageCount || strokes.empty())
            continue;
        PageSpace space;
        if (!loadPage(ctx, document_, int(index), &space)) {
            noteFailure(refusals);
            return -1;
        }
        const HeldPage held { ctx, space.page };
        for (const InkStroke& stroke : strokes) {
            if (isCancelled())
                return -1;
            std::vector<QPointF> shown = InkSimplify::simplify(stroke.points);
            if (shown.empty())
                continue;
            // A dot: a line of no length, which the round caps of the
            // appearance draw as a disc.
            if (shown.size() == 1)
                shown.push_back(shown.front());
            Look look = lookOf(stroke, space.toUser);
            std::vector<fz_point> user;
            user.reserve(shown.size());
            fz_rect bounds = fz_empty_rect;
            for (const QPointF& p : shown) {
                const fz_point onPage
                    = fz_make_point(float(std::clamp(p.x(), -coordinateLimit, coordinateLimit)) + space.shown.x0,
                        float(std::clamp(p.y(), -coordinateLimit, coordinateLimit)) + space.shown.y0);
                user.push_back(fz_transform_point(onPage, space.toUser));
                bounds = fz_include_point_in_rect(bounds, user.back());
            }
            look.rect = fz_expand_rect(bounds, look.width / 2);
            // A copy silently lacking some of the ink would be worse than
            // none.
            if (!addInk(ctx, space.page, user.data(), int(user.size()), &look)) {
                noteFailure(refusals);
                return -1;
            }
            ++added;
        }
    }
    // Pages or objects MuPDF had no memory for were taken for missing ones
    // on the way, without an error: the ink may not all be there.
    if (MuContext::refusalsOnThisThread() != refusals) {
        noteFailure(refusals);
        return -1;
    }
    return added;
}

int InkCopy::write(int fd)
{
    if (status_ != Status::Ready)
        return -1;
    const unsigned refusals = MuContext::refusalsOnThisThread();
    Sink sink { fd, cancelled_, 0, 0 };
    // An object MuPDF had no memory to read is written as missing, without
    // an error. A refusal may also have been met by emptying MuPDF's caches,
    // with nothing lost; there is no telling which, and a copy that may lack
    // part of the document is no copy.
    if (writeDocument(context_->get(), document_, &sink) && MuContext::refusalsOnThisThread() == refusals)
        return 0;
    if (sink.error)
        return sink.error;
    noteFailure(refusals);
    return -1;
}

bool InkCopy::unchangedSinceOpening() const
{
    return !reopened_ || file_->unchangedSinceOpening(::fileno(reopened_));
}

// MuPDF's error is still the context's to read once its catch is left.
// An allocation refused on this thread since `refusalsBefore` means the
// memory cap, whatever error MuPDF made of it on the way up.
void InkCopy::noteFailure(unsigned refusalsBefore)
{
    fz_context* ctx = context_->get();
    failure_.memory = fz_caught(ctx) == FZ_ERROR_MEMORY || MuContext::refusalsOnThisThread() != refusalsBefore;
    failure_.message = QString::fromUtf8(fz_caught_message(ctx)).trimmed();
}
