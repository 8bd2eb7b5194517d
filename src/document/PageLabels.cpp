#include "PageLabels.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace PageLabels {

namespace {

// MuPDF unwinds with longjmp, so each guarded call sits in a function of its
// own that touches no object with a destructor: it hands back MuPDF's own
// pointers and plain values, and the walk is made outside.

pdf_obj* labelTree(fz_context* ctx, pdf_document* document)
{
    pdf_obj* tree = nullptr;
    fz_var(tree);
    fz_try(ctx)
    {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, document), PDF_NAME(Root));
        tree = pdf_dict_gets(ctx, root, "PageLabels");
        if (!pdf_is_dict(ctx, tree))
            tree = nullptr;
    }
    fz_catch(ctx)
    {
        tree = nullptr;
    }
    return tree;
}

// A node's object number when it is an indirect object (the only kind that
// can be reached twice), else 0.
int objectNumber(fz_context* ctx, pdf_obj* node)
{
    return pdf_is_indirect(ctx, node) ? pdf_to_num(ctx, node) : 0;
}

struct Node {
    pdf_obj* nums = nullptr;
    int numsLength = 0;
    pdf_obj* kids = nullptr;
    int kidsLength = 0;
};

Node nodeOf(fz_context* ctx, pdf_obj* object)
{
    Node node;
    fz_var(node);
    fz_try(ctx)
    {
        if (pdf_is_dict(ctx, object)) {
            node.nums = pdf_dict_get(ctx, object, PDF_NAME(Nums));
            node.numsLength = pdf_is_array(ctx, node.nums) ? pdf_array_len(ctx, node.nums) : 0;
            node.kids = pdf_dict_get(ctx, object, PDF_NAME(Kids));
            node.kidsLength = pdf_is_array(ctx, node.kids) ? pdf_array_len(ctx, node.kids) : 0;
        }
    }
    fz_catch(ctx)
    {
        node = {};
    }
    return node;
}

// The array's item without resolving it, so that an indirect kid is known
// by its number before it is read.
pdf_obj* itemOf(fz_context* ctx, pdf_obj* array, int index)
{
    pdf_obj* item = nullptr;
    fz_var(item);
    fz_try(ctx)
    {
        item = pdf_array_get(ctx, array, index);
    }
    fz_catch(ctx)
    {
        item = nullptr;
    }
    return item;
}

struct Entry {
    qint64 key = -1; // first page of the range
    char style = 0;
    qint64 start = 1;
    const char* prefix = nullptr; // UTF-8, alive as long as the document
};

bool entryOf(fz_context* ctx, pdf_obj* key, pdf_obj* value, Entry* entry)
{
    bool ok = false;
    fz_var(ok);
    fz_try(ctx)
    {
        if (pdf_is_int(ctx, key) && pdf_is_dict(ctx, value)) {
            entry->key = pdf_to_int64(ctx, key);
            const char* style = pdf_to_name(ctx, pdf_dict_get(ctx, value, PDF_NAME(S)));
            entry->style = style[0] != 0 && style[1] == 0 ? style[0] : 0;
            pdf_obj* start = pdf_dict_gets(ctx, value, "St");
            entry->start = pdf_is_int(ctx, start) ? pdf_to_int64(ctx, start) : 1;
            pdf_obj* prefix = pdf_dict_get(ctx, value, PDF_NAME(P));
            entry->prefix = pdf_is_string(ctx, prefix) ? pdf_to_text_string(ctx, prefix) : nullptr;
            ok = true;
        }
    }
    fz_catch(ctx)
    {
        ok = false;
    }
    return ok;
}

struct Range {
    qint64 key = 0;
    char style = 0;
    qint64 start = 1;
    QString prefix;
};

