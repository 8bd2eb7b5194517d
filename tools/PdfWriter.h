#pragma once

// The pieces pdfgen writes its documents with: a content stream built up
// with PDF operators, and a document of pages that share two fonts, saved
// with MuPDF's own writer.

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <iterator>
#include <string>

namespace pdfgen {

struct Rgb {
    double r, g, b;
};

// A content stream built up with PDF operators, in page coordinates with the
// origin at the bottom left, as PDF has it.
class Canvas {
public:
    Canvas(fz_context* ctx, double height)
        : ctx_(ctx)
        , height_(height)
    {
        buf_ = fz_new_buffer(ctx, 1024);
    }
    ~Canvas() { fz_drop_buffer(ctx_, buf_); }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    fz_buffer* buffer() const { return buf_; }

    // Rectangles are given from the top left, the way slides are designed.
    void fill(double x, double y, double w, double h, Rgb c)
    {
        fz_append_printf(ctx_, buf_, "%g %g %g rg %g %g %g %g re f\n", c.r, c.g, c.b, x, height_ - y - h, w, h);
    }
    void stroke(double x, double y, double w, double h, double lineWidth, Rgb c)
    {
        fz_append_printf(
            ctx_, buf_, "%g w %g %g %g RG %g %g %g %g re S\n", lineWidth, c.r, c.g, c.b, x, height_ - y - h, w, h);
    }
    void line(double x0, double y0, double x1, double y1, double lineWidth, Rgb c)
    {
        fz_append_printf(ctx_, buf_, "%g w %g %g %g RG %g %g m %g %g l S\n", lineWidth, c.r, c.g, c.b, x0, height_ - y0,
            x1, height_ - y1);
    }
    void circle(double cx, double cy, double radius, Rgb c)
    {
        // Four Bézier quarters; 0.5523 is the usual circle constant.
        const double k = 0.5523 * radius;
        const double y = height_ - cy;
        fz_append_printf(ctx_, buf_,
            "%g %g %g rg %g %g m %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c f\n",
            c.r, c.g, c.b, cx + radius, y, cx + radius, y + k, cx + k, y + radius, cx, y + radius, cx - k, y + radius,
            cx - radius, y + k, cx - radius, y, cx - radius, y - k, cx - k, y - radius, cx, y - radius, cx + k,
            y - radius, cx + radius, y - k, cx + radius, y);
    }
    // Baseline at y from the top; font F1 is Helvetica, F2 Helvetica-Bold.
    void text(double x, double y, double size, Rgb c, const std::string& s, bool bold = false)
    {
        std::string escaped;
        for (char ch : s) {
            if (ch == '(' || ch == ')' || ch == '\\')
                escaped += '\\';
            escaped += ch;
        }
        fz_append_printf(ctx_, buf_, "BT /%s %g Tf %g %g %g rg 1 0 0 1 %g %g Tm (%s) Tj ET\n", bold ? "F2" : "F1", size,
            c.r, c.g, c.b, x, height_ - y, escaped.c_str());
    }

    // Operators as they stand, for what the helpers above do not draw.
    void raw(const char* operators) { fz_append_string(ctx_, buf_, operators); }

private:
    fz_context* ctx_;
    double height_;
    fz_buffer* buf_ = nullptr;
};

class Writer {
public:
    explicit Writer(fz_context* ctx)
        : ctx_(ctx)
    {
        doc_ = pdf_create_document(ctx);
        fz_font* regular = fz_new_base14_font(ctx, "Helvetica");
        fz_font* bold = fz_new_base14_font(ctx, "Helvetica-Bold");
        resources_ = pdf_new_dict(ctx, doc_, 1);
        pdf_obj* fonts = pdf_dict_put_dict(ctx, resources_, PDF_NAME(Font), 2);
        pdf_dict_puts_drop(ctx, fonts, "F1", pdf_add_simple_font(ctx, doc_, regular, PDF_SIMPLE_ENCODING_LATIN));
        pdf_dict_puts_drop(ctx, fonts, "F2", pdf_add_simple_font(ctx, doc_, bold, PDF_SIMPLE_ENCODING_LATIN));
        fz_drop_font(ctx, regular);
        fz_drop_font(ctx, bold);
    }
    ~Writer()
    {
        pdf_drop_obj(ctx_, resources_);
        pdf_drop_document(ctx_, doc_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    pdf_obj* addPage(double w, double h, int rotate, const Canvas& canvas)
    {
        pdf_obj* page = pdf_add_page(ctx_, doc_, fz_make_rect(0, 0, w, h), rotate, resources_, canvas.buffer());
        pdf_insert_page(ctx_, doc_, -1, page);
        pdf_drop_obj(ctx_, page);
        return pdf_lookup_page_obj(ctx_, doc_, pdf_count_pages(ctx_, doc_) - 1);
    }

    void save(const std::string& path, const pdf_write_options& options = pdf_default_write_options)
    {
        pdf_save_document(ctx_, doc_, path.c_str(), &options);
    }

    pdf_document* document() const { return doc_; }
    // Shared by every page of this writer.
    pdf_obj* resources() const { return resources_; }

    fz_buffer* saveToBuffer()
    {
        fz_buffer* buffer = fz_new_buffer(ctx_, 4096);
        fz_output* out = fz_new_output_with_buffer(ctx_, buffer);
        pdf_write_options options = pdf_default_write_options;
        pdf_write_document(ctx_, doc_, out, &options);
        fz_close_output(ctx_, out);
        fz_drop_output(ctx_, out);
        return buffer;
    }

private:
    fz_context* ctx_;
    pdf_document* doc_ = nullptr;
    pdf_obj* resources_ = nullptr;
};

inline constexpr Rgb ink { 0.11, 0.11, 0.13 };
inline constexpr Rgb paper { 0.98, 0.97, 0.95 };
inline constexpr Rgb grey { 0.45, 0.45, 0.5 };
inline constexpr Rgb accents[] = { { 0.18, 0.44, 0.86 }, { 0.93, 0.45, 0.20 }, { 0.20, 0.62, 0.42 },
    { 0.62, 0.30, 0.72 }, { 0.85, 0.22, 0.32 }, { 0.96, 0.74, 0.25 } };

// A page of the sample deck's look: slide `index` of `count`.
void drawSlide(Canvas& c, size_t index, size_t count);

// The decks with page labels and links (DeckFixtures.cpp).
void writeDeckFixtures(fz_context* ctx, const std::string& dir);

// Turned and cropped pages for ink, and a document that forbids annotating
// (InkFixtures.cpp).
void writeInkFixtures(fz_context* ctx, const std::string& dir);
// The decks with page transitions and display times (TransitionFixtures.cpp).
void writeTransitionFixtures(fz_context* ctx, const std::string& dir);

// The decks with videos and sounds (MediaFixtures.cpp), embedding clips
// from the folder `clips`.
void writeMediaFixtures(fz_context* ctx, const std::string& dir, const std::string& clips);

} // namespace pdfgen
