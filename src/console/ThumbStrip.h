#pragma once

#include "PrimaryClick.h"

#include <QImage>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <limits>
#include <vector>

class ColorView;
class ImageLayerView;
class QLabel;

// A scroll area that turns a mostly vertical wheel into sideways scrolling:
// the strip has nothing to scroll vertically.
class SideScrollView final : public QScrollArea {
    Q_OBJECT
public:
    explicit SideScrollView(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// One page in the strip: its thumbnail, a page-number badge and the ring of
// the current or hovered page.
class StripItemView final : public QWidget {
    Q_OBJECT
public:
    enum class State { Past, Current, Future };

    StripItemView(qint64 index, qreal edge, QWidget* parent = nullptr);

    const qint64 index;
    const qreal edge;
    std::function<void(qint64)> onClick;

    State state() const { return state_; }
    void setState(State state);
    // A backup slide, after the end of the talk: fainter than a past one.
    bool isBackup() const { return backup_; }
    void setBackup(bool backup);
    bool hovering() const { return hovering_; }

    ImageLayerView* page() const { return page_; }
    ColorView* number() const { return number_; }
    QLabel* numberLabel() const { return numberLabel_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateLook();
    void layoutBadge();

    ImageLayerView* page_ = nullptr;
    ColorView* number_ = nullptr;
    QLabel* numberLabel_ = nullptr;
    State state_ = State::Future;
    bool backup_ = false;
    bool hovering_ = false;
    PrimaryClick click_;
};

// The one-row strip of page thumbnails along the bottom of the console:
// past pages dimmed, the current one ringed, kept in view with a neighbour
// on each side.
class ThumbStrip final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal wheelLinePoints = 16;

    explicit ThumbStrip(QWidget* parent = nullptr);

    std::function<void(qint64)> onChoose;
    // The strip scrolled or changed size: other items are in view.
    std::function<void()> onViewChanged;

    qreal aspect() const { return aspect_; }
    void setAspect(qreal aspect) { aspect_ = aspect; }
    void relayoutItems();

    void build(qint64 count);
    void select(qint64 index);
    // The items from `index` on are backup slides, after the end of the talk.
    void setBackupFrom(qint64 index);
    void setImage(const QImage& image, qint64 index);

    qint64 currentIndex() const { return currentIndex_; }
    // The items in view, in order.
    std::vector<qint64> visibleItems() const;
    const std::vector<StripItemView*>& items() const { return items_; }
    SideScrollView* scroll() const { return scroll_; }
    QWidget* content() const { return content_; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleScroll();
    void performPendingScroll();

    qreal aspect_ = 16.0 / 9.0;
    SideScrollView* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    std::vector<StripItemView*> items_;
    qint64 currentIndex_ = 0;
    qint64 backupFrom_ = std::numeric_limits<qint64>::max();
    bool scrollPending_ = false;
};
