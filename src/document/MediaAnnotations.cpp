#include "MediaAnnotations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace MediaAnnotations {

namespace {

using Source = PageMedia::Source;
using Encoding = PageMedia::Stream::Encoding;

pdf_obj* get(fz_context* ctx, pdf_obj* dict, const char* key)
{
    return pdf_dict_gets(ctx, dict, key);
}

bool isName(fz_context* ctx, pdf_obj* obj, const char* name)
{
    return pdf_is_name(ctx, obj) && std::strcmp(pdf_to_name(ctx, obj), name) == 0;
}

RawText rawText(fz_context* ctx, pdf_obj* obj)
{
    RawText text;
    if (pdf_is_string(ctx, obj)) {
        text.bytes = pdf_to_str_buf(ctx, obj);
        text.length = pdf_to_str_len(ctx, obj);
    }
    return text;
}

double number(fz_context* ctx, pdf_obj* obj, double fallback)
{
    if (pdf_is_int(ctx, obj))
        return double(pdf_to_int64(ctx, obj));
    if (pdf_is_real(ctx, obj))
        return double(pdf_to_real(ctx, obj));
    return fallback;
}

// A size the document claims, -1 for none. MuPDF 1.21 keeps integers in 32
// bits: a claim of 2 GB and more comes out negative (taken as too large), and
// one of 4 GB and more comes out modulo 2^32, as a small size that cannot be
// told from a true one. The copy stops at its limit whatever the claim says,
// and a small claim a stream passes only makes it a clip whose end is not
// checked against it.
qint64 claimedBytes(fz_context* ctx, pdf_obj* claim)
{
    if (!pdf_is_number(ctx, claim))
        return -1;
    const double bytes = number(ctx, claim, -1);
    if (!std::isfinite(bytes) || bytes < 0 || bytes > 9e18)
        return std::numeric_limits<qint64>::max();
    return qint64(bytes);
}

// The largest of the sizes a stream claims: its length in the file, its
// decoded length, and an embedded file's own size; -1 for none.
qint64 declaredBytes(fz_context* ctx, pdf_obj* stream)
{
    pdf_obj* claims[] = { pdf_dict_get(ctx, stream, PDF_NAME(Length)), pdf_dict_get(ctx, stream, PDF_NAME(DL)),
        pdf_dict_get(ctx, pdf_dict_get(ctx, stream, PDF_NAME(Params)), PDF_NAME(Size)) };
    qint64 largest = -1;
    for (pdf_obj* claim : claims)
        largest = std::max(largest, claimedBytes(ctx, claim));
    return largest;
}

// The decoded size: /DL, else the embedded file's own; -1 for none or one
// that cannot be true.
qint64 decodedBytes(fz_context* ctx, pdf_obj* stream)
{
    qint64 bytes = claimedBytes(ctx, pdf_dict_get(ctx, stream, PDF_NAME(DL)));
    if (bytes < 0)
        bytes = claimedBytes(ctx, pdf_dict_get(ctx, pdf_dict_get(ctx, stream, PDF_NAME(Params)), PDF_NAME(Size)));
    return bytes == std::numeric_limits<qint64>::max() ? -1 : bytes;
}

// Filters that only undo an encoding: a clip is stored with these. Image
// decoders (JBIG2, DCT, CCITT, JPX) would run under the document's lock for
// no clip any writer makes.
bool plainFilters(fz_context* ctx, pdf_obj* stream)
{
    static const char* const plain[] = { "FlateDecode", "Fl", "LZWDecode", "LZW", "ASCIIHexDecode", "AHx",
        "ASCII85Decode", "A85", "RunLengthDecode", "RL", "Crypt" };
    pdf_obj* filters = pdf_dict_get(ctx, stream, PDF_NAME(Filter));
    const int count = pdf_is_array(ctx, filters) ? pdf_array_len(ctx, filters) : filters ? 1 : 0;
    for (int i = 0; i < count; ++i) {
        pdf_obj* filter = pdf_is_array(ctx, filters) ? pdf_array_get(ctx, filters, i) : filters;
        if (!pdf_is_name(ctx, filter))
            return false;
        const char* name = pdf_to_name(ctx, filter);
        if (std::none_of(std::begin(plain), std::end(plain), [&](const char* p) { return std::strcmp(p, name) == 0; }))
            return false;
    }
    return true;
}

void embed(fz_context* ctx, pdf_obj* stream, Raw* raw)
{
    if (!plainFilters(ctx, stream)) {
        raw->notMedia = true;
        return;
    }
    raw->stream.object = pdf_to_num(ctx, stream);
    raw->stream.declaredBytes = declaredBytes(ctx, stream);
    raw->stream.decodedBytes = decodedBytes(ctx, stream);
}

// Where a file is named: a string, or a dictionary with the file's names and
// perhaps the file itself (/EF).
void fileEntry(fz_context* ctx, pdf_obj* entry, Raw* raw)
{
    if (pdf_is_string(ctx, entry)) {
        raw->name = rawText(ctx, entry);
        return;
    }
    if (pdf_is_stream(ctx, entry)) {
        if (isName(ctx, pdf_dict_get(ctx, entry, PDF_NAME(Subtype)), "Form"))
            raw->notMedia = true;
        else
            embed(ctx, entry, raw);
        return;
    }
    if (!pdf_is_dict(ctx, entry))
        return;
    pdf_obj* names[] = { get(ctx, entry, "UF"), get(ctx, entry, "F"), get(ctx, entry, "Unix") };
    for (pdf_obj* name : names) {
        if (pdf_is_string(ctx, name) && pdf_to_str_len(ctx, name) > 0) {
            raw->name = rawText(ctx, name);
            break;
        }
    }
    pdf_obj* embedded = get(ctx, entry, "EF");
    pdf_obj* streams[] = { get(ctx, embedded, "UF"), get(ctx, embedded, "F") };
    for (pdf_obj* stream : streams) {
        if (pdf_is_stream(ctx, stream)) {
            embed(ctx, stream, raw);
            break;
        }
    }
}

// Seconds from a media offset of type time: << /S /T /T << /S /S /V 2.5 >> >>.
double offsetSeconds(fz_context* ctx, pdf_obj* offset)
{
    if (!isName(ctx, get(ctx, offset, "S"), "T"))
        return -1;
    return number(ctx, get(ctx, get(ctx, offset, "T"), "V"), -1);
}

// Of a "must honour" and a "best effort" dictionary, the first that has the key.
pdf_obj* honoured(fz_context* ctx, pdf_obj* holder, const char* key)
{
    pdf_obj* value = get(ctx, get(ctx, holder, "MH"), key);
    return value ? value : get(ctx, get(ctx, holder, "BE"), key);
}

void mediaClip(fz_context* ctx, pdf_obj* clip, Raw* raw, int depth)
{
    if (depth > 4 || !pdf_is_dict(ctx, clip))
        return;
    pdf_obj* type = get(ctx, clip, "S");
    if (isName(ctx, type, "MCS")) {
        // A section of another clip: from /B to /E.
        const double begin = offsetSeconds(ctx, honoured(ctx, clip, "B"));
        const double end = offsetSeconds(ctx, honoured(ctx, clip, "E"));
        if (begin >= 0 && raw->start < 0)
            raw->start = begin;
        if (end >= 0 && raw->stop < 0)
            raw->stop = end;
        mediaClip(ctx, get(ctx, clip, "D"), raw, depth + 1);
        return;
    }
    if (!isName(ctx, type, "MCD"))
        return;
    const char* contentType = pdf_to_text_string(ctx, get(ctx, clip, "CT"));
    if (std::strstr(contentType, "flash") || std::strstr(contentType, "shockwave"))
        raw->flash = true;
    raw->audioType = std::strncmp(contentType, "audio/", 6) == 0;
    fileEntry(ctx, get(ctx, clip, "D"), raw);
}

void playParameters(fz_context* ctx, pdf_obj* parameters, Raw* raw)
{
    const double volume = number(ctx, honoured(ctx, parameters, "V"), 100);
    raw->volume = std::clamp(std::isfinite(volume) ? volume : 100.0, 0.0, 100.0) / 100.0;
    raw->controls = pdf_to_bool(ctx, honoured(ctx, parameters, "C"));
    raw->progress = raw->controls;
    const double repeat = number(ctx, honoured(ctx, parameters, "RC"), 1);
    raw->repeat = std::isfinite(repeat) && repeat >= 1 && repeat < 1000 ? int(repeat) : repeat == 0 ? 0 : 1;
}

// A media rendition, or the first of a selector's that has a clip.
void rendition(fz_context* ctx, pdf_obj* given, Raw* raw, int depth)
{
    if (depth > 4 || !pdf_is_dict(ctx, given))
        return;
    pdf_obj* type = get(ctx, given, "S");
    if (isName(ctx, type, "SR")) {
        pdf_obj* choices = get(ctx, given, "R");
        const int count = std::min(pdf_array_len(ctx, choices), 8);
        for (int i = 0; i < count && !raw->name.bytes && !raw->stream.object && !raw->flash; ++i) {
            raw->notMedia = false; // a drawing for an earlier choice says nothing of this one
            rendition(ctx, pdf_array_get(ctx, choices, i), raw, depth + 1);
        }
        return;
    }
    if (!isName(ctx, type, "MR"))
        return;
    playParameters(ctx, get(ctx, given, "P"), raw);
    mediaClip(ctx, get(ctx, given, "C"), raw, 0);
}

// A time of a movie: a number, or [time scale] with the time perhaps an
// 8-byte big-endian string. A number alone is in the movie's own scale,
// which only the movie knows: taken as seconds, as writers use it.
double movieTime(fz_context* ctx, pdf_obj* time)
{
    if (pdf_is_array(ctx, time) && pdf_array_len(ctx, time) == 2) {
        pdf_obj* value = pdf_array_get(ctx, time, 0);
        const double scale = number(ctx, pdf_array_get(ctx, time, 1), 0);
        double units = number(ctx, value, -1);
        if (pdf_is_string(ctx, value) && pdf_to_str_len(ctx, value) == 8) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(pdf_to_str_buf(ctx, value));
            quint64 big = 0;
            for (int i = 0; i < 8; ++i)
                big = (big << 8) | bytes[i];
            units = double(qint64(big));
        }
        return scale > 0 ? units / scale : -1;
    }
    return number(ctx, time, -1);
}

