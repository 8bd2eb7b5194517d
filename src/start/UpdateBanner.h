#pragma once

#include "ColorView.h"

#include <QString>

#include <functional>
#include <variant>
#include <vector>

class FlatButton;
class QLabel;

// Where the user meets the self-update: a rounded banner in the start
// window's about area with one state's text and up to two buttons. The update
// flow decides what it shows and what its buttons do.
class UpdateBanner final : public ColorView {
    Q_OBJECT
public:
    struct Available {
        QString version;
    };
    struct Downloading {
        double fraction = 0; // 0 to 1
    };
    struct Failed {
        QString reason;
    };
    struct Note {
        QString text;
    };
    struct Checking { };
    struct UpToDate { };
    using State = std::variant<Available, Downloading, Failed, Note, Checking, UpToDate>;

    static constexpr qreal paddingWidth = 16;
    static constexpr qreal paddingHeight = 12;

    explicit UpdateBanner(QWidget* parent = nullptr);

    std::function<void()> onInstall;
    std::function<void()> onOpenSite;
    std::function<void()> onHide;

    const State& state() const { return state_; }
    void setState(const State& state);

    QString text() const;
    const std::vector<FlatButton*>& buttons() const { return buttons_; }
    QLabel* label() const { return label_; }

    // The width the text wraps at: the banner less its padding, at least 100.
    static int labelWidth(qreal bannerWidth);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();
    FlatButton* button(const QString& key, bool primary, std::function<void()> UpdateBanner::*action);
    int labelHeight(int width) const;
    QSize buttonsSize() const;
    void layoutContent();

    State state_ = Checking {};
    QLabel* label_ = nullptr;
    std::vector<FlatButton*> buttons_;
};
