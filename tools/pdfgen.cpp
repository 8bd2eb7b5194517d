// pdfgen: writes the bundled sample deck and the PDF test fixtures with
// MuPDF's own writer, so no binary PDF is ever checked in or edited by hand.
//
//   pdfgen sample FILE      the twelve-page 16:9 sample deck
//   pdfgen fixtures DIR     every fixture the tests and benchmarks use
//   pdfgen media DIR CLIPS  the decks with videos and sounds, embedding
//                           clips from CLIPS (tests/fixtures-media)

#include "PdfWriter.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pdfgen {

struct Slide {
    const char* title;
    std::vector<const char*> lines;
};

// A talk about giving talks with Pellora: each page tries out something the
// presenter will want to see (text, colour, fine lines, large type).
const std::vector<Slide> slides = {
    { "Pellora", {} },
    { "Two displays, one talk",
        { "The audience sees the current page, full screen.", "You see the console: this page, the next one,",
            "the talk timer and every page in a strip." } },
    { "Turning pages",
        { "Right, Down, Space, Return or Page Down: next page.", "Left, Up, Backspace or Page Up: previous page.",
            "Home and End jump to the first and the last page." } },
    { "Finding a page",
        { "Tab or O opens the overview of all pages.", "G opens the go-to panel: type a number, press Return.",
            "F1, H or ? shows every key." } },
    { "Holding attention",
        { "B or . turns the audience display black.", "F freezes it while you look for a page.",
            "L turns the mouse into a laser pointer." } },
    { "Keeping time",
        { "The timer starts with your first page turn.", "P pauses and resumes it, R resets it.",
            "The console shows it large, right under the next page." } },
    { "Colour", {} },
    { "Fine lines", {} },
    { "Large type", {} },
    { "Displays",
        { "S swaps the two displays.", "F11 or Ctrl+Super+F toggles full screen", "when you only have one display." } },
    { "Ending", { "Escape or Q ends the presentation.", "Your recent decks wait on the start window." } },
    { "Thank you", {} },
};

void drawSlide(Canvas& c, size_t index, size_t count)
{
    const double W = 960, H = 540;
    const Slide& slide = slides[index];
    const Rgb accent = accents[index % std::size(accents)];
    c.fill(0, 0, W, H, paper);
    c.fill(0, 0, 24, H, accent);

    if (index == 0 || index + 1 == count) {
        c.fill(0, 0, W, H, ink);
        c.fill(0, 380, W, 12, accent);
        c.text(80, 250, 96, paper, slide.title, true);
        c.text(84, 310, 28, { 0.75, 0.75, 0.8 }, index == 0 ? "A sample deck for the presenter console" : "Questions?");
        c.circle(820, 200, 70, accent);
        c.circle(870, 150, 30, paper);
    } else {
        c.text(80, 110, 48, ink, slide.title, true);
        c.line(80, 135, 880, 135, 2, accent);
        double y = 210;
        for (const char* text : slide.lines) {
            c.circle(92, y - 10, 6, accent);
            c.text(112, y, 28, ink, text);
            y += 56;
        }
        if (std::strcmp(slide.title, "Colour") == 0) {
            for (int row = 0; row < 6; ++row)
                for (int col = 0; col < 16; ++col)
                    c.fill(
                        80 + col * 50, 170 + row * 50, 46, 46, { col / 15.0, row / 5.0, 1.0 - col / 15.0 * row / 5.0 });
        } else if (std::strcmp(slide.title, "Fine lines") == 0) {
            for (int i = 0; i < 60; ++i) {
                const double width = 0.25 + 0.05 * (i % 10);
                c.line(80 + i * 13.3, 170, 80 + i * 13.3, 470, width, ink);
            }
            c.stroke(80, 170, 800, 300, 0.5, accent);
        } else if (std::strcmp(slide.title, "Large type") == 0) {
            c.text(80, 330, 160, accent, "Aa Bb 123", true);
            c.text(80, 420, 14, ink, "and small type, 14 points, for the people in the front row.");
        }
    }
    char footer[32];
    std::snprintf(footer, sizeof footer, "%zu / %zu", index + 1, count);
    c.text(W - 110, H - 28, 16, grey, footer);
}

void writeSample(fz_context* ctx, const std::string& path)
{
    Writer w(ctx);
    for (size_t i = 0; i < slides.size(); ++i) {
        Canvas c(ctx, 540);
        drawSlide(c, i, slides.size());
        w.addPage(960, 540, 0, c);
    }
    pdf_write_options options = pdf_default_write_options;
    options.do_compress = 1;
    options.do_garbage = 1;
    w.save(path, options);
}