void movie(fz_context* ctx, pdf_obj* annotation, Raw* raw)
{
    pdf_obj* movie = get(ctx, annotation, "Movie");
    fileEntry(ctx, get(ctx, movie, "F"), raw);
    pdf_obj* poster = get(ctx, movie, "Poster");
    raw->poster = raw->poster || pdf_to_bool(ctx, poster) || pdf_is_stream(ctx, poster);
    raw->title = rawText(ctx, get(ctx, annotation, "T"));
    pdf_obj* activation = get(ctx, annotation, "A");
    if (pdf_is_bool(ctx, activation) && !pdf_to_bool(ctx, activation)) {
        raw->found = false; // the author's wish: never played
        return;
    }
    if (!pdf_is_dict(ctx, activation))
        return;
    raw->start = movieTime(ctx, get(ctx, activation, "Start"));
    raw->duration = movieTime(ctx, get(ctx, activation, "Duration"));
    const double volume = number(ctx, get(ctx, activation, "Volume"), 1);
    raw->volume = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 1.0;
    raw->controls = pdf_to_bool(ctx, get(ctx, activation, "ShowControls"));
    raw->progress = raw->controls;
    pdf_obj* mode = get(ctx, activation, "Mode");
    if (isName(ctx, mode, "Repeat") || isName(ctx, mode, "Palindrome"))
        raw->repeat = 0;
}

