#pragma once

#include "ColorView.h"
#include "PrimaryClick.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <limits>
#include <vector>

class ImageLayerView;
class QLabel;
class QScrollArea;

// One page of the overview: its thumbnail and number, on a fill while
// selected or hovered.
class ThumbItemView final : public QWidget {
    Q_OBJECT
public:
    ThumbItemView(qint64 index, QSizeF thumbSize, QWidget* parent = nullptr);

    const qint64 index;
    std::function<void(qint64)> onClick;

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    // A backup slide, after the end of the talk: drawn faint.
    bool isBackup() const { return backup_; }
    void setBackup(bool backup);
    bool hovering() const { return hovering_; }
    ImageLayerView* page() const { return page_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ImageLayerView* page_ = nullptr;
    QLabel* label_ = nullptr;
    bool selected_ = false;
    bool backup_ = false;
    bool hovering_ = false;
    PrimaryClick click_;
};

// The grid of every page; as many columns as the width allows, a 6-point gap.
class ThumbGrid final : public QWidget {
    Q_OBJECT
public:
    explicit ThumbGrid(QWidget* parent = nullptr);

    void build(qint64 count, QSizeF thumbSize, const std::function<void(qint64)>& onClick);
    void relayout(qreal width);

    const std::vector<ThumbItemView*>& items() const { return items_; }
    qint64 columns() const { return columns_; }
    QSizeF itemSize() const { return itemSize_; }

private:
    std::vector<ThumbItemView*> items_;
    qint64 columns_ = 1;
    QSizeF itemSize_;
};

// The overview over the console: a caption and a vertically scrolling grid
// of every page, one of them selected.
class OverviewPanel final : public ColorView {
    Q_OBJECT
public:
    explicit OverviewPanel(QWidget* parent = nullptr);

    std::function<void(qint64)> onChoose;
    // Scrolled, resized, shown or hidden: other items are in view.
    std::function<void()> onViewChanged;

    void build(qint64 count, QSizeF thumbSize);
    // The items in view, in order; none while the panel is hidden.
    std::vector<qint64> visibleItems() const;
    void select(qint64 index);
    void setImage(const QImage& image, qint64 index);
    // The items from `index` on are backup slides.
    void setBackupFrom(qint64 index);

    qint64 selected() const { return selected_; }
    ThumbGrid* grid() const { return grid_; }
    QScrollArea* scroll() const { return scroll_; }
    QLabel* caption() const { return caption_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layoutPanel();

    QLabel* caption_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    ThumbGrid* grid_ = nullptr;
    qint64 selected_ = 0;
    qint64 backupFrom_ = std::numeric_limits<qint64>::max();
};
