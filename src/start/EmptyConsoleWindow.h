#pragma once

#include "KeyableWindow.h"

#include <QPalette>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class AppSettings;
class ConsoleView;
class QFileDialog;
class QMenuBar;

// The window shown when no document is open: the console in its empty look.
// A PDF can be chosen from the open dialog (a click on the drop zone, Return,
// Space or keypad Enter), from the recent files, or dropped on the window.
// The owner keeps it for the whole run; closing it quits.
class EmptyConsoleWindow final : public KeyableWindow {
    Q_OBJECT
public:
    static constexpr int maxRecent = 5;

    explicit EmptyConsoleWindow(AppSettings& settings, QWidget* parent = nullptr);

    std::function<void(const QUrl&)> onChoose;
    std::function<void()> onQuit;

    ConsoleView* ui() const { return ui_; }
    // Shown above the console; the window owns it from now on.
    void setMenuBar(QMenuBar* menuBar);

    // The open dialog, window-modal, limited to PDF files, starting in the
    // folder of the newest recent file that still exists. Never two at once.
    void browse();
    // The dialog while it is open, for the menu's enabling rule and for tests.
    QFileDialog* openDialog() const;
    // The application's look for the open dialog; the console keeps its own.
    void setDialogPalette(const QPalette& palette) { dialogPalette_ = palette; }

    // Existing recent files only, at most five; the stored list is untouched.
    void loadRecent();

    // Takes `area`, the inside of the window, whole: on a display smaller
    // than the console's least (a small projector) the console shrinks to it.
    void fitInto(const QRect& area);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    AppSettings& settings_;
    ConsoleView* ui_ = nullptr;
    QPointer<QFileDialog> dialog_;
    std::optional<QPalette> dialogPalette_;
};
