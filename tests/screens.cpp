// pellora-screens: the console in its presentation look filled from the
// sample deck (as a presentation fills it), with its go-to and help panels,
// and the start window with and without recent files and with the update
// banner in each state, and the console with a deck of portrait pages,
// written to PNG files for people to look at.
//
//   pellora-screens OUTPUT_DIR [SCALE]

#include "AppSettings.h"
#include "BoxedField.h"
#include "ConsoleView.h"
#include "EmptyConsoleWindow.h"
#include "EmptyStateView.h"
#include "KeyButton.h"
#include "Label.h"
#include "OverlayView.h"
#include "OverviewPanel.h"
#include "Package.h"
#include "PdfSource.h"
#include "SlideView.h"
#include "Strings.h"
#include "ThumbStrip.h"
#include "UpdateBanner.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

bool save(QWidget* widget, const QString& path)
{
    QTest::qWait(30);
    const QPixmap pixmap = widget->grab();
    if (!pixmap.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s (%dx%d)\n", qPrintable(path), pixmap.width(), pixmap.height());
    return true;
}

// Fills a console the way a running presentation does on page `page`.
void present(ConsoleView& ui, const std::shared_ptr<PdfSource>& pdf, qint64 page)
{
    const QSizeF first = pdf->sizes()[0];
    ui.setSlideAspect(first.width() / first.height());
    ui.strip->build(pdf->pageCount());
    ui.overview->build(pdf->pageCount(), QSizeF(220, std::round(220 / (first.width() / first.height()))));
    ui.current->show(pdf, page);
    ui.next->show(pdf, page + 1);
    ui.strip->select(page);
    ui.overview->select(page);
    ui.counter->setText(Strings::format("console.counter", { { "n", page + 1 }, { "total", pdf->pageCount() } }));
    ui.timerText->setText("12:34");
    ui.timerSub->setText(Strings::get("timer.elapsed"));
    ui.laserButton->isLit = true;
    const qint64 width = qint64(std::ceil(220 * ui.devicePixelRatioF()));
    int pending = int(pdf->pageCount());
    for (qint64 i = 0; i < pdf->pageCount(); ++i) {
        QPointer<ConsoleView> view(&ui);
        pdf->render(i, width, false, [view, i, &pending](const QImage& image) {
            --pending;
            if (view) {
                view->strip->setImage(image, i);
                view->overview->setImage(image, i);
            }
        });
    }
    if (!QTest::qWaitFor(
            [&] { return pending == 0 && !ui.current->image().isNull() && !ui.next->image().isNull(); }, 20000))
        std::fprintf(stderr, "pages did not arrive\n");
}

bool consoles(const QString& dir, const QString& suffix, const std::shared_ptr<PdfSource>& pdf)
{
    bool ok = true;
    // The smallest console a window allows, a laptop's and a projector's.
    for (const QSize size : { QSize(1000, 640), QSize(1280, 800), QSize(1920, 1080) }) {
        ConsoleView ui;
        ui.resize(size);
        ui.show();
        present(ui, pdf, 4);
        const QString name = QStringLiteral("%1/console-%2x%3").arg(dir).arg(size.width()).arg(size.height());
        ok = save(&ui, name + suffix + ".png") && ok;
        if (size.width() != 1280)
            continue;
        ui.gotoField->field()->setText("7");
        ui.gotoPanel->show();
        ok = save(&ui, name + "-goto" + suffix + ".png") && ok;
        ui.gotoPanel->hide();
        ui.helpPanel->show();
        ok = save(&ui, name + "-help" + suffix + ".png") && ok;
        ui.helpPanel->hide();
        ui.overview->show();
        ok = save(&ui, name + "-overview" + suffix + ".png") && ok;
        ui.overview->hide();
        ui.current->show(pdf, pdf->pageCount() - 1);
        ui.next->show(pdf, pdf->pageCount());
        ui.endLabel->show();
        ok = save(&ui, name + "-end" + suffix + ".png") && ok;
    }
    return ok;
}

// A deck of portrait pages: the next page gives up height so that the timer
// and the strip stay.
bool portraitConsoles(const QString& dir, const QString& suffix)
{
    const auto pdf = PdfSource::open(QStringLiteral(PELLORA_FIXTURES_DIR "/portrait.pdf"));
    bool ok = true;
    for (const QSize size : { QSize(1000, 640), QSize(1920, 1080) }) {
        ConsoleView ui;
        ui.resize(size);
        ui.show();
        present(ui, pdf, 4);
        const QString name = QStringLiteral("%1/console-portrait-%2x%3").arg(dir).arg(size.width()).arg(size.height());
        ok = save(&ui, name + suffix + ".png") && ok;
    }
    return ok;
}

bool startWindows(const QString& dir, const QString& suffix)
{
    QTemporaryDir files;
    AppSettings settings;
    for (const char* name : { "Keynote 2026.pdf", "Lezione 3 – Termodinamica.pdf",
             "A very long talk title that will certainly not fit into the list at all.pdf", "missing.pdf" }) {
        const QString path = files.filePath(name);
        if (QByteArray(name) != "missing.pdf")
            QFile(path).open(QIODevice::WriteOnly);
        settings.recent.append(path);
    }
    settings.recent.append(QDir::homePath() + "/Talks/gone.pdf");

    bool ok = true;
    EmptyConsoleWindow window(settings);
    window.show();
    ok = save(&window, dir + "/start-empty" + suffix + ".png") && ok;
    window.loadRecent();
    ok = save(&window, dir + "/start-recent" + suffix + ".png") && ok;

    UpdateBanner* banner = window.ui()->updateBanner;
    const std::vector<std::pair<QString, UpdateBanner::State>> states = {
        { "available", UpdateBanner::Available { "1.4.0" } },
        { "downloading", UpdateBanner::Downloading { 0.42 } },
        { "installing", UpdateBanner::Downloading { 1.0 } },
        { "failed", UpdateBanner::Failed { Strings::get("update.errorOffline") } },
        { "note", UpdateBanner::Note { Strings::get("update.devBuild") } },
        { "checking", UpdateBanner::Checking {} },
        { "uptodate", UpdateBanner::UpToDate {} },
    };
    for (const auto& [name, state] : states) {
        banner->setState(state);
        banner->show();
        window.ui()->relayout();
        ok = save(&window, dir + "/start-banner-" + name + suffix + ".png") && ok;
    }
    banner->hide();
    window.ui()->emptyState->setDropTarget(true);
    ok = save(&window, dir + "/start-drop" + suffix + ".png") && ok;
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: pellora-screens OUTPUT_DIR [SCALE]\n");
        return 2;
    }
    const QByteArray scale = argc > 2 ? QByteArray(argv[2]) : QByteArray("1");
    qputenv("QT_SCALE_FACTOR", scale);
    // The settings of the person running this stay untouched.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    Package::setRoot(PELLORA_PACKAGE_DIR);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const QString suffix = "@" + QString::fromLatin1(scale) + "x";
    const auto pdf = PdfSource::open(Package::resource("sample.pdf"));
    const bool ok = consoles(dir, suffix, pdf) && startWindows(dir, suffix) && portraitConsoles(dir, suffix);
    return ok ? 0 : 1;
}
