#pragma once

#include <optional>
#include <vector>

#include <mupdf/fitz.h>

// Which half of a page that holds a slide beside (or above) its notes is
// the notes, judged from the page's text, whichever side the author chose.
// LaTeX beamer's notes pages repeat the slide they belong to as a miniature
// at a quarter of its size: the half that holds the other half's text at a
// quarter of its size is the notes. Link positions and page labels cannot
// tell: TeX places a slide's links as if the slide were alone on the page.
namespace NotesHalf {

// One character of a page's text: where it is and how large.
struct Glyph {
    int c = 0;
    float size = 0;
    bool inFirstHalf = false; // the left half of a page side by side, the top half of one stacked
};

// No page text is looked at past this many characters: a slide is read at
// a glance, and a miniature of it is a few hundred.
constexpr size_t maxGlyphs = 20000;
// Fewer characters than this on a page say nothing.
constexpr size_t fewestGlyphs = 8;

// On a drawing thread, with that thread's context, while the caller holds
// the document: the characters of page `index` (`bounds` its crop box with
// rotation applied) that lie on the page. `cookie` can stop it. Never
// throws.
std::vector<Glyph> read(
    fz_context* ctx, fz_document* document, int index, fz_rect bounds, bool sideBySide, fz_cookie* cookie);

// True when the notes are in the first half (left or top), false when in
// the second, nothing when the characters do not tell.
std::optional<bool> notesFirst(const std::vector<Glyph>& glyphs);

// The verdict of several pages: the majority of those that tell.
std::optional<bool> vote(const std::vector<std::optional<bool>>& pages);

} // namespace NotesHalf
