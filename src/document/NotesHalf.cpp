#include "NotesHalf.h"

#include <cmath>
#include <unordered_map>

namespace NotesHalf {

namespace {

// MuPDF unwinds with longjmp: the page is run into a text page in a
// function of its own, and the characters are collected outside.
fz_stext_page* textOf(fz_context* ctx, fz_document* document, int index, fz_rect bounds, fz_cookie* cookie)
{
    fz_page* page = nullptr;
    fz_stext_page* text = nullptr;
    fz_device* device = nullptr;
    fz_var(page);
    fz_var(text);
    fz_var(device);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, document, index);
        text = fz_new_stext_page(ctx, bounds);
        fz_stext_options options {};
        device = fz_new_stext_device(ctx, text, &options);
        fz_run_page(ctx, page, device, fz_identity, cookie);
        fz_close_device(ctx, device);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx)
    {
        fz_drop_stext_page(ctx, text);
        text = nullptr;
    }
    return text;
}

// A copy of a character at a quarter of its size, within what rounding
// leaves of it.
constexpr float miniature = 0.25f;
constexpr float sizeTolerance = 0.06f;
// Of the other half's characters, at least this share in miniature.
constexpr double mostOf = 0.5;

// How many of `other`'s characters `half` repeats in miniature.
size_t repeated(const std::unordered_multimap<int, float>& half, const std::vector<Glyph>& other)
{
    size_t count = 0;
    for (const Glyph& glyph : other) {
        const auto [first, last] = half.equal_range(glyph.c);
        for (auto it = first; it != last; ++it) {
            if (std::abs(it->second / miniature - glyph.size) <= sizeTolerance * glyph.size) {
                ++count;
                break;
            }
        }
    }
    return count;
}

} // namespace

std::vector<Glyph> read(
    fz_context* ctx, fz_document* document, int index, fz_rect bounds, bool sideBySide, fz_cookie* cookie)
{
    std::vector<Glyph> glyphs;
    fz_stext_page* text = ctx && document ? textOf(ctx, document, index, bounds, cookie) : nullptr;
    if (!text)
        return glyphs;
    const float middleX = (bounds.x0 + bounds.x1) / 2;
    const float middleY = (bounds.y0 + bounds.y1) / 2;
    for (fz_stext_block* block = text->first_block; block && glyphs.size() < maxGlyphs; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            for (fz_stext_char* ch = line->first_char; ch && glyphs.size() < maxGlyphs; ch = ch->next) {
                // Text hidden far off the page (beamer's covered overlays)
                // is not on it.
                const fz_point at = ch->origin;
                if (ch->c <= ' ' || !(ch->size > 0) || at.x < bounds.x0 || at.x > bounds.x1 || at.y < bounds.y0
                    || at.y > bounds.y1)
                    continue;
                glyphs.push_back({ ch->c, ch->size, sideBySide ? at.x < middleX : at.y < middleY });
            }
        }
    }
    fz_drop_stext_page(ctx, text);
    return glyphs;
}

std::optional<bool> notesFirst(const std::vector<Glyph>& glyphs)
{
    std::vector<Glyph> first;
    std::vector<Glyph> second;
    std::unordered_multimap<int, float> firstSizes;
    std::unordered_multimap<int, float> secondSizes;
    for (const Glyph& glyph : glyphs) {
        (glyph.inFirstHalf ? first : second).push_back(glyph);
        (glyph.inFirstHalf ? firstSizes : secondSizes).emplace(glyph.c, glyph.size);
    }
    // The notes half repeats the slide; the slide repeats nothing.
    const auto repeats = [](size_t count, const std::vector<Glyph>& other) {
        return other.size() >= fewestGlyphs && double(count) >= mostOf * double(other.size());
    };
    const bool firstRepeats = repeats(repeated(firstSizes, second), second);
    const bool secondRepeats = repeats(repeated(secondSizes, first), first);
    if (firstRepeats == secondRepeats)
        return std::nullopt;
    return firstRepeats;
}

std::optional<bool> vote(const std::vector<std::optional<bool>>& pages)
{
    int first = 0;
    int second = 0;
    for (const std::optional<bool>& page : pages) {
        if (page)
            ++(*page ? first : second);
    }
    if (first == second)
        return std::nullopt;
    return first > second;
}

} // namespace NotesHalf
