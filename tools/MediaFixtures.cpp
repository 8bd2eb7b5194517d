// Decks that play videos and sounds, as the PDF offers to: Screen
// annotations with renditions, Movie annotations, links to media files,
// Sound annotations and rich media; and decks whose media are missing,
// damaged, no media at all, or larger than anyone would copy.
//
// Clips named by the decks sit beside them (tests/fixtures-media, copied
// next to the PDFs); the embedded ones are read from there when the decks
// are written.

#include "PdfWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace pdfgen {

namespace {

struct Page {
    pdf_obj* object;
    double height;
};

Page addLabelledPage(fz_context* ctx, Writer& w, const char* title, const std::vector<const char*>& lines = {})
{
    Canvas c(ctx, 540);
    c.fill(0, 0, 960, 540, paper);
    c.text(60, 70, 32, ink, title, true);
    double y = 500;
    for (const char* line : lines) {
        c.text(60, y, 14, grey, line);
        y -= 20;
    }
    return { w.addPage(960, 540, 0, c), 540 };
}

// An annotation of `subtype` over `rect` (PDF space, from the bottom left).
pdf_obj* addAnnotation(fz_context* ctx, Writer& w, const Page& page, const char* subtype, fz_rect rect)
{
    pdf_document* doc = w.document();
    pdf_obj* annotation = pdf_new_dict(ctx, doc, 6);
    pdf_dict_put(ctx, annotation, PDF_NAME(Type), PDF_NAME(Annot));
    pdf_dict_put_name(ctx, annotation, PDF_NAME(Subtype), subtype);
    pdf_dict_put_rect(ctx, annotation, PDF_NAME(Rect), rect);
    pdf_obj* reference = pdf_add_object_drop(ctx, doc, annotation);
    pdf_obj* annotations = pdf_dict_get(ctx, page.object, PDF_NAME(Annots));
    if (!annotations)
        annotations = pdf_dict_put_array(ctx, page.object, PDF_NAME(Annots), 4);
    pdf_array_push_drop(ctx, annotations, reference);
    return pdf_resolve_indirect(ctx, reference);
}

void putString(fz_context* ctx, pdf_obj* dict, const char* key, const std::string& bytes)
{
    pdf_dict_puts_drop(ctx, dict, key, pdf_new_string(ctx, bytes.data(), bytes.size()));
}

void putNumber(fz_context* ctx, pdf_obj* dict, const char* key, double value)
{
    pdf_dict_puts_drop(ctx, dict, key,
        value == std::floor(value) && std::fabs(value) <= 2147483647.0 ? pdf_new_int(ctx, int64_t(value))
                                                                       : pdf_new_real(ctx, float(value)));
}

std::string readFile(const std::string& path)
{
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, got);
        std::fclose(file);
    }
    if (bytes.empty() && path.find("empty") == std::string::npos) {
        std::fprintf(stderr, "pdfgen: no clip at %s\n", path.c_str());
        std::exit(1);
    }
    return bytes;
}

// A stream of these bytes, as they are or deflated, with `dict`'s entries.
pdf_obj* addStream(fz_context* ctx, Writer& w, const std::string& bytes, pdf_obj* dict, bool deflate = false)
{
    fz_buffer* buffer = nullptr;
    if (deflate) {
        size_t length = 0;
        unsigned char* deflated = fz_new_deflated_data(
            ctx, &length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), FZ_DEFLATE_BEST);
        buffer = fz_new_buffer_from_data(ctx, deflated, length);
        pdf_dict_put(ctx, dict, PDF_NAME(Filter), PDF_NAME(FlateDecode));
    } else {
        buffer
            = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }
    pdf_obj* stream = pdf_add_stream(ctx, w.document(), buffer, dict, deflate ? 1 : 0);
    fz_drop_buffer(ctx, buffer);
    pdf_drop_obj(ctx, dict);
    return stream; // the caller's reference
}

// Where a file beside the deck is named: its names, without the file.
pdf_obj* namedFile(fz_context* ctx, Writer& w, const std::string& name)
{
    pdf_obj* file = pdf_new_dict(ctx, w.document(), 3);
    putString(ctx, file, "F", name);
    pdf_dict_puts_drop(ctx, file, "UF", pdf_new_text_string(ctx, name.c_str()));
    return file;
}

