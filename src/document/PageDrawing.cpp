#include "PageDrawing.h"

#include "MuContext.h"
#include "MuDocument.h"
#include "PageNotes.h"

#include <chrono>
#include <cmath>
#include <limits>

#include <sys/mman.h>

namespace {

// MuPDF unwinds with longjmp, so each guarded call sits in a function of its
// own: no C++ exception and no object with a destructor may cross fz_try, and
// what the block changes is declared with fz_var so it survives the jump.

// The page's annotations but the speaker's notes: a sticky note's icon is
// not for the audience, nor for the console's pictures of what it sees.
void runAnnotations(fz_context* ctx, fz_page* page, fz_device* device, fz_cookie* cookie)
{
    pdf_page* pdfPage = pdf_page_from_fz_page(ctx, page);
    if (!pdfPage) {
        fz_run_page_annots(ctx, page, device, fz_identity, cookie);
        return;
    }
    for (pdf_annot* annotation = pdf_first_annot(ctx, pdfPage); annotation;
         annotation = pdf_next_annot(ctx, annotation)) {
        if (cookie && cookie->abort)
            return;
        if (!PageNotes::isNote(ctx, pdf_annot_obj(ctx, annotation)))
            pdf_run_annot(ctx, annotation, device, fz_identity, cookie);
    }
}

// The page as a display list: everything the interpreter does with the file
// happens here. A page that breaks off half way keeps what was recorded.
fz_display_list* record(
    fz_context* ctx, fz_document* document, int index, fz_rect bounds, fz_cookie* cookie, bool* brokeOff)
{
    fz_page* page = nullptr;
    fz_display_list* list = nullptr;
    fz_device* device = nullptr;
    fz_var(page);
    fz_var(list);
    fz_var(device);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, document, index);
        list = fz_new_display_list(ctx, bounds);
        device = fz_new_list_device(ctx, list);
        fz_run_page_contents(ctx, page, device, fz_identity, cookie);
        runAnnotations(ctx, page, device, cookie);
        fz_run_page_widgets(ctx, page, device, fz_identity, cookie);
        fz_close_device(ctx, device);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx)
    {
        *brokeOff = true;
    }
    return list;
}

// Straight into the QImage's memory: BGRA bytes with alpha 255 everywhere are
// exactly Format_RGB32's 0xffRRGGBB words.
bool rasterize(fz_context* ctx, fz_display_list* list, QImage& image, fz_matrix ctm, fz_cookie* cookie, bool* brokeOff)
{
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    bool ready = false;
    fz_var(pixmap);
    fz_var(device);
    fz_var(ready);
    fz_try(ctx)
    {
        pixmap = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), image.width(), image.height(), nullptr, 1,
            int(image.bytesPerLine()), image.bits());
        fz_clear_pixmap_with_value(ctx, pixmap, 255);
        device = fz_new_draw_device(ctx, fz_identity, pixmap);
        ready = true;
        fz_run_display_list(
            ctx, list, device, ctm, fz_make_rect(0, 0, float(image.width()), float(image.height())), cookie);
        fz_close_device(ctx, device);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx)
    {
        // What was drawn before the break stays, as a viewer would show it.
        *brokeOff = true;
    }
    return ready;
}

// A bitmap in memory of its own, mapped from the system and unmapped when
// the last copy of the image goes: pages come and go by the megabyte on
// several threads, and taken from malloc they left tens of MiB behind in the
// threads' heaps, free but held.
QImage mappedImage(int width, int height)
{
    struct Mapping {
        void* address = nullptr;
        size_t bytes = 0;
    };
    const qsizetype bytesPerLine = qsizetype(width) * 4;
    const size_t bytes = size_t(bytesPerLine) * size_t(height);
    void* address = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        return {};
    auto* mapping = new Mapping { address, bytes };
    return QImage(
        static_cast<uchar*>(address), width, height, bytesPerLine, QImage::Format_RGB32,
        [](void* info) {
            auto* mapping = static_cast<Mapping*>(info);
            ::munmap(mapping->address, mapping->bytes);
            delete mapping;
        },
        mapping);
}

} // namespace

Drawing PageDrawing::draw(fz_context* ctx, MuDocument& document, int index, QRectF part, QSizeF size, qint64 width,
    fz_cookie* cookie, const std::function<void()>& started, std::chrono::milliseconds longestWait)
{
    if (!ctx || width <= 0 || index < 0 || size_t(index) >= document.bounds().size() || part.width() <= 0
        || part.height() <= 0 || size.width() <= 0 || size.height() <= 0)
        return {};
    const qint64 height = std::max<qint64>(1, std::llround(double(width) * size.height() / size.width()));
    if (height > std::numeric_limits<int>::max() || width > std::numeric_limits<int>::max() / 4
        || width * height > maxBitmapBytes / 4)
        return {};
    const fz_rect bounds = document.bounds()[size_t(index)];
    // Where the part begins on the page, in the page's own space.
    const float left = bounds.x0 + float(part.x()) * (bounds.x1 - bounds.x0);
    const float top = bounds.y0 + float(part.y()) * (bounds.y1 - bounds.y0);
    const unsigned refusedBefore = MuContext::refusalsOnThisThread();

    fz_display_list* list = nullptr;
    bool brokeOff = false;
    {
        // Another thread recording a page holds the document for at most its
        // own budget and grace. One given up while recording may hold it for
        // as long as a decoder that never looks at the cookie takes, and
        // every page after it must still come back in bounded time.
        std::unique_lock<std::timed_mutex> lock;
        if (!document.hold(lock, cookie, longestWait))
            return { Drawing::Outcome::Cancelled, QImage() };
        started();
        list = record(ctx, document.document(), index, bounds, cookie, &brokeOff);
    }
    Drawing drawing;
    QImage image;
    bool drawn = false;
    if (list && !cookie->abort) {
        image = mappedImage(int(width), int(height));
        if (!image.isNull()) {
            const fz_matrix ctm = fz_pre_translate(
                fz_scale(float(double(width) / size.width()), float(double(height) / size.height())), -left, -top);
            drawn = rasterize(ctx, list, image, ctm, cookie, &brokeOff);
        }
    }
    fz_drop_display_list(ctx, list);

    if (cookie->abort) {
        drawing.outcome = Drawing::Outcome::Cancelled;
    } else if (drawn && (MuContext::refusalsOnThisThread() == refusedBefore || (cookie->errors == 0 && !brokeOff))) {
        // Memory refused and recovered from (MuPDF empties its store and
        // tries again) left nothing out; refused with an error, it left out
        // whatever needed it, and the page would silently lack it.
        drawing.outcome = Drawing::Outcome::Drawn;
        drawing.image = std::move(image);
    }
    return drawing;
}
