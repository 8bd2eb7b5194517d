#include "PageMedia.h"

#include "MediaAnnotations.h"
#include "MediaFile.h"
#include "Strings.h"

#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace PageMediaReader {

namespace {

using Source = PageMedia::Source;
using Status = PageMedia::Status;
using Encoding = PageMedia::Stream::Encoding;

using namespace MediaAnnotations;

QString decoded(const RawText& text)
{
    if (!text.bytes || text.length == 0)
        return {};
    const QByteArray bytes = QByteArray::fromRawData(text.bytes, qsizetype(std::min(text.length, size_t(1) << 20)));
    if (bytes.startsWith("\xfe\xff")) {
        QStringDecoder utf16(QStringDecoder::Utf16BE);
        return utf16(bytes.mid(2));
    }
    if (bytes.startsWith("\xef\xbb\xbf"))
        return QString::fromUtf8(bytes.mid(3));
    // File names are the bytes of the system that wrote them: UTF-8 here
    // and on the Mac, else close enough to Latin-1 to show.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text8 = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text8;
}

QString shortened(QString text)
{
    // Direction overrides and other invisible characters would make the
    // console say something else than the file holds.
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Format || c.category() == QChar::Other_Control; });
    text = text.simplified();
    if (text.size() > maxWhatChars) {
        qsizetype end = maxWhatChars - 1;
        if (text[end - 1].isHighSurrogate())
            --end;
        text = text.left(end) + QChar(0x2026);
    }
    return text;
}

double seconds(double value)
{
    // A talk's clip is no longer than a day.
    return std::isfinite(value) && value >= 0 && value <= 86400 ? value : -1;
}

QRectF areaOf(fz_rect rect, fz_rect bounds)
{
    const double width = double(bounds.x1) - double(bounds.x0);
    const double height = double(bounds.y1) - double(bounds.y0);
    const double left = std::min(rect.x0, rect.x1);
    const double right = std::max(rect.x0, rect.x1);
    const double top = std::min(rect.y0, rect.y1);
    const double bottom = std::max(rect.y0, rect.y1);
    QRectF area(QPointF((left - bounds.x0) / width, (top - bounds.y0) / height),
        QPointF((right - bounds.x0) / width, (bottom - bounds.y0) / height));
    if (!std::isfinite(area.x()) || !std::isfinite(area.y()) || !std::isfinite(area.width())
        || !std::isfinite(area.height()))
        return {};
    // Clamped edge by edge: an empty area (a sound with nothing to show)
    // stays where it is rather than vanishing.
    const auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return QRectF(QPointF(clamp(area.left()), clamp(area.top())), QPointF(clamp(area.right()), clamp(area.bottom())));
}

