// pellora-screens: the console in its presentation look filled from the
// sample deck (as a presentation fills it), with its go-to and help panels,
// and the start window with and without recent files and with the update
// banner in each state, the console with a deck of portrait pages, and the
// console with what is shown only when asked for (a countdown and the time
// of day, the speaker's notes, a notice), written to PNG files for people to
// look at.
//
//   pellora-screens OUTPUT_DIR [SCALE]

#include "AppSettings.h"
#include "BoxedField.h"
#include "ConsoleView.h"
#include "EmptyConsoleWindow.h"
#include "EmptyStateView.h"
#include "KeyButton.h"
#include "Label.h"
#include "NotesView.h"
#include "OverlayView.h"
#include "OverviewPanel.h"
#include "Package.h"
#include "PageSplit.h"
#include "PdfSource.h"
#include "SlideView.h"
#include "Strings.h"
#include "Theme.h"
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

// Fills a console the way a running presentation does on page `page`;
// split pages show their slide halves, and their notes halves as notes.
void present(ConsoleView& ui, const std::shared_ptr<PdfSource>& pdf, qint64 page, const PageSplit& split = {})
{
    const QSizeF first = PageParts::size(pdf->sizes()[0], split.slidePart(0));
    ui.setSlideAspect(first.width() / first.height());
    ui.strip->build(pdf->pageCount());
    ui.overview->build(pdf->pageCount(), QSizeF(220, std::round(220 / (first.width() / first.height()))));
    ui.current->show(pdf, page, split.slidePart(page));
    ui.next->show(pdf, page + 1, split.slidePart(page + 1));
    if (const std::optional<PagePart> notes = split.notesPart(page)) {
        ui.setNotesShown(true);
        ui.notes->setShowsPage(true);
        ui.notes->page()->show(pdf, page, *notes);
    }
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
        pdf->render(i, split.slidePart(i), width, false, [view, i, &pending](const QImage& image) {
            --pending;
            if (view) {
                view->strip->setImage(image, i);
                view->overview->setImage(image, i);
            }
        });
    }
    if (!QTest::qWaitFor(
            [&] {
                return pending == 0 && !ui.current->image().isNull() && !ui.next->image().isNull()
                    && (!split.notesPart(page) || !ui.notes->page()->image().isNull());
            },
            20000))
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
        // The last page's bitmap, not the one before it, whatever the load.
        const qint64 before = ui.current->image().cacheKey();
        ui.current->show(pdf, pdf->pageCount() - 1);
        ui.next->show(pdf, pdf->pageCount());
        ui.endLabel->show();
        if (!QTest::qWaitFor([&] { return ui.current->image().cacheKey() != before; }, 20000))
            std::fprintf(stderr, "the last page did not arrive\n");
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

// The console as a presentation with a length and notes shows it: the
// countdown in each of its looks, the time of day, notes in text (left to
// right, right to left, too long) and a notice about the options.
const QString sampleNote = QStringLiteral("Open with the question from last week: who has tried the new schedule?\n\n"
                                          "• Three numbers only: 12 %, 40 minutes, 2 teams.\n"
                                          "• Keep the demo under five minutes; the video is the fallback.\n\n"
                                          "Hand over to Marta for the budget slide.");
const QString rightToLeftNote = QStringLiteral("פתחו בשאלה מהשבוע "
                                               "שעבר: מי ניסה את "
                                               "הלוח החדש? 40 דקות.\n\n"
                                               "ابدأ بالسؤال من "
                                               "الأسبوع الماضي.\n\n"
                                               "Then English again, left to right.");

void showCountdown(ConsoleView& ui, const QString& time, const QString& caption, const QColor& color)
{
    ui.setCountdownShown(true);
    ui.setClockShown(true);
    ui.clock->setText("14:22");
    ui.countdownText->setText(time);
    ui.countdownText->setColor(color);
    ui.countdownSub->setText(Strings::format(caption, { { "end", "15:30" } }));
    ui.relayout();
}