// An upright arrow and a label, so a test or a person can tell which way up
// a rotated page was drawn.
void drawOrientationPage(Canvas& c, double w, double h, const char* label)
{
    c.fill(0, 0, w, h, { 1, 1, 1 });
    c.fill(0, 0, w, h / 4, { 0.9, 0.1, 0.1 });
    c.fill(w / 2 - 20, h / 4, 40, h / 2, ink);
    c.text(40, h - 40, 24, ink, label);
}

// The hostile fixtures: files that lie about themselves or take forever to
// draw, each as small as the fault allows.

// One real page under a root that counts `count`.
void writeLyingCount(fz_context* ctx, const std::string& path, int count)
{
    Writer w(ctx);
    Canvas c(ctx, 540);
    drawOrientationPage(c, 960, 540, "the page tree lies about its count");
    w.addPage(960, 540, 0, c);
    pdf_dict_put_int(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, w.document()), "Root/Pages"), PDF_NAME(Count), count);
    w.save(path);
}

// The width of page i of the many-page fixtures changes every ten pages, so
// a page found at the wrong place in the tree shows in its size.
double manyPagesWidth(int i)
{
    return 400 + (i / 10 % 7) * 10;
}

// `count` pages sharing one small content stream. Flat: every page a kid of
// the root, with a media box of its own. Balanced: ten kids to a node, and
// each ten pages inherit their media box from the node above them.
//
// Written out object by object rather than through pdf_document, whose
// object table grows one entry at a time: quadratic, and many minutes for a
// hundred thousand objects under the sanitizers.
void writeManyPages(fz_context* ctx, const std::string& path, int count, bool balanced)
{
    struct Node {
        int parent = 0;
        std::vector<int> kids;
        int count = 1;
        double width = 0; // media box width, when the node has one
    };
    // Objects 1 and 2 are the catalogue and the root of the tree, 3 the
    // content stream, 4 the empty resources; pages from 5, then the nodes.
    constexpr int firstPage = 5;
    std::vector<Node> objects(size_t(firstPage + count));
    objects[2].count = 0;
    std::vector<int> level;
    for (int i = 0; i < count; ++i) {
        level.push_back(firstPage + i);
        if (!balanced)
            objects[size_t(firstPage + i)].width = manyPagesWidth(i);
    }
    auto adopt = [&](int parent, const std::vector<int>& kids) {
        for (int kid : kids) {
            objects[size_t(kid)].parent = parent;
            objects[size_t(parent)].kids.push_back(kid);
            objects[size_t(parent)].count += objects[size_t(kid)].count;
        }
    };
    for (bool leaves = true; balanced && level.size() > 10; leaves = false) {
        std::vector<int> parents;
        for (size_t from = 0; from < level.size(); from += 10) {
            const int node = int(objects.size());
            objects.push_back({ 0, {}, 0, leaves ? manyPagesWidth(int(from)) : 0 });
            adopt(node,
                std::vector<int>(level.begin() + long(from), level.begin() + long(std::min(from + 10, level.size()))));
            parents.push_back(node);
        }
        level = parents;
    }
    adopt(2, level);

    fz_output* out = fz_new_output_with_path(ctx, path.c_str(), 0);
    std::vector<int64_t> offsets(objects.size(), 0);
    fz_try(ctx)
    {
        fz_write_string(ctx, out, "%PDF-1.7\n");
        for (size_t num = 1; num < objects.size(); ++num) {
            offsets[num] = fz_tell_output(ctx, out);
            fz_write_printf(ctx, out, "%d 0 obj\n", int(num));
            const Node& node = objects[num];
            if (num == 1)
                fz_write_string(ctx, out, "<</Type/Catalog/Pages 2 0 R>>");
            else if (num == 3)
                fz_write_string(ctx, out, "<</Length 31>>\nstream\n0.9 0.1 0.1 rg 0 0 40 300 re f\nendstream");
            else if (num == 4)
                fz_write_string(ctx, out, "<<>>");
            else if (node.kids.empty())
                fz_write_printf(ctx, out, "<</Type/Page/Parent %d 0 R/Contents 3 0 R/Resources 4 0 R", node.parent);
            else {
                fz_write_printf(ctx, out, "<</Type/Pages/Count %d/Kids[", node.count);
                for (int kid : node.kids)
                    fz_write_printf(ctx, out, "%d 0 R ", kid);
                fz_write_string(ctx, out, "]");
                if (node.parent)
                    fz_write_printf(ctx, out, "/Parent %d 0 R", node.parent);
            }
            if (num != 1 && num != 3 && num != 4) {
                if (node.width > 0)
                    fz_write_printf(ctx, out, "/MediaBox[0 0 %g 300]", node.width);
                fz_write_string(ctx, out, ">>");
            }
            fz_write_string(ctx, out, "\nendobj\n");
        }
        const int64_t xref = fz_tell_output(ctx, out);
        fz_write_printf(ctx, out, "xref\n0 %d\n0000000000 65535 f \n", int(objects.size()));
        for (size_t num = 1; num < objects.size(); ++num)
            fz_write_printf(ctx, out, "%010ld 00000 n \n", long(offsets[num]));
        fz_write_printf(
            ctx, out, "trailer\n<</Size %d/Root 1 0 R>>\nstartxref\n%ld\n%%%%EOF\n", int(objects.size()), long(xref));
        fz_close_output(ctx, out);
    }
    fz_always(ctx)
    {
        fz_drop_output(ctx, out);
    }
    fz_catch(ctx)
    {
        fz_rethrow(ctx);
    }
}