bool sameText(const RawText& a, const RawText& b)
{
    return a.bytes && b.bytes && a.length == b.length && std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

// The file a link names, split from the options after it; nothing when it
// is no local file (a web address stays a web link).
bool linkTarget(const Raw& raw, QString* name, QString* query)
{
    const QString text = decoded(raw.name);
    if (raw.uri) {
        const QUrl url(text, QUrl::TolerantMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (!scheme.isEmpty() && scheme != QLatin1String("file")))
            return false;
        if (!url.host().isEmpty() && url.host().toLower() != QLatin1String("localhost")) {
            *name = text; // another machine's file: refused below
            return true;
        }
        *name = url.path(QUrl::FullyDecoded);
        *query = url.query(QUrl::FullyDecoded);
        return true;
    }
    const qsizetype mark = text.indexOf(u'?');
    *name = mark < 0 ? text : text.left(mark);
    *query = mark < 0 ? QString() : text.mid(mark + 1);
    return true;
}

// Made from a record; none for a link that names no media. A file to check
// is left in `unchecked`, empty when there is none.
std::optional<PageMedia> mediaOf(const Raw& raw, fz_rect bounds, QString* unchecked)
{
    PageMedia media;
    media.source = raw.source;
    media.area = raw.placed ? areaOf(raw.rect, bounds) : QRectF();
    media.poster = raw.poster;
    media.autoplay = raw.autoplay;
    media.controls = raw.controls;
    media.progress = raw.progress;
    media.repeat = raw.repeat;
    media.volume = raw.volume;
    if (const double start = seconds(raw.start); start >= 0)
        media.start = start;
    double stop = seconds(raw.stop);
    if (stop < 0 && seconds(raw.duration) > 0)
        stop = media.start.value_or(0) + raw.duration;
    if (stop > media.start.value_or(0))
        media.stop = stop;
    media.stream = raw.stream;

    QString name;
    QString query;
    if (raw.launch || raw.uri) {
        if (!linkTarget(raw, &name, &query))
            return std::nullopt;
        PageMedia withOptions = media;
        const bool options = applyOptions(query, withOptions);
        // A link to anything else is a link, which the links leave alone.
        if (!MediaFile::kindOfName(name) && !options)
            return std::nullopt;
        media = withOptions;
    } else {
        name = decoded(raw.name);
    }
    // A name written on another system: its folders are separated the same
    // way here.
    if (!raw.uri)
        name.replace(u'\\', u'/');
    media.what = shortened(name.isEmpty() ? QString::fromLatin1(raw.source == Source::Sound || raw.sound ? "Sound"
                                   : raw.source == Source::RichMedia                                     ? "RichMedia"
                                   : raw.source == Source::Movie                                         ? "Movie"
                                                                                                         : "Screen")
                                          : name);
    if (const std::optional<PageMedia::Kind> kind = MediaFile::kindOfName(name))
        media.kind = *kind;
    else if (raw.audioType)
        media.kind = PageMedia::Kind::Audio;
    if (raw.stream.encoding != Encoding::None || raw.sound || raw.source == Source::Sound)
        media.kind = PageMedia::Kind::Audio;

    if (raw.flash) {
        media.status = Status::NotPlayed;
    } else if (raw.notMedia) {
        media.status = Status::NotMedia;
    } else if (raw.stream.object > 0) {
        media.status = Status::NotCopied; // until MediaFolder::copy
    } else if (raw.uri && name.contains(u"://")) {
        media.status = Status::Refused;
    } else if (name.isEmpty()) {
        media.status = Status::Missing;
    } else {
        media.status = Status::Missing; // until checkFiles says otherwise
        *unchecked = name;
    }
    media.problem = problemText(media);
    return media;
}

} // namespace

bool applyOptions(const QString& query, PageMedia& media)
{
    bool known = false;
    for (const QString& item : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(u'=');
        const QString key = (equals < 0 ? item : item.left(equals)).trimmed().toLower();
        const QString value = equals < 0 ? QString() : item.mid(equals + 1).trimmed();
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (key == QLatin1String("autostart")) {
            media.autoplay = true;
        } else if (key == QLatin1String("loop")) {
            media.repeat = 0;
        } else if (key == QLatin1String("noprogress")) {
            media.progress = false;
        } else if (key == QLatin1String("start") && ok && seconds(number) >= 0) {
            media.start = number;
        } else if (key == QLatin1String("stop") && ok && seconds(number) >= 0) {
            media.stop = number;
        } else {
            continue;
        }
        known = true;
    }
    if (media.stop && *media.stop <= media.start.value_or(0))
        media.stop.reset();
    return known;
}

QString problemText(const PageMedia& media, qint64 limitBytes, bool allCopies)
{
    const char* key = nullptr;
    switch (media.status) {
    case Status::Playable:
        return {};
    case Status::Missing:
        key = "media.missing";
        break;
    case Status::Unreadable:
        key = "media.unreadable";
        break;
    case Status::NotMedia:
        key = "media.notMedia";
        break;
    case Status::Damaged:
        key = "media.damaged";
        break;
    case Status::Refused:
        key = "media.refused";
        break;
    case Status::TooLarge:
        key = allCopies ? "media.tooMany" : "media.tooLarge";
        break;
    case Status::NotCopied:
        key = "media.notCopied";
        break;
    case Status::NotPlayed:
        key = "media.notPlayed";
        break;
    }
    return Strings::format(QString::fromLatin1(key),
        { { QStringLiteral("what"), media.what }, { QStringLiteral("limit"), limitBytes >> 20 } });
}

