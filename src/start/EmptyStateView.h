#pragma once

#include "InertView.h"
#include "PrimaryClick.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

class IconButton;
class Label;
class SymbolView;

// The clickable part of a recent entry: file name over its folder, filled
// while the pointer is over it. Opens the entry on release, wherever that is.
class RecentOpenArea final : public QWidget {
    Q_OBJECT
public:
    explicit RecentOpenArea(const QString& path, QWidget* parent = nullptr);

    std::function<void()> onClick;
    bool hovering() const { return hovering_; }
    Label* name() const { return name_; }
    Label* folder() const { return folder_; }

    QSize sizeHint() const override;

    // The folder of `path` with the home folder written as "~".
    static QString abbreviatedFolder(const QString& path, const QString& home);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Label* name_ = nullptr;
    Label* folder_ = nullptr;
    bool hovering_ = false;
    PrimaryClick click_;
};

// One recent file: the open area and a remove button. Clicks elsewhere on
// the row do nothing.
class RecentRow final : public InertView {
    Q_OBJECT
public:
    explicit RecentRow(const QString& path, QWidget* parent = nullptr);

    std::function<void()> onRemove;
    RecentOpenArea* openArea() const { return openArea_; }
    IconButton* removeButton() const { return remove_; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    RecentOpenArea* openArea_ = nullptr;
    IconButton* remove_ = nullptr;
};

// The start look's drop zone: a dashed outline around an arrow and a hint,
// lit while a PDF is dragged over the console, and the recent files under
// them. A click on the zone asks for the open dialog.
class EmptyStateView final : public QWidget {
    Q_OBJECT
public:
    explicit EmptyStateView(QWidget* parent = nullptr);

    std::function<void()> onOpen;
    std::function<void(const QUrl&)> onRecent;
    std::function<void(const QString&)> onRemoveRecent;

    bool isDropTarget() const { return dropTarget_; }
    void setDropTarget(bool target);

    // One row per path, in order; the recent area hides when there are none.
    void setRecent(const QStringList& paths);

    const std::vector<RecentRow*>& rows() const { return rows_; }
    InertView* recentBox() const { return recentBox_; }
    Label* hint() const { return hint_; }
    SymbolView* icon() const { return icon_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layoutContent();

    bool dropTarget_ = false;
    PrimaryClick click_;
    SymbolView* icon_ = nullptr;
    Label* hint_ = nullptr;
    Label* recentCaption_ = nullptr;
    InertView* recentBox_ = nullptr;
    std::vector<RecentRow*> rows_;
};