// Form XObjects that each draw the one below them ten times, ten deep: ten
// billion squares. MuPDF looks at its cookie between operations, so this
// drawing can be cancelled.
void addEndlessForms(fz_context* ctx, Writer& w, const char* name)
{
    pdf_document* doc = w.document();
    pdf_obj* below = nullptr;
    for (int level = 0; level < 10; ++level) {
        std::string operators;
        if (!below)
            operators = "0.18 0.44 0.86 rg 100 100 40 40 re f\n";
        for (int i = 0; below && i < 10; ++i)
            operators += "/F Do\n";
        fz_buffer* buffer = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(operators.data()), operators.size());
        pdf_obj* resources = pdf_new_dict(ctx, doc, 1);
        if (below)
            pdf_dict_puts_drop(ctx, pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1), "F", below);
        below = pdf_new_xobject(ctx, doc, fz_make_rect(0, 0, 960, 540), fz_identity, resources, buffer);
        pdf_drop_obj(ctx, resources);
        fz_drop_buffer(ctx, buffer);
    }
    pdf_obj* xobjects = pdf_dict_get(ctx, w.resources(), PDF_NAME(XObject));
    if (!xobjects)
        xobjects = pdf_dict_put_dict(ctx, w.resources(), PDF_NAME(XObject), 1);
    pdf_dict_puts_drop(ctx, xobjects, name, below);
}

// A tiling pattern with a cell of a fiftieth of a point: over a billion
// cells for a slide, all drawn inside one fill that never looks at the
// cookie. Minutes of drawing that can only be left behind.
void addTinyPattern(fz_context* ctx, Writer& w, const char* name)
{
    pdf_document* doc = w.document();
    const double step = 0.02;
    fz_buffer* cell = fz_new_buffer(ctx, 64);
    fz_append_printf(ctx, cell, "0.93 0.45 0.2 rg 0 0 %g %g re f\n", step / 2, step / 2);
    pdf_obj* dict = pdf_new_dict(ctx, doc, 8);
    pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(Pattern));
    pdf_dict_put_int(ctx, dict, PDF_NAME(PatternType), 1);
    pdf_dict_put_int(ctx, dict, PDF_NAME(PaintType), 1);
    pdf_dict_put_int(ctx, dict, PDF_NAME(TilingType), 1);
    pdf_dict_put_rect(ctx, dict, PDF_NAME(BBox), fz_make_rect(0, 0, step, step));
    pdf_dict_put_real(ctx, dict, PDF_NAME(XStep), step);
    pdf_dict_put_real(ctx, dict, PDF_NAME(YStep), step);
    pdf_dict_put_dict(ctx, dict, PDF_NAME(Resources), 1);
    pdf_obj* pattern = pdf_add_stream(ctx, doc, cell, dict, 0);
    pdf_drop_obj(ctx, dict);
    fz_drop_buffer(ctx, cell);
    pdf_dict_puts_drop(ctx, pdf_dict_put_dict(ctx, w.resources(), PDF_NAME(Pattern), 1), name, pattern);
}

// An image XObject of `side` × `side` pixels whose stream, encoded with
// `filter`, holds a few bytes.
void addHugeImage(
    fz_context* ctx, Writer& w, const char* name, int side, pdf_obj* filter, const std::vector<unsigned char>& data)
{
    pdf_document* doc = w.document();
    pdf_obj* dict = pdf_new_dict(ctx, doc, 8);
    pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
    pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
    pdf_dict_put_int(ctx, dict, PDF_NAME(Width), side);
    pdf_dict_put_int(ctx, dict, PDF_NAME(Height), side);
    pdf_dict_put(ctx, dict, PDF_NAME(Filter), filter);
    fz_buffer* buffer = fz_new_buffer_from_copied_data(ctx, data.data(), data.size());
    pdf_obj* image = pdf_add_stream(ctx, doc, buffer, dict, 1);
    fz_drop_buffer(ctx, buffer);
    pdf_drop_obj(ctx, dict);
    pdf_obj* xobjects = pdf_dict_get(ctx, w.resources(), PDF_NAME(XObject));
    if (!xobjects)
        xobjects = pdf_dict_put_dict(ctx, w.resources(), PDF_NAME(XObject), 1);
    pdf_dict_puts_drop(ctx, xobjects, name, image);
}

