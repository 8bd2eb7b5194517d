#pragma once

#include <QString>

#include <vector>

#include <mupdf/pdf.h>

// What a PDF calls its pages: the labels of the catalogue's /PageLabels
// number tree ("i", "ii", "1", "A-3"), which LaTeX beamer and other slide
// tools give every page of one slide alike. Read once, when the document is
// opened, from the tree alone: no page is loaded.
//
// The tree comes from the file, so the walk is bounded: each node is read
// at most once, however the tree loops, no deeper than depthLimit, and no
// more entries than a document of its pages could need; a tree past those
// bounds counts as none. Keys out of order are sorted, a start below 1 is 1,
// and a number too large to write in letters or Roman numerals is written in
// digits. The doubled trees of beamer's notes on a second screen (a label
// for the slide and one for its notes page, of each page) give the slides'
// labels.
namespace PageLabels {

constexpr int depthLimit = 64;
// Entries beyond what a well-formed tree of the document's pages holds.
constexpr qint64 spareEntries = 1024;
// No prefix is kept longer than this: a label is read at a glance.
constexpr qsizetype maxPrefixChars = 200;

// One label per page, `pageCount` of them; empty when the document has no
// labels or they cannot be read. A page before the tree's first entry has
// an empty label. The caller holds whatever lock the document needs. Never
// throws.
std::vector<QString> read(fz_context* ctx, pdf_document* document, qint64 pageCount);

// `number` in a label style: 'D' decimal, 'R' and 'r' Roman numerals, 'A'
// and 'a' letters (A to Z, then AA to ZZ, ...); any other style, none.
QString number(char style, qint64 number);

} // namespace PageLabels