// The same, holding the file. `size` is the size it claims;
// negative for the true one.
pdf_obj* embeddedFile(fz_context* ctx, Writer& w, const std::string& name, const std::string& bytes, double size = -1,
    bool deflate = false)
{
    pdf_obj* file = namedFile(ctx, w, name);
    pdf_obj* dict = pdf_new_dict(ctx, w.document(), 3);
    pdf_dict_put_name(ctx, dict, PDF_NAME(Type), "EmbeddedFile");
    putNumber(ctx, pdf_dict_put_dict(ctx, dict, PDF_NAME(Params), 1), "Size", size < 0 ? double(bytes.size()) : size);
    pdf_obj* stream = addStream(ctx, w, bytes, dict, deflate);
    pdf_dict_put_drop(ctx, pdf_dict_put_dict(ctx, file, PDF_NAME(EF), 1), PDF_NAME(F), stream);
    return file;
}

// An appearance: a filled rectangle of the annotation's size, to show as
// the poster.
void addAppearance(fz_context* ctx, Writer& w, pdf_obj* annotation, fz_rect rect, Rgb colour)
{
    char content[128];
    std::snprintf(content, sizeof content, "%g %g %g rg 0 0 %g %g re f\n", colour.r, colour.g, colour.b,
        double(rect.x1 - rect.x0), double(rect.y1 - rect.y0));
    pdf_obj* dict = pdf_new_dict(ctx, w.document(), 3);
    pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
    pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Form));
    pdf_dict_put_rect(ctx, dict, PDF_NAME(BBox), fz_make_rect(0, 0, rect.x1 - rect.x0, rect.y1 - rect.y0));
    pdf_obj* stream = addStream(ctx, w, content, dict);
    pdf_dict_put_drop(ctx, pdf_dict_put_dict(ctx, annotation, PDF_NAME(AP), 1), PDF_NAME(N), stream);
}

struct Play {
    bool controls = false;
    double repeat = 1;
    double volume = 100;
    bool onOpen = false; // a page-open action rather than a click
    const char* contentType = "video/mp4";
    double begin = -1; // a clip section, in seconds
    double end = -1;
    bool selector = false; // a selector rendition around the media one
};

// A Screen annotation with a Rendition action that plays `file` (dropped).
pdf_obj* addScreen(fz_context* ctx, Writer& w, const Page& page, fz_rect rect, pdf_obj* file, const Play& play)
{
    pdf_document* doc = w.document();
    pdf_obj* screen = addAnnotation(ctx, w, page, "Screen", rect);
    pdf_obj* action = pdf_new_dict(ctx, doc, 4);
    pdf_dict_put_name(ctx, action, PDF_NAME(S), "Rendition");
    pdf_dict_puts_drop(ctx, action, "OP", pdf_new_int(ctx, 0));
    pdf_obj* annotations = pdf_dict_get(ctx, page.object, PDF_NAME(Annots));
    pdf_dict_puts(ctx, action, "AN", pdf_array_get(ctx, annotations, pdf_array_len(ctx, annotations) - 1));
    pdf_obj* rendition = pdf_new_dict(ctx, doc, 3);
    pdf_dict_put_name(ctx, rendition, PDF_NAME(S), "MR");
    pdf_obj* clip = pdf_new_dict(ctx, doc, 3);
    pdf_dict_put_name(ctx, clip, PDF_NAME(S), "MCD");
    pdf_dict_puts_drop(ctx, clip, "CT", pdf_new_text_string(ctx, play.contentType));
    pdf_dict_put_drop(ctx, clip, PDF_NAME(D), file);
    if (play.begin >= 0 || play.end >= 0) {
        pdf_obj* section = pdf_new_dict(ctx, doc, 3);
        pdf_dict_put_name(ctx, section, PDF_NAME(S), "MCS");
        pdf_dict_put_drop(ctx, section, PDF_NAME(D), clip);
        pdf_obj* bounds = pdf_dict_puts_dict(ctx, section, "BE", 2);
        const double times[] = { play.begin, play.end };
        const char* keys[] = { "B", "E" };
        for (int i = 0; i < 2; ++i) {
            if (times[i] < 0)
                continue;
            pdf_obj* offset = pdf_dict_puts_dict(ctx, bounds, keys[i], 2);
            pdf_dict_put_name(ctx, offset, PDF_NAME(S), "T");
            pdf_obj* span = pdf_dict_put_dict(ctx, offset, PDF_NAME(T), 2);
            pdf_dict_put_name(ctx, span, PDF_NAME(S), "S");
            putNumber(ctx, span, "V", times[i]);
        }
        clip = section;
    }
    pdf_dict_put_drop(ctx, rendition, PDF_NAME(C), clip);
    pdf_obj* parameters = pdf_dict_puts_dict(ctx, pdf_dict_put_dict(ctx, rendition, PDF_NAME(P), 1), "BE", 3);
    pdf_dict_put_bool(ctx, parameters, PDF_NAME(C), play.controls);
    putNumber(ctx, parameters, "RC", play.repeat);
    putNumber(ctx, parameters, "V", play.volume);
    if (play.selector) {
        pdf_obj* selector = pdf_new_dict(ctx, doc, 2);
        pdf_dict_put_name(ctx, selector, PDF_NAME(S), "SR");
        pdf_array_push_drop(ctx, pdf_dict_put_array(ctx, selector, PDF_NAME(R), 1), rendition);
        rendition = selector;
    }
    pdf_dict_put_drop(ctx, action, PDF_NAME(R), rendition);
    if (play.onOpen)
        pdf_dict_puts_drop(ctx, pdf_dict_put_dict(ctx, screen, PDF_NAME(AA), 1), "PO", action);
    else
        pdf_dict_put_drop(ctx, screen, PDF_NAME(A), action);
    return screen;
}

