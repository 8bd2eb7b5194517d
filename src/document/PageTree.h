#pragma once

#include <vector>

#include <mupdf/pdf.h>

// The bounds of every page of a PDF, read from its page tree without loading
// a single page: a 100 000-page document opens in a fraction of a second,
// and a page count that the file cannot hold is refused before anything is
// sized by it.
//
// The tree is walked once, each node at most once. When it is well formed
// (every count right, no node twice, no cycle) page i is its i-th leaf, just
// where MuPDF's own lookup finds it when the page is drawn. A tree that is
// not is left to MuPDF's lookup, page by page, as long as it is small enough
// for that to be quick.
namespace PageTree {

// Pages beyond this in a malformed tree are too slow to look up one by one
// (each lookup may scan the whole tree) and refused.
constexpr int lookupLimit = 2048;
// No real tree comes near this; MuPDF walks parents to inherit page boxes.
constexpr int depthLimit = 256;

// Crop box with rotation applied, in MuPDF's top-left space, one per page;
// empty when the document has no pages to show: a count that is not
// positive, more pages than the file has bytes, or a page that cannot be
// found. Never throws.
std::vector<fz_rect> read(fz_context* ctx, pdf_document* document, long long fileSize);

} // namespace PageTree