// A JPEG 2000 codestream of one grey component, `side` pixels square, one
// tile of empty packets: under a hundred bytes that make a decoder allocate
// side² × 4 bytes twice over.
std::vector<unsigned char> emptyJpx(unsigned side)
{
    std::vector<unsigned char> j;
    auto u16 = [&](unsigned v) { j.insert(j.end(), { (unsigned char)(v >> 8), (unsigned char)v }); };
    auto u32 = [&](unsigned v) {
        u16(v >> 16);
        u16(v & 0xffff);
    };
    j.insert(j.end(), { 0xFF, 0x4F, 0xFF, 0x51 }); // start of codestream, image and tile size
    u16(41);
    u16(0);
    for (unsigned v : { side, side, 0u, 0u, side, side, 0u, 0u })
        u32(v);
    u16(1);
    j.insert(j.end(), { 7, 1, 1 }); // 8-bit unsigned, no subsampling
    // Coding style: one layer, five decompositions, 64 × 64 blocks, reversible.
    j.insert(j.end(), { 0xFF, 0x52, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x05, 0x04, 0x04, 0x00, 0x01 });
    // Quantisation: none, sixteen subbands.
    j.insert(j.end(), { 0xFF, 0x5C, 0x00, 0x13, 0x40 });
    j.insert(j.end(), 16, 0x48);
    // One tile part holding six empty packets, then the end.
    j.insert(j.end(), { 0xFF, 0x90, 0x00, 0x0A, 0x00, 0x00 });
    u32(20);
    j.insert(j.end(), { 0x00, 0x01, 0xFF, 0x93, 0, 0, 0, 0, 0, 0, 0xFF, 0xD9 });
    return j;
}

void writeHostileFixtures(fz_context* ctx, const std::string& dir)
{
    auto path = [&](const char* name) { return dir + "/" + name; };

    writeLyingCount(ctx, path("count-negative.pdf"), -5);
    writeLyingCount(ctx, path("count-huge.pdf"), 2147483647);
    writeManyPages(ctx, path("pages-100000-flat.pdf"), 100000, false);
    writeManyPages(ctx, path("pages-100000-balanced.pdf"), 100000, true);

    auto ordinary = [&](Writer& w, const char* label) {
        Canvas c(ctx, 540);
        drawOrientationPage(c, 960, 540, label);
        w.addPage(960, 540, 0, c);
    };
    auto special = [&](Writer& w, const char* operators) {
        Canvas c(ctx, 540);
        c.fill(0, 0, 960, 540, { 1, 1, 1 });
        c.raw(operators);
        w.addPage(960, 540, 0, c);
    };
    {
        // Page 2 of 3 never finishes, but stops when asked.
        Writer w(ctx);
        addEndlessForms(ctx, w, "Endless");
        ordinary(w, "before the slow page");
        special(w, "/Endless Do\n");
        ordinary(w, "after the slow page");
        w.save(path("slow-page.pdf"));
    }
    {
        // Page 1 of 2 runs for minutes and does not stop when asked.
        Writer w(ctx);
        addTinyPattern(ctx, w, "Tiny");
        special(w, "/Pattern cs /Tiny scn 0 0 960 540 re f\n");
        ordinary(w, "after the stuck page");
        w.save(path("stuck-page.pdf"));
    }
    {
        // Images that declare billions of pixels in a few bytes: inline (the
        // whole page is 609 bytes in the wild), decoded at full size as it is
        // read, and JPEG 2000, whose decoder allocates on its own.
        Writer w(ctx);
        addHugeImage(ctx, w, "HugeJpx", 50000, PDF_NAME(JPXDecode), emptyJpx(50000));
        special(w, "q 960 0 0 540 0 0 cm BI /W 60000 /H 60000 /BPC 8 /CS /RGB /F /AHx ID 00ff00> EI Q\n");
        special(w, "q 960 0 0 540 0 0 cm /HugeJpx Do Q\n");
        ordinary(w, "after the huge images");
        w.save(path("huge-images.pdf"));
    }
}

// A sticky note (/Text) or a text box (/FreeText) on `page` at x, y (from
// the bottom left), holding `contents` (UTF-8).
void addNote(fz_context* ctx, Writer& w, pdf_obj* page, bool textBox, double x, double y, const std::string& contents)
{
    pdf_document* doc = w.document();
    pdf_obj* annotation = pdf_new_dict(ctx, doc, 6);
    pdf_dict_put(ctx, annotation, PDF_NAME(Type), PDF_NAME(Annot));
    pdf_dict_put(ctx, annotation, PDF_NAME(Subtype), textBox ? PDF_NAME(FreeText) : PDF_NAME(Text));
    pdf_dict_put_rect(ctx, annotation, PDF_NAME(Rect), fz_make_rect(x, y, x + (textBox ? 200 : 20), y + 20));
    pdf_dict_put_text_string(ctx, annotation, PDF_NAME(Contents), contents.c_str());
    if (textBox)
        pdf_dict_put_string(ctx, annotation, PDF_NAME(DA), "/Helv 12 Tf 0 g", 15);
    pdf_obj* reference = pdf_add_object_drop(ctx, doc, annotation);
    pdf_obj* annotations = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    if (!annotations)
        annotations = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 4);
    pdf_array_push_drop(ctx, annotations, reference);
}

