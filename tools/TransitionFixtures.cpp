// Decks whose pages come on with transitions (/Trans) and move on by
// themselves (/Dur): every style a PDF names, with its options, and the
// values a careless or hostile file may hold instead.

#include "PdfWriter.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace pdfgen {

namespace {

// A page of one flat colour with its name on it, so that a frame between
// two pages is told from either of them by its colour alone.
pdf_obj* addColourPage(fz_context* ctx, Writer& w, int index, const std::string& name)
{
    // Hues a golden angle apart: neighbours never look alike.
    const double hue = std::fmod(index * 137.508, 360.0) / 60.0;
    const double x = 1 - std::abs(std::fmod(hue, 2.0) - 1);
    const Rgb colours[] = { { 0.85, 0.85 * x, 0.15 }, { 0.85 * x, 0.85, 0.15 }, { 0.15, 0.85, 0.85 * x },
        { 0.15, 0.85 * x, 0.85 }, { 0.85 * x, 0.15, 0.85 }, { 0.85, 0.15, 0.85 * x } };
    Canvas c(ctx, 540);
    c.fill(0, 0, 960, 540, colours[int(hue) % 6]);
    c.text(60, 300, 64, paper, name, true);
    return w.addPage(960, 540, 0, c);
}

// The page's /Trans, style `style` (null: a dictionary without /S).
pdf_obj* addTransition(fz_context* ctx, pdf_obj* page, const char* style)
{
    pdf_obj* transition = pdf_dict_put_dict(ctx, page, PDF_NAME(Trans), 6);
    pdf_dict_put(ctx, transition, PDF_NAME(Type), PDF_NAME(Trans));
    if (style)
        pdf_dict_put_name(ctx, transition, PDF_NAME(S), style);
    return transition;
}

// One option of a transition, a name or a number.
void putName(fz_context* ctx, pdf_obj* dict, const char* key, const char* name)
{
    pdf_dict_puts_drop(ctx, dict, key, pdf_new_name(ctx, name));
}

void putReal(fz_context* ctx, pdf_obj* dict, const char* key, double value)
{
    pdf_dict_puts_drop(ctx, dict, key, pdf_new_real(ctx, float(value)));
}

// A page's name and the /Trans it gets: its style (none for no /Trans)
// and options, names and numbers.
struct TransitionPage {
    const char* name;
    const char* style;
    std::vector<std::pair<const char*, const char*>> names;
    std::vector<std::pair<const char*, double>> numbers;
    bool opaque = false;
};

// Every style, and each option it takes; page 1 has none, so the first
// turn starts from a page without one. Each page in a colour of its own.
void writeTransitions(fz_context* ctx, const std::string& path)
{
    const std::vector<TransitionPage> pages = {
        { "No transition", nullptr, {}, {} },
        { "Wipe 0", "Wipe", {}, { { "Di", 0 }, { "D", 0.8 } } },
        { "Split H out", "Split", { { "Dm", "H" }, { "M", "O" } }, {} },
        { "Split V in", "Split", { { "Dm", "V" }, { "M", "I" } }, {} },
        { "Blinds H", "Blinds", { { "Dm", "H" } }, {} },
        { "Blinds V", "Blinds", { { "Dm", "V" } }, {} },
        { "Box out", "Box", { { "M", "O" } }, {} },
        { "Box in", "Box", { { "M", "I" } }, {} },
        { "Wipe 90", "Wipe", {}, { { "Di", 90 } } },
        { "Wipe 180", "Wipe", {}, { { "Di", 180 } } },
        { "Wipe 270", "Wipe", {}, { { "Di", 270 } } },
        { "Dissolve", "Dissolve", {}, { { "D", 1.5 } } },
        { "Glitter 0", "Glitter", {}, { { "Di", 0 } } },
        { "Glitter 270", "Glitter", {}, { { "Di", 270 } } },
        { "Glitter 315", "Glitter", {}, { { "Di", 315 } } },
        { "Fly in", "Fly", { { "M", "I" } }, { { "Di", 0 } } },
        { "Fly out, no way", "Fly", { { "M", "O" }, { "Di", "None" } }, { { "SS", 0.5 } } },
        { "Fly in, opaque", "Fly", { { "M", "I" } }, { { "Di", 90 }, { "SS", 0.25 } }, true },
        { "Push 180", "Push", {}, { { "Di", 180 } } },
        { "Cover 270", "Cover", {}, { { "Di", 270 } } },
        { "Uncover 90", "Uncover", {}, { { "Di", 90 } } },
        { "Fade", "Fade", {}, { { "D", 2 } } },
        { "Replace", "R", {}, {} },
    };
    Writer w(ctx);
    for (size_t i = 0; i < pages.size(); ++i) {
        const TransitionPage& made = pages[i];
        pdf_obj* page = addColourPage(ctx, w, int(i), made.name);
        if (!made.style)
            continue;
        pdf_obj* transition = addTransition(ctx, page, made.style);
        for (const auto& [key, value] : made.names)
            putName(ctx, transition, key, value);
        for (const auto& [key, value] : made.numbers)
            putReal(ctx, transition, key, value);
        if (made.opaque)
            pdf_dict_put_bool(ctx, transition, PDF_NAME(B), 1);
    }
    w.save(path);
}

// What a file may hold instead of a transition or a display time: each
// page one fault, read as the defaults or cut to range, never trusted.
void writeBadTransitions(fz_context* ctx, const std::string& path)
{
    Writer w(ctx);
    int index = 0;
    const auto page = [&](const char* name) { return addColourPage(ctx, w, index++, name); };
    page("Nothing wrong");
    putReal(ctx, addTransition(ctx, page("Negative duration"), "Fade"), "D", -2);
    putReal(ctx, addTransition(ctx, page("Ten hours"), "Fade"), "D", 36000);
    putName(ctx, addTransition(ctx, page("Duration a name"), "Fade"), "D", "NaN");
    addTransition(ctx, page("Unknown style"), "Zoom");
    addTransition(ctx, page("No style"), nullptr);
    {
        pdf_obj* transition = addTransition(ctx, page("Options out of range"), "Fly");
        putReal(ctx, transition, "Di", 45);
        putName(ctx, transition, "Dm", "Q");
        putName(ctx, transition, "M", "X");
        putReal(ctx, transition, "SS", -3);
        pdf_dict_puts_drop(ctx, transition, "B", pdf_new_int(ctx, 1));
    }
    pdf_dict_put_int(ctx, page("Transition a number"), PDF_NAME(Trans), 42);
    pdf_dict_put_real(ctx, page("Display time negative"), PDF_NAME(Dur), -5);
    pdf_dict_put_real(ctx, page("Display time ten hours"), PDF_NAME(Dur), 36000);
    pdf_dict_put_real(ctx, page("Display time a tenth"), PDF_NAME(Dur), 0.1);
    pdf_dict_put_text_string(ctx, page("Display time a string"), PDF_NAME(Dur), "NaN");
    {
        // A whole turn and more: the same way as 90.
        pdf_obj* transition = addTransition(ctx, page("Direction past a turn"), "Push");
        putReal(ctx, transition, "Di", 450);
        putReal(ctx, transition, "D", 0);
    }
    w.save(path);
}

// Pages that move on by themselves while the talk timer runs: five seconds,
// two seconds with a fade, none, and one on the last page.
void writeAdvance(fz_context* ctx, const std::string& path)
{
    Writer w(ctx);
    pdf_dict_put_real(ctx, addColourPage(ctx, w, 0, "Five seconds"), PDF_NAME(Dur), 5);
    pdf_obj* second = addColourPage(ctx, w, 1, "Two seconds, fading in");
    pdf_dict_put_real(ctx, second, PDF_NAME(Dur), 2);
    addTransition(ctx, second, "Fade");
    addColourPage(ctx, w, 2, "Stays");
    pdf_dict_put_real(ctx, addColourPage(ctx, w, 3, "The last, one second"), PDF_NAME(Dur), 1);
    w.save(path);
}

} // namespace

void writeTransitionFixtures(fz_context* ctx, const std::string& dir)
{
    writeTransitions(ctx, dir + "/transitions.pdf");
    writeBadTransitions(ctx, dir + "/transitions-bad.pdf");
    writeAdvance(ctx, dir + "/advance.pdf");
}

} // namespace pdfgen
