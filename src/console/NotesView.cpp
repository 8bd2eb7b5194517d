#include "NotesView.h"

#include "AppSettings.h"
#include "Fonts.h"
#include "NotesMarkdown.h"
#include "SlideView.h"
#include "Strings.h"
#include "Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

NotesView::NotesView(QWidget* parent)
    : QWidget(parent)
{
    page_ = new SlideView(this);
    page_->setShowShadow(true);
    page_->hide();
    doc_.setDocumentMargin(0);
    doc_.setUndoRedoEnabled(false);
    QTextOption option = doc_.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc_.setDefaultTextOption(option);
    doc_.setDefaultFont(Fonts::system(fontSize_));
}

NotesView::~NotesView() = default;

void NotesView::setText(const QString& text, bool markdown)
{
    if (text == text_ && markdown == markdown_)
        return;
    text_ = text;
    markdown_ = markdown;
    cut_ = text.size() > maxChars;
    offset_ = 0;
    QString shown = text;
    if (cut_) {
        qsizetype end = maxChars;
        if (shown[end - 1].isHighSurrogate())
            --end; // never half a character
        shown = shown.left(end) + QStringLiteral("…\n\n") + Strings::get(QStringLiteral("console.notesCut"));
    }
    if (markdown)
        NotesMarkdown::fill(doc_, shown);
    else
        doc_.setPlainText(shown);
    relayoutText();
    update();
}

QString NotesView::shownText() const
{
    return doc_.toPlainText();
}

void NotesView::setShowsPage(bool shows)
{
    showsPage_ = shows;
    page_->setVisible(shows);
    update();
}

void NotesView::setFontSize(int size)
{
    size = std::clamp(size, AppSettings::minNotesFontSize, AppSettings::maxNotesFontSize);
    if (size == fontSize_)
        return;
    fontSize_ = size;
    doc_.setDefaultFont(Fonts::system(size));
    relayoutText();
    update();
}

void NotesView::relayoutText()
{
    doc_.setTextWidth(std::max(0, width() - 2 * padding));
    scrollTo(offset_);
}

qreal NotesView::maxScroll() const
{
    return std::max<qreal>(0, doc_.size().height() - (height() - 2 * padding));
}

void NotesView::scrollTo(qreal offset)
{
    const qreal clamped = std::clamp<qreal>(offset, 0, maxScroll());
    if (clamped == offset_)
        return;
    offset_ = clamped;
    update();
}

void NotesView::resizeEvent(QResizeEvent*)
{
    page_->setGeometry(rect());
    relayoutText();
}

void NotesView::wheelEvent(QWheelEvent* event)
{
    if (showsPage_ || maxScroll() <= 0) {
        event->ignore();
        return;
    }
    // Three lines a notch, or the touchpad's own pixels.
    const qreal lineHeight = QFontMetricsF(doc_.defaultFont()).lineSpacing();
    const qreal delta = event->pixelDelta().isNull() ? event->angleDelta().y() / 120.0 * 3 * lineHeight
                                                     : qreal(event->pixelDelta().y());
    scrollTo(offset_ - delta);
    event->accept();
}

void NotesView::paintEvent(QPaintEvent*)
{
    if (showsPage_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(panel, Theme::panel());

    const QRectF inside = QRectF(rect()).adjusted(padding, padding, -padding, -padding);
    if (text_.isEmpty()) {
        painter.setPen(Theme::faint());
        painter.setFont(Fonts::system(15));
        painter.drawText(inside, Qt::AlignCenter | Qt::TextWordWrap, Strings::get(QStringLiteral("console.noNotes")));
        return;
    }
    painter.setClipRect(inside);
    painter.translate(inside.topLeft() - QPointF(0, offset_));
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Theme::text());
    context.clip = QRectF(0, offset_, inside.width(), inside.height());
    doc_.documentLayout()->draw(&painter, context);
}