Collected collect(fz_context* ctx, pdf_document* document, int page, fz_rect bounds)
{
    Collected collected;
    std::vector<PageMedia>& found = collected.media;
    const auto add = [&](PageMedia media, const QString& unchecked) {
        if (!unchecked.isEmpty())
            collected.files.push_back({ found.size(), unchecked });
        found.push_back(std::move(media));
    };
    QString unchecked;
    if (!ctx || !document || page < 0)
        return collected;
    const double width = double(bounds.x1) - double(bounds.x0);
    const double height = double(bounds.y1) - double(bounds.y0);
    if (!(width > 0) || !(height > 0))
        return collected;
    int count = 0;
    fz_matrix ctm = fz_identity;
    std::vector<Trigger> triggers;
    triggers.reserve(maxTriggers);
    pdf_obj* annotations = annotationsOf(ctx, document, page, &count, &ctm, &triggers);
    count = std::min(count, maxAnnotations);
    for (int i = 0; annotations && i < count && triggers.size() < maxTriggers; ++i)
        annotationTriggers(ctx, annotations, i, &triggers);

    const auto triggered = [&](const Raw& raw) {
        return std::any_of(triggers.begin(), triggers.end(), [&](const Trigger& t) {
            switch (t.kind) {
            case Trigger::Kind::Movie:
                return raw.source == Source::Movie
                    && (t.number > 0 ? t.number == raw.number : sameText(t.title, raw.title));
            case Trigger::Kind::Rendition:
                return raw.source == Source::Screen && t.number == raw.number;
            case Trigger::Kind::Sound:
                return raw.stream.encoding != Encoding::None && t.number == raw.stream.object;
            }
            return false;
        });
    };

    // An annotation listed again is the same media: counted once.
    std::unordered_set<int> seen;
    std::unordered_set<int> sounds; // streams of the sounds found
    for (int i = 0; annotations && i < count && int(found.size()) < maxMedia; ++i) {
        const int number = pdf_to_num(ctx, pdf_array_get(ctx, annotations, i));
        if (number > 0 && !seen.insert(number).second)
            continue;
        Raw raw = rawMedia(ctx, annotations, i, ctm);
        if (!raw.found)
            continue;
        raw.autoplay = raw.autoplay || triggered(raw);
        unchecked.clear();
        std::optional<PageMedia> media = mediaOf(raw, bounds, &unchecked);
        if (!media)
            continue;
        if (raw.stream.encoding != Encoding::None)
            sounds.insert(raw.stream.object);
        add(std::move(*media), unchecked);
    }
    // A sound the page plays when it opens, with nothing on the page to
    // click: beamer's \sound with autostart.
    for (const Trigger& t : triggers) {
        if (t.kind != Trigger::Kind::Sound || int(found.size()) >= maxMedia || !sounds.insert(t.number).second)
            continue;
        const Raw raw = soundOpening(ctx, document, t.number);
        if (!raw.found)
            continue;
        unchecked.clear();
        if (std::optional<PageMedia> media = mediaOf(raw, bounds, &unchecked))
            add(std::move(*media), unchecked);
    }
    return collected;
}

bool checkFiles(Collected& collected, const Reading& reading)
{
    bool inTime = true;
    for (const Collected::Unchecked& file : collected.files) {
        if (file.index >= collected.media.size())
            continue;
        PageMedia& media = collected.media[file.index];
        inTime = inTime && std::chrono::steady_clock::now() < reading.deadline;
        if (!inTime) {
            media.status = Status::Unreadable;
        } else {
            if (reading.looking)
                reading.looking(file.name);
            const MediaFile::Checked checked = MediaFile::check(reading.folder, file.name);
            media.status = checked.status;
            if (checked.status == Status::Playable) {
                media.file = checked.path;
                media.kind = checked.kind;
            }
        }
        media.problem = problemText(media);
    }
    collected.files.clear();
    return inTime;
}

std::vector<PageMedia> read(fz_context* ctx, pdf_document* document, int page, fz_rect bounds, const Reading& reading)
{
    Collected collected = collect(ctx, document, page, bounds);
    checkFiles(collected, reading);
    return std::move(collected.media);
}

} // namespace PageMediaReader