struct MoviePlay {
    const char* title = "movie";
    bool poster = false;
    const char* mode = nullptr; // Once, Open, Repeat, Palindrome
    bool controls = false;
    double start = -1; // seconds, written as [units 128] as beamer does
    double duration = -1;
    double volume = 1;
    bool never = false; // /A false
};

pdf_obj* addMovie(fz_context* ctx, Writer& w, const Page& page, fz_rect rect, pdf_obj* file, const MoviePlay& play)
{
    pdf_obj* annotation = addAnnotation(ctx, w, page, "Movie", rect);
    pdf_dict_put_text_string(ctx, annotation, PDF_NAME(T), play.title);
    pdf_obj* movie = pdf_dict_puts_dict(ctx, annotation, "Movie", 2);
    pdf_dict_put_drop(ctx, movie, PDF_NAME(F), file);
    if (play.poster)
        pdf_dict_puts_drop(ctx, movie, "Poster", PDF_TRUE);
    if (play.never) {
        pdf_dict_put_bool(ctx, annotation, PDF_NAME(A), 0);
        return annotation;
    }
    pdf_obj* activation = pdf_dict_put_dict(ctx, annotation, PDF_NAME(A), 5);
    const double times[] = { play.start, play.duration };
    const char* keys[] = { "Start", "Duration" };
    for (int i = 0; i < 2; ++i) {
        if (times[i] < 0)
            continue;
        pdf_obj* time = pdf_new_array(ctx, w.document(), 2);
        pdf_array_push_int(ctx, time, int64_t(times[i] * 128));
        pdf_array_push_int(ctx, time, 128);
        pdf_dict_puts_drop(ctx, activation, keys[i], time);
    }
    if (play.mode)
        pdf_dict_puts_drop(ctx, activation, "Mode", pdf_new_name(ctx, play.mode));
    if (play.controls)
        pdf_dict_puts_drop(ctx, activation, "ShowControls", PDF_TRUE);
    if (play.volume != 1)
        putNumber(ctx, activation, "Volume", play.volume);
    return annotation;
}

