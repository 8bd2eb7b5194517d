#include "PageNotes.h"

#include "PageTree.h"

#include <algorithm>

namespace PageNotes {

namespace {

// MuPDF unwinds with longjmp, so each guarded call sits in a function of its
// own that touches no object with a destructor: it hands back MuPDF's own
// pointers, and the strings are made outside.

// The page's annotation array, or null.
pdf_obj* annotationsOf(fz_context* ctx, pdf_document* document, int page, int* count)
{
    pdf_obj* annotations = nullptr;
    fz_var(annotations);
    fz_try(ctx)
    {
        annotations = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, document, page), PDF_NAME(Annots));
        *count = pdf_array_len(ctx, annotations);
    }
    fz_catch(ctx)
    {
        annotations = nullptr;
        *count = 0;
    }
    return annotations;
}

// The contents of `annotation` when it is a sticky note or a text box, as
// UTF-8 (from PDFDocEncoding or UTF-16, as the file has it); null for any
// other annotation or one that cannot be read. The text lives as long as the
// document does.
const char* noteText(fz_context* ctx, pdf_obj* annotation)
{
    const char* text = nullptr;
    fz_var(text);
    fz_try(ctx)
    {
        pdf_obj* type = pdf_dict_get(ctx, annotation, PDF_NAME(Subtype));
        if (pdf_name_eq(ctx, type, PDF_NAME(Text)) || pdf_name_eq(ctx, type, PDF_NAME(FreeText)))
            text = pdf_dict_get_text_string(ctx, annotation, PDF_NAME(Contents));
    }
    fz_catch(ctx)
    {
        text = nullptr;
    }
    return text;
}

QString pageNotes(fz_context* ctx, pdf_document* document, int page)
{
    int count = 0;
    pdf_obj* annotations = annotationsOf(ctx, document, page, &count);
    QString notes;
    for (int i = 0; annotations && i < count && notes.size() < maxChars; ++i) {
        const QString text = QString::fromUtf8(noteText(ctx, pdf_array_get(ctx, annotations, i))).trimmed();
        if (text.isEmpty())
            continue;
        if (!notes.isEmpty())
            notes += QStringLiteral("\n\n");
        notes += text;
    }
    if (notes.size() > maxChars) {
        // Never half a character.
        qsizetype end = maxChars;
        if (notes[end - 1].isHighSurrogate())
            --end;
        notes.truncate(end);
    }
    return notes;
}

} // namespace

bool isNote(fz_context* ctx, pdf_obj* annotation)
{
    const char* text = noteText(ctx, annotation);
    return text && !QString::fromUtf8(text).trimmed().isEmpty();
}

std::vector<QString> read(fz_context* ctx, pdf_document* document, int pageCount)
{
    std::vector<QString> notes(size_t(std::max(0, pageCount)));
    if (!ctx || !document || pageCount <= 0)
        return notes;
    // Each lookup may walk the page tree from its root (MuPDF's map of the
    // tree, which would make it a step, is not released again by this
    // version): a talk's deck is read, a document of thousands of pages is
    // not a talk and has no notes.
    if (pageCount > PageTree::lookupLimit)
        return notes;
    for (int page = 0; page < pageCount; ++page)
        notes[size_t(page)] = pageNotes(ctx, document, page);
    return notes;
}

} // namespace PageNotes
