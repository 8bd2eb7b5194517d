#pragma once

#include <QWidget>

// A top-level window that takes the keyboard even without a title bar (the
// full-screen audience window, a frameless console).
class KeyableWindow : public QWidget {
    Q_OBJECT
public:
    explicit KeyableWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window)
        : QWidget(parent, flags)
    {
        setFocusPolicy(Qt::StrongFocus);
    }
};
