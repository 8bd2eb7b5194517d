// Decks as their authors build them, and as a hostile file can pretend to:
// page labels that group overlays into slides, and links of every kind a
// PDF offers, those a talk may follow and those it must not.

#include "PdfWriter.h"

#include <cstring>
#include <string>
#include <vector>

namespace pdfgen {

namespace {

std::vector<pdf_obj*> writePages(fz_context* ctx, Writer& w, int count, double width = 960, double height = 540)
{
    std::vector<pdf_obj*> pages;
    for (int i = 0; i < count; ++i) {
        Canvas c(ctx, height);
        drawSlide(c, size_t(1 + i % 10), 12);
        pages.push_back(w.addPage(width, height, 0, c));
    }
    return pages;
}

// The catalogue's /PageLabels, here a dictionary the caller fills.
pdf_obj* labelTree(fz_context* ctx, Writer& w)
{
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, w.document()), PDF_NAME(Root));
    pdf_obj* tree = pdf_add_new_dict(ctx, w.document(), 2);
    pdf_dict_puts_drop(ctx, root, "PageLabels", tree);
    return tree;
}

// A label range: the style's letter (0 for none), a start (0 to leave it
// out) and a prefix (null for none).
pdf_obj* labelRange(fz_context* ctx, pdf_document* doc, char style, long long start, const char* prefix)
{
    pdf_obj* range = pdf_new_dict(ctx, doc, 3);
    if (style) {
        const char name[2] = { style, 0 };
        pdf_dict_put_name(ctx, range, PDF_NAME(S), name);
    }
    if (start)
        pdf_dict_puts_drop(ctx, range, "St", pdf_new_int(ctx, start));
    if (prefix)
        pdf_dict_put_text_string(ctx, range, PDF_NAME(P), prefix);
    return range;
}

void pushRange(fz_context* ctx, pdf_obj* nums, long long key, pdf_obj* range)
{
    pdf_array_push_int(ctx, nums, key);
    pdf_array_push_drop(ctx, nums, range);
}

// A link annotation over `rect` (PDF space, from the bottom left), with an
// action dictionary the caller fills, or a destination.
pdf_obj* addLink(fz_context* ctx, Writer& w, pdf_obj* page, fz_rect rect)
{
    pdf_document* doc = w.document();
    pdf_obj* link = pdf_new_dict(ctx, doc, 4);
    pdf_dict_put(ctx, link, PDF_NAME(Type), PDF_NAME(Annot));
    pdf_dict_put(ctx, link, PDF_NAME(Subtype), PDF_NAME(Link));
    pdf_dict_put_rect(ctx, link, PDF_NAME(Rect), rect);
    pdf_obj* reference = pdf_add_object_drop(ctx, doc, link);
    pdf_obj* annotations = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    if (!annotations)
        annotations = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 4);
    pdf_array_push_drop(ctx, annotations, reference);
    return pdf_resolve_indirect(ctx, reference);
}

pdf_obj* addAction(fz_context* ctx, pdf_obj* link, const char* type)
{
    pdf_obj* action = pdf_dict_put_dict(ctx, link, PDF_NAME(A), 3);
    pdf_dict_put_name(ctx, action, PDF_NAME(S), type);
    return action;
}

void addUri(fz_context* ctx, Writer& w, pdf_obj* page, fz_rect rect, const char* uri)
{
    pdf_obj* action = addAction(ctx, addLink(ctx, w, page, rect), "URI");
    pdf_dict_put_string(ctx, action, PDF_NAME(URI), uri, std::strlen(uri));
}

void addNamed(fz_context* ctx, Writer& w, pdf_obj* page, fz_rect rect, const char* name)
{
    pdf_dict_put_name(ctx, addAction(ctx, addLink(ctx, w, page, rect), "Named"), PDF_NAME(N), name);
}

// An explicit destination: [page /Fit].
void addGoTo(fz_context* ctx, Writer& w, pdf_obj* page, fz_rect rect, pdf_obj* target)
{
    pdf_obj* destination = pdf_dict_put_array(ctx, addAction(ctx, addLink(ctx, w, page, rect), "GoTo"), PDF_NAME(D), 2);
    pdf_array_push(ctx, destination, target);
    pdf_array_push_name(ctx, destination, "Fit");
}

// Rectangles of the links, one row of them across a 960 x 540 page.
fz_rect slot(int i)
{
    const float x = 20 + float(i % 9) * 104;
    const float y = 480 - float(i / 9) * 60;
    return fz_make_rect(x, y, x + 90, y + 40);
}