// One page of a deck with its notes on the second screen: the slide in one
// half (coloured, a large title) and its notes in the other (white, black
// lines), as LaTeX beamer writes them.
void drawSlideWithNotes(Canvas& c, double slideW, double slideH, bool notesRight, size_t index)
{
    const double slideX = notesRight ? 0 : slideW;
    const double notesX = notesRight ? slideW : 0;
    const Rgb accent = accents[index % std::size(accents)];
    c.fill(slideX, 0, slideW, slideH, accent);
    char title[32];
    std::snprintf(title, sizeof title, "Slide %zu", index + 1);
    c.text(slideX + 60, slideH / 2, 72, paper, title, true);
    c.fill(notesX, 0, slideW, slideH, { 1, 1, 1 });
    char notes[48];
    std::snprintf(notes, sizeof notes, "Notes for slide %zu", index + 1);
    c.text(notesX + 40, 80, 36, ink, notes, true);
    for (int line = 0; line < 5; ++line)
        c.fill(notesX + 40, 140 + line * 50, slideW - 120 - (line % 2) * 200, 14, ink);
}

void writeNotesFixtures(fz_context* ctx, const std::string& dir)
{
    auto path = [&](const char* name) { return dir + "/" + name; };
    {
        // 16:9 slides with their notes to the right: found without asking.
        Writer w(ctx);
        for (size_t i = 0; i < 6; ++i) {
            Canvas c(ctx, 540);
            drawSlideWithNotes(c, 960, 540, true, i);
            w.addPage(1920, 540, 0, c);
        }
        w.save(path("notes-right.pdf"));
    }
    {
        // Notes to the left of 4:3 slides, and one page that is an ordinary
        // slide: split only when asked, and that page shown whole.
        Writer w(ctx);
        for (size_t i = 0; i < 4; ++i) {
            Canvas c(ctx, 600);
            if (i == 2) {
                drawOrientationPage(c, 800, 600, "a page without notes");
                w.addPage(800, 600, 0, c);
            } else {
                drawSlideWithNotes(c, 800, 600, false, i);
                w.addPage(1600, 600, 0, c);
            }
        }
        w.save(path("notes-left-mixed.pdf"));
    }
    {
        // Text notes: two on the first page (a sticky note and a text box),
        // none on the second, a hundred on the third, a megabyte on the
        // fourth and right-to-left scripts on the fifth. Other annotations
        // are not notes.
        Writer w(ctx);
        std::vector<pdf_obj*> pages;
        for (size_t i = 0; i < 5; ++i) {
            Canvas c(ctx, 540);
            drawSlide(c, 1 + i, 12);
            pages.push_back(w.addPage(960, 540, 0, c));
        }
        addNote(ctx, w, pages[0], false, 900, 500, "Welcome everyone.\nAsk who has given a talk this year.");
        addNote(ctx, w, pages[0], true, 40, 40, "Then show the second display.");
        {
            pdf_obj* link = pdf_new_dict(ctx, w.document(), 3);
            pdf_dict_put(ctx, link, PDF_NAME(Subtype), PDF_NAME(Link));
            pdf_dict_put_rect(ctx, link, PDF_NAME(Rect), fz_make_rect(0, 0, 10, 10));
            pdf_dict_put_text_string(ctx, link, PDF_NAME(Contents), "not a note");
            pdf_array_push_drop(ctx, pdf_dict_get(ctx, pages[0], PDF_NAME(Annots)), link);
        }
        for (int i = 0; i < 100; ++i)
            addNote(
                ctx, w, pages[2], i % 2 == 1, 10 + (i % 10) * 90, 10 + (i / 10) * 50, "Note " + std::to_string(i + 1));
        std::string huge;
        while (huge.size() < 1024 * 1024)
            huge += "A megabyte of notes, pasted by mistake. ";
        addNote(ctx, w, pages[3], false, 900, 500, huge);
        addNote(ctx, w, pages[4], false, 900, 500,
            "\u05e9\u05dc\u05d5\u05dd \u05dc\u05db\u05d5\u05dc\u05dd, \u05ea\u05d5\u05d3\u05d4 "
            "\u05e9\u05d1\u05d0\u05ea\u05dd.");
        addNote(ctx, w, pages[4], false, 900, 460,
            "\u0645\u0631\u062d\u0628\u0627 \u0628\u0643\u0645 \u062c\u0645\u064a\u0639\u0627.");
        w.save(path("notes-annotated.pdf"));
    }
    {
        // One slide three times: bare, with notes (the speaker's, drawn for
        // no one), and with a square drawn on it, which is the audience's.
        Writer w(ctx);
        std::vector<pdf_obj*> pages;
        for (size_t i = 0; i < 3; ++i) {
            Canvas c(ctx, 540);
            drawSlide(c, 1, 12);
            pages.push_back(w.addPage(960, 540, 0, c));
        }
        addNote(ctx, w, pages[1], false, 900, 500, "Slow down here.");
        addNote(ctx, w, pages[1], true, 40, 40, "Ask the room.");
        pdf_obj* square = pdf_new_dict(ctx, w.document(), 4);
        pdf_dict_put(ctx, square, PDF_NAME(Subtype), PDF_NAME(Square));
        pdf_dict_put_rect(ctx, square, PDF_NAME(Rect), fz_make_rect(400, 200, 560, 340));
        pdf_obj* red = pdf_dict_put_array(ctx, square, PDF_NAME(C), 3);
        for (const float component : { 1.0f, 0.0f, 0.0f })
            pdf_array_push_real(ctx, red, component);
        pdf_array_push_drop(ctx, pdf_dict_put_array(ctx, pages[2], PDF_NAME(Annots), 1),
            pdf_add_object_drop(ctx, w.document(), square));
        w.save(path("notes-not-drawn.pdf"));
    }
}

