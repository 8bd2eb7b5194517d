#include "PageLinks.h"

#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_set>

namespace PageLinks {

namespace {

// MuPDF unwinds with longjmp, so each guarded call sits in a function of its
// own that touches no object with a destructor: it hands back MuPDF's own
// pointers and plain values, and the links are made outside.

pdf_obj* annotationsOf(fz_context* ctx, pdf_document* document, int page, int* count, fz_matrix* ctm)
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
    }
    fz_catch(ctx)
    {
        annotations = nullptr;
        *count = 0;
    }
    return annotations;
}

enum class Action { None, Destination, Uri, Named, Launch, Script, RemoteFile, Other };

struct Raw {
    fz_rect rect = fz_empty_rect;
    Action action = Action::None;
    int target = -1; // Destination: the page, -1 for nowhere
    const char* text = nullptr; // Uri: the address; Named, Other: the name; alive as long as the document
};

// Where a destination (an array, a name or a string) leads: a page of the
// document, or -1.
int destinationPage(fz_context* ctx, pdf_document* document, pdf_obj* destination)
{
    char* uri = nullptr;
    int page = -1;
    fz_var(uri);
    fz_var(page);
    fz_try(ctx)
    {
        uri = pdf_parse_link_dest(ctx, document, destination);
        if (uri) {
            float x = 0;
            float y = 0;
            page = pdf_resolve_link(ctx, document, uri, &x, &y);
        }
    }
    fz_always(ctx)
    {
        fz_free(ctx, uri);
    }
    fz_catch(ctx)
    {
        page = -1;
    }
    return page;
}

Raw rawLink(fz_context* ctx, pdf_document* document, pdf_obj* annotations, int index, fz_matrix ctm)
{
    Raw raw;
    fz_var(raw);
    fz_try(ctx)
    {
        pdf_obj* annotation = pdf_array_get(ctx, annotations, index);
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, annotation, PDF_NAME(Subtype)), PDF_NAME(Link))) {
            raw.rect = fz_transform_rect(pdf_dict_get_rect(ctx, annotation, PDF_NAME(Rect)), ctm);
            pdf_obj* action = pdf_dict_get(ctx, annotation, PDF_NAME(A));
            pdf_obj* destination = pdf_dict_get(ctx, annotation, PDF_NAME(Dest));
            if (pdf_is_dict(ctx, action)) {
                pdf_obj* type = pdf_dict_get(ctx, action, PDF_NAME(S));
                if (pdf_name_eq(ctx, type, PDF_NAME(GoTo))) {
                    raw.action = Action::Destination;
                    raw.target = destinationPage(ctx, document, pdf_dict_get(ctx, action, PDF_NAME(D)));
                } else if (pdf_name_eq(ctx, type, PDF_NAME(URI))) {
                    raw.action = Action::Uri;
                    raw.text = pdf_dict_get_text_string(ctx, action, PDF_NAME(URI));
                } else if (pdf_name_eq(ctx, type, PDF_NAME(Named))) {
                    raw.action = Action::Named;
                    raw.text = pdf_to_name(ctx, pdf_dict_get(ctx, action, PDF_NAME(N)));
                } else if (pdf_name_eq(ctx, type, PDF_NAME(Launch))) {
                    raw.action = Action::Launch;
                } else if (pdf_name_eq(ctx, type, PDF_NAME(JavaScript))) {
                    raw.action = Action::Script;
                } else if (pdf_name_eq(ctx, type, PDF_NAME(GoToR))) {
                    raw.action = Action::RemoteFile;
                } else {
                    raw.action = Action::Other;
                    raw.text = pdf_to_name(ctx, type);
                }
            } else if (destination) {
                raw.action = Action::Destination;
                raw.target = destinationPage(ctx, document, destination);
            }
        }
    }
    fz_catch(ctx)
    {
        raw = {};
    }
    return raw;
}

QString shortened(QString text)
{
    // Direction overrides and other invisible characters would make the
    // console say something else than the file holds.
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Format; });
    text = text.simplified();
    if (text.size() > maxRefusedChars) {
        qsizetype end = maxRefusedChars - 1;
        if (text[end - 1].isHighSurrogate())
            --end;
        text = text.left(end) + QChar(0x2026);
    }
    return text;
}

// A mail link as a talk may follow it: to its addresses, with its subject
// and body at most. Anything else a mailto may carry (attachments, copies
// to others, headers) is left out, as a mail program might act on it with
// little or no question.
std::optional<QUrl> mailAddress(const QUrl& url)
{
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("mailto"))
        return std::nullopt;
    const QString to = url.path(QUrl::FullyDecoded);
    if (to.isEmpty() || to.contains(u'?') || to.contains(u'&') || to.contains(u'%')
        || std::any_of(to.begin(), to.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return std::nullopt;
    QUrlQuery kept;
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        const QString name = key.toLower();
        if ((name == QLatin1String("subject") || name == QLatin1String("body")) && !kept.hasQueryItem(name))
            kept.addQueryItem(name, value);
    }
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(to);
    if (!kept.isEmpty())
        mail.setQuery(kept);
    return mail;
}