// The zero-sized button beamer's multimedia package adds to start a movie
// when the page opens.
void addMovieStarter(fz_context* ctx, Writer& w, const Page& page, const char* title)
{
    pdf_obj* widget = addAnnotation(ctx, w, page, "Widget", fz_make_rect(0, 0, 0, 0));
    pdf_dict_put_name(ctx, widget, PDF_NAME(FT), "Btn");
    pdf_obj* action = pdf_dict_puts_dict(ctx, pdf_dict_put_dict(ctx, widget, PDF_NAME(AA), 1), "PO", 3);
    pdf_dict_put_name(ctx, action, PDF_NAME(S), "Movie");
    pdf_dict_put_text_string(ctx, action, PDF_NAME(T), title);
    pdf_dict_puts_drop(ctx, action, "Operation", pdf_new_name(ctx, "Play"));
}

pdf_obj* addLinkAction(fz_context* ctx, Writer& w, const Page& page, fz_rect rect, const char* type)
{
    pdf_obj* link = addAnnotation(ctx, w, page, "Link", rect);
    pdf_obj* action = pdf_dict_put_dict(ctx, link, PDF_NAME(A), 3);
    pdf_dict_put_name(ctx, action, PDF_NAME(S), type);
    return action;
}

void addLaunch(fz_context* ctx, Writer& w, const Page& page, fz_rect rect, const std::string& file)
{
    putString(ctx, addLinkAction(ctx, w, page, rect, "Launch"), "F", file);
}

void addUri(fz_context* ctx, Writer& w, const Page& page, fz_rect rect, const std::string& uri)
{
    putString(ctx, addLinkAction(ctx, w, page, rect, "URI"), "URI", uri);
}

// Samples of a 440 Hz tone, as PDF keeps them: most significant byte first.
std::string tone(int rate, double seconds, int bits, bool isSigned)
{
    std::string bytes;
    const int count = int(rate * seconds);
    for (int i = 0; i < count; ++i) {
        const double value = std::sin(2 * std::numbers::pi * 440 * i / rate) * 0.5;
        if (bits == 8) {
            const int sample = int(std::lround(value * 127));
            bytes += char(isSigned ? sample : sample + 128);
        } else {
            const int sample = int(std::lround(value * 32767)) + (isSigned ? 0 : 32768);
            bytes += char((sample >> 8) & 0xff);
            bytes += char(sample & 0xff);
        }
    }
    return bytes;
}

pdf_obj* addSound(fz_context* ctx, Writer& w, int rate, int bits, const char* encoding, const std::string& samples)
{
    pdf_obj* dict = pdf_new_dict(ctx, w.document(), 5);
    pdf_dict_put_name(ctx, dict, PDF_NAME(Type), "Sound");
    putNumber(ctx, dict, "R", rate);
    putNumber(ctx, dict, "C", 1);
    putNumber(ctx, dict, "B", bits);
    pdf_dict_puts_drop(ctx, dict, "E", pdf_new_name(ctx, encoding));
    return addStream(ctx, w, samples, dict, true);
}

// Slots of a 960 x 540 page, three across and two down, in PDF space.
fz_rect slot(int i)
{
    const float x = 40 + float(i % 3) * 300;
    const float y = 300 - float(i / 3) * 200;
    return fz_make_rect(x, y, x + 280, y + 157.5f);
}

void writeScreens(fz_context* ctx, const std::string& dir, const std::string& clips)
{
    Writer w(ctx);
    const Page page = addLabelledPage(ctx, w, "Screen annotations",
        { "1 embedded WebM, on a click, with an appearance", "2 MP4 beside the deck, when the page opens",
            "3 Ogg, a section of it, through a selector" });
    pdf_obj* embedded = addScreen(ctx, w, page, slot(0),
        embeddedFile(ctx, w, "talk-clip.webm", readFile(clips + "/clip-vp9.webm")), { .contentType = "video/webm" });
    addAppearance(ctx, w, embedded, slot(0), accents[0]);
    addScreen(ctx, w, page, slot(1), namedFile(ctx, w, "clip-h264.mp4"),
        { .controls = true, .repeat = 0, .volume = 50, .onOpen = true });
    addScreen(ctx, w, page, slot(2), namedFile(ctx, w, "clip-theora.ogv"),
        { .repeat = 3, .contentType = "video/ogg", .begin = 0.5, .end = 1.5, .selector = true });

    const Page flash = addLabelledPage(ctx, w, "A Screen annotation that plays Flash");
    addScreen(ctx, w, flash, slot(0), embeddedFile(ctx, w, "intro.swf", "FWS\x0a not really a Flash file"),
        { .contentType = "application/x-shockwave-flash" });
    w.save(dir + "/media-screen.pdf");
}