void writeFixtures(fz_context* ctx, const std::string& dir)
{
    writeDeckFixtures(ctx, dir);
    writeInkFixtures(ctx, dir);
    writeTransitionFixtures(ctx, dir);
    auto path = [&](const char* name) { return dir + "/" + name; };

    {
        // Page 1 upright US Letter; pages 2 and 3 the same content with
        // /Rotate 90 and 270; page 4 landscape.
        Writer w(ctx);
        const int rotations[] = { 0, 90, 270 };
        for (int rotate : rotations) {
            Canvas c(ctx, 792);
            drawOrientationPage(c, 612, 792, "red band at the top of the unrotated page");
            w.addPage(612, 792, rotate, c);
        }
        Canvas c(ctx, 540);
        drawOrientationPage(c, 960, 540, "landscape");
        w.addPage(960, 540, 0, c);
        w.save(path("rotated.pdf"));
    }
    {
        Writer w(ctx);
        Canvas c(ctx, 792);
        drawOrientationPage(c, 612, 792, "zero-width crop box");
        pdf_obj* page = w.addPage(612, 792, 0, c);
        pdf_dict_put_rect(ctx, page, PDF_NAME(CropBox), fz_make_rect(100, 0, 100, 792));
        w.save(path("zero-crop.pdf"));
    }
    {
        // 14400 points is the largest page PDF viewers are asked to handle.
        Writer w(ctx);
        Canvas c(ctx, 14400);
        drawOrientationPage(c, 14400, 14400, "huge");
        w.addPage(14400, 14400, 0, c);
        w.save(path("huge.pdf"));
    }
    {
        // Tall enough that two 8192-pixel-wide bitmaps pass the cache's byte limit.
        Writer w(ctx);
        for (int i = 0; i < 2; ++i) {
            Canvas c(ctx, 3000);
            drawOrientationPage(c, 1000, 3000, "tall");
            w.addPage(1000, 3000, 0, c);
        }
        w.save(path("tall.pdf"));
    }
    {
        Writer w(ctx);
        struct Size {
            double w, h;
        };
        const Size sizes[] = { { 960, 540 }, { 800, 600 }, { 612, 792 }, { 540, 960 } };
        for (const Size& s : sizes) {
            Canvas c(ctx, s.h);
            drawOrientationPage(c, s.w, s.h, "mixed sizes");
            w.addPage(s.w, s.h, 0, c);
        }
        w.save(path("mixed.pdf"));
    }
    {
        // A4 portrait handout pages, for the console's portrait layout.
        Writer w(ctx);
        const double W = 595, H = 842;
        for (size_t i = 0; i < 8; ++i) {
            Canvas c(ctx, H);
            c.fill(0, 0, W, H, paper);
            c.fill(0, 0, W, 100, accents[i % std::size(accents)]);
            char title[32];
            std::snprintf(title, sizeof title, "Page %zu", i + 1);
            c.text(40, 65, 34, paper, title, true);
            for (int line = 0; line < 14; ++line)
                c.fill(40, 150 + line * 40, W - 80 - (line % 3) * 90, 12, { 0.7, 0.7, 0.75 });
            char footer[32];
            std::snprintf(footer, sizeof footer, "%zu / 8", i + 1);
            c.text(W - 90, H - 40, 16, grey, footer);
            w.addPage(W, H, 0, c);
        }
        w.save(path("portrait.pdf"));
    }
    for (const bool needsPassword : { false, true }) {
        Writer w(ctx);
        Canvas c(ctx, 540);
        drawOrientationPage(c, 960, 540, "encrypted");
        w.addPage(960, 540, 0, c);
        pdf_write_options options = pdf_default_write_options;
        options.do_encrypt = PDF_ENCRYPT_AES_256;
        options.permissions = -1;
        std::strcpy(options.opwd_utf8, "owner");
        std::strcpy(options.upwd_utf8, needsPassword ? "secret" : "");
        w.save(path(needsPassword ? "encrypted-password.pdf" : "encrypted-empty.pdf"), options);
    }
    {
        Writer w(ctx);
        w.save(path("no-pages.pdf"));
    }
    {
        // The first third of a three-page document: the header survives, the
        // cross-reference table and trailer do not.
        Writer w(ctx);
        for (int i = 0; i < 3; ++i) {
            Canvas c(ctx, 540);
            drawSlide(c, 1 + i, 12);
            w.addPage(960, 540, 0, c);
        }
        fz_buffer* whole = w.saveToBuffer();
        unsigned char* data = nullptr;
        const size_t size = fz_buffer_storage(ctx, whole, &data);
        fz_buffer* part = fz_new_buffer_from_copied_data(ctx, data, size / 3);
        fz_save_buffer(ctx, part, path("truncated.pdf").c_str());
        fz_drop_buffer(ctx, part);
        fz_drop_buffer(ctx, whole);
    }
    {
        fz_buffer* text = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>("These are speaker notes, not a PDF document.\n"), 45);
        fz_save_buffer(ctx, text, path("not-a-pdf.pdf").c_str());
        fz_drop_buffer(ctx, text);
    }
    writeNotesFixtures(ctx, dir);
    writeHostileFixtures(ctx, dir);
}

