#include "PagePresentations.h"

#include "PageTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PagePresentations {

namespace {

// A number or a name, as an entry of the dictionary holds it; absent when
// it holds neither (or nothing).
struct Entry {
    bool present = false;
    bool isNumber = false;
    double number = 0;
    const char* name = ""; // lives as long as the document
};

// What a page's dictionary says, as MuPDF hands it over; turned into a
// presentation outside the guarded call.
struct Raw {
    bool hasTransition = false;
    Entry style, seconds, dimension, motion, direction, scale, opaque, advance;
};

Entry entry(fz_context* ctx, pdf_obj* dict, const char* key)
{
    // Only called inside readRaw's guard: resolving a reference may load
    // an object from the file, and that may throw.
    pdf_obj* value = pdf_dict_gets(ctx, dict, key);
    Entry result;
    if (pdf_is_number(ctx, value)) {
        result.present = result.isNumber = true;
        result.number = double(pdf_to_real(ctx, value));
    } else if (pdf_is_name(ctx, value)) {
        result.present = true;
        result.name = pdf_to_name(ctx, value);
    } else if (pdf_is_bool(ctx, value)) {
        result.present = true;
        result.name = pdf_to_bool(ctx, value) ? "true" : "false";
    } else if (value) {
        result.present = true; // of a kind that means nothing here
    }
    return result;
}

// MuPDF unwinds with longjmp: the lookup, which may load objects from the
// file, sits in a function of its own that holds nothing with a destructor.
bool readRaw(fz_context* ctx, pdf_document* document, int page, Raw* raw)
{
    int ok = 0;
    fz_var(ok);
    fz_try(ctx)
    {
        pdf_obj* dict = pdf_lookup_page_obj(ctx, document, page);
        raw->advance = entry(ctx, dict, "Dur");
        pdf_obj* transition = pdf_dict_get(ctx, dict, PDF_NAME(Trans));
        if (pdf_is_dict(ctx, transition)) {
            raw->hasTransition = true;
            raw->style = entry(ctx, transition, "S");
            raw->seconds = entry(ctx, transition, "D");
            raw->dimension = entry(ctx, transition, "Dm");
            raw->motion = entry(ctx, transition, "M");
            raw->direction = entry(ctx, transition, "Di");
            raw->scale = entry(ctx, transition, "SS");
            raw->opaque = entry(ctx, transition, "B");
        }
        ok = 1;
    }
    fz_catch(ctx)
    {
        ok = 0;
    }
    return ok != 0;
}

bool is(const Entry& entry, const char* name)
{
    return entry.present && !entry.isNumber && std::strcmp(entry.name, name) == 0;
}

PageTransition::Style style(const Entry& entry)
{
    using Style = PageTransition::Style;
    struct Named {
        const char* name;
        Style style;
    };
    static constexpr Named styles[] = { { "Split", Style::Split }, { "Blinds", Style::Blinds }, { "Box", Style::Box },
        { "Wipe", Style::Wipe }, { "Dissolve", Style::Dissolve }, { "Glitter", Style::Glitter }, { "Fly", Style::Fly },
        { "Push", Style::Push }, { "Cover", Style::Cover }, { "Uncover", Style::Uncover }, { "Fade", Style::Fade } };
    for (const Named& named : styles) {
        if (is(entry, named.name))
            return named.style;
    }
    return Style::Replace;
}

std::optional<int> direction(const Entry& entry, PageTransition::Style style)
{
    if (is(entry, "None"))
        return style == PageTransition::Style::Fly ? std::nullopt : std::optional<int>(0);
    if (!entry.isNumber || !std::isfinite(entry.number) || std::abs(entry.number) > 3600)
        return 0;
    // A whole turn more or less is the same way.
    const double turned = std::fmod(std::fmod(entry.number, 360.0) + 360.0, 360.0);
    for (const int degrees : { 0, 90, 180, 270, 315 }) {
        if (std::abs(turned - degrees) < 0.5)
            return degrees;
    }
    return 0;
}

PagePresentation presentation(const Raw& raw)
{
    PagePresentation result;
    if (raw.advance.isNumber && std::isfinite(raw.advance.number) && raw.advance.number > 0
        && raw.advance.number <= PagePresentation::maxAdvanceSeconds)
        result.advanceAfter = std::max(raw.advance.number, PagePresentation::minAdvanceSeconds);
    if (!raw.hasTransition)
        return result;
    PageTransition& transition = result.transition;
    transition.style = style(raw.style);
    if (raw.seconds.isNumber && std::isfinite(raw.seconds.number) && raw.seconds.number >= 0)
        transition.seconds = std::min(raw.seconds.number, PageTransition::maxSeconds);
    if (is(raw.dimension, "V"))
        transition.dimension = PageTransition::Dimension::Vertical;
    if (is(raw.motion, "O"))
        transition.motion = PageTransition::Motion::Outward;
    transition.direction = direction(raw.direction, transition.style);
    if (raw.scale.isNumber && std::isfinite(raw.scale.number) && raw.scale.number >= PageTransition::minScale
        && raw.scale.number <= PageTransition::maxScale)
        transition.scale = raw.scale.number;
    transition.opaque = is(raw.opaque, "true");
    return result;
}

} // namespace

std::vector<PagePresentation> read(fz_context* ctx, pdf_document* document, int pageCount)
{
    std::vector<PagePresentation> pages(size_t(std::max(0, pageCount)));
    if (!ctx || !document || pageCount <= 0)
        return pages;
    // As with the notes: each lookup may walk the page tree from its root,
    // and a document of thousands of pages is not a talk.
    if (pageCount > PageTree::lookupLimit)
        return pages;
    for (int page = 0; page < pageCount; ++page) {
        Raw raw;
        if (readRaw(ctx, document, page, &raw))
            pages[size_t(page)] = presentation(raw);
    }
    return pages;
}

} // namespace PagePresentations