// Every entry of the tree, in the order found; false past the bounds.
bool collect(fz_context* ctx, pdf_obj* tree, qint64 maxEntries, std::vector<Range>& ranges)
{
    struct Pending {
        pdf_obj* node;
        int depth;
    };
    std::vector<Pending> pending { { tree, 0 } };
    std::unordered_set<int> seen;
    qint64 entries = 0;
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        if (next.depth > depthLimit)
            return false;
        if (const int number = objectNumber(ctx, next.node); number != 0 && !seen.insert(number).second)
            continue; // a loop, or a node listed twice: read once
        const Node node = nodeOf(ctx, next.node);
        entries += node.numsLength / 2 + node.kidsLength;
        if (entries > maxEntries)
            return false;
        for (int i = 0; i + 1 < node.numsLength; i += 2) {
            Entry entry;
            if (!entryOf(ctx, itemOf(ctx, node.nums, i), itemOf(ctx, node.nums, i + 1), &entry))
                continue;
            QString prefix = QString::fromUtf8(entry.prefix);
            if (prefix.size() > maxPrefixChars)
                prefix.truncate(prefix[maxPrefixChars - 1].isHighSurrogate() ? maxPrefixChars - 1 : maxPrefixChars);
            ranges.push_back({ entry.key, entry.style, std::max<qint64>(1, entry.start), std::move(prefix) });
        }
        // Last first on the stack, so that the kids are read in their order.
        for (int i = node.kidsLength - 1; i >= 0; --i) {
            if (pdf_obj* kid = itemOf(ctx, node.kids, i))
                pending.push_back({ kid, next.depth + 1 });
        }
    }
    return true;
}

QString roman(qint64 value, bool upper)
{
    static constexpr std::pair<qint64, const char*> digits[]
        = { { 1000, "m" }, { 900, "cm" }, { 500, "d" }, { 400, "cd" }, { 100, "c" }, { 90, "xc" }, { 50, "l" },
              { 40, "xl" }, { 10, "x" }, { 9, "ix" }, { 5, "v" }, { 4, "iv" }, { 1, "i" } };
    QString text;
    for (const auto& [amount, letters] : digits) {
        for (; value >= amount; value -= amount)
            text += QLatin1String(letters);
    }
    return upper ? text.toUpper() : text;
}

} // namespace

QString number(char style, qint64 value)
{
    // Past these, letters and numerals would be a line long; digits say it.
    constexpr qint64 romanLimit = 4999;
    constexpr qint64 lettersLimit = 26 * 20;
    switch (style) {
    case 'D':
        return QString::number(value);
    case 'R':
    case 'r':
        return value >= 1 && value <= romanLimit ? roman(value, style == 'R') : QString::number(value);
    case 'A':
    case 'a': {
        if (value < 1 || value > lettersLimit)
            return QString::number(value);
        const QChar letter(char16_t((style == 'A' ? u'A' : u'a') + (value - 1) % 26));
        return QString(qsizetype((value - 1) / 26 + 1), letter);
    }
    default:
        return {};
    }
}

std::vector<QString> read(fz_context* ctx, pdf_document* document, qint64 pageCount)
{
    if (!ctx || !document || pageCount <= 0)
        return {};
    pdf_obj* tree = labelTree(ctx, document);
    if (!tree)
        return {};
    std::vector<Range> ranges;
    if (!collect(ctx, tree, pageCount + spareEntries, ranges))
        return {};
    // The first of two entries with one key counts, as a reader meets them.
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.key < b.key; });
    ranges.erase(
        std::unique(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.key == b.key; }),
        ranges.end());
    // LaTeX beamer's notes on a second screen put each slide and its notes
    // page side by side on one page, but hyperref labels both as if they
    // were pages of their own: keys 0 to 2n-1 for n pages, the slide's
    // label at each even key and the notes page's number (style D) at each
    // odd one. The even ones are the pages' labels.
    const auto doubled = [&] {
        if (qint64(ranges.size()) != 2 * pageCount)
            return false;
        for (size_t i = 0; i < ranges.size(); ++i) {
            if (ranges[i].key != qint64(i) || (i % 2 == 1 && ranges[i].style != 'D'))
                return false;
        }
        return true;
    };
    if (pageCount > 1 && doubled()) {
        std::vector<Range> slides;
        for (size_t i = 0; i < ranges.size(); i += 2) {
            slides.push_back(std::move(ranges[i]));
            slides.back().key = qint64(i / 2);
        }
        ranges = std::move(slides);
    }
    std::erase_if(ranges, [&](const Range& range) { return range.key < 0 || range.key >= pageCount; });
    if (ranges.empty())
        return {};

    std::vector<QString> labels(static_cast<size_t>(pageCount));
    for (size_t r = 0; r < ranges.size(); ++r) {
        const Range& range = ranges[r];
        const qint64 end = r + 1 < ranges.size() ? ranges[r + 1].key : pageCount;
        for (qint64 page = range.key; page < end; ++page) {
            const qint64 offset = page - range.key;
            const qint64 value = range.start > std::numeric_limits<qint64>::max() - offset
                ? std::numeric_limits<qint64>::max()
                : range.start + offset;
            labels[size_t(page)] = range.prefix + number(range.style, value);
        }
    }
    return labels;
}

} // namespace PageLabels