// A deck that costs what a real conference deck with a heavy theme costs
// to draw: every page lies on soft-masked shadings and translucent glows,
// as LaTeX beamer's shaded themes and exported keynotes have them, under
// the sample's own slides. About a tenth of a second a page at 1920 pixels
// on an ordinary machine; the page-turn benchmark needs such pages.
constexpr int heavyGlows = 1;

void writeHeavy(fz_context* ctx, const std::string& path, int pages)
{
    Writer w(ctx);
    pdf_document* doc = w.document();
    auto function = [&](Rgb from, Rgb to) {
        pdf_obj* f = pdf_new_dict(ctx, doc, 5);
        pdf_dict_put_int(ctx, f, PDF_NAME(FunctionType), 2);
        pdf_dict_put_array(ctx, f, PDF_NAME(Domain), 2);
        pdf_array_push_real(ctx, pdf_dict_get(ctx, f, PDF_NAME(Domain)), 0);
        pdf_array_push_real(ctx, pdf_dict_get(ctx, f, PDF_NAME(Domain)), 1);
        pdf_obj* c0 = pdf_dict_put_array(ctx, f, PDF_NAME(C0), 3);
        pdf_obj* c1 = pdf_dict_put_array(ctx, f, PDF_NAME(C1), 3);
        for (double v : { from.r, from.g, from.b })
            pdf_array_push_real(ctx, c0, v);
        for (double v : { to.r, to.g, to.b })
            pdf_array_push_real(ctx, c1, v);
        pdf_dict_put_int(ctx, f, PDF_NAME(N), 1);
        return pdf_add_object_drop(ctx, doc, f);
    };
    auto shading = [&](int type, std::initializer_list<double> coords, Rgb from, Rgb to, bool extended) {
        pdf_obj* sh = pdf_new_dict(ctx, doc, 5);
        pdf_dict_put_int(ctx, sh, PDF_NAME(ShadingType), type);
        pdf_dict_put(ctx, sh, PDF_NAME(ColorSpace), PDF_NAME(DeviceRGB));
        pdf_obj* array = pdf_dict_put_array(ctx, sh, PDF_NAME(Coords), int(coords.size()));
        for (double v : coords)
            pdf_array_push_real(ctx, array, v);
        pdf_dict_put_drop(ctx, sh, PDF_NAME(Function), function(from, to));
        pdf_obj* extend = pdf_dict_put_array(ctx, sh, PDF_NAME(Extend), 2);
        pdf_array_push_bool(ctx, extend, extended);
        pdf_array_push_bool(ctx, extend, extended);
        return pdf_add_object_drop(ctx, doc, sh);
    };
    pdf_obj* shadings = pdf_dict_put_dict(ctx, w.resources(), PDF_NAME(Shading), 4);
    pdf_dict_puts_drop(
        ctx, shadings, "Back", shading(2, { 0, 0, 960, 540 }, { 0.10, 0.16, 0.32 }, { 0.55, 0.62, 0.80 }, true));
    pdf_dict_puts_drop(
        ctx, shadings, "Glow", shading(3, { 0, 0, 0, 0, 0, 1 }, { 1, 0.95, 0.80 }, { 0.2, 0.3, 0.6 }, false));
    pdf_dict_puts_drop(ctx, shadings, "Fade", shading(2, { 0, 0, 0, 540 }, { 0, 0, 0 }, { 0.45, 0.45, 0.45 }, true));

    // A soft mask that fades the page's background from top to bottom.
    pdf_obj* maskDict = pdf_new_dict(ctx, doc, 4);
    pdf_dict_put(ctx, maskDict, PDF_NAME(Subtype), PDF_NAME(Form));
    pdf_dict_put_rect(ctx, maskDict, PDF_NAME(BBox), fz_make_rect(0, 0, 960, 540));
    pdf_obj* group = pdf_dict_put_dict(ctx, maskDict, PDF_NAME(Group), 2);
    pdf_dict_put(ctx, group, PDF_NAME(S), PDF_NAME(Transparency));
    pdf_dict_put(ctx, group, PDF_NAME(CS), PDF_NAME(DeviceRGB));
    pdf_obj* maskResources = pdf_dict_put_dict(ctx, maskDict, PDF_NAME(Resources), 1);
    pdf_obj* maskShadings = pdf_dict_put_dict(ctx, maskResources, PDF_NAME(Shading), 1);
    pdf_dict_puts(ctx, maskShadings, "Fade", pdf_dict_gets(ctx, shadings, "Fade"));
    fz_buffer* maskContent
        = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>("/Fade sh\n"), 9);
    pdf_obj* mask = pdf_add_stream(ctx, doc, maskContent, maskDict, 0);
    fz_drop_buffer(ctx, maskContent);
    pdf_drop_obj(ctx, maskDict);

    pdf_obj* states = pdf_dict_put_dict(ctx, w.resources(), PDF_NAME(ExtGState), 2);
    pdf_obj* masked = pdf_dict_puts_dict(ctx, states, "Masked", 2);
    pdf_obj* smask = pdf_dict_put_dict(ctx, masked, PDF_NAME(SMask), 2);
    pdf_dict_put(ctx, smask, PDF_NAME(S), PDF_NAME(Luminosity));
    pdf_dict_put_drop(ctx, smask, PDF_NAME(G), mask);
    pdf_obj* glass = pdf_dict_puts_dict(ctx, states, "Glass", 2);
    pdf_dict_put_real(ctx, glass, PDF_NAME(ca), 0.35);

    for (int i = 0; i < pages; ++i) {
        Canvas c(ctx, 540);
        drawSlide(c, size_t(i) % slides.size(), slides.size());
        // The theme's title bar.
        c.raw("q 0 440 960 100 re W n /Masked gs /Back sh Q\n");
        for (int glow = 0; glow < heavyGlows; ++glow) {
            const double x = 120 + std::fmod(glow * 173.0 + i * 37.0, 720.0);
            const double y = 90 + std::fmod(glow * 97.0 + i * 53.0, 360.0);
            char operators[96];
            std::snprintf(
                operators, sizeof operators, "q /Glass gs %g 0 0 %g %g %g cm /Glow sh Q\n", 260.0, 260.0, x, y);
            c.raw(operators);
        }
        w.addPage(960, 540, 0, c);
    }
    w.save(path);
}

} // namespace pdfgen

