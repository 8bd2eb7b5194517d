#include "EmptyConsoleWindow.h"

#include "AppSettings.h"
#include "ConsoleView.h"
#include "EmptyStateView.h"
#include "Strings.h"
#include "Theme.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QVBoxLayout>

namespace {

constexpr QSize consoleMinimum(1000, 640);

} // namespace

EmptyConsoleWindow::EmptyConsoleWindow(AppSettings& settings, QWidget* parent)
    : KeyableWindow(parent)
    , settings_(settings)
{
    setWindowTitle(Strings::get(QStringLiteral("start.windowTitle")));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::bg());
    setPalette(palette);
    resize(1280, 800);

    ui_ = new ConsoleView(this);
    // The least the console needs; the window's own minimum follows from its
    // layout, so that a menu bar above comes on top of it.
    ui_->setMinimumSize(consoleMinimum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ui_);
    ui_->setEmpty(true);
    setFocusProxy(ui_);

    QPointer<EmptyConsoleWindow> self(this);
    ui_->emptyState->onOpen = [self] {
        if (self)
            self->browse();
    };
    ui_->emptyState->onRecent = [self](const QUrl& url) {
        if (self && self->onChoose)
            self->onChoose(url);
    };
    ui_->emptyState->onRemoveRecent = [self](const QString& path) {
        if (!self)
            return;
        self->settings_.removeRecent(path);
        self->loadRecent();
    };
    ui_->onDropPDF = [self](const QUrl& url) {
        if (self && self->onChoose)
            self->onChoose(url);
    };
    ui_->onKey = [self](QKeyEvent* event) {
        // Shift may be down (it often is by accident); any other modifier
        // means the key is meant for something else.
        const Qt::KeyboardModifiers blocking = Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier;
        const bool opens
            = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
        if (!self || !opens || (event->modifiers() & blocking))
            return false;
        self->browse();
        return true;
    };
}

void EmptyConsoleWindow::setMenuBar(QMenuBar* menuBar)
{
    menuBar->setParent(this);
    layout()->setMenuBar(menuBar);
    menuBar->show();
}

void EmptyConsoleWindow::fitInto(const QRect& area)
{
    const QWidget* menu = layout()->menuBar();
    const int menuHeight = menu ? menu->sizeHint().height() : 0;
    ui_->setMinimumSize(consoleMinimum.boundedTo(area.size() - QSize(0, menuHeight)));
    layout()->activate();
    if (geometry() != area)
        setGeometry(area);
}

QFileDialog* EmptyConsoleWindow::openDialog() const
{
    return dialog_ && dialog_->isVisible() ? dialog_.data() : nullptr;
}

void EmptyConsoleWindow::browse()
{
    if (openDialog())
        return;
    auto* dialog = new QFileDialog(this, Strings::get(QStringLiteral("start.openDialogTitle")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    if (dialogPalette_)
        dialog->setPalette(*dialogPalette_);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setMimeTypeFilters({ QStringLiteral("application/pdf") });
    for (const QString& path : settings_.recent) {
        if (QFileInfo::exists(path)) {
            dialog->setDirectory(QFileInfo(path).absolutePath());
            break;
        }
    }
    QPointer<EmptyConsoleWindow> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString& file) {
        if (self && self->onChoose && !file.isEmpty())
            self->onChoose(QUrl::fromLocalFile(file));
    });
    dialog_ = dialog;
    dialog->open();
}

void EmptyConsoleWindow::loadRecent()
{
    QStringList existing;
    for (const QString& path : settings_.recent) {
        if (QFileInfo::exists(path))
            existing.append(path);
        if (existing.size() == maxRecent)
            break;
    }
    ui_->emptyState->setRecent(existing);
}

void EmptyConsoleWindow::closeEvent(QCloseEvent* event)
{
    KeyableWindow::closeEvent(event);
    if (event->isAccepted() && onQuit)
        onQuit();
}
