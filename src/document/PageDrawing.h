#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <chrono>
#include <functional>

#include <mupdf/fitz.h>

class MuDocument;

// What came of drawing one page.
struct Drawing {
    enum class Outcome {
        Drawn, // the bitmap, complete or as far as a damaged page goes
        Cancelled, // its time ran out
        Failed, // no bitmap could be made, or the document's memory ran out
    };
    Outcome outcome = Outcome::Failed;
    QImage image; // null unless drawn
};

namespace PageDrawing {

// Bitmaps are made outside MuPDF's allocator; one larger than this is not
// even attempted.
constexpr qint64 maxBitmapBytes = qint64(1) << 30;

// On a drawing thread, with that thread's context: the `part` of page
// `index` (a fraction of it, x, y, width and height from 0 to 1) at exactly
// `width` pixels, the height rounded from `size` (the part's size in points,
// rotation applied), on white. The page is recorded while holding the document's mutex and
// drawn from the recording without it, so a drawing stuck in MuPDF's
// rasteriser never keeps the document from other threads. `started` is
// called once the document is held: the wait for another thread's recording
// is not the drawing's own time. A drawing stuck while recording may hold
// the document for minutes, so the wait ends, as Cancelled, after
// `longestWait`. `cookie` is watched throughout, the wait included; once
// aborted the drawing ends as Cancelled.
Drawing draw(fz_context* ctx, MuDocument& document, int index, QRectF part, QSizeF size, qint64 width,
    fz_cookie* cookie, const std::function<void()>& started,
    std::chrono::milliseconds longestWait = std::chrono::milliseconds::max());

} // namespace PageDrawing
