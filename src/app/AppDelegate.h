#pragma once

#include "AppSettings.h"
#include "Options.h"
#include "PresenterWindow.h"
#include "Updater.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class EmptyConsoleWindow;
class Updater;
class PresenterWindow;
class QMenuBar;
class QWidget;

// The root of the program: owns the settings, the start window and the
// running presentation; decides at launch between presenting and the start
// window, turns every request to open a PDF into a presentation, reports
// failures as alerts, and chains one presentation to the next.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    // How an alert is shown: headline and details; it returns once the alert
    // is dismissed, and the delegate counts it as up until then. Tests answer
    // it, and may hand files over from inside it.
    std::function<void(const QString& headline, const QString& details)> alert;

    void willFinishLaunching();
    void didFinishLaunching(const QStringList& arguments);
    // Files handed over by the desktop: the first PDF among them.
    void openUrls(const QList<QUrl>& urls);
    // The command line of a second start, its file arguments absolute: its
    // file and options are applied as a launch applies them; without a file
    // it is the reopen step. Waits while an alert is up.
    void handOver(const QStringList& arguments);
    // The start window, unless presenting.
    void reopen();
    void willTerminate();

    void open(const QUrl& url, const Options& options = {});
    void present(const QUrl& url, const Options& options = {});
    void showEmpty();
    void placeEmptyWindow();
    void showError(const QString& message);

    // Menu commands and their enabling rules.
    void openDocument();
    void closeKeyWindow();
    // The presentation's drawings, as a copy of the PDF.
    void saveDrawings();
    bool canSaveDrawings() const;
    bool canOpenDocument() const;
    bool canCloseKeyWindow() const;

    // The update flow: the manual check (menu and updates link), the
    // installation from the banner, and their enabling rule.
    void checkForUpdates();
    void installUpdate();
    bool canCheckForUpdates() const;
    // Made on first use and kept for the run.
    Updater& updater();
    Updater* existingUpdater() const { return updater_.get(); }
    // How the updater is made; tests point it at their own server and key.
    Updater::Config updaterConfig;

    AppSettings& settings() { return settings_; }
    EmptyConsoleWindow* emptyWindow() const { return emptyWindow_.get(); }
    PresenterWindow* presenter() const { return presenter_; }
    QMenuBar* menuBar() const { return menuBar_; }
    bool launched() const { return launched_; }
    bool alertShowing() const { return alertsUp_ > 0; }

private:
    EmptyConsoleWindow* makeEmptyWindow();
    void presentationEnded();
    void automaticUpdateCheck();
    // The start window is on screen: shown and not minimised.
    bool emptyWindowShowing() const;
    void closeOpenDialog();
    void applyWaitingHandOvers();

    AppSettings settings_;
    std::unique_ptr<Updater> updater_;
    std::unique_ptr<EmptyConsoleWindow> emptyWindow_;
    QPointer<PresenterWindow> presenter_;
    QMenuBar* menuBar_ = nullptr;
    bool launched_ = false;
    std::optional<QUrl> launchFile_;
    std::optional<QUrl> nextFile_;
    Options nextOptions_;
    int alertsUp_ = 0;
    // The hand-over waiting for an alert to close or the launch to finish:
    // the latest file, else one request to show.
    QList<QStringList> waitingHandOvers_;
    bool terminating_ = false;
};