// A Sound stream: samples to wrap, or a file it names.
void sound(fz_context* ctx, pdf_obj* stream, Raw* raw)
{
    if (!pdf_is_stream(ctx, stream))
        return;
    raw->stream.rate = int(std::clamp(number(ctx, get(ctx, stream, "R"), 0), 0.0, 1e7));
    raw->stream.channels = int(std::clamp(number(ctx, get(ctx, stream, "C"), 1), 0.0, 1e3));
    raw->stream.bits = int(std::clamp(number(ctx, get(ctx, stream, "B"), 8), 0.0, 1e3));
    pdf_obj* encoding = get(ctx, stream, "E");
    raw->stream.encoding = isName(ctx, encoding, "Signed") ? Encoding::Signed
        : isName(ctx, encoding, "muLaw")                   ? Encoding::MuLaw
        : isName(ctx, encoding, "ALaw")                    ? Encoding::ALaw
                                                           : Encoding::Raw;
    // The samples may live in a file of their own.
    if (pdf_obj* file = get(ctx, stream, "F")) {
        raw->stream = {};
        fileEntry(ctx, file, raw);
        return;
    }
    embed(ctx, stream, raw);
}

void trigger(fz_context* ctx, pdf_obj* action, std::vector<Trigger>* triggers)
{
    if (!pdf_is_dict(ctx, action) || triggers->size() >= maxTriggers)
        return;
    pdf_obj* type = get(ctx, action, "S");
    if (isName(ctx, type, "Movie")) {
        pdf_obj* operation = get(ctx, action, "Operation");
        if (operation && !isName(ctx, operation, "Play"))
            return;
        pdf_obj* target = get(ctx, action, "Annotation");
        triggers->push_back(
            { Trigger::Kind::Movie, target ? pdf_to_num(ctx, target) : 0, rawText(ctx, get(ctx, action, "T")) });
    } else if (isName(ctx, type, "Rendition")) {
        const double operation = number(ctx, get(ctx, action, "OP"), 0);
        pdf_obj* target = get(ctx, action, "AN");
        if ((operation == 0 || operation == 4) && target)
            triggers->push_back({ Trigger::Kind::Rendition, pdf_to_num(ctx, target), {} });
    } else if (isName(ctx, type, "Sound")) {
        pdf_obj* stream = get(ctx, action, "Sound");
        if (pdf_is_stream(ctx, stream))
            triggers->push_back({ Trigger::Kind::Sound, pdf_to_num(ctx, stream), {} });
    }
}

