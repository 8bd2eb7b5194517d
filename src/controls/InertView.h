#pragma once

#include <QWidget>

// Swallows clicks, so a press on it or its empty parts never reaches the view
// beneath, and shows the arrow cursor over a hand cursor below it.
class InertView : public QWidget {
    Q_OBJECT
public:
    explicit InertView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
