#pragma once

#include "PageMedia.h"

#include <vector>

#include <mupdf/pdf.h>

// The annotations and actions of a page that play media, read into plain
// records. MuPDF unwinds with longjmp, so everything here that reads the
// document touches no object with a destructor: the records hold MuPDF's own
// pointers and plain values, valid while the caller holds the document, and
// the media are made from them outside (PageMedia.cpp).
namespace MediaAnnotations {

// Bytes of a PDF string as they stand: a text string (with a byte order
// mark, or PDFDocEncoding) or a file name in the bytes of its system.
struct RawText {
    const char* bytes = nullptr;
    size_t length = 0;
};

struct Raw {
    bool found = false;
    PageMedia::Source source = PageMedia::Source::Screen;
    int number = 0; // the annotation's object
    bool placed = false; // it has a rectangle
    fz_rect rect = fz_empty_rect;
    bool poster = false;
    bool autoplay = false;
    bool controls = false;
    bool progress = false;
    int repeat = 1;
    double start = -1;
    double stop = -1;
    double duration = -1;
    double volume = 1;
    RawText name; // the external file, or the embedded one's own name
    RawText title; // a Movie's /T, as page-open actions name it
    bool uri = false; // the name is an address
    bool launch = false; // the name may carry options after a '?'
    bool sound = false; // a link that plays a sound
    bool audioType = false; // the clip's content type says sound
    PageMedia::Stream stream;
    bool flash = false; // rich media, or a clip of a type no player plays
    bool notMedia = false; // a clip that is a drawing, not a file
};

// What a page does when it opens or is shown: start a movie, a rendition
// or a sound.
struct Trigger {
    enum class Kind { Movie, Rendition, Sound };
    Kind kind = Kind::Movie;
    int number = 0; // the annotation, or the Sound's stream
    RawText title; // Movie by title
};
// `triggers` must have room for this many before any call: a push never
// allocates, so nothing but MuPDF leaves these functions early.
constexpr size_t maxTriggers = 256;

// The page's annotations (null when it has none or cannot be read), its
// transform, and what it starts when it opens.
pdf_obj* annotationsOf(
    fz_context* ctx, pdf_document* document, int page, int* count, fz_matrix* ctm, std::vector<Trigger>* triggers);
// What annotation `index` starts when its page opens or shows.
void annotationTriggers(fz_context* ctx, pdf_obj* annotations, int index, std::vector<Trigger>* triggers);
// Annotation `index` as media; not found when it is none.
Raw rawMedia(fz_context* ctx, pdf_obj* annotations, int index, fz_matrix ctm);
// The Sound stream `object`, played when the page opens.
Raw soundOpening(fz_context* ctx, pdf_document* document, int object);

} // namespace MediaAnnotations