// Eight pages whose labels group into five slides (1, 2 2 2, 3, 4 4, 5),
// in a tree of two kids whose second lists its keys out of order, and links
// of every kind on its first pages.
void writeSlides(fz_context* ctx, const std::string& path)
{
    Writer w(ctx);
    pdf_document* doc = w.document();
    const std::vector<pdf_obj*> pages = writePages(ctx, w, 8);

    pdf_obj* kids = pdf_dict_put_array(ctx, labelTree(ctx, w), PDF_NAME(Kids), 2);
    pdf_obj* first = pdf_array_push_dict(ctx, kids, 1);
    pdf_obj* firstNums = pdf_dict_put_array(ctx, first, PDF_NAME(Nums), 8);
    pushRange(ctx, firstNums, 0, labelRange(ctx, doc, 'D', 0, nullptr));
    for (int page = 1; page <= 3; ++page)
        pushRange(ctx, firstNums, page, labelRange(ctx, doc, 'D', 2, nullptr));
    pdf_obj* second = pdf_add_new_dict(ctx, doc, 1);
    pdf_array_push_drop(ctx, kids, second);
    pdf_obj* secondNums = pdf_dict_put_array(ctx, second, PDF_NAME(Nums), 8);
    pushRange(ctx, secondNums, 7, labelRange(ctx, doc, 'D', 5, nullptr));
    pushRange(ctx, secondNums, 4, labelRange(ctx, doc, 'D', 3, nullptr));
    pushRange(ctx, secondNums, 6, labelRange(ctx, doc, 'D', 4, nullptr));
    pushRange(ctx, secondNums, 5, labelRange(ctx, doc, 'D', 4, nullptr));

    // A named destination, "backup", on the last page.
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* dests = pdf_dict_put_dict(ctx, pdf_dict_put_dict(ctx, root, PDF_NAME(Names), 1), PDF_NAME(Dests), 1);
    pdf_obj* names = pdf_dict_put_array(ctx, dests, PDF_NAME(Names), 2);
    pdf_array_push_text_string(ctx, names, "backup");
    pdf_obj* backup = pdf_array_push_array(ctx, names, 2);
    pdf_array_push(ctx, backup, pages[7]);
    pdf_array_push_name(ctx, backup, "Fit");

    // Page 1 (label 1), in slots 0 to 14: those a talk follows, then those it
    // must not, then those that are no links at all.
    addGoTo(ctx, w, pages[0], slot(0), pages[7]);
    {
        pdf_obj* link = addLink(ctx, w, pages[0], slot(1));
        pdf_dict_put_text_string(ctx, link, PDF_NAME(Dest), "backup");
    }
    addNamed(ctx, w, pages[0], slot(2), "NextPage");
    addNamed(ctx, w, pages[0], slot(3), "LastPage");
    addUri(ctx, w, pages[0], slot(4), "https://example.org/pellora");
    addUri(ctx, w, pages[0], slot(5), "mailto:talk@example.org");
    addUri(ctx, w, pages[0], slot(6), "file:///etc/passwd");
    addUri(ctx, w, pages[0], slot(7), "javascript:alert(1)");
    pdf_dict_put_text_string(
        ctx, addAction(ctx, addLink(ctx, w, pages[0], slot(8)), "JavaScript"), PDF_NAME(JS), "app.alert(1)");
    pdf_dict_put_text_string(ctx, addAction(ctx, addLink(ctx, w, pages[0], slot(9)), "Launch"), PDF_NAME(F), "calc");
    addNamed(ctx, w, pages[0], slot(10), "Print");
    {
        pdf_obj* link = addLink(ctx, w, pages[0], slot(11));
        pdf_dict_put_text_string(ctx, link, PDF_NAME(Dest), "nowhere");
    }
    {
        // A destination by page number, as in another file: before the
        // first page and past the last.
        pdf_obj* before = pdf_dict_put_array(ctx, addLink(ctx, w, pages[0], slot(12)), PDF_NAME(Dest), 2);
        pdf_array_push_int(ctx, before, -1);
        pdf_array_push_name(ctx, before, "Fit");
        pdf_obj* past = pdf_dict_put_array(ctx, addLink(ctx, w, pages[0], slot(13)), PDF_NAME(Dest), 2);
        pdf_array_push_int(ctx, past, 99);
        pdf_array_push_name(ctx, past, "Fit");
    }
    addUri(ctx, w, pages[0], fz_make_rect(100, 100, 100, 100), "https://example.org/empty");
    // A link over the whole page and far beyond, last, so on top: the
    // others still win where they are, being smaller.
    addUri(ctx, w, pages[0], fz_make_rect(-1e30f, -1e30f, 1e30f, 1e30f), "https://example.org/everywhere");

    // Page 4 (the last of slide 2): back and forward, as beamer's
    // navigation symbols have them.
    addNamed(ctx, w, pages[3], slot(0), "GoBack");
    addNamed(ctx, w, pages[3], slot(1), "GoForward");
    // The backup page: back to page 2.
    addGoTo(ctx, w, pages[7], slot(0), pages[1]);
    addNamed(ctx, w, pages[7], slot(1), "GoBack");

    w.save(path);
}

