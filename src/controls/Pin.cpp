#include "Pin.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <cmath>

namespace {

class Pinner final : public QObject {
public:
    Pinner(QWidget* view, QWidget* to, const QMarginsF& insets)
        : QObject(view)
        , view_(view)
        , to_(to)
        , insets_(insets)
    {
        to->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == to_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
            apply();
        return false;
    }

private:
    void apply()
    {
        if (!view_ || !to_)
            return;
        QRectF area = QRectF(QPointF(0, 0), QSizeF(to_->size())).marginsRemoved(insets_);
        if (view_->parentWidget() != to_ && view_->parentWidget())
            area.translate(to_->mapTo(view_->parentWidget(), QPoint(0, 0)));
        // Widgets sit on whole points; insets that are whole (all of ours)
        // come out exact.
        view_->setGeometry(QRect(QPoint(int(std::round(area.left())), int(std::round(area.top()))),
            QPoint(int(std::round(area.right())) - 1, int(std::round(area.bottom())) - 1)));
    }

    QPointer<QWidget> view_;
    QPointer<QWidget> to_;
    QMarginsF insets_;
};

} // namespace

void pin(QWidget* view, QWidget* to, const QMarginsF& insets)
{
    new Pinner(view, to, insets);
}
