#include "AppDelegate.h"

#include "AppError.h"
#include "Appearance.h"
#include "ConsoleView.h"
#include "EmptyConsoleWindow.h"
#include "LinkButton.h"
#include "MainMenu.h"
#include "MediaFolder.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "ScreenHelper.h"
#include "Strings.h"
#include "TalkFile.h"
#include "UpdateBanner.h"
#include "Updater.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace {

// The window that has the keyboard. Qt's active window can lag behind the
// focus the X server gave (no window manager, a window shown again); the
// window that keys go to is the one that counts.
QWidget* keyWindow()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    const QWindow* focus = QGuiApplication::focusWindow();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (focus && window->windowHandle() == focus)
            return window;
    }
    return nullptr;
}

bool isPdf(const QUrl& url)
{
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).suffix().toLower() == QStringLiteral("pdf");
}

} // namespace

AppDelegate::AppDelegate()
    : settings_(AppSettings::load())
{
    alert = [](const QString& headline, const QString& details) {
        QMessageBox box(QMessageBox::Critical, Strings::get(QStringLiteral("app.name")), headline);
        box.setPalette(Appearance::dark());
        box.setInformativeText(details);
        box.exec();
    };
}

AppDelegate::~AppDelegate()
{
    updater_.reset();
    delete presenter_;
    // Owned by the start window once it exists.
    if (!emptyWindow_)
        delete menuBar_;
}

void AppDelegate::willFinishLaunching()
{
    // The application keeps running without windows between presentations;
    // closing the start window is what quits.
    QApplication::setQuitOnLastWindowClosed(false);
    menuBar_ = MainMenu::build(*this);
    // A display unplugged under the start window or a dialog takes nothing
    // with it; a presentation arranges its own windows.
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] {
        QTimer::singleShot(0, this, [this] {
            ScreenHelper::bringBackStranded([this](const QWidget* window) {
                return presenter_ && (window == presenter_ || window == presenter_->presentation());
            });
        });
    });
}

namespace {

std::optional<QUrl> fileOf(const Options& options)
{
    if (!options.file)
        return std::nullopt;
    return QUrl::fromLocalFile(QDir::current().absoluteFilePath(*options.file));
}

} // namespace

void AppDelegate::didFinishLaunching(const QStringList& arguments)
{
    launched_ = true;
    // Copies of embedded media left by a run that died: gigabytes, perhaps,
    // so not on this thread.
    QThreadPool::globalInstance()->start([] { MediaFolder::removeStale(); });
    const Options options = Options::parse(arguments);
    // Said at once, whether a presentation follows or not.
    for (const QString& problem : options.problems)
        qWarning("Pellora: %s", qUtf8Printable(problem));
    std::optional<QUrl> file = fileOf(options);
    if (!file && launchFile_)
        file = launchFile_;
    if (file)
        present(*file, options); // the command line's swap and page apply either way
    else if (waitingHandOvers_.isEmpty())
        showEmpty();
    // Second starts that came while this one launched follow it, as they
    // would have a moment later.
    applyWaitingHandOvers();
}

void AppDelegate::openUrls(const QList<QUrl>& urls)
{
    const auto pdf = std::find_if(urls.begin(), urls.end(), isPdf);
    if (pdf == urls.end())
        return;
    if (!launched_) {
        launchFile_ = *pdf;
        return;
    }
    closeOpenDialog();
    open(*pdf);
}

void AppDelegate::handOver(const QStringList& arguments)
{
    if (terminating_)
        return;
    if (alertsUp_ > 0 || !launched_) {
        // Presenting under a modal alert would put the start window, which
        // follows the alert, over the new presentation; before the launch
        // has decided what shows, its options would be lost. Of what arrives
        // meanwhile only the latest file still stands (a bare request to show
        // adds nothing to it): a flood of hand-overs ends in one alert more at
        // most, not one per file.
        if (waitingHandOvers_.isEmpty() || Options::parse(arguments).file)
            waitingHandOvers_ = { arguments };
        return;
    }
    const Options options = Options::parse(arguments);
    const std::optional<QUrl> file = fileOf(options);
    if (!file) {
        reopen();
        return;
    }
    // Whatever the dialog would choose comes too late now.
    closeOpenDialog();
    open(*file, options);
}

void AppDelegate::applyWaitingHandOvers()
{
    while (alertsUp_ == 0 && !waitingHandOvers_.isEmpty())
        handOver(waitingHandOvers_.takeFirst());
}

void AppDelegate::closeOpenDialog()
{
    if (QFileDialog* dialog = emptyWindow_ ? emptyWindow_->openDialog() : nullptr)
        dialog->reject();
    // The About box is application-modal: left open, it would keep the keys
    // from the new presentation.
    if (QDialog* about = MainMenu::aboutBox())
        about->reject();
}

void AppDelegate::reopen()
{
    if (!presenter_)
        showEmpty();
}

void AppDelegate::willTerminate()
{
    terminating_ = true;
    waitingHandOvers_.clear();
    nextFile_.reset();
    if (presenter_)
        presenter_->shutdown();
    settings_.save();
}

