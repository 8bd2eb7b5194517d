#pragma once

#include <QString>

class QTextDocument;

// Speakers' notes written in Markdown, laid out as formatted text: the
// small part of Markdown that notes are written in, built block by block
// with Qt's own text formats. Nothing is ever read as HTML, and whatever
// is not understood shows as it was typed.
//
// Understood:
// - Paragraphs, apart where a blank line is (one empty line stands for
//   any number of them); a line break inside a paragraph is kept, as notes
//   are written line by line.
// - *emphasis* and _emphasis_, **strong** and __strong__, where CommonMark
//   lets a run of those characters open or close (an underscore inside a
//   word, as in file_name, is a letter); `code` between runs of backticks
//   of one length, in the system's fixed-pitch font.
// - # to ###### headings: bold, and larger than the text by a step of the
//   document's default font, so they grow and shrink with it.
// - - * + bullet lists and 1. 1) numbered lists, nested by indentation. A
//   line after an item without a blank line between goes on with it. Qt
//   6.4's lists count from 1, so a list that starts at another number has
//   its numbers written into the text instead, as has a numbered list past
//   maxListItems.
// - ``` fenced code blocks, closed by a fence at least as long: kept
//   verbatim in the fixed-pitch font.
// Shown as typed: HTML, links, a marker without its match (*, **, `), a
// fence that is never closed, and backslashes, though one keeps the star,
// underscore or backtick after it from being a marker.
//
// Each block's writing direction is found from its own text, so Hebrew or
// Arabic notes read right to left. Time and memory are linear in the
// length of the text, however its markers fall.
namespace NotesMarkdown {

// Heading levels 1 to 6, as QTextFormat::FontSizeAdjustment: 3 is twice
// the default font's size, 2 one and a half times, 1 a fifth larger.
constexpr int headingSizeSteps[6] = { 3, 2, 1, 1, 1, 1 };

// Qt's lists take time that grows with the square of their length: a list
// goes on as another that looks the same after this many items.
constexpr int maxListItems = 100;

// Replaces everything `document` holds with `text`, laid out. The
// document's default font, text options and undo setting stay as they are.
void fill(QTextDocument& document, const QString& text);

} // namespace NotesMarkdown
