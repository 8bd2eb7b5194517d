#include "MainMenu.h"

#include "AppDelegate.h"
#include "Appearance.h"
#include "Strings.h"
#include "Theme.h"
#include "Updater.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "Package.h"

namespace {

QMenu* menu(QMenuBar* bar, const char* key)
{
    QMenu* menu = bar->addMenu(Strings::get(QString::fromLatin1(key)));
    menu->setTitle(Strings::get(QString::fromLatin1(key)));
    return menu;
}

// An item whose action runs only while `enabled` says so: checked before the
// menu opens (the item greys out) and again when its shortcut fires.
QAction* item(QMenu* menu, const char* key, const QKeySequence& shortcut, std::function<void()> action,
    std::function<bool()> enabled = {})
{
    QAction* item = menu->addAction(Strings::get(QString::fromLatin1(key)));
    item->setShortcut(shortcut);
    QObject::connect(item, &QAction::triggered, item, [action = std::move(action), enabled] {
        if (!enabled || enabled())
            action();
    });
    if (enabled) {
        // Greyed out while its menu shows; enabled again afterwards, so that
        // its shortcut always reaches the check above, made at that moment.
        QObject::connect(menu, &QMenu::aboutToShow, item, [item, enabled] { item->setEnabled(enabled()); });
        QObject::connect(menu, &QMenu::aboutToHide, item, [item] { item->setEnabled(true); });
    }
    return item;
}

// The edit items go to the widget with the keyboard, as a text field
// understands them; other widgets ignore them.
void toFocus(const char* slot)
{
    QWidget* widget = QApplication::focusWidget();
    if (widget && widget->metaObject()->indexOfMethod(QByteArray(slot) + "()") >= 0)
        QMetaObject::invokeMethod(widget, slot);
}

QPointer<QMessageBox> openAbout;

void showAbout()
{
    if (openAbout) {
        openAbout->raise();
        openAbout->activateWindow();
        return;
    }
    QMessageBox box;
    openAbout = &box;
    box.setPalette(Appearance::dark());
    box.setWindowTitle(Strings::get(QStringLiteral("macos.menu.about")));
    box.setIconPixmap(QIcon(Package::resource(QStringLiteral("icon.svg"))).pixmap(96, 96));
    const QString version = Updater::isDevBuild() ? Strings::get(QStringLiteral("start.devVersion"))
                                                  : Strings::format(QStringLiteral("start.version"),
                                                      { { QStringLiteral("version"), Updater::currentVersion() } });
    box.setText(QStringLiteral("<b>%1</b>").arg(Strings::get(QStringLiteral("app.name")).toHtmlEscaped()));
    box.setInformativeText(version);
    box.exec();
}

} // namespace

namespace MainMenu {

QDialog* aboutBox()
{
    return openAbout;
}

QMenuBar* build(AppDelegate& delegate)
{
    auto* bar = new QMenuBar;
    // The desktop's light menu bar would glare above the dark console.
    bar->setStyleSheet(QStringLiteral("QMenuBar { background: %1; color: %2; }"
                                      "QMenuBar::item:selected { background: %3; }"
                                      "QMenu { background: %4; color: %2; border: 1px solid %5; }"
                                      "QMenu::item:selected { background: %3; }"
                                      "QMenu::item:disabled { color: %6; }"
                                      "QMenu::separator { height: 1px; background: %5; margin: 4px 8px; }")
                           .arg(Theme::bar().name(), Theme::text().name(), Theme::accent().name(),
                               Theme::panel2().name(), Theme::border().name(), Theme::faint().name()));
    QPointer<AppDelegate> app(&delegate);
    const auto onApp = [app](void (AppDelegate::*action)()) {
        return [app, action] {
            if (app)
                (app.data()->*action)();
        };
    };
    const auto whenApp
        = [app](bool (AppDelegate::*rule)() const) { return [app, rule] { return app && (app.data()->*rule)(); }; };

    QMenu* application = menu(bar, "app.name");
    item(application, "macos.menu.about", {}, showAbout);
    item(application, "macos.menu.checkUpdates", {}, onApp(&AppDelegate::checkForUpdates),
        whenApp(&AppDelegate::canCheckForUpdates));
    application->addSeparator();
    // Hiding the application means minimising its windows here.
    item(application, "macos.menu.hide", QKeySequence(Qt::CTRL | Qt::Key_H), [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->isWindow())
                window->showMinimized();
    });
    application->addSeparator();
    item(application, "macos.menu.quit", QKeySequence(Qt::CTRL | Qt::Key_Q), [] { QApplication::quit(); });

    QMenu* file = menu(bar, "macos.menu.file");
    item(file, "start.open", QKeySequence(Qt::CTRL | Qt::Key_O), onApp(&AppDelegate::openDocument),
        whenApp(&AppDelegate::canOpenDocument));
    file->addSeparator();
    item(file, "macos.menu.saveDrawings", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
        onApp(&AppDelegate::saveDrawings), whenApp(&AppDelegate::canSaveDrawings));
    file->addSeparator();
    item(file, "macos.menu.close", QKeySequence(Qt::CTRL | Qt::Key_W), onApp(&AppDelegate::closeKeyWindow),
        whenApp(&AppDelegate::canCloseKeyWindow));

    QMenu* edit = menu(bar, "macos.menu.edit");
    item(edit, "macos.menu.undo", QKeySequence(Qt::CTRL | Qt::Key_Z), [] { toFocus("undo"); });
    item(edit, "macos.menu.redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [] { toFocus("redo"); });
    edit->addSeparator();
    item(edit, "macos.menu.cut", QKeySequence(Qt::CTRL | Qt::Key_X), [] { toFocus("cut"); });
    item(edit, "macos.menu.copy", QKeySequence(Qt::CTRL | Qt::Key_C), [] { toFocus("copy"); });
    item(edit, "macos.menu.paste", QKeySequence(Qt::CTRL | Qt::Key_V), [] { toFocus("paste"); });
    item(edit, "macos.menu.selectAll", QKeySequence(Qt::CTRL | Qt::Key_A), [] { toFocus("selectAll"); });

    QMenu* window = menu(bar, "macos.menu.window");
    item(window, "macos.menu.minimize", QKeySequence(Qt::CTRL | Qt::Key_M), [] {
        if (QWidget* active = QApplication::activeWindow())
            active->showMinimized();
    });
    item(window, "macos.menu.zoom", {}, [] {
        if (QWidget* active = QApplication::activeWindow())
            active->isMaximized() ? active->showNormal() : active->showMaximized();
    });
    window->addSeparator();
    item(window, "macos.menu.bringAllToFront", {}, [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                top->raise();
    });
    return bar;
}

} // namespace MainMenu