void writeMovies(fz_context* ctx, const std::string& dir, const std::string& clips)
{
    Writer w(ctx);
    const Page page = addLabelledPage(ctx, w, "Movie annotations",
        { "1 MP4 beside the deck, poster, controls, repeated, from 0.5 s for 1 s, at half volume",
            "2 started with the page by a button's page-open action", "3 embedded Ogg", "4 never played (/A false)" });
    addMovie(ctx, w, page, slot(0), pdf_new_string(ctx, "clip-h264.mp4", 13),
        { .title = "first",
            .poster = true,
            .mode = "Repeat",
            .controls = true,
            .start = 0.5,
            .duration = 1,
            .volume = 0.5 });
    addMovie(ctx, w, page, slot(1), namedFile(ctx, w, "clip-vp9.webm"), { .title = "second", .mode = "Once" });
    addMovieStarter(ctx, w, page, "second");
    addMovie(ctx, w, page, slot(2), embeddedFile(ctx, w, "theora.ogv", readFile(clips + "/clip-theora.ogv")),
        { .title = "third", .mode = "Palindrome" });
    addMovie(ctx, w, page, slot(3), namedFile(ctx, w, "clip-h264.mp4"), { .title = "fourth", .never = true });
    addLabelledPage(ctx, w, "The end");
    w.save(dir + "/media-movie.pdf");
}

void writeLinks(fz_context* ctx, const std::string& dir)
{
    Writer w(ctx);
    const Page page = addLabelledPage(ctx, w, "Links to media files",
        { "1 Launch with options", "2 URI with options", "3 file: URL", "4 the web: a link, no media",
            "5 Launch of a text file: a link, no media", "6 a clip in a folder beside the deck's",
            "7 an absolute path to a clip" });
    addLaunch(ctx, w, page, slot(0), "clip-h264.mp4?autostart&loop&start=2&stop=4");
    addUri(ctx, w, page, slot(1), "clip-vp9.webm?autostart&loop&noprogress&start=2&stop=4");
    addUri(ctx, w, page, slot(2), "file:sound-vorbis.ogg");
    addUri(ctx, w, page, slot(3), "https://example.org/clip.mp4");
    addLaunch(ctx, w, page, slot(4), "notes.txt");
    addLaunch(ctx, w, page, slot(5), "../videos/clip-vp9.webm");
    addLaunch(ctx, w, page, fz_make_rect(40, 20, 320, 60), dir + "/sound.wav");
    addLabelledPage(ctx, w, "The end");
    w.save(dir + "/media-links.pdf");
}

void writeSounds(fz_context* ctx, const std::string& dir)
{
    Writer w(ctx);
    const Page page = addLabelledPage(ctx, w, "Sounds",
        { "1 Sound annotation, 16-bit signed samples", "2 Sound annotation, 8-bit unsigned samples",
            "3 a link that plays a sound, repeated, at half volume", "4 8-bit samples that begin like an MP3",
            "and a sound the page plays when it opens" });
    pdf_obj* first = addAnnotation(ctx, w, page, "Sound", slot(0));
    pdf_dict_puts_drop(ctx, first, "Sound", addSound(ctx, w, 8000, 16, "Signed", tone(8000, 0.25, 16, true)));
    pdf_obj* second = addAnnotation(ctx, w, page, "Sound", slot(1));
    pdf_dict_puts_drop(ctx, second, "Sound", addSound(ctx, w, 11025, 8, "Raw", tone(11025, 0.25, 8, false)));
    pdf_obj* action = addLinkAction(ctx, w, page, slot(2), "Sound");
    pdf_dict_puts_drop(ctx, action, "Sound", addSound(ctx, w, 8000, 8, "muLaw", std::string(2000, '\x7f')));
    putNumber(ctx, action, "Volume", 0.5);
    pdf_dict_puts_drop(ctx, action, "Repeat", PDF_TRUE);
    // Samples that begin as an MP3 frame does: still samples.
    pdf_obj* third = addAnnotation(ctx, w, page, "Sound", slot(3));
    std::string frame("\xff\xfb\x90\x64", 4);
    frame.append(996, '\x80');
    pdf_dict_puts_drop(ctx, third, "Sound", addSound(ctx, w, 8000, 8, "Raw", frame));
    pdf_obj* opening = pdf_dict_puts_dict(ctx, pdf_dict_put_dict(ctx, page.object, PDF_NAME(AA), 1), "O", 2);
    pdf_dict_put_name(ctx, opening, PDF_NAME(S), "Sound");
    pdf_dict_puts_drop(ctx, opening, "Sound", addSound(ctx, w, 8000, 16, "Signed", tone(8000, 0.1, 16, true)));
    addLabelledPage(ctx, w, "The end");
    w.save(dir + "/media-sound.pdf");
}