// i, ii, then 1, 2, 3: a deck's front matter numbered apart.
void writeRoman(fz_context* ctx, const std::string& path)
{
    Writer w(ctx);
    writePages(ctx, w, 5);
    pdf_obj* nums = pdf_dict_put_array(ctx, labelTree(ctx, w), PDF_NAME(Nums), 4);
    pushRange(ctx, nums, 0, labelRange(ctx, w.document(), 'r', 0, nullptr));
    pushRange(ctx, nums, 2, labelRange(ctx, w.document(), 'D', 0, nullptr));
    w.save(path);
}

// Every style, prefixes, and starts out of range.
void writeStyles(fz_context* ctx, const std::string& path)
{
    Writer w(ctx);
    pdf_document* doc = w.document();
    writePages(ctx, w, 9);
    pdf_obj* nums = pdf_dict_put_array(ctx, labelTree(ctx, w), PDF_NAME(Nums), 16);
    pushRange(ctx, nums, 0, labelRange(ctx, doc, 0, 0, "Title"));
    pushRange(ctx, nums, 1, labelRange(ctx, doc, 'R', 4, nullptr));
    pushRange(ctx, nums, 3, labelRange(ctx, doc, 'A', 27, nullptr));
    pushRange(ctx, nums, 5, labelRange(ctx, doc, 'a', 0, "x-"));
    pushRange(ctx, nums, 6, labelRange(ctx, doc, 'D', -5, nullptr));
    pushRange(ctx, nums, 7, labelRange(ctx, doc, 'D', 2147483647, nullptr));
    pushRange(ctx, nums, 8, labelRange(ctx, doc, 'R', 2000000000, nullptr));
    w.save(path);
}

// Label trees no writer makes: each must be read in bounded time, or not at
// all, and the deck still presents.
void writeHostileLabels(fz_context* ctx, const std::string& dir)
{
    {
        // A kid that is its own grandparent, beside a sound range.
        Writer w(ctx);
        writePages(ctx, w, 3);
        pdf_obj* tree = labelTree(ctx, w);
        pdf_obj* kids = pdf_dict_put_array(ctx, tree, PDF_NAME(Kids), 2);
        pdf_obj* kid = pdf_add_new_dict(ctx, w.document(), 2);
        pdf_array_push_drop(ctx, kids, kid);
        pdf_obj* nums = pdf_dict_put_array(ctx, kid, PDF_NAME(Nums), 2);
        pushRange(ctx, nums, 0, labelRange(ctx, w.document(), 'D', 0, nullptr));
        pdf_array_push(ctx, pdf_dict_put_array(ctx, kid, PDF_NAME(Kids), 1), tree);
        pdf_array_push(ctx, kids, kid);
        w.save(dir + "/labels-loop.pdf");
    }
    {
        // Ten thousand kids deep.
        Writer w(ctx);
        writePages(ctx, w, 3);
        pdf_obj* node = labelTree(ctx, w);
        for (int depth = 0; depth < 10000; ++depth) {
            pdf_obj* kid = pdf_add_new_dict(ctx, w.document(), 1);
            pdf_array_push_drop(ctx, pdf_dict_put_array(ctx, node, PDF_NAME(Kids), 1), kid);
            node = kid;
        }
        pushRange(
            ctx, pdf_dict_put_array(ctx, node, PDF_NAME(Nums), 2), 0, labelRange(ctx, w.document(), 'D', 0, nullptr));
        w.save(dir + "/labels-deep.pdf");
    }
    {
        // A million entries for three pages, all sharing one range.
        Writer w(ctx);
        writePages(ctx, w, 3);
        pdf_obj* range = pdf_add_object_drop(ctx, w.document(), labelRange(ctx, w.document(), 'D', 0, nullptr));
        const int number = pdf_to_num(ctx, range);
        pdf_drop_obj(ctx, range);
        pdf_obj* nums = pdf_dict_put_array(ctx, labelTree(ctx, w), PDF_NAME(Nums), 2000000);
        for (int key = 0; key < 1000000; ++key) {
            pdf_array_push_int(ctx, nums, key);
            // A reference each: MuPDF counts an object's holders in 16 bits,
            // and a million holders of one would leak it.
            pdf_array_push_drop(ctx, nums, pdf_new_indirect(ctx, w.document(), number, 0));
        }
        w.save(dir + "/labels-million.pdf");
    }
    {
        // Prefixes that are no text: a lone UTF-16 surrogate, bytes that are
        // not UTF-16, and keys and values of the wrong kinds.
        Writer w(ctx);
        writePages(ctx, w, 4);
        pdf_obj* nums = pdf_dict_put_array(ctx, labelTree(ctx, w), PDF_NAME(Nums), 12);
        pdf_obj* lone = labelRange(ctx, w.document(), 'D', 0, nullptr);
        pdf_dict_put_drop(ctx, lone, PDF_NAME(P), pdf_new_string(ctx, "\xfe\xff\xd8\x00", 4));
        pushRange(ctx, nums, 0, lone);
        pdf_obj* odd = labelRange(ctx, w.document(), 'D', 0, nullptr);
        pdf_dict_put_drop(ctx, odd, PDF_NAME(P), pdf_new_string(ctx, "\xfe\xff\x00", 3));
        pushRange(ctx, nums, 1, odd);
        pdf_array_push_name(ctx, nums, "two");
        pdf_array_push_drop(ctx, nums, labelRange(ctx, w.document(), 'D', 0, nullptr));
        pdf_array_push_int(ctx, nums, 3);
        pdf_array_push_int(ctx, nums, 7);
        w.save(dir + "/labels-badtext.pdf");
    }
}