void screen(fz_context* ctx, pdf_obj* annotation, Raw* raw)
{
    // Played on a click (/A) or when the page opens or shows (/AA).
    pdf_obj* click = get(ctx, annotation, "A");
    pdf_obj* additional = get(ctx, annotation, "AA");
    pdf_obj* actions[] = { get(ctx, additional, "PO"), get(ctx, additional, "PV"), click };
    for (pdf_obj* action : actions) {
        if (isName(ctx, get(ctx, action, "S"), "Rendition") && get(ctx, action, "R")) {
            const double operation = number(ctx, get(ctx, action, "OP"), 0);
            raw->autoplay = action != click && (operation == 0 || operation == 4);
            rendition(ctx, get(ctx, action, "R"), raw, 0);
            return;
        }
    }
    raw->found = false;
}

void link(fz_context* ctx, pdf_obj* annotation, Raw* raw)
{
    pdf_obj* action = get(ctx, annotation, "A");
    pdf_obj* type = get(ctx, action, "S");
    raw->progress = true;
    if (isName(ctx, type, "Launch")) {
        raw->launch = true;
        pdf_obj* file = get(ctx, action, "F");
        if (!file)
            file = get(ctx, action, "Unix");
        if (!file)
            file = get(ctx, get(ctx, action, "Win"), "F");
        fileEntry(ctx, file, raw);
    } else if (isName(ctx, type, "URI")) {
        raw->uri = true;
        raw->name = rawText(ctx, get(ctx, action, "URI"));
    } else if (isName(ctx, type, "Sound")) {
        raw->sound = true;
        raw->progress = false;
        sound(ctx, get(ctx, action, "Sound"), raw);
        const double volume = number(ctx, get(ctx, action, "Volume"), 1);
        raw->volume = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 1.0;
        raw->repeat = pdf_to_bool(ctx, get(ctx, action, "Repeat")) ? 0 : 1;
    } else {
        raw->found = false;
    }
}

} // namespace