// The link of a Raw that leads somewhere a talk may go, or refused.
PageLink linkOf(const Raw& raw, int page, qint64 pageCount)
{
    PageLink link;
    switch (raw.action) {
    case Action::None:
        break;
    case Action::Destination:
        if (raw.target >= 0 && raw.target < pageCount) {
            link.kind = PageLink::Kind::Page;
            link.page = raw.target;
        } else {
            link.kind = PageLink::Kind::Refused; // leads nowhere: not a link
            link.page = -2;
        }
        break;
    case Action::Uri: {
        // Measured before anything is made of it: one annotation may be
        // listed on a page thousands of times.
        const size_t length = raw.text ? ::strnlen(raw.text, maxUriBytes + 1) : 0;
        if (length > maxUriBytes) {
            link.refused = shortened(QString::fromUtf8(raw.text, qsizetype(maxRefusedChars) + 1));
            break;
        }
        const QString text = QString::fromUtf8(raw.text ? raw.text : "", qsizetype(length));
        const QUrl url(text, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            && !url.host().isEmpty()) {
            link.kind = PageLink::Kind::Web;
            link.url = url;
        } else if (const std::optional<QUrl> mail = mailAddress(url); url.isValid() && mail) {
            link.kind = PageLink::Kind::Web;
            link.url = *mail;
        } else {
            link.refused = shortened(text);
        }
        break;
    }
    case Action::Named: {
        const char* name = raw.text ? raw.text : "";
        const auto is = [name](const char* other) { return std::strcmp(name, other) == 0; };
        link.kind = PageLink::Kind::Page;
        if (is("NextPage"))
            link.page = std::min<qint64>(page + 1, pageCount - 1);
        else if (is("PrevPage"))
            link.page = std::max(page - 1, 0);
        else if (is("FirstPage"))
            link.page = 0;
        else if (is("LastPage"))
            link.page = pageCount - 1;
        else if (is("GoBack"))
            link.kind = PageLink::Kind::Back;
        else if (is("GoForward"))
            link.kind = PageLink::Kind::Forward;
        else {
            link.kind = PageLink::Kind::Refused;
            link.refused = shortened(QString::fromUtf8(name));
        }
        break;
    }
    case Action::Launch:
        link.refused = QStringLiteral("Launch");
        break;
    case Action::Script:
        link.refused = QStringLiteral("JavaScript");
        break;
    case Action::RemoteFile:
        link.refused = QStringLiteral("GoToR");
        break;
    case Action::Other:
        link.refused = shortened(QString::fromUtf8(raw.text ? raw.text : ""));
        break;
    }
    return link;
}

} // namespace

std::vector<PageLink> read(fz_context* ctx, pdf_document* document, int page, fz_rect bounds, qint64 pageCount)
{
    std::vector<PageLink> links;
    if (!ctx || !document || page < 0 || page >= pageCount)
        return links;
    const double width = double(bounds.x1) - double(bounds.x0);
    const double height = double(bounds.y1) - double(bounds.y0);
    if (!(width > 0) || !(height > 0))
        return links;
    int count = 0;
    fz_matrix ctm = fz_identity;
    pdf_obj* annotations = annotationsOf(ctx, document, page, &count, &ctm);
    // An annotation listed again is the same link: counted once.
    std::unordered_set<int> seen;
    for (int i = 0; annotations && i < count && int(links.size()) < maxLinks; ++i) {
        const int number = pdf_to_num(ctx, pdf_array_get(ctx, annotations, i));
        if (number > 0 && !seen.insert(number).second)
            continue;
        const Raw raw = rawLink(ctx, document, annotations, i, ctm);
        if (raw.action == Action::None)
            continue;
        // A rectangle may name its corners in any order.
        const double left = std::min(raw.rect.x0, raw.rect.x1);
        const double right = std::max(raw.rect.x0, raw.rect.x1);
        const double top = std::min(raw.rect.y0, raw.rect.y1);
        const double bottom = std::max(raw.rect.y0, raw.rect.y1);
        const QRectF area = QRectF(QPointF((left - bounds.x0) / width, (top - bounds.y0) / height),
            QPointF((right - bounds.x0) / width, (bottom - bounds.y0) / height))
                                .intersected(QRectF(0, 0, 1, 1));
        if (!std::isfinite(area.x()) || !std::isfinite(area.y()) || !std::isfinite(area.width())
            || !std::isfinite(area.height()) || area.isEmpty())
            continue;
        PageLink link = linkOf(raw, page, pageCount);
        if (link.kind == PageLink::Kind::Refused && link.page == -2)
            continue; // a destination that leads nowhere is no link
        link.page = link.kind == PageLink::Kind::Page ? link.page : -1;
        link.area = area;
        links.push_back(std::move(link));
    }
    return links;
}

const PageLink* at(const std::vector<PageLink>& links, QPointF point)
{
    const PageLink* found = nullptr;
    double smallest = 0;
    for (const PageLink& link : links) {
        // Edges count: a click on the border of a button is on the button.
        const QRectF& area = link.area;
        if (point.x() < area.left() || point.x() > area.right() || point.y() < area.top() || point.y() > area.bottom())
            continue;
        const double size = area.width() * area.height();
        if (!found || size < smallest) {
            found = &link;
            smallest = size;
        }
    }
    return found;
}

} // namespace PageLinks
