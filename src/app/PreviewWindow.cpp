#include "PreviewWindow.h"

#include "PdfSource.h"
#include "Strings.h"
#include "Theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

PreviewWindow::PreviewWindow(std::shared_ptr<PdfSource> source, qint64 page)
    : source_(std::move(source))
{
    setWindowTitle(Strings::format(
        QStringLiteral("console.windowTitle"), { { QStringLiteral("file"), source_->url().fileName() } }));
    resize(1280, 800);
    page_ = std::clamp<qint64>(page, 0, source_->pageCount() - 1);
}

QRectF PreviewWindow::pageRect() const
{
    const QSizeF size = source_->sizes()[size_t(page_)];
    const QSizeF fitted = size.scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    const qreal dpr = devicePixelRatioF();
    // Whole device pixels, so the bitmap is drawn 1:1.
    const QRectF rect(
        (width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height());
    return QRectF(std::round(rect.left() * dpr) / dpr, std::round(rect.top() * dpr) / dpr,
        std::round(rect.width() * dpr) / dpr, std::round(rect.height() * dpr) / dpr);
}

void PreviewWindow::requestBitmap()
{
    const quint64 token = ++token_;
    QPointer<PreviewWindow> self(this);
    source_->render(
        page_, qint64(std::lround(pageRect().width() * devicePixelRatioF())), true, [self, token](const QImage& image) {
            if (!self || token != self->token_)
                return;
            self->bitmap_ = image;
            self->update();
        });
    // The neighbour the presenter most likely wants next.
    source_->render(page_ + 1, qint64(std::lround(pageRect().width() * devicePixelRatioF())), true, {});
}

void PreviewWindow::goTo(qint64 page)
{
    page = std::clamp<qint64>(page, 0, source_->pageCount() - 1);
    if (page == page_)
        return;
    page_ = page;
    requestBitmap();
}

void PreviewWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::presentationBg());
    const QRectF target = pageRect();
    painter.fillRect(target, Theme::slideBg());
    if (!bitmap_.isNull()) {
        QImage shown = bitmap_;
        shown.setDevicePixelRatio(devicePixelRatioF());
        painter.drawImage(target.topLeft(), shown);
    }
}

void PreviewWindow::resizeEvent(QResizeEvent*)
{
    requestBitmap();
}

void PreviewWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Space:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        goTo(page_ + 1);
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Backspace:
    case Qt::Key_PageUp:
        goTo(page_ - 1);
        break;
    case Qt::Key_Home:
        goTo(0);
        break;
    case Qt::Key_End:
        goTo(source_->pageCount() - 1);
        break;
    case Qt::Key_Escape:
    case Qt::Key_Q:
        close();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void PreviewWindow::mouseReleaseEvent(QMouseEvent* event)
{
    goTo(event->button() == Qt::RightButton ? page_ - 1 : page_ + 1);
}
