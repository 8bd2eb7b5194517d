#pragma once

#include <QRectF>
#include <QString>
#include <QUrl>

#include <vector>

#include <mupdf/pdf.h>

// A link of a page, and where it leads, as the presenter may follow it.
struct PageLink {
    enum class Kind {
        Page, // a page of this document: a destination, or NextPage, PrevPage, FirstPage, LastPage
        Back, // the named actions GoBack and GoForward
        Forward,
        Web, // an http, https or mailto address
        Refused, // anything else: never followed (a file, a program, a script)
    };
    Kind kind = Kind::Refused;
    // On the page, as fractions of its width and height from its top-left
    // corner, rotation applied; never empty, never past the page.
    QRectF area;
    qint64 page = -1; // Page
    QUrl url; // Web
    // Refused: what the link asks for, in the file's own words ("JavaScript",
    // "Launch", "file:notes.txt"), at most a line.
    QString refused;

    friend bool operator==(const PageLink&, const PageLink&) = default;
};

// The links of one page, read from its annotations alone: the page's
// content is not interpreted. Destinations that lead nowhere (a page
// outside the document, a name the document does not define) are left out,
// and so are areas that are empty, not finite, or wholly off the page.
namespace PageLinks {

// A page holds no more links than this; the rest are left out.
constexpr int maxLinks = 65536;
constexpr qsizetype maxRefusedChars = 120;
// A web address longer than this is no link anyone clicks in a talk.
constexpr size_t maxUriBytes = 8192;

// On any thread, with a context of its own, while the caller holds the
// document. `bounds` is the page's crop box with rotation applied (as
// MuDocument::bounds has it). Never throws.
std::vector<PageLink> read(fz_context* ctx, pdf_document* document, int page, fz_rect bounds, qint64 pageCount);

// The link under a point of the page (as fractions, like the areas): of
// those whose areas hold it, the smallest, so that a link drawn over the
// whole page never hides the buttons on it. Null for none.
const PageLink* at(const std::vector<PageLink>& links, QPointF point);

} // namespace PageLinks
