#pragma once

#include <QString>

#include <vector>

#include <mupdf/pdf.h>

// The speaker's notes a PDF carries as annotations: the text of every
// sticky note (/Text) and text box (/FreeText) of a page, in the order the
// page lists them, a blank line between two. Only the annotation
// dictionaries are read, never a page's content, so even a long document
// costs little; an annotation that cannot be read is left out. A document
// of more pages than PageTree::lookupLimit is not searched.
namespace PageNotes {

// No page's notes are kept longer than this many characters: a note is read
// at a glance, and nothing larger should reach the console.
constexpr qsizetype maxChars = 100000;

// Annotation `annotation` is one of the notes: a sticky note or a text box
// with text. Those are the speaker's, and drawn for no one. Never throws.
bool isNote(fz_context* ctx, pdf_obj* annotation);

// One entry per page, `pageCount` of them, empty for a page without notes.
// The caller holds whatever lock the document needs. Never throws.
std::vector<QString> read(fz_context* ctx, pdf_document* document, int pageCount);

} // namespace PageNotes