void AppDelegate::open(const QUrl& url, const Options& options)
{
    if (!presenter_) {
        present(url, options);
        return;
    }
    // The new file follows once the running presentation has closed.
    nextFile_ = url;
    nextOptions_ = options;
    presenter_->shutdown();
}

void AppDelegate::present(const QUrl& url, const Options& options)
{
    const QString path = QDir::cleanPath(url.toLocalFile());
    // No update may run under a talk: a download in progress ends here. An
    // updater that does not exist yet has nothing to cancel, and making one
    // would only delay the talk.
    if (updater_)
        updater_->cancel();
    std::shared_ptr<PdfSource> source;
    QString failure;
    try {
        source = PdfSource::open(path);
    } catch (const AppError& error) {
        failure = error.message;
    } catch (const FileError& error) {
        // A folder opened as a document is simply not a PDF.
        failure = QFileInfo(path).isDir() ? Strings::get(QStringLiteral("macos.invalidPdf")) : error.message;
    }
    if (!source) {
        showError(Strings::format(QStringLiteral("errors.openFailed"),
            { { QStringLiteral("file"), path }, { QStringLiteral("message"), failure } }));
        showEmpty();
        return;
    }

    settings_.addRecent(path);
    // The talk's own settings file, beside it: what the command line left
    // open it fills in, and what it cannot use is said with the rest.
    const TalkFile::Loaded talk = TalkFile::read(path, source->pageCount());
    Options withTalk = options;
    withTalk.takeFrom(talk.talk);
    if (!talk.problem.isEmpty()) {
        withTalk.problems.append(talk.problem);
        qWarning("Pellora: %s", qUtf8Printable(talk.problem));
    }
    auto* presenter = new PresenterWindow(source, withTalk);
    presenter->setTalk(talk.talk);
    if (talk.talk.noteFontSize)
        presenter->setNotesFontSize(int(std::lround(*talk.talk.noteFontSize)));
    else if (settings_.notesFontSize)
        presenter->setNotesFontSize(*settings_.notesFontSize);
    QPointer<AppDelegate> self(this);
    presenter->onNotesFontSize = [self](int pixels) {
        if (!self)
            return;
        self->settings_.notesFontSize = pixels;
        self->settings_.save();
    };
    presenter->onExit = [self] {
        if (self)
            self->presentationEnded();
    };
    presenter->onDropPDF = [self](const QUrl& dropped) {
        if (self)
            self->open(dropped);
    };
    // The menu's shortcuts work while a presentation window is key.
    if (menuBar_) {
        for (QAction* menu : menuBar_->actions())
            if (menu->menu()) {
                presenter->addActions(menu->menu()->actions());
                presenter->presentation()->addActions(menu->menu()->actions());
            }
    }
    presenter_ = presenter;
    presenter->start();
    if (emptyWindow_)
        emptyWindow_->hide(); // hidden, never closed: closing it quits
}

void AppDelegate::presentationEnded()
{
    // Released after its own callback has returned.
    if (presenter_)
        presenter_->deleteLater();
    presenter_ = nullptr;
    if (terminating_)
        return;
    if (nextFile_) {
        const QUrl next = *nextFile_;
        const Options options = nextOptions_;
        nextFile_.reset();
        nextOptions_ = {};
        present(next, options);
    } else {
        showEmpty();
    }
}

void AppDelegate::showEmpty()
{
    EmptyConsoleWindow* window = makeEmptyWindow();
    window->loadRecent();
    placeEmptyWindow();
    window->show();
    QPointer<AppDelegate> self(this);
    ScreenHelper::placeAgainWhenFramed(window, [self] {
        if (self)
            self->placeEmptyWindow();
    });
    window->raise();
    window->activateWindow();
    window->ui()->setFocus();
    automaticUpdateCheck();
}

void AppDelegate::placeEmptyWindow()
{
    const QList<QScreen*> screens = ScreenHelper::screens();
    if (screens.isEmpty() || !emptyWindow_)
        return;
    // An ordinary titled window whose frame covers the primary display's free
    // area. Hint flags that Qt adds to titled windows are no reason to hide it.
    EmptyConsoleWindow* window = emptyWindow_.get();
    if (window->windowFlags() & (Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint))
        window->setWindowFlags(Qt::Window);
    window->fitInto(ScreenHelper::insideFrame(window, screens.first()->availableGeometry()));
}

