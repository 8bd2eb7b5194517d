// Pages whose points as shown are not the PDF's own, for ink written back
// into a copy: turned pages, crop boxes and media boxes away from the
// origin; and a document whose permissions forbid annotating it.

#include "PdfWriter.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace pdfgen {

namespace {

// White, with a band along the top of the unturned page and a frame, so a
// person looking at the copy sees which way up the page is and where its
// ink fell.
void drawInkPage(Canvas& c, double w, double h)
{
    c.fill(0, 0, w, h, { 1, 1, 1 });
    c.fill(0, 0, w, 40, { 0.9, 0.1, 0.1 });
    c.stroke(10, 10, w - 20, h - 20, 2, grey);
}

struct InkPage {
    double w, h;
    int rotate;
    fz_rect mediaBox; // empty: 0 0 w h
    fz_rect cropBox; // empty: none
};

} // namespace

void writeInkFixtures(fz_context* ctx, const std::string& dir)
{
    {
        // In page order: upright; a quarter turn with a crop box away from
        // the origin; three quarters; a crop box alone; half a turn with a
        // crop box; a media box away from the origin.
        const InkPage pages[] = {
            { 612, 792, 0, fz_empty_rect, fz_empty_rect },
            { 612, 792, 90, fz_empty_rect, { 50, 60, 562, 752 } },
            { 612, 792, 270, fz_empty_rect, fz_empty_rect },
            { 960, 540, 0, fz_empty_rect, { 100, 50, 860, 490 } },
            { 612, 792, 180, fz_empty_rect, { 30, 40, 500, 700 } },
            { 612, 792, 0, { 200, 300, 812, 1092 }, fz_empty_rect },
        };
        Writer w(ctx);
        for (const InkPage& p : pages) {
            Canvas c(ctx, p.h);
            if (!fz_is_empty_rect(p.mediaBox)) {
                char shift[64];
                std::snprintf(shift, sizeof shift, "1 0 0 1 %g %g cm\n", p.mediaBox.x0, p.mediaBox.y0);
                c.raw(shift);
            }
            drawInkPage(c, p.w, p.h);
            pdf_obj* page = w.addPage(p.w, p.h, p.rotate, c);
            if (!fz_is_empty_rect(p.mediaBox))
                pdf_dict_put_rect(ctx, page, PDF_NAME(MediaBox), p.mediaBox);
            if (!fz_is_empty_rect(p.cropBox))
                pdf_dict_put_rect(ctx, page, PDF_NAME(CropBox), p.cropBox);
        }
        w.save(dir + "/ink.pdf");
    }
    {
        // Opens without a password, but its owner allows everything except
        // annotating.
        Writer w(ctx);
        Canvas c(ctx, 540);
        drawInkPage(c, 960, 540);
        w.addPage(960, 540, 0, c);
        pdf_write_options options = pdf_default_write_options;
        options.do_encrypt = PDF_ENCRYPT_AES_256;
        options.permissions = ~PDF_PERM_ANNOTATE;
        std::strcpy(options.opwd_utf8, "owner");
        std::strcpy(options.upwd_utf8, "");
        w.save(dir + "/no-annotations.pdf", options);
    }
}

} // namespace pdfgen
