#include "NoticeView.h"

#include "Fonts.h"
#include "Theme.h"

#include <QPainter>
#include <QTextLayout>

NoticeView::NoticeView(QWidget* parent)
    : ColorView(Theme::panel2(), 8, Theme::active(), parent)
{
}

void NoticeView::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    update();
}

QStringList NoticeView::shownLines() const
{
    const QFont font = Fonts::system(fontSize);
    const QFontMetricsF metrics(font);
    const QRectF inside = QRectF(rect()).marginsRemoved(padding);
    const int room = std::max(1, int(inside.height() / metrics.lineSpacing()));
    QStringList lines;
    const QStringList paragraphs = text_.split(u'\n');
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(inside.width());
            const QString part = paragraphs[p].mid(line.textStart(), line.textLength());
            if (lines.size() + 1 == room) {
                // The last line that fits says that more follows.
                const bool more
                    = line.textStart() + line.textLength() < paragraphs[p].size() || p + 1 < paragraphs.size();
                const QString rest = paragraphs[p].mid(line.textStart());
                lines.append(more ? metrics.elidedText(rest + u' ', Qt::ElideRight, inside.width()) : part.trimmed());
                layout.endLayout();
                return lines;
            }
            lines.append(part.trimmed());
        }
        layout.endLayout();
    }
    return lines;
}

void NoticeView::paintEvent(QPaintEvent* event)
{
    ColorView::paintEvent(event);
    QPainter painter(this);
    const QFont font = Fonts::system(fontSize);
    painter.setFont(font);
    painter.setPen(Theme::text());
    const QFontMetricsF metrics(font);
    const QRectF inside = QRectF(rect()).marginsRemoved(padding);
    qreal y = inside.top();
    for (const QString& line : shownLines()) {
        // Each line in its own direction, so a right-to-left file name or
        // message reads as it should.
        const Qt::Alignment side = line.isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft;
        painter.drawText(QRectF(inside.left(), y, inside.width(), metrics.lineSpacing()),
            int(side | Qt::AlignVCenter) | Qt::TextSingleLine, line);
        y += metrics.lineSpacing();
    }
}

void NoticeView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    click_.press(event);
}

void NoticeView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (click_.release(event) && onClick)
        onClick();
}
