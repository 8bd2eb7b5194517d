#include "PageTree.h"

#include <algorithm>
#include <unordered_set>

namespace {

// MuPDF unwinds with longjmp: every call that may throw sits in a function
// of its own that reports failure as a value, so no C++ object is ever
// skipped by the jump.

// One node of the tree as the walk needs it. `kids` is a reference of our
// own, so a repair of the file's cross-reference table while we walk cannot
// take it away.
struct Node {
    bool pages = false;
    int number = 0; // 0 for a node written inline
    int count = 0;
    pdf_obj* kids = nullptr;
    int kidCount = 0;
};

bool readNode(fz_context* ctx, pdf_obj* node, bool root, Node* out)
{
    pdf_obj* kids = nullptr;
    fz_var(kids);
    fz_try(ctx)
    {
        // Told apart as MuPDF's lookup tells them: by type, and without one
        // by having kids and no media box of its own.
        pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
        out->pages = root
            || (type ? pdf_name_eq(ctx, type, PDF_NAME(Pages))
                     : pdf_dict_get(ctx, node, PDF_NAME(Kids)) && !pdf_dict_get(ctx, node, PDF_NAME(MediaBox)));
        out->number = pdf_to_num(ctx, node);
        if (out->pages) {
            out->count = pdf_dict_get_int(ctx, node, PDF_NAME(Count));
            kids = pdf_keep_obj(ctx, pdf_dict_get(ctx, node, PDF_NAME(Kids)));
            out->kidCount = pdf_array_len(ctx, kids);
        }
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, kids);
        return false;
    }
    out->kids = kids;
    return true;
}

bool readKid(fz_context* ctx, pdf_obj* kids, int index, Node* out, pdf_obj** kid)
{
    pdf_obj* found = nullptr;
    fz_var(found);
    fz_try(ctx)
    {
        found = pdf_array_get(ctx, kids, index);
    }
    fz_catch(ctx)
    {
        return false;
    }
    *kid = found;
    return readNode(ctx, found, false, out);
}

pdf_obj* treeRoot(fz_context* ctx, pdf_document* document)
{
    pdf_obj* root = nullptr;
    fz_var(root);
    fz_try(ctx)
    {
        root = pdf_dict_getp(ctx, pdf_trailer(ctx, document), "Root/Pages");
    }
    fz_catch(ctx)
    {
        return nullptr;
    }
    return root;
}

int declaredCount(fz_context* ctx, pdf_document* document)
{
    int count = 0;
    fz_var(count);
    fz_try(ctx)
    {
        count = pdf_count_pages(ctx, document);
    }
    fz_catch(ctx)
    {
        return 0;
    }
    return count;
}

// What pdf_bound_page gives for the loaded page, from the page object alone.
bool objectBounds(fz_context* ctx, pdf_obj* page, fz_rect* bounds)
{
    fz_try(ctx)
    {
        fz_rect mediabox;
        fz_matrix ctm;
        pdf_page_obj_transform(ctx, page, &mediabox, &ctm);
        *bounds = fz_transform_rect(mediabox, ctm);
    }
    fz_catch(ctx)
    {
        return false;
    }
    return true;
}

bool lookedUpBounds(fz_context* ctx, pdf_document* document, int index, fz_rect* bounds)
{
    pdf_obj* page = nullptr;
    fz_var(page);
    fz_try(ctx)
    {
        page = pdf_lookup_page_obj(ctx, document, index);
    }
    fz_catch(ctx)
    {
        return false;
    }
    return objectBounds(ctx, page, bounds);
}

struct Frame {
    pdf_obj* kids = nullptr;
    int kidCount = 0;
    int next = 0;
    int count = 0; // what the node says lies below it
    size_t leavesBefore = 0;
};

enum class Walk { Complete, Malformed, TooBig };

// Depth first, in the order of the kids arrays: for a well formed tree the
// order of MuPDF's lookup by counts.
Walk walk(fz_context* ctx, pdf_obj* root, int count, std::vector<fz_rect>& bounds)
{
    Node top;
    if (!readNode(ctx, root, true, &top))
        return Walk::Malformed;
    std::vector<Frame> stack { { top.kids, top.kidCount, 0, count, 0 } };
    std::unordered_set<int> seen;
    seen.reserve(size_t(std::min(count, 1 << 20)));
    if (top.number > 0)
        seen.insert(top.number);
    const size_t stepLimit = size_t(count) * 4 + 1024;
    size_t steps = 0;
    Walk result = Walk::Complete;

    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.kidCount) {
            // A negative count would shift every later page in MuPDF's lookup.
            if (frame.count < 0 || bounds.size() - frame.leavesBefore != size_t(frame.count))
                result = Walk::Malformed;
            pdf_drop_obj(ctx, frame.kids);
            stack.pop_back();
            continue;
        }
        if (++steps > stepLimit) {
            result = Walk::TooBig;
            break;
        }
        Node node;
        pdf_obj* kid = nullptr;
        if (!readKid(ctx, frame.kids, frame.next++, &node, &kid)) {
            result = Walk::Malformed;
            continue;
        }
        if (node.number > 0 && !seen.insert(node.number).second) {
            pdf_drop_obj(ctx, node.kids);
            result = Walk::Malformed;
            continue;
        }
        if (node.pages) {
            if (stack.size() >= size_t(PageTree::depthLimit)) {
                pdf_drop_obj(ctx, node.kids);
                result = Walk::Malformed;
                continue;
            }
            stack.push_back({ node.kids, node.kidCount, 0, node.count, bounds.size() });
            continue;
        }
        if (bounds.size() >= size_t(count)) {
            result = Walk::Malformed; // more pages than counted
            break;
        }
        fz_rect box;
        if (!objectBounds(ctx, kid, &box)) {
            result = Walk::Malformed;
            continue;
        }
        bounds.push_back(box);
    }
    for (const Frame& frame : stack)
        pdf_drop_obj(ctx, frame.kids);
    if (result == Walk::Complete && bounds.size() != size_t(count))
        result = Walk::Malformed;
    return result;
}

} // namespace

std::vector<fz_rect> PageTree::read(fz_context* ctx, pdf_document* document, long long fileSize)
{
    // A page takes more than a byte of the file, however it is compressed; a
    // count beyond that is a lie, and would size everything after it.
    const int count = declaredCount(ctx, document);
    if (count <= 0 || count > fileSize)
        return {};
    pdf_obj* root = treeRoot(ctx, document);
    if (!root)
        return {};

    // Reserved only as far as a real document goes: the count is still a
    // claim until the walk has found the pages.
    std::vector<fz_rect> bounds;
    bounds.reserve(size_t(std::min(count, 1 << 20)));
    const Walk result = walk(ctx, root, count, bounds);
    if (result == Walk::Complete)
        return bounds;
    if (result == Walk::TooBig || count > lookupLimit)
        return {};

    bounds.assign(size_t(count), fz_rect {});
    for (int i = 0; i < count; ++i) {
        if (!lookedUpBounds(ctx, document, i, &bounds[size_t(i)]))
            return {};
    }
    return bounds;
}
