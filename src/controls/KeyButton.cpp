#include "KeyButton.h"

#include "Fonts.h"
#include "Strings.h"
#include "Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

KeyButton::KeyButton(const QString& name, QWidget* parent)
    : PressableView(parent)
    , key_(Strings::get(QStringLiteral("buttons.%1.key").arg(name)))
    , label_(Strings::get(QStringLiteral("buttons.%1.label").arg(name)))
{
    setToolTip(Strings::get(QStringLiteral("buttons.%1.tooltip").arg(name)));
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void KeyButton::setCanLight(bool canLight)
{
    canLight_ = canLight;
    updateGeometry();
}

QFont KeyButton::labelFont(bool lit)
{
    return Fonts::system(15, lit ? QFont::Bold : QFont::Normal);
}

QSize KeyButton::sizeHint() const
{
    const qreal label = std::ceil(Fonts::textSize(labelFont(canLight_), label_).width());
    return QSize(int(std::ceil(label + capInset + capSize + gap + trailing)), int(buttonHeight));
}

void KeyButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(alphaValue());
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath body;
    body.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    QColor fill;
    if (isLit) {
        const QColor& active = Theme::active();
        // 15 % of the way to black while pressed.
        fill = pressed() ? QColor::fromRgbF(active.redF() * 0.85f, active.greenF() * 0.85f, active.blueF() * 0.85f)
                         : active;
    } else if (pressed()) {
        fill = Theme::buttonPressed();
    } else {
        fill = hovering() && isEnabled() ? Theme::buttonHover() : Theme::button();
    }
    painter.fillPath(body, fill);
    if (!isLit)
        painter.strokePath(body, QPen(Theme::border(), 1));

    const qreal capTop = std::round((height() - capSize) / 2);
    const QRectF cap(capInset, capTop, capSize, capSize);
    QPainterPath capPath;
    capPath.addRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(capPath, Theme::keycap());
    if (!isLit)
        painter.strokePath(capPath, QPen(Theme::border(), 1));

    const QFont keyFont = Fonts::system(13, QFont::Bold);
    const QSizeF keySize = Fonts::textSize(keyFont, key_);
    painter.setFont(keyFont);
    painter.setPen(Theme::text());
    painter.drawText(QPointF(cap.center().x() - keySize.width() / 2,
                         cap.center().y() - keySize.height() / 2 + QFontMetricsF(keyFont).ascent()),
        key_);

    const QFont font = labelFont(isLit);
    const QSizeF labelSize = Fonts::textSize(font, label_);
    painter.setFont(font);
    painter.setPen(isLit ? Theme::activeText() : Theme::text());
    // Shortened only when the bar had to give the button less than it asks.
    const qreal room = width() - (capInset + capSize + gap) - trailing;
    const QString shown = QFontMetricsF(font).elidedText(label_, Qt::ElideRight, std::max<qreal>(0, room));
    painter.drawText(
        QPointF(capInset + capSize + gap, (height() - labelSize.height()) / 2 + QFontMetricsF(font).ascent()), shown);
}