void writeRichMedia(fz_context* ctx, const std::string& dir)
{
    Writer w(ctx);
    const Page page = addLabelledPage(ctx, w, "Rich media: Flash, never played");
    pdf_obj* annotation = addAnnotation(ctx, w, page, "RichMedia", slot(0));
    pdf_obj* content = pdf_dict_puts_dict(ctx, annotation, "RichMediaContent", 2);
    pdf_obj* names = pdf_dict_put_array(ctx, pdf_dict_puts_dict(ctx, content, "Assets", 1), PDF_NAME(Names), 2);
    pdf_array_push_text_string(ctx, names, "player.swf");
    pdf_array_push_drop(ctx, names, embeddedFile(ctx, w, "player.swf", "FWS\x0a not really a Flash file"));
    w.save(dir + "/media-richmedia.pdf");
}

// Fifty videos on one page, and a hundred on the next: all of the first
// are read, the second stops at the cap.
void writeMany(fz_context* ctx, const std::string& dir)
{
    Writer w(ctx);
    const int counts[] = { 50, 100 };
    for (int count : counts) {
        const Page page = addLabelledPage(ctx, w, count == 50 ? "Fifty videos" : "A hundred videos");
        for (int i = 0; i < count; ++i) {
            const float x = float(i % 10) * 96;
            const float y = float(i / 10) * 50;
            const char* clips[] = { "clip-h264.mp4", "clip-vp9.webm", "clip-theora.ogv" };
            addScreen(ctx, w, page, fz_make_rect(x, y, x + 90, y + 45), namedFile(ctx, w, clips[i % 3]), {});
        }
    }
    w.save(dir + "/media-many.pdf");
}

// Ten digits, as 2147483648 and 4294967396 have.
constexpr long long hugePlaceholder = 1111111111;
constexpr long long wrappedPlaceholder = 1111111112;

// An embedded file whose stream holds `encoded` as it stands, read through
// `filter`; `size` is the size it claims, none when negative.
pdf_obj* encodedFile(
    fz_context* ctx, Writer& w, const std::string& name, const std::string& encoded, const char* filter, double size)
{
    pdf_obj* file = namedFile(ctx, w, name);
    pdf_obj* dict = pdf_new_dict(ctx, w.document(), 3);
    pdf_dict_put_name(ctx, dict, PDF_NAME(Type), "EmbeddedFile");
    pdf_dict_put_name(ctx, dict, PDF_NAME(Filter), filter);
    if (size >= 0)
        putNumber(ctx, pdf_dict_put_dict(ctx, dict, PDF_NAME(Params), 1), "Size", size);
    fz_buffer* buffer
        = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size());
    pdf_obj* stream = pdf_add_stream(ctx, w.document(), buffer, dict, 1);
    fz_drop_buffer(ctx, buffer);
    pdf_drop_obj(ctx, dict);
    pdf_dict_put_drop(ctx, pdf_dict_put_dict(ctx, file, PDF_NAME(EF), 1), PDF_NAME(F), stream);
    return file;
}

std::string deflated(fz_context* ctx, const std::string& bytes)
{
    size_t length = 0;
    unsigned char* data = fz_new_deflated_data(
        ctx, &length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), FZ_DEFLATE_BEST);
    std::string out(reinterpret_cast<const char*>(data), length);
    fz_free(ctx, data);
    return out;
}