pdf_obj* annotationsOf(
    fz_context* ctx, pdf_document* document, int page, int* count, fz_matrix* ctm, std::vector<Trigger>* triggers)
{
    pdf_obj* annotations = nullptr;
    fz_var(annotations);
    fz_try(ctx)
    {
        pdf_obj* pageObject = pdf_lookup_page_obj(ctx, document, page);
        annotations = pdf_dict_get(ctx, pageObject, PDF_NAME(Annots));
        *count = pdf_is_array(ctx, annotations) ? pdf_array_len(ctx, annotations) : 0;
        fz_rect mediabox;
        pdf_page_obj_transform(ctx, pageObject, &mediabox, ctm);
        trigger(ctx, get(ctx, get(ctx, pageObject, "AA"), "O"), triggers);
    }
    fz_catch(ctx)
    {
        annotations = nullptr;
        *count = 0;
    }
    return annotations;
}

void annotationTriggers(fz_context* ctx, pdf_obj* annotations, int index, std::vector<Trigger>* triggers)
{
    fz_try(ctx)
    {
        pdf_obj* additional = get(ctx, pdf_array_get(ctx, annotations, index), "AA");
        if (pdf_is_dict(ctx, additional)) {
            trigger(ctx, get(ctx, additional, "PO"), triggers);
            trigger(ctx, get(ctx, additional, "PV"), triggers);
        }
    }
    fz_catch(ctx) { }
}

Raw rawMedia(fz_context* ctx, pdf_obj* annotations, int index, fz_matrix ctm)
{
    Raw raw;
    fz_var(raw);
    fz_try(ctx)
    {
        pdf_obj* annotation = pdf_array_get(ctx, annotations, index);
        pdf_obj* subtype = pdf_dict_get(ctx, annotation, PDF_NAME(Subtype));
        raw.number = pdf_to_num(ctx, annotation);
        const fz_rect rect = pdf_dict_get_rect(ctx, annotation, PDF_NAME(Rect));
        raw.placed = fz_is_valid_rect(rect);
        raw.rect = fz_transform_rect(rect, ctm);
        raw.poster = pdf_is_stream(ctx, get(ctx, get(ctx, annotation, "AP"), "N"))
            || pdf_is_dict(ctx, get(ctx, get(ctx, annotation, "AP"), "N"));
        raw.found = true;
        if (isName(ctx, subtype, "Screen")) {
            raw.source = Source::Screen;
            screen(ctx, annotation, &raw);
        } else if (isName(ctx, subtype, "Movie")) {
            raw.source = Source::Movie;
            movie(ctx, annotation, &raw);
        } else if (isName(ctx, subtype, "Link")) {
            raw.source = Source::Link;
            link(ctx, annotation, &raw);
        } else if (isName(ctx, subtype, "Sound")) {
            raw.source = Source::Sound;
            sound(ctx, get(ctx, annotation, "Sound"), &raw);
        } else if (isName(ctx, subtype, "RichMedia")) {
            raw.source = Source::RichMedia;
            raw.flash = true;
            pdf_obj* assets = get(ctx, get(ctx, get(ctx, annotation, "RichMediaContent"), "Assets"), "Names");
            raw.name = rawText(ctx, pdf_array_get(ctx, assets, 0));
        } else {
            raw.found = false;
        }
    }
    fz_catch(ctx)
    {
        raw = {};
    }
    return raw;
}

Raw soundOpening(fz_context* ctx, pdf_document* document, int object)
{
    Raw raw;
    pdf_obj* stream = nullptr;
    fz_var(raw);
    fz_var(stream);
    fz_try(ctx)
    {
        stream = pdf_new_indirect(ctx, document, object, 0);
        raw.source = Source::Sound;
        raw.autoplay = true;
        sound(ctx, stream, &raw);
        raw.found = raw.stream.object > 0 || raw.name.bytes;
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, stream);
    }
    fz_catch(ctx)
    {
        raw = {};
    }
    return raw;
}

} // namespace MediaAnnotations