EmptyConsoleWindow* AppDelegate::makeEmptyWindow()
{
    if (emptyWindow_)
        return emptyWindow_.get();
    emptyWindow_ = std::make_unique<EmptyConsoleWindow>(settings_);
    QPointer<AppDelegate> self(this);
    // A choice that comes while a presentation runs replaces it: never two.
    emptyWindow_->onChoose = [self](const QUrl& url) {
        if (self)
            self->open(url);
    };
    emptyWindow_->setDialogPalette(Appearance::dark());
    emptyWindow_->onQuit = [self] {
        if (self && self->updater_)
            self->updater_->cancel();
        QApplication::quit();
    };
    ConsoleView* ui = emptyWindow_->ui();
    ui->updateBanner->onInstall = [self] {
        if (self)
            self->installUpdate();
    };
    ui->updateBanner->onOpenSite = [] {
        const QUrl site = Updater::siteURL();
        if (site.isValid() && site.scheme() == QStringLiteral("https"))
            QDesktopServices::openUrl(site);
    };
    ui->updatesLink->onClick = [self] {
        if (self)
            self->checkForUpdates();
    };
    if (menuBar_)
        emptyWindow_->setMenuBar(menuBar_); // the window takes it over

    // Only an https address is opened; anything else leaves the link inert.
    const QUrl credits(Strings::get(QStringLiteral("start.creditsUrl")), QUrl::StrictMode);
    if (credits.isValid() && credits.scheme() == QStringLiteral("https"))
        emptyWindow_->ui()->creditsLink->onClick = [credits] { QDesktopServices::openUrl(credits); };
    return emptyWindow_.get();
}

void AppDelegate::showError(const QString& message)
{
    const QString separator = QStringLiteral("\n\n");
    QStringList parts = message.split(separator);
    const QString headline = parts.takeFirst();
    ++alertsUp_;
    alert(headline, parts.join(separator));
    --alertsUp_;
    // What arrived meanwhile follows once the caller has finished reacting
    // to the alert.
    if (alertsUp_ == 0 && !waitingHandOvers_.isEmpty())
        QTimer::singleShot(0, this, &AppDelegate::applyWaitingHandOvers);
}

bool AppDelegate::emptyWindowShowing() const
{
    // Qt calls a minimised window visible; the user does not see it.
    return emptyWindow_ && emptyWindow_->isVisible() && !emptyWindow_->isMinimized();
}

bool AppDelegate::canOpenDocument() const
{
    return !presenter_ && emptyWindowShowing() && !emptyWindow_->openDialog();
}

bool AppDelegate::canSaveDrawings() const
{
    return presenter_ != nullptr;
}

void AppDelegate::saveDrawings()
{
    if (presenter_)
        presenter_->saveInk();
}

bool AppDelegate::canCloseKeyWindow() const
{
    return keyWindow() != nullptr;
}

void AppDelegate::openDocument()
{
    if (presenter_ || !emptyWindowShowing())
        return;
    emptyWindow_->browse();
}

void AppDelegate::closeKeyWindow()
{
    if (QWidget* window = keyWindow())
        window->close();
}

Updater& AppDelegate::updater()
{
    if (!updater_) {
        updater_ = std::make_unique<Updater>(settings_, updaterConfig);
        QPointer<AppDelegate> self(this);
        // Never swap the package under a talk.
        updater_->mayReplace = [self] { return self && !self->presenter_; };
    }
    return *updater_;
}

bool AppDelegate::canCheckForUpdates() const
{
    return !presenter_ && emptyWindowShowing() && !(updater_ && updater_->isBusy());
}

namespace {

void showBanner(ConsoleView* ui, const UpdateBanner::State& state)
{
    ui->updateBanner->setState(state);
    ui->updateBanner->show();
}

} // namespace

void AppDelegate::automaticUpdateCheck()
{
    QPointer<EmptyConsoleWindow> window(emptyWindow_.get());
    QPointer<AppDelegate> self(this);
    updater().checkIfDue([self, window](const QString& version) {
        // A check that ends during an installation must not cover its progress.
        if (window && self && !self->updater().isBusy())
            showBanner(window->ui(), UpdateBanner::Available { version });
    });
}

void AppDelegate::checkForUpdates()
{
    if (!canCheckForUpdates())
        return;
    ConsoleView* ui = emptyWindow_->ui();
    if (Updater::isDevBuild() && !Updater::hasOverride()) {
        showBanner(ui, UpdateBanner::Note { Strings::get(QStringLiteral("update.devBuild")) });
        return;
    }
    showBanner(ui, UpdateBanner::Checking {});
    QPointer<ConsoleView> console(ui);
    QPointer<AppDelegate> self(this);
    updater().check([self, console](const CheckResult& result) {
        if (!console || !self || self->updater().isBusy())
            return;
        if (const auto* failure = std::get_if<Failure>(&result))
            showBanner(console, UpdateBanner::Failed { failureText(*failure) });
        else if (const auto& release = std::get<std::optional<Release>>(result))
            showBanner(console, UpdateBanner::Available { release->version });
        else
            showBanner(console, UpdateBanner::UpToDate {});
    });
}

void AppDelegate::installUpdate()
{
    if (!emptyWindow_)
        return;
    ConsoleView* ui = emptyWindow_->ui();
    showBanner(ui, UpdateBanner::Downloading { 0 });
    QPointer<ConsoleView> console(ui);
    updater().install(
        [console](double fraction) {
            if (console)
                showBanner(console, UpdateBanner::Downloading { fraction });
        },
        [console](const Failure& failure) {
            if (!console)
                return;
            if (std::holds_alternative<failure::UpToDate>(failure))
                showBanner(console, UpdateBanner::UpToDate {});
            else if (std::holds_alternative<failure::Cancelled>(failure))
                console->updateBanner->hide();
            else
                showBanner(console, UpdateBanner::Failed { failureText(failure) });
        });
}
