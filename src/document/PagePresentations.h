#pragma once

#include "PageTransition.h"

#include <vector>

#include <mupdf/pdf.h>

// The page transitions (/Trans) and display times (/Dur) of a PDF, read
// once at opening from the page dictionaries alone: no page's content is
// loaded, so a long document costs little.
//
// Every value comes from the file and is brought into range here, never
// trusted: a transition's duration that is not a number of seconds from 0
// up (negative, NaN, infinite, a name) is the default second, one longer
// than PageTransition::maxSeconds is cut to it; a style, dimension, motion
// or direction this reader does not know is the default one (an unknown
// style replaces the page at once); Fly's scale outside its range is 1. A
// display time that is not a positive number of seconds up to an hour is
// none; one under PagePresentation::minAdvanceSeconds is raised to it.
// A document of more pages than PageTree::lookupLimit is not searched.
namespace PagePresentations {

// One entry per page, `pageCount` of them, the defaults (replace, no
// display time) for a page that says nothing or cannot be read. The caller
// holds whatever lock the document needs. Never throws.
std::vector<PagePresentation> read(fz_context* ctx, pdf_document* document, int pageCount);

} // namespace PagePresentations
