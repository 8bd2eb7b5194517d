#include "UpdateBanner.h"

#include "FlatButton.h"
#include "Fonts.h"
#include "Strings.h"
#include "Theme.h"
#include "Updater.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

#include <cmath>

namespace {

constexpr int contentSpacing = 10;
constexpr int buttonSpacing = 8;

} // namespace

UpdateBanner::UpdateBanner(QWidget* parent)
    : ColorView(Theme::panel2(), 8, Theme::accent(), parent)
{
    label_ = new QLabel(this);
    label_->setFont(Fonts::system(14));
    label_->setWordWrap(true);
    // A version or a reason from outside is shown as written, never as markup.
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, Theme::text());
    label_->setPalette(palette);
    setCursor(Qt::ArrowCursor);
    refresh();
}

void UpdateBanner::setState(const State& state)
{
    state_ = state;
    refresh();
}

QString UpdateBanner::text() const
{
    return label_->text();
}

int UpdateBanner::labelWidth(qreal bannerWidth)
{
    return int(std::max<qreal>(100, std::floor(bannerWidth - 2 * paddingWidth)));
}

FlatButton* UpdateBanner::button(const QString& key, bool primary, std::function<void()> UpdateBanner::*action)
{
    FlatButton::Style style = FlatButton::Style::standard();
    if (primary) {
        style.fill = Theme::accent();
        style.border = Theme::accent();
        style.hoverFill = Theme::dropHover();
    }
    auto* button = new FlatButton(Strings::get(key), style, this);
    // The callback set at the moment of the click runs, not the one set when
    // the button was made.
    QPointer<UpdateBanner> self(this);
    button->onClick = [self, action] {
        if (self && (self.data()->*action))
            (self.data()->*action)();
    };
    return button;
}

void UpdateBanner::refresh()
{
    // Later, not now: the click that led here may be one of these buttons'.
    for (FlatButton* button : buttons_) {
        button->hide();
        button->deleteLater();
    }
    buttons_.clear();

    const auto close = [this] { return button(QStringLiteral("update.close"), false, &UpdateBanner::onHide); };
    QString text;
    if (const auto* available = std::get_if<Available>(&state_)) {
        text = Strings::format(
            QStringLiteral("update.available"), { { QStringLiteral("version"), available->version } });
        buttons_.push_back(button(QStringLiteral("update.install"), true, &UpdateBanner::onInstall));
        buttons_.push_back(button(QStringLiteral("update.later"), false, &UpdateBanner::onHide));
    } else if (const auto* downloading = std::get_if<Downloading>(&state_)) {
        if (downloading->fraction < 1) {
            const auto percent = qint64(std::trunc(downloading->fraction * 100));
            text = Strings::format(QStringLiteral("update.downloading"), { { QStringLiteral("percent"), percent } });
        } else {
            text = Strings::get(QStringLiteral("update.installing"));
        }
    } else if (const auto* failed = std::get_if<Failed>(&state_)) {
        text = Strings::format(QStringLiteral("update.failed"), { { QStringLiteral("reason"), failed->reason } });
        buttons_.push_back(button(QStringLiteral("update.openSite"), false, &UpdateBanner::onOpenSite));
        buttons_.push_back(close());
    } else if (const auto* note = std::get_if<Note>(&state_)) {
        text = note->text;
        buttons_.push_back(close());
    } else if (std::holds_alternative<Checking>(state_)) {
        text = Strings::get(QStringLiteral("update.checking"));
    } else {
        text = Strings::format(
            QStringLiteral("update.upToDate"), { { QStringLiteral("version"), Updater::currentVersion() } });
        buttons_.push_back(close());
    }
    label_->setText(text);
    for (FlatButton* button : buttons_)
        button->show();
    updateGeometry();
    layoutContent();
}

int UpdateBanner::labelHeight(int width) const
{
    return label_->heightForWidth(width);
}

QSize UpdateBanner::buttonsSize() const
{
    if (buttons_.empty())
        return {};
    int width = -buttonSpacing;
    int height = 0;
    for (const FlatButton* button : buttons_) {
        width += button->sizeHint().width() + buttonSpacing;
        height = std::max(height, button->sizeHint().height());
    }
    return { width, height };
}

int UpdateBanner::heightForWidth(int width) const
{
    int height = int(2 * paddingHeight) + labelHeight(labelWidth(width));
    if (!buttons_.empty())
        height += contentSpacing + buttonsSize().height();
    return height;
}

QSize UpdateBanner::sizeHint() const
{
    const int width = 340;
    return { width, heightForWidth(width) };
}

void UpdateBanner::layoutContent()
{
    const int textWidth = labelWidth(width());
    const int textHeight = labelHeight(textWidth);
    label_->setGeometry((width() - textWidth) / 2, int(paddingHeight), textWidth, textHeight);
    const QSize row = buttonsSize();
    int x = (width() - row.width()) / 2;
    const int y = int(paddingHeight) + textHeight + contentSpacing;
    for (FlatButton* button : buttons_) {
        const QSize size = button->sizeHint();
        button->setGeometry(x, y + (row.height() - size.height()) / 2, size.width(), size.height());
        x += size.width() + buttonSpacing;
    }
}

void UpdateBanner::resizeEvent(QResizeEvent* event)
{
    ColorView::resizeEvent(event);
    layoutContent();
}

void UpdateBanner::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void UpdateBanner::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}