int main(int argc, char** argv)
{
    using namespace pdfgen;
    const bool heavy = argc == 4 && std::strcmp(argv[1], "heavy") == 0 && std::atoi(argv[3]) > 0;
    const bool media = argc == 4 && std::strcmp(argv[1], "media") == 0;
    if (!heavy && !media
        && (argc != 3 || (std::strcmp(argv[1], "sample") != 0 && std::strcmp(argv[1], "fixtures") != 0))) {
        std::fprintf(stderr,
            "usage: pdfgen sample FILE | pdfgen fixtures DIR | pdfgen media DIR CLIPS | pdfgen heavy FILE PAGES\n");
        return 2;
    }
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        return 1;
    int status = 0;
    fz_try(ctx)
    {
        if (heavy)
            writeHeavy(ctx, argv[2], std::atoi(argv[3]));
        else if (media)
            writeMediaFixtures(ctx, argv[2], argv[3]);
        else if (std::strcmp(argv[1], "sample") == 0)
            writeSample(ctx, argv[2]);
        else
            writeFixtures(ctx, argv[2]);
    }
    fz_catch(ctx)
    {
        std::fprintf(stderr, "pdfgen: %s\n", fz_caught_message(ctx));
        status = 1;
    }
    fz_drop_context(ctx);
    return status;
}
