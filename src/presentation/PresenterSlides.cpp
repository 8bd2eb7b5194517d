// Decks as their authors built them: skipping to the next or previous
// slide, the strip's and the overview's items as slides, and the links of
// the page on screen, followed with a history of the jumps.

#include "ConsoleView.h"
#include "NoticeView.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "SlideView.h"
#include "Strings.h"

#include <QDesktopServices>
#include <QGuiApplication>

namespace {

// The links of a page with its slide in `part`, their areas made fractions
// of the slide. Only links that lie wholly within one half count. Most
// writers put the slide's links on the slide's half; TeX (LaTeX beamer's
// notes on a second screen) puts them where the slide would be alone on the
// page, which is the half at the PDF's origin, the left or the bottom one,
// wherever the slide is. When that half is not the slide's and holds more
// links than the slide's, its links are the slide's.
std::vector<PageLink> linksIn(const std::vector<PageLink>& links, PagePart part)
{
    if (part == PagePart::Whole)
        return links;
    const bool sideBySide = part == PagePart::Left || part == PagePart::Right;
    const PagePart origin = sideBySide ? PagePart::Left : PagePart::Bottom;
    const auto inside = [&](PagePart half) {
        const QRectF fraction = PageParts::fraction(half);
        std::vector<PageLink> found;
        for (const PageLink& link : links) {
            if (!fraction.contains(link.area))
                continue;
            PageLink moved = link;
            const QRectF& area = link.area;
            moved.area
                = QRectF((area.x() - fraction.x()) / fraction.width(), (area.y() - fraction.y()) / fraction.height(),
                    area.width() / fraction.width(), area.height() / fraction.height());
            found.push_back(std::move(moved));
        }
        return found;
    };
    std::vector<PageLink> own = inside(part);
    if (part != origin) {
        std::vector<PageLink> atOrigin = inside(origin);
        if (atOrigin.size() > own.size())
            return atOrigin;
    }
    return own;
}

} // namespace

bool PresenterWindow::defaultOpenUrl(const QUrl& url)
{
    // Checked again where it leaves the program: only the web and mail.
    const QString scheme = url.scheme().toLower();
    const bool web = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
    const bool mail = scheme == QLatin1String("mailto") && !url.path().isEmpty();
    if (!url.isValid() || !(web || mail) || size_t(url.toEncoded().size()) > PageLinks::maxUriBytes)
        return false;
    return QDesktopServices::openUrl(url);
}

void PresenterWindow::nextSlide()
{
    // A hidden page is skipped as the one-page keys skip it: the skip goes
    // on to the next slide's first page that shows.
    const Slides& slides = pdf_->slides();
    qint64 page = slides.nextSlide(current_);
    while (hidden_.count(page) && page + 1 < pdf_->pageCount())
        page = page + 1;
    goTo(hidden_.count(page) ? current_ : page);
}

void PresenterWindow::previousSlide()
{
    const Slides& slides = pdf_->slides();
    qint64 page = slides.previousSlide(current_);
    while (hidden_.count(page) && page > 0)
        page = page - 1;
    goTo(hidden_.count(page) ? current_ : page);
}

const Slides& PresenterWindow::itemSlides() const
{
    return opt_.overlays == Overlays::Pages ? pages_ : pdf_->slides();
}

qint64 PresenterWindow::itemOf(qint64 page) const
{
    return itemSlides().slideOf(page);
}

qint64 PresenterWindow::pageOf(qint64 item, bool first) const
{
    // A slide is shown as the audience last sees it, fully built.
    return first ? itemSlides().first(item) : itemSlides().last(item);
}

void PresenterWindow::chooseItem(qint64 item)
{
    goTo(pageOf(item, QGuiApplication::keyboardModifiers() & Qt::ShiftModifier));
}

void PresenterWindow::follow(const PageLink& link)
{
    switch (link.kind) {
    case PageLink::Kind::Page:
        if (link.page != current_) {
            jumps_.jumped(current_);
            goTo(link.page);
        }
        break;
    case PageLink::Kind::Back:
        goBack();
        break;
    case PageLink::Kind::Forward:
        goForward();
        break;
    case PageLink::Kind::Web:
        if (openUrl)
            openUrl(link.url);
        break;
    case PageLink::Kind::Refused:
        // Said once for each kind of link, and briefly: the talk goes on.
        if (refusedSaid_.insert(link.refused).second)
            say(Strings::format(QStringLiteral("console.linkRefused"), { { QStringLiteral("what"), link.refused } }));
        break;
    }
}

void PresenterWindow::goBack()
{
    if (const std::optional<qint64> page = jumps_.back(current_))
        goTo(*page);
}

void PresenterWindow::goForward()
{
    if (const std::optional<qint64> page = jumps_.forward(current_))
        goTo(*page);
}

void PresenterWindow::say(const QString& text, int ms)
{
    ui_->setNotice(text);
    said_ = text;
    sayTimer_.start(ms);
}

void PresenterWindow::refreshLinks()
{
    // The audience's page keeps no links while it is frozen: a click there
    // turns the page, as it always has.
    const bool audienceLinks = !frozen_;
    SlideView* audience = presentation_->view();
    const qint64 page = current_;
    const PagePart part = split_.slidePart(page);
    QPointer<PresenterWindow> self(this);
    pdf_->links(page,
        [self, page, part, audienceLinks, audience = QPointer<SlideView>(audience)](
            const std::vector<PageLink>& links) {
            if (!self || self->current_ != page)
                return;
            std::vector<PageLink> shown = linksIn(links, part);
            if (audience && audienceLinks && audience->page() == page)
                audience->setLinks(shown);
            if (self->ui_->current->page() == page)
                self->ui_->current->setLinks(std::move(shown));
        });
    if (!audienceLinks)
        audience->setLinks({});
}