void writeBad(fz_context* ctx, const std::string& dir, const std::string& clips)
{
    Writer w(ctx);
    const Page files = addLabelledPage(ctx, w, "Media that cannot be played",
        { "missing, text named .mp4, empty, cut short, a program by .., a program by an absolute path" });
    addScreen(ctx, w, files, slot(0), namedFile(ctx, w, "missing.mp4"), {});
    addScreen(ctx, w, files, slot(1), namedFile(ctx, w, "not-media.mp4"), {});
    addScreen(ctx, w, files, slot(2), namedFile(ctx, w, "empty.mp4"), {});
    addScreen(ctx, w, files, slot(3), namedFile(ctx, w, "clip-truncated.mp4"), {});
    addScreen(ctx, w, files, slot(4), namedFile(ctx, w, "../../../../../../../../../../../../bin/sh"), {});
    addLaunch(ctx, w, files, slot(5), "/bin/sh?autostart");

    const Page links = addLabelledPage(ctx, w, "Links that name no media a talk plays",
        { "a program (a link, not media), another machine's file, a name with a control character" });
    addLaunch(ctx, w, links, slot(0), "/bin/sh");
    addUri(ctx, w, links, slot(1), "file://fileserver/talks/clip.mp4");
    addLaunch(ctx, w, links, slot(2), std::string("clip\x01.mp4"));
    addLaunch(ctx, w, links, slot(3), "../../../../../../../../../../../../bin/sh.mp4");
    addUri(ctx, w, links, slot(4), "javascript:alert(1)");

    const Page embedded = addLabelledPage(ctx, w, "Embedded media that cannot be played",
        { "claims 2 GB, text, cut short, more than it claims, a drawing" });
    // MuPDF writes integers in 32 bits: the claim goes in as a placeholder
    // of the same width, replaced in the file once written.
    addScreen(ctx, w, embedded, slot(0),
        embeddedFile(ctx, w, "huge.mp4", readFile(clips + "/clip-h264.mp4"), double(hugePlaceholder)), {});
    addScreen(ctx, w, embedded, slot(1), embeddedFile(ctx, w, "notes.mp4", "Only words, no pictures.\n"), {});
    addScreen(ctx, w, embedded, slot(2), embeddedFile(ctx, w, "cut.mp4", readFile(clips + "/clip-truncated.mp4")), {});
    {
        // A WAV header and two megabytes of silence, deflated to a few
        // kilobytes and claiming a hundred bytes.
        std::string wav(
            "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\0\0\0\0", 44);
        wav.append(size_t(2) << 20, '\0');
        addScreen(ctx, w, embedded, slot(3), embeddedFile(ctx, w, "silence.wav", wav, 100, true),
            { .contentType = "audio/wav" });
    }
    {
        // A form XObject where the clip's file should be.
        pdf_obj* dict = pdf_new_dict(ctx, w.document(), 3);
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Form));
        pdf_dict_put_rect(ctx, dict, PDF_NAME(BBox), fz_make_rect(0, 0, 10, 10));
        addScreen(ctx, w, embedded, slot(4), addStream(ctx, w, "0 0 10 10 re f\n", dict), {});
    }

    // Names a test gives a meaning to (a FIFO, a folder, a device, a
    // program, a link) in a folder of its own.
    const Page special = addLabelledPage(ctx, w, "Names a test makes into special files");
    const char* names[] = { "fifo.mp4", "folder.mp4", "device.mp4", "program.mp4", "link.mp4", "unreadable.mp4" };
    for (int i = 0; i < 6; ++i)
        addScreen(ctx, w, special, slot(i), namedFile(ctx, w, names[i]), {});

    // Streams that end before the file they hold does, and a claim past
    // 4 GB that MuPDF reads modulo 2^32, as a hundred bytes.
    const Page broken = addLabelledPage(ctx, w, "Embedded streams that break off",
        { "deflated and cut short, deflated and garbled, bad hex, claims 4 GB and 100 bytes, an image filter" });
    {
        const std::string webm = readFile(clips + "/clip-vp9.webm");
        const std::string packed = deflated(ctx, webm);
        addScreen(ctx, w, broken, slot(0),
            encodedFile(ctx, w, "cut.webm", packed.substr(0, packed.size() / 2), "FlateDecode", double(webm.size())),
            {});
        std::string garbled = packed;
        for (size_t i = garbled.size() / 2; i < garbled.size() / 2 + 64; ++i)
            garbled[i] = char(0xff);
        addScreen(ctx, w, broken, slot(1),
            encodedFile(ctx, w, "garbled.webm", garbled, "FlateDecode", double(webm.size())), {});
        // Hex digits with a letter that is none halfway: MuPDF's filter
        // fails there, and the read ends as if the stream did.
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : webm) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        hex[hex.size() / 2] = 'z';
        hex += '>';
        addScreen(ctx, w, broken, slot(2), encodedFile(ctx, w, "hex.webm", hex, "ASCIIHexDecode", -1), {});
        std::string wav(
            "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\0\0\0\0", 44);
        wav.append(size_t(2) << 20, '\0');
        addScreen(ctx, w, broken, slot(3),
            encodedFile(ctx, w, "wrapped.wav", deflated(ctx, wav), "FlateDecode", double(wrappedPlaceholder)),
            { .contentType = "audio/wav" });
        // A clip behind an image decoder, which no writer makes.
        addScreen(ctx, w, broken, slot(4), encodedFile(ctx, w, "picture.webm", webm, "DCTDecode", -1), {});
    }
    w.save(dir + "/media-bad.pdf");

    std::string written = readFile(dir + "/media-bad.pdf");
    const std::pair<long long, const char*> claims[]
        = { { hugePlaceholder, "2147483648" }, { wrappedPlaceholder, "4294967396" } };
    for (const auto& [from, to] : claims) {
        const std::string placeholder = std::to_string(from);
        const size_t at = written.find("/Size " + placeholder);
        if (at == std::string::npos) {
            std::fprintf(stderr, "pdfgen: no size to replace in media-bad.pdf\n");
            std::exit(1);
        }
        written.replace(at + 6, placeholder.size(), to);
    }
    if (FILE* file = std::fopen((dir + "/media-bad.pdf").c_str(), "wb")) {
        std::fwrite(written.data(), 1, written.size(), file);
        std::fclose(file);
    }
}

