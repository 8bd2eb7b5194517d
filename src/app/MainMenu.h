#pragma once

class AppDelegate;
class QDialog;
class QMenuBar;

// The menu bar, built once in code with texts from the string table: the
// application, File, Edit and Window menus. Items act on the delegate or on
// whatever widget has the keyboard (the go-to field for the edit items).
// Their enabling rules run before a menu opens and again before a shortcut
// acts.
namespace MainMenu {

QMenuBar* build(AppDelegate& delegate);

// The About box while it is open.
QDialog* aboutBox();

} // namespace MainMenu