bool extraConsoles(const QString& dir, const QString& suffix, const std::shared_ptr<PdfSource>& pdf)
{
    bool ok = true;
    const auto name = [&](const char* what, QSize size) {
        return QStringLiteral("%1/console-%2-%3x%4%5.png")
            .arg(dir, what)
            .arg(size.width())
            .arg(size.height())
            .arg(suffix);
    };
    for (const QSize size : { QSize(1000, 640), QSize(1280, 800), QSize(1920, 1080), QSize(3840, 2160) }) {
        ConsoleView ui;
        ui.resize(size);
        ui.show();
        present(ui, pdf, 4);
        showCountdown(ui, "08:10", "timer.left", Theme::text());
        ok = save(&ui, name("countdown", size)) && ok;
        ui.setNotesShown(true);
        ui.notes->setText(sampleNote);
        ui.strip->select(4); // the strip is narrower now
        ok = save(&ui, name("notes", size)) && ok;
        if (size.width() != 1280 && size.width() != 1000)
            continue;
        showCountdown(ui, "03:59", "timer.left", Theme::active());
        ui.notes->setText(rightToLeftNote);
        ok = save(&ui, name("notes-warning-rtl", size)) && ok;
        showCountdown(ui, "+02:15", "timer.over", Theme::laser());
        ui.notes->setText((sampleNote + "\n\n").repeated(200));
        ok = save(&ui, name("notes-over-long", size)) && ok;
        ui.notes->setText(QString());
        ui.setNotice(Strings::format("options.badDuration", { { "option", "--duration" }, { "value", "abc" } }));
        ok = save(&ui, name("notes-empty-notice", size)) && ok;
        ui.setNotice(QString());
        if (size.width() != 1280)
            continue;
        ui.helpPanel->show();
        ok = save(&ui, name("notes-help", size)) && ok;
        ui.helpPanel->hide();
        ui.setNotesShown(false);
        ok = save(&ui, name("countdown-over", size)) && ok;
    }
    // The pace under the countdown, behind by more than a slide.
    for (const QSize size : { QSize(1000, 640), QSize(1280, 800), QSize(1920, 1080) }) {
        ConsoleView ui;
        ui.resize(size);
        ui.show();
        present(ui, pdf, 4);
        showCountdown(ui, "08:10", "timer.left", Theme::text());
        ui.setPaceShown(true);
        ui.paceText->setText(Strings::format("timer.paceBehind", { { "n", 2 } }));
        ui.paceText->setColor(Theme::active());
        ui.relayout();
        ok = save(&ui, name("countdown-pace", size)) && ok;
        ui.setNotesShown(true);
        ui.notes->setText(sampleNote);
        ui.strip->select(4);
        ok = save(&ui, name("notes-pace", size)) && ok;
    }
    const auto portrait = PdfSource::open(QStringLiteral(PELLORA_FIXTURES_DIR "/portrait.pdf"));
    for (const QSize size : { QSize(1000, 640), QSize(1920, 1080) }) {
        ConsoleView ui;
        ui.resize(size);
        ui.show();
        present(ui, portrait, 4);
        showCountdown(ui, "08:10", "timer.left", Theme::text());
        ok = save(&ui, name("portrait-countdown", size)) && ok;
        ui.setNotesShown(true);
        ui.notes->setText(sampleNote);
        ui.strip->select(4);
        ok = save(&ui, name("portrait-notes", size)) && ok;
    }
    // A deck of slides with their notes beside them on each page.
    const auto split = PdfSource::open(QStringLiteral(PELLORA_FIXTURES_DIR "/notes-right.pdf"));
    for (const QSize size : { QSize(1000, 640), QSize(1280, 800), QSize(1920, 1080), QSize(3840, 2160) }) {
        ConsoleView ui;
        ui.resize(size);
        ui.show();
        present(ui, split, 4, PageSplit::detect(split->sizes()));
        showCountdown(ui, "08:10", "timer.left", Theme::text());
        ui.strip->select(4);
        ok = save(&ui, name("notes-pages", size)) && ok;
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
    const bool ok = consoles(dir, suffix, pdf) && startWindows(dir, suffix) && portraitConsoles(dir, suffix)
        && extraConsoles(dir, suffix, pdf);
    return ok ? 0 : 1;
}