// Clips that open and then fail, or play less than they claim, each on a
// page of its own and started with it; a plain page after them to turn to.
// And a full-page clip, for measuring playback.
void writePlayback(fz_context* ctx, const std::string& dir)
{
    Writer w(ctx);
    const char* clips[][2] = {
        { "clip-8k.mp4?autostart", "an 8K clip, started with the page" },
        { "clip-truncated.mp4?autostart", "a clip cut short, started with the page" },
        { "empty.mp4?autostart", "a clip of no bytes" },
        { "not-media.mp4?autostart", "a text file named as a clip" },
        { "/bin/sh?autostart", "a program, by an absolute path" },
    };
    for (const auto& [file, title] : clips) {
        const Page page = addLabelledPage(ctx, w, title);
        addLaunch(ctx, w, page, slot(0), file);
    }
    addLabelledPage(ctx, w, "A page with no media");
    w.save(dir + "/media-play.pdf");

    Writer bench(ctx);
    Canvas c(ctx, 1080);
    c.fill(0, 0, 1920, 1080, paper);
    const Page full { bench.addPage(1920, 1080, 0, c), 1080 };
    addLaunch(ctx, bench, full, fz_make_rect(0, 0, 1920, 1080), "bench-1080p30.mp4?autostart");
    Canvas after(ctx, 1080);
    after.fill(0, 0, 1920, 1080, paper);
    bench.addPage(1920, 1080, 0, after);
    bench.save(dir + "/media-bench.pdf");
}

} // namespace

void writeMediaFixtures(fz_context* ctx, const std::string& dir, const std::string& clips)
{
    writeScreens(ctx, dir, clips);
    writeMovies(ctx, dir, clips);
    writeLinks(ctx, dir);
    writeSounds(ctx, dir);
    writeRichMedia(ctx, dir);
    writeMany(ctx, dir);
    writeBad(ctx, dir, clips);
    writePlayback(ctx, dir);
}

} // namespace pdfgen
