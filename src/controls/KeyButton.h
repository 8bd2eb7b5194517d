#pragma once

#include "PressableView.h"

#include <QFont>

// A tool-bar button: a keyboard key cap beside a label. Lit (isLit) while its
// function is on. A button that can light is always measured with the bold
// label, so lighting it never changes its width.
class KeyButton final : public PressableView {
    Q_OBJECT
public:
    static constexpr qreal capSize = 24;
    static constexpr qreal capInset = 12;
    static constexpr qreal gap = 11;
    static constexpr qreal trailing = 14;
    static constexpr qreal buttonHeight = 48;

    // `name` picks the texts "buttons.NAME.key", ".label" and ".tooltip".
    explicit KeyButton(const QString& name, QWidget* parent = nullptr);

    bool isLit = false;
    bool canLight() const { return canLight_; }
    void setCanLight(bool canLight);

    const QString& key() const { return key_; }
    const QString& label() const { return label_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QFont labelFont(bool lit);

    bool canLight_ = true;
    QString key_;
    QString label_;
};