// A page of ten thousand links, and a rotated page with one in a corner.
void writeHostileLinks(fz_context* ctx, const std::string& dir)
{
    {
        Writer w(ctx);
        const std::vector<pdf_obj*> pages = writePages(ctx, w, 2);
        for (int i = 0; i < 10000; ++i) {
            const float x = float(i % 100) * 9.6f;
            const float y = float(i / 100) * 5.4f;
            addGoTo(ctx, w, pages[0], fz_make_rect(x, y, x + 9.6f, y + 5.4f), pages[1]);
        }
        w.save(dir + "/links-many.pdf");
    }
    {
        // Mail links that carry more than an address, addresses too long
        // for any talk, and one annotation of a megabyte's address listed
        // 65 536 times.
        Writer w(ctx);
        const std::vector<pdf_obj*> pages = writePages(ctx, w, 2);
        const char* mails[] = { "mailto:a@example.org",
            "mailto:a@example.org?subject=Hi&attachment=/etc/passwd&cc=x@example.net",
            "mailto:a@example.org?ATTACHMENT=/root/.ssh/id_ed25519", "mailto:?to=a@example.org",
            "MAILTO:a@example.org?body=see%20you&bcc=b@example.net" };
        for (int i = 0; i < 5; ++i)
            addUri(ctx, w, pages[0], slot(i), mails[i]);
        const std::string longest = "https://example.org/" + std::string(8192 - 20, 'a');
        addUri(ctx, w, pages[0], slot(5), (longest + "a").c_str());
        addUri(ctx, w, pages[0], slot(6), longest.c_str());
        const std::string huge = "https://example.org/" + std::string(1 << 20, 'a');
        addUri(ctx, w, pages[1], fz_make_rect(0, 0, 100, 100), huge.c_str());
        pdf_obj* annotations = pdf_dict_get(ctx, pages[1], PDF_NAME(Annots));
        const int number = pdf_to_num(ctx, pdf_array_get(ctx, annotations, 0));
        for (int i = 1; i < 65536; ++i)
            pdf_array_push_drop(ctx, annotations, pdf_new_indirect(ctx, w.document(), number, 0));
        w.save(dir + "/links-mail.pdf");
    }
    {
        // US Letter turned a quarter clockwise: the link at the bottom left
        // of the unturned page is at the top left of the page as shown.
        Writer w(ctx);
        Canvas c(ctx, 792);
        c.fill(0, 0, 612, 792, { 1, 1, 1 });
        pdf_obj* page = w.addPage(612, 792, 90, c);
        addUri(ctx, w, page, fz_make_rect(0, 0, 61.2f, 79.2f), "https://example.org/corner");
        w.save(dir + "/links-rotated.pdf");
    }
}

} // namespace

void writeDeckFixtures(fz_context* ctx, const std::string& dir)
{
    writeSlides(ctx, dir + "/slides.pdf");
    writeRoman(ctx, dir + "/labels-roman.pdf");
    writeStyles(ctx, dir + "/labels-styles.pdf");
    writeHostileLabels(ctx, dir);
    writeHostileLinks(ctx, dir);
}

} // namespace pdfgen
