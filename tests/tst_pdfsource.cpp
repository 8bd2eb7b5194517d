#include "AppError.h"
#include "MuContext.h"
#include "MuDocument.h"
#include "Package.h"
#include "PageDrawing.h"
#include "PageNotes.h"
#include "PdfSource.h"
#include "RenderQueue.h"
#include "Strings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <limits>
#include <ranges>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString fixture(const char* name)
{
    return QStringLiteral(PELLORA_FIXTURES_DIR "/") + QString::fromLatin1(name);
}

QString sampleDeck()
{
    return QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/sample.pdf");
}

// The fixtures' band colour, 0.9 0.1 0.1, as MuPDF rounds it.
const QRgb red = qRgb(229, 25, 25);

// One render request and what came back of it.
struct Result {
    bool returned = false; // render() has returned
    bool called = false;
    bool synchronous = false;
    QImage image;
};

std::shared_ptr<Result> request(PdfSource& source, qint64 page, qint64 width, bool useCache = true)
{
    auto result = std::make_shared<Result>();
    source.render(page, width, useCache, [result](const QImage& image) {
        result->synchronous = !result->called && !result->returned;
        result->called = true;
        result->image = image;
    });
    result->returned = true;
    return result;
}

// Waits until the bitmap has arrived; heavy bitmaps get time under the sanitizers.
#define WAIT_FOR(result) QTRY_VERIFY_WITH_TIMEOUT((result)->called, 120000)

// Budgets short enough for a test, long enough for any ordinary page even
// under the sanitizers; the bound on waiting for a cancellation stays far
// above them.
PdfSource::Limits shortBudgets()
{
    PdfSource::Limits limits;
    limits.slideBudget = std::chrono::milliseconds(400);
    limits.thumbnailBudget = std::chrono::milliseconds(150);
    limits.grace = std::chrono::milliseconds(300);
    return limits;
}
constexpr int cancellationBound = 60000;

// The many-page fixtures change their width every ten pages.
double manyPagesWidth(qint64 page)
{
    return 400 + double(page / 10 % 7) * 10;
}

// Debian's JPEG 2000 decoder is a shared library that allocates with malloc,
// past MuPDF's allocator and its cap; linked statically, it goes through
// MuPDF's.
bool jpegDecoderIsShared()
{
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libopenjp2.so");
}

} // namespace

Q_DECLARE_METATYPE(PagePart)

class PdfSourceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Error messages come from the package's string table.
        Package::setRoot(PELLORA_PACKAGE_DIR);
        QVERIFY(!Strings::get("macos.invalidPdf").startsWith('['));
    }

    void openRefusesWithTheRightError_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("appErrorKey"); // empty: the system's error

        QTest::newRow("missing file") << fixture("no-such-file.pdf") << QString();
        QTest::newRow("folder") << QString(PELLORA_FIXTURES_DIR) << QString();
        QTest::newRow("empty path") << QString() << QString();
        QTest::newRow("not a PDF") << fixture("not-a-pdf.pdf") << "macos.invalidPdf";
        QTest::newRow("needs a password") << fixture("encrypted-password.pdf") << "errors.passwordProtected";
        QTest::newRow("empty page tree") << fixture("no-pages.pdf") << "errors.noPages";
    }

    void openRefusesWithTheRightError()
    {
        QFETCH(QString, path);
        QFETCH(QString, appErrorKey);
        expectRefusal(path, appErrorKey);
    }

    void openRefusesUnreadableAndEmptyFiles()
    {
        QTemporaryDir dir;
        const QString empty = dir.filePath("empty.pdf");
        QFile(empty).open(QIODevice::WriteOnly);
        expectRefusal(empty, "macos.invalidPdf");

        QString unreadable = dir.filePath("locked.pdf");
        QVERIFY(QFile::copy(sampleDeck(), unreadable));
        QVERIFY(QFile::setPermissions(unreadable, QFileDevice::Permissions()));
        // Root reads anything whatever its mode; the kernel's write-only
        // tunables are files that even root may not read.
        if (geteuid() == 0)
            unreadable = "/proc/sys/vm/drop_caches";
        if (!QFile::exists(unreadable))
            QSKIP("no file here that this user cannot read");
        expectRefusal(unreadable, QString());
    }

    void truncatedFileNeverHalfOpens()
    {
        // MuPDF may repair what is left; either the document opens with every
        // page it reports, or it is refused as damaged.
        try {
            const auto source = PdfSource::open(fixture("truncated.pdf"));
            QVERIFY(source->pageCount() > 0);
            QCOMPARE(qint64(source->sizes().size()), source->pageCount());
            const auto result = request(*source, 0, 200);
            WAIT_FOR(result);
        } catch (const AppError& error) {
            QVERIFY(
                error.message == Strings::get("macos.invalidPdf") || error.message == Strings::get("errors.noPages"));
        }
    }

    void opensWhatTheEmptyPasswordUnlocks()
    {
        const auto source = PdfSource::open(fixture("encrypted-empty.pdf"));
        QCOMPARE(source->pageCount(), 1);
        const auto result = request(*source, 0, 320);
        WAIT_FOR(result);
        QCOMPARE(result->image.size(), QSize(320, 180));
    }

    void opensNamesWithSpacesAndAccents()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Conferenza è 2026 – prova.pdf");
        QVERIFY(QFile::copy(sampleDeck(), path));
        const auto source = PdfSource::open(path);
        QCOMPARE(source->pageCount(), 12);
        QCOMPARE(source->path(), path);
        QCOMPARE(source->url(), QUrl::fromLocalFile(path));
    }

    void sizesHaveRotationApplied()
    {
        const auto source = PdfSource::open(fixture("rotated.pdf"));
        QCOMPARE(source->pageCount(), 4);
        const std::vector<QSizeF> expected = { { 612, 792 }, { 792, 612 }, { 792, 612 }, { 960, 540 } };
        QCOMPARE(source->sizes(), expected);

        const auto sample = PdfSource::open(sampleDeck());
        QCOMPARE(sample->pageCount(), 12);
        for (const QSizeF& size : sample->sizes())
            QCOMPARE(size, QSizeF(960, 540));
    }

    void emptyCropBoxNeverGivesAZeroWidth()
    {
        // MuPDF falls back to the media box for an empty crop box, as viewers
        // do; whatever the engine says, no side is below one point.
        const auto source = PdfSource::open(fixture("zero-crop.pdf"));
        QCOMPARE(source->pageCount(), 1);
        QVERIFY(source->sizes()[0].width() >= 1.0);
        QVERIFY(source->sizes()[0].height() >= 1.0);
        const auto result = request(*source, 0, 100);
        WAIT_FOR(result);
        QVERIFY(!result->image.isNull());
    }

    void invalidRequestsCompleteAtOnce_data()
    {
        QTest::addColumn<qint64>("page");
        QTest::addColumn<qint64>("width");
        QTest::newRow("page -1") << qint64(-1) << qint64(100);
        QTest::newRow("page count") << qint64(12) << qint64(100);
        QTest::newRow("width 0") << qint64(0) << qint64(0);
        QTest::newRow("negative width") << qint64(3) << qint64(-20);
    }

    void invalidRequestsCompleteAtOnce()
    {
        QFETCH(qint64, page);
        QFETCH(qint64, width);
        const auto source = PdfSource::open(sampleDeck());
        const auto result = request(*source, page, width);
        QVERIFY(result->called && result->synchronous);
        QVERIFY(result->image.isNull());
    }

    void bitmapHasTheExactWidthAndRoundedHeight()
    {
        const auto source = PdfSource::open(fixture("rotated.pdf"));
        const auto result = request(*source, 0, 1000);
        QVERIFY(!result->called);
        WAIT_FOR(result);
        const QImage& image = result->image;
        QCOMPARE(image.size(), QSize(1000, 1294)); // 1000 × 792 ÷ 612 = 1294.1
        QCOMPARE(image.format(), QImage::Format_RGB32);
        // Opaque white paper, and the red band across the top of the page.
        QCOMPARE(image.pixel(500, 1290), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(500, 20), red);
        for (int y = 0; y < image.height(); y += 97)
            QCOMPARE(qAlpha(image.pixel(y % image.width(), y)), 255);
    }

    void rotatedPagesAreDrawnUpright()
    {
        // The band at the top of the unrotated page ends up on the right after
        // a quarter turn clockwise, on the left after three.
        const auto source = PdfSource::open(fixture("rotated.pdf"));
        const auto quarter = request(*source, 1, 792);
        const auto threeQuarters = request(*source, 2, 792);
        WAIT_FOR(quarter);
        WAIT_FOR(threeQuarters);
        QCOMPARE(quarter->image.size(), QSize(792, 612));
        QCOMPARE(quarter->image.pixel(780, 306), red);
        QCOMPARE(quarter->image.pixel(12, 306), qRgb(255, 255, 255));
        QCOMPARE(threeQuarters->image.pixel(12, 306), red);
        QCOMPARE(threeQuarters->image.pixel(780, 306), qRgb(255, 255, 255));
    }

    void widthsAreClampedAndShareOneEntry()
    {
        const auto source = PdfSource::open(sampleDeck());
        const auto wide = request(*source, 0, 10000);
        WAIT_FOR(wide);
        QCOMPARE(wide->image.size(), QSize(8192, 4608));
        const auto again = request(*source, 0, 9000);
        QVERIFY(again->synchronous);
        QCOMPARE(again->image.cacheKey(), wide->image.cacheKey());
    }

    void hugePageIsClamped()
    {
        const auto source = PdfSource::open(fixture("huge.pdf"));
        QCOMPARE(source->sizes()[0], QSizeF(14400, 14400));
        const auto result = request(*source, 0, 14400);
        WAIT_FOR(result);
        QCOMPARE(result->image.size(), QSize(8192, 8192));
    }

    void duplicateRequestsJoinOneDrawing()
    {
        const auto source = PdfSource::open(sampleDeck());
        QList<int> order;
        QList<qint64> keys;
        for (int i = 0; i < 3; ++i) {
            source->render(4, 640, true, [&, i](const QImage& image) {
                order.append(i);
                keys.append(image.cacheKey());
            });
        }
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 60000);
        QCOMPARE(order, (QList<int> { 0, 1, 2 }));
        // One drawing: every waiter got the very same bitmap.
        QCOMPARE(keys[1], keys[0]);
        QCOMPARE(keys[2], keys[0]);
    }

    void completionsArriveOnTheGuiThreadInRequestOrder()
    {
        // On one thread; with more, drawings of one priority start in order
        // but may finish in any.
        PdfSource::Limits limits;
        limits.threads = 1;
        const auto source = PdfSource::open(sampleDeck(), limits);
        QList<qint64> pages;
        bool allOnGuiThread = true;
        for (qint64 page : { 5, 2, 9, 0 })
            source->render(page, 300, true, [&, page](const QImage&) {
                pages.append(page);
                allOnGuiThread = allOnGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            });
        QTRY_COMPARE_WITH_TIMEOUT(pages.size(), 4, 60000);
        QCOMPARE(pages, (QList<qint64> { 5, 2, 9, 0 }));
        QVERIFY(allOnGuiThread);
    }

    // One drawing thread, held by a page that runs out of time, while the
    // others wait: what happens to them shows in what arrives and what is
    // cached once it is free.
    std::shared_ptr<PdfSource> heldOneThreadSource()
    {
        PdfSource::Limits limits = shortBudgets();
        limits.threads = 1;
        auto source = PdfSource::open(fixture("slow-page.pdf"), limits);
        source->render(1, 300, true, {}); // the slow page: cancelled after its budget
        return source;
    }

    bool cached(PdfSource& source, qint64 page, qint64 width)
    {
        bool synchronous = false;
        const PdfSource::Request request = source.render(page, PagePart::Whole, width, true,
            PdfSource::Priority::Behind, [&synchronous](const QImage&) { synchronous = true; });
        source.forget(request);
        return synchronous;
    }

    void drawingsGoMostUrgentFirst()
    {
        const auto source = heldOneThreadSource();
        QStringList arrived;
        using Priority = PdfSource::Priority;
        source->prefetch(
            { { 0, PagePart::Whole, 301, Priority::Behind }, { 2, PagePart::Whole, 301, Priority::Ahead } });
        source->render(0, 302, false,
            [&](const QImage& image) { arrived << "thumbnail" + QString(image.isNull() ? " (null)" : ""); });
        source->render(
            2, 303, true, [&](const QImage& image) { arrived << "shown" + QString(image.isNull() ? " (null)" : ""); });
        // Asked for by the view that shows it, a page drawn ahead goes first.
        source->render(0, 301, true, [&](const QImage&) { arrived << "prefetched, then shown"; });
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 3, cancellationBound);
        QCOMPARE(arrived, (QStringList { "shown", "prefetched, then shown", "thumbnail" }));
        QTRY_VERIFY_WITH_TIMEOUT(cached(*source, 2, 301), cancellationBound);
        QVERIFY(cached(*source, 0, 301));
        QCOMPARE(source->threads(), 1);
        QCOMPARE(PdfSource::open(sampleDeck())->threads(),
            std::clamp(int(std::thread::hardware_concurrency()), 1, PdfSource::maxThreads));
    }

    void staleDrawingsAreDropped()
    {
        const auto source = heldOneThreadSource();
        using Priority = PdfSource::Priority;
        // A jump replaces what was drawn ahead, and a view that moves on
        // forgets what it asked for.
        source->prefetch({ { 2, PagePart::Whole, 310, Priority::Next }, { 3, PagePart::Whole, 310, Priority::Ahead } });
        source->prefetch({ { 3, PagePart::Whole, 310, Priority::Ahead } });
        bool forgottenCalled = false;
        source->forget(source->render(0, 311, true, [&](const QImage&) { forgottenCalled = true; }));
        // Behind all of them: once it is drawn, any left in the queue would
        // have been drawn too.
        bool last = false;
        source->render(2, PagePart::Whole, 312, true, PdfSource::Priority::Behind, [&](const QImage&) { last = true; });
        QTRY_VERIFY_WITH_TIMEOUT(last, cancellationBound);
        QVERIFY(cached(*source, 3, 310));
        QVERIFY(!cached(*source, 2, 310));
        QVERIFY(!cached(*source, 0, 311));
        QVERIFY(!forgottenCalled);
    }

    void drawingRunsOnTheNamedRenderThread()
    {
        const auto source = PdfSource::open(sampleDeck());
        QStringList names;
        for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm("/proc/self/task/" + task + "/comm");
            if (comm.open(QIODevice::ReadOnly))
                names.append(QString::fromUtf8(comm.readAll()).trimmed());
        }
        QVERIFY2(names.contains("Pellora.render"), qPrintable(names.join(", ")));
    }

    void theBudgetIsTheDrawingsOwnProcessorTime_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<bool>("cancelled");
        // Asleep for five times its budget, as a drawing thread is when the
        // machine is busy with other work: that is not the page's time.
        QTest::newRow("waiting past its budget by the clock") << "sleeps" << false;
        QTest::newRow("working past its budget") << "spins" << true;
        // Blocked for good (a lock that a given-up thread holds) uses no
        // processor time at all.
        QTest::newRow("blocked past its bound by the clock") << "blocks" << true;
    }

    void theBudgetIsTheDrawingsOwnProcessorTime()
    {
        QFETCH(QString, job);
        QFETCH(bool, cancelled);
        using namespace std::chrono;
        const milliseconds budget(200);
        RenderQueue queue(std::make_shared<MuContext>(), "Pellora.test", milliseconds(100000));
        std::atomic<bool> done = false;
        std::atomic<bool> aborted = false;
        std::atomic<qint64> took = 0;
        RenderQueue::Job work;
        work.budget = budget;
        work.run = [&](fz_context*, fz_cookie* cookie, const RenderQueue::StartClock& startClock) {
            const auto start = steady_clock::now();
            startClock();
            // Bounded, so that a failure ends the test instead of hanging it.
            const auto until = start + minutes(2);
            if (job == "sleeps") {
                std::this_thread::sleep_for(5 * budget);
            } else {
                while (!cookie->abort && steady_clock::now() < until) {
                    if (job == "blocks")
                        std::this_thread::sleep_for(milliseconds(5));
                }
            }
            took = duration_cast<milliseconds>(steady_clock::now() - start).count();
            aborted = cookie->abort != 0;
            return RenderQueue::Delivery([&done] { done = true; });
        };
        queue.submit(std::move(work));
        QTRY_VERIFY_WITH_TIMEOUT(done, cancellationBound * 3);
        QCOMPARE(bool(aborted), cancelled);
        if (job == "blocks")
            QVERIFY2(took >= RenderQueue::byTheClock(budget).count(), qPrintable(QString::number(took)));
    }

    void cacheEvictsTheLeastRecentlyUsed()
    {
        const auto source = PdfSource::open(sampleDeck());
        // 28 small bitmaps fill the cache by count.
        for (qint64 width = 10; width < 10 + PdfSource::cacheCountLimit; ++width)
            WAIT_FOR(request(*source, 0, width));
        // Reading the oldest makes it the most recent...
        QVERIFY(request(*source, 0, 10)->synchronous);
        // ...so the 29th evicts the next oldest instead.
        WAIT_FOR(request(*source, 1, 10));
        QVERIFY(request(*source, 0, 10)->synchronous);
        QVERIFY(!request(*source, 0, 11)->synchronous);
        for (qint64 width = 12; width < 10 + PdfSource::cacheCountLimit; ++width)
            QVERIFY2(request(*source, 0, width)->synchronous, qPrintable(QString::number(width)));
    }

    void cacheIsBoundedByBytes()
    {
        // A 1000 × 3000 point page at 4500 pixels is 4500 × 13500 × 4 bytes,
        // about 232 MiB: two of them pass the 400 MiB limit.
        const auto source = PdfSource::open(fixture("tall.pdf"));
        WAIT_FOR(request(*source, 0, 4500));
        WAIT_FOR(request(*source, 1, 4500));
        QVERIFY(request(*source, 1, 4500)->synchronous);
        QVERIFY(!request(*source, 0, 4500)->synchronous);

        // One bitmap over the limit on its own stays until another arrives.
        const auto big = request(*source, 0, 6000); // 6000 × 18000 × 4 bytes, 412 MiB
        WAIT_FOR(big);
        QVERIFY(big->image.sizeInBytes() > PdfSource::cacheByteLimit);
        QVERIFY(request(*source, 0, 6000)->synchronous);
        WAIT_FOR(request(*source, 1, 100));
        QVERIFY(request(*source, 1, 100)->synchronous);
        QVERIFY(!request(*source, 0, 6000)->synchronous);
    }

    void spareBitmapsAreBoundedByBytes()
    {
        // 640 x 360 pixels, 900 KiB each: two fit in the spare bytes.
        PdfSource::Limits limits;
        limits.spareCacheBytes = 2 * 640 * 360 * 4;
        const auto source = PdfSource::open(sampleDeck(), limits);
        for (qint64 page = 0; page < 6; ++page)
            WAIT_FOR(request(*source, page, 640));
        // Emptied at a page change, the list says nothing of what is spare.
        source->prefetch({});
        for (qint64 page = 0; page < 6; ++page)
            QVERIFY(cached(*source, page, 640));

        // Page 5 on screen: of the others, the two used last stay.
        using Priority = PdfSource::Priority;
        source->prefetch({ { 5, PagePart::Whole, 640, Priority::Shown } });
        for (qint64 page = 0; page < 6; ++page)
            QCOMPARE(cached(*source, page, 640), page >= 3);
    }

    void uncachedRequestsReadButNeverStore()
    {
        const auto source = PdfSource::open(sampleDeck());
        const auto thumbnail = request(*source, 3, 220, false);
        WAIT_FOR(thumbnail);
        QVERIFY(!thumbnail->image.isNull());
        QVERIFY(!request(*source, 3, 220, true)->synchronous);

        WAIT_FOR(request(*source, 6, 400, true));
        const auto fromCache = request(*source, 6, 400, false);
        QVERIFY(fromCache->synchronous && !fromCache->image.isNull());
    }

    void joinedRequestsFollowTheFirstRequestsCacheFlag()
    {
        const auto source = PdfSource::open(sampleDeck());
        const auto first = request(*source, 7, 500, false);
        const auto joined = request(*source, 7, 500, true);
        WAIT_FOR(joined);
        QVERIFY(first->called);
        QVERIFY(!request(*source, 7, 500)->synchronous);
    }

    void completionMayAskForTheSameBitmapAgain()
    {
        const auto source = PdfSource::open(sampleDeck());
        std::shared_ptr<Result> inner;
        source->render(8, 333, true, [&](const QImage&) { inner = request(*source, 8, 333); });
        QTRY_VERIFY_WITH_TIMEOUT(inner != nullptr, 60000);
        QVERIFY(inner->synchronous && !inner->image.isNull());
    }

    void hostileFilesAreRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("kind"); // a fixture's name, or what to make
        QTest::addColumn<QString>("appErrorKey");

        QTest::newRow("page count -5") << QString("count-negative.pdf") << QString("errors.noPages");
        QTest::newRow("page count 2^31 - 1") << QString("count-huge.pdf") << QString("errors.noPages");
        QTest::newRow("FIFO named talk.pdf") << QString("fifo") << QString("macos.invalidPdf");
        QTest::newRow("link to /dev/zero named talk.pdf") << QString("device") << QString("macos.invalidPdf");
    }

    void hostileFilesAreRefusedAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, appErrorKey);
        QTemporaryDir dir;
        QString path = dir.filePath("talk.pdf");
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == "device")
            QVERIFY(QFile::link("/dev/zero", path));
        else
            path = fixture(kind.toLatin1().constData());
        // Refused, not waited on: a FIFO without a writer would block an
        // open for reading forever, /dev/zero would never end.
        expectRefusal(path, appErrorKey);
    }

    void nameThatIsNotUtf8IsLikeAnyOtherName()
    {
        QTemporaryDir dir;
        const QByteArray raw = QFile::encodeName(dir.path()) + "/talk-\xff\xfe.pdf";
        QFile sample(sampleDeck());
        QVERIFY(sample.open(QIODevice::ReadOnly));
        const QByteArray bytes = sample.readAll();
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        // QTemporaryDir cannot name it either.
        const std::unique_ptr<const char, void (*)(const char*)> removal(
            raw.constData(), [](const char* name) { ::unlink(name); });
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
        // The name reaches us as Qt decodes it; if it cannot be encoded back
        // to the same bytes, it is a missing file, never anything worse.
        try {
            const auto source = PdfSource::open(QFile::decodeName(raw));
            QCOMPARE(source->pageCount(), 12);
        } catch (const FileError& error) {
            QVERIFY(!error.message.isEmpty());
        }
    }

    void manyPagesOpenEachInItsPlace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("flat tree") << "pages-100000-flat.pdf";
        QTest::newRow("balanced tree, inherited boxes") << "pages-100000-balanced.pdf";
    }

    void manyPagesOpenEachInItsPlace()
    {
        QFETCH(QString, name);
        const auto source = PdfSource::open(fixture(name.toLatin1().constData()));
        QCOMPARE(source->pageCount(), 100000);
        for (qint64 page = 0; page < source->pageCount(); ++page) {
            if (source->sizes()[size_t(page)] != QSizeF(manyPagesWidth(page), 300))
                QFAIL(qPrintable(QString("page %1 is %2 wide").arg(page).arg(source->sizes()[size_t(page)].width())));
        }
        // The page drawn is the page sized: its height follows its width.
        for (const qint64 page : { 0, 77777, 99999 }) {
            const auto result = request(*source, page, 100);
            WAIT_FOR(result);
            QCOMPARE(result->image.height(), qRound(100 * 300 / manyPagesWidth(page)));
            QCOMPARE(result->image.pixel(2, 30), red);
        }
    }

    // Each half of a page is drawn on its own, at exactly the width asked,
    // and kept apart from the whole page and the other half.
    void halvesAreDrawnAndKeptOnTheirOwn_data()
    {
        QTest::addColumn<int>("page"); // of rotated.pdf
        QTest::addColumn<PagePart>("part");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("bandInside"); // the red band at the top of the upright page
        // Page 1 is 612 × 792 upright; page 2 the same turned a quarter
        // clockwise (792 × 612, the band on the right).
        QTest::newRow("top half, band in it") << 0 << PagePart::Top << QSize(600, 388) << true;
        QTest::newRow("bottom half, no band") << 0 << PagePart::Bottom << QSize(600, 388) << false;
        QTest::newRow("left half of a portrait page") << 0 << PagePart::Left << QSize(300, 776) << true;
        QTest::newRow("turned: right half holds the band") << 1 << PagePart::Right << QSize(396, 612) << true;
        QTest::newRow("turned: left half has none") << 1 << PagePart::Left << QSize(396, 612) << false;
    }

    void halvesAreDrawnAndKeptOnTheirOwn()
    {
        QFETCH(int, page);
        QFETCH(PagePart, part);
        QFETCH(QSize, size);
        QFETCH(bool, bandInside);
        const auto source = PdfSource::open(fixture("rotated.pdf"));
        const auto ask = [&](PagePart which, qint64 width) {
            auto result = std::make_shared<Result>();
            source->render(page, which, width, true, [result](const QImage& image) {
                result->synchronous = !result->called && !result->returned;
                result->called = true;
                result->image = image;
            });
            result->returned = true;
            return result;
        };
        const auto half = ask(part, size.width());
        WAIT_FOR(half);
        QCOMPARE(half->image.size(), size);
        int redPixels = 0;
        for (int y = 0; y < size.height(); y += 4)
            for (int x = 0; x < size.width(); x += 4)
                redPixels += half->image.pixel(x, y) == red;
        QCOMPARE(redPixels > 0, bandInside);
        // Again: from the cache, the same bitmap; the whole page at the same
        // width is another entry.
        const auto again = ask(part, size.width());
        QVERIFY(again->synchronous);
        QCOMPARE(again->image.cacheKey(), half->image.cacheKey());
        const auto whole = ask(PagePart::Whole, size.width());
        QVERIFY(!whole->synchronous);
        WAIT_FOR(whole);
        const QSizeF points = source->sizes()[size_t(page)];
        QCOMPARE(whole->image.height(), qRound(size.width() * points.height() / points.width()));
    }

    // A region of a page at its own resolution is that part of the page
    // drawn whole at the larger width, never a bitmap scaled up.
    void regionIsThePageDrawnLarger_data()
    {
        QTest::addColumn<int>("page"); // of rotated.pdf
        QTest::addColumn<QRectF>("fraction");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("wholeWidth");
        QTest::addColumn<QRect>("inWhole"); // the region in the whole page drawn at wholeWidth

        // Page 1 is 612 × 792 upright, page 2 the same turned a quarter
        // (the band on the right), page 4 is 960 × 540.
        QTest::newRow("middle of an upright page, twice")
            << 0 << QRectF(0.25, 0.25, 0.5, 0.5) << 612 << 1224 << QRect(306, 396, 612, 792);
        QTest::newRow("turned page, the band's corner")
            << 1 << QRectF(0.75, 0, 0.25, 0.5) << 396 << 1584 << QRect(1188, 0, 396, 612);
        QTest::newRow("past the page's edge: clamped")
            << 0 << QRectF(-0.25, 0.5, 0.5, 0.75) << 306 << 1224 << QRect(0, 792, 306, 792);
        QTest::newRow("five times") << 3 << QRectF(0.1, 0.2, 0.1, 0.1) << 480 << 4800 << QRect(480, 540, 480, 270);
    }

    void regionIsThePageDrawnLarger()
    {
        QFETCH(int, page);
        QFETCH(QRectF, fraction);
        QFETCH(int, width);
        QFETCH(int, wholeWidth);
        QFETCH(QRect, inWhole);
        const auto source = PdfSource::open(fixture("rotated.pdf"));
        auto region = std::make_shared<Result>();
        source->renderRegion(page, fraction, width, [region](const QImage& image) {
            region->synchronous = !region->called && !region->returned;
            region->called = true;
            region->image = image;
        });
        region->returned = true;
        QVERIFY(!region->called);
        const auto whole = request(*source, page, wholeWidth);
        WAIT_FOR(region);
        WAIT_FOR(whole);
        QCOMPARE(region->image.size(), inWhole.size());
        const QImage expected = whole->image.copy(inWhole);
        int worst = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb a = region->image.pixel(x, y), b = expected.pixel(x, y);
                worst = std::max({ worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                    std::abs(qBlue(a) - qBlue(b)) });
            }
        }
        QVERIFY2(worst <= 2, qPrintable(QString("a pixel differs by %1").arg(worst)));

        // Drawn again for every call: nothing kept, nothing shared.
        auto again = std::make_shared<Result>();
        source->renderRegion(page, fraction, width, [again](const QImage& image) {
            again->called = true;
            again->image = image;
        });
        QVERIFY(!again->called);
        WAIT_FOR(again);
        QVERIFY(again->image.cacheKey() != region->image.cacheKey());
        QVERIFY(!cached(*source, page, width));
    }

    void invalidRegionsCompleteAtOnce_data()
    {
        QTest::addColumn<qint64>("page");
        QTest::addColumn<QRectF>("fraction");
        QTest::addColumn<qint64>("width");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("page -1") << qint64(-1) << QRectF(0, 0, 0.5, 0.5) << qint64(100);
        QTest::newRow("page count") << qint64(4) << QRectF(0, 0, 0.5, 0.5) << qint64(100);
        QTest::newRow("width 0") << qint64(0) << QRectF(0, 0, 0.5, 0.5) << qint64(0);
        QTest::newRow("no width") << qint64(0) << QRectF(0.5, 0, 0, 0.5) << qint64(100);
        QTest::newRow("beside the page") << qint64(0) << QRectF(1.5, 0, 0.5, 0.5) << qint64(100);
        QTest::newRow("not a number") << qint64(0) << QRectF(nan, 0, 0.5, 0.5) << qint64(100);
        QTest::newRow("infinite") << qint64(0) << QRectF(0, 0, infinity, 0.5) << qint64(100);
    }

    void invalidRegionsCompleteAtOnce()
    {
        QFETCH(qint64, page);
        QFETCH(QRectF, fraction);
        QFETCH(qint64, width);
        const auto source = PdfSource::open(fixture("rotated.pdf"));
        bool called = false;
        QImage image;
        const PdfSource::Request request = source->renderRegion(page, fraction, width, [&](const QImage& drawn) {
            called = true;
            image = drawn;
        });
        QVERIFY(called);
        QVERIFY(image.isNull());
        QCOMPARE(request, PdfSource::Request(0));
    }

    void regionWidthIsClamped()
    {
        const auto source = PdfSource::open(fixture("rotated.pdf"));
        QImage image;
        source->renderRegion(3, QRectF(0, 0, 0.5, 0.5), 100000, [&](const QImage& drawn) { image = drawn; });
        QTRY_VERIFY_WITH_TIMEOUT(!image.isNull(), 120000);
        QCOMPARE(image.size(), QSize(8192, 4608));
    }

    // Asked for while the page is on screen, a region goes before what is
    // drawn ahead and thumbnails; forgotten, it is never delivered.
    void regionsGoFirstAndCanBeForgotten()
    {
        const auto source = heldOneThreadSource();
        QStringList arrived;
        source->prefetch({ { 2, PagePart::Whole, 320, PdfSource::Priority::Ahead } });
        source->render(0, 321, false, [&](const QImage&) { arrived << "thumbnail"; });
        source->forget(
            source->renderRegion(0, QRectF(0, 0, 0.5, 0.5), 322, [&](const QImage&) { arrived << "forgotten"; }));
        source->renderRegion(0, QRectF(0.5, 0.5, 0.5, 0.5), 323,
            [&](const QImage& image) { arrived << "region" + QString(image.isNull() ? " (null)" : ""); });
        source->render(
            0, PagePart::Whole, 324, true, PdfSource::Priority::Behind, [&](const QImage&) { arrived << "last"; });
        QTRY_VERIFY_WITH_TIMEOUT(arrived.contains("last"), cancellationBound);
        QCOMPARE(arrived, (QStringList { "region", "thumbnail", "last" }));
        QVERIFY(cached(*source, 2, 320));
    }

    // The text of sticky notes and text boxes, page by page; links and
    // other annotations are not notes.
    void notesAreReadFromTheAnnotations()
    {
        const auto source = PdfSource::open(fixture("notes-annotated.pdf"));
        QVERIFY(source->hasNotes());
        QCOMPARE(source->notes(0),
            QString("Welcome everyone.\nAsk who has given a talk this year.\n\nThen show the second display."));
        QCOMPARE(source->notes(1), QString());
        QStringList hundred;
        for (int i = 1; i <= 100; ++i)
            hundred << QString("Note %1").arg(i);
        QCOMPARE(source->notes(2), hundred.join("\n\n"));
        // A megabyte is cut where nothing on a console could show it anyway.
        QCOMPARE(source->notes(3).size(), PageNotes::maxChars);
        QVERIFY(source->notes(3).startsWith("A megabyte of notes"));
        QVERIFY(source->notes(4).startsWith(QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd")));
        QVERIFY(source->notes(4).contains(QString::fromUtf8("\u0645\u0631\u062d\u0628\u0627")));
        QCOMPARE(source->notes(-1), QString());
        QCOMPARE(source->notes(5), QString());
        QVERIFY(!PdfSource::open(sampleDeck())->hasNotes());
    }

    // A sticky note's icon and a text box used as a note are the speaker's:
    // the page is drawn as if they were not there. Other annotations are.
    void notesAreNotDrawn()
    {
        const auto source = PdfSource::open(fixture("notes-not-drawn.pdf"));
        QVERIFY(source->hasNotes());
        std::vector<QImage> drawn;
        for (qint64 page = 0; page < 3; ++page) {
            for (const bool useCache : { true, false }) {
                const auto result = request(*source, page, 960, useCache);
                WAIT_FOR(result);
                QVERIFY(!result->image.isNull());
                if (useCache)
                    drawn.push_back(result->image);
                else
                    QCOMPARE(result->image, drawn.back());
            }
        }
        QCOMPARE(drawn[1], drawn[0]);
        QVERIFY(drawn[2] != drawn[0]);
        // The square, where the file puts it: red on its edge, the slide inside.
        const QColor edge = drawn[2].pixelColor(400, 540 - 270);
        QVERIFY2(edge.red() > 200 && edge.green() < 80 && edge.blue() < 80, qPrintable(edge.name()));
        QCOMPARE(drawn[2].pixel(480, 540 - 270), drawn[0].pixel(480, 540 - 270));
    }

    void pagesThatCannotBeDrawnLetTheNextOnesThrough_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("bad");
        QTest::addColumn<qint64>("next");
        QTest::addColumn<bool>("outOfTime"); // rather than out of memory

        // Those out of memory get all the time they want, so it is the cap
        // that stops them.
        QTest::newRow("forms ten deep, ten billion squares") << "slow-page.pdf" << qint64(1) << qint64(2) << true;
        QTest::newRow("inline image of 60000 x 60000") << "huge-images.pdf" << qint64(0) << qint64(2) << false;
        QTest::newRow("JPEG 2000 image of 50000 x 50000") << "huge-images.pdf" << qint64(1) << qint64(2) << false;
    }

    void pagesThatCannotBeDrawnLetTheNextOnesThrough()
    {
        QFETCH(QString, name);
        QFETCH(qint64, bad);
        QFETCH(qint64, next);
        QFETCH(bool, outOfTime);
        if (QTest::currentDataTag() == QByteArray("JPEG 2000 image of 50000 x 50000") && jpegDecoderIsShared())
            QSKIP("the JPEG 2000 decoder is linked as a shared library and allocates past the cap");

        PdfSource::Limits limits = shortBudgets();
        if (!outOfTime)
            limits.slideBudget = std::chrono::milliseconds(600000);
        const auto source = PdfSource::open(fixture(name.toLatin1().constData()), limits);
        const auto failed = request(*source, bad, 960);
        const auto after = request(*source, next, 960);
        QTRY_VERIFY_WITH_TIMEOUT(failed->called && after->called, cancellationBound);
        QVERIFY(failed->image.isNull());
        QCOMPARE(after->image.size(), QSize(960, 540));
        QCOMPARE(source->cancelledDrawings(), outOfTime ? 1 : 0);

        // A page that ran out of time is not tried again with no more time,
        // which would hold up the pages behind it once more.
        const auto again = request(*source, bad, 961);
        if (outOfTime)
            QVERIFY(again->synchronous);
        QTRY_VERIFY_WITH_TIMEOUT(again->called, cancellationBound);
        QVERIFY(again->image.isNull());
    }

    // MuPDF hands its JPEG 2000 decoder an allocator through one variable for
    // the whole process: two documents decoding at once, one of them closed
    // half way, must each keep to their own.
    void twoDocumentsDecodeJpeg2000AtOnce()
    {
        if (jpegDecoderIsShared())
            QSKIP("the JPEG 2000 decoder is linked as a shared library and allocates past the cap");
        PdfSource::Limits limits = shortBudgets();
        limits.slideBudget = std::chrono::milliseconds(600000);
        auto first = PdfSource::open(fixture("huge-images.pdf"), limits);
        auto second = PdfSource::open(fixture("huge-images.pdf"), limits);
        auto closed = PdfSource::open(fixture("huge-images.pdf"), limits);
        const std::shared_ptr<Result> results[] = { request(*first, 1, 960), request(*second, 1, 960),
            request(*closed, 1, 960), request(*first, 2, 960), request(*second, 2, 960) };
        QTest::qWait(50);
        closed.reset();
        for (const auto& result : results | std::views::take(2))
            QTRY_VERIFY_WITH_TIMEOUT(result->called, cancellationBound);
        QTRY_VERIFY_WITH_TIMEOUT(results[3]->called && results[4]->called, cancellationBound);
        QVERIFY(results[0]->image.isNull());
        QVERIFY(results[1]->image.isNull());
        QCOMPARE(results[3]->image.size(), QSize(960, 540));
        QCOMPARE(results[4]->image.size(), QSize(960, 540));
        // Each decoder gave back what it took to its own document: one that
        // gave back more than it had would refuse every later allocation.
        QTRY_COMPARE_WITH_TIMEOUT(RenderQueue::threadsGivenUp(), 0, cancellationBound);
        const auto firstAgain = request(*first, 2, 961);
        const auto secondAgain = request(*second, 2, 961);
        QTRY_VERIFY_WITH_TIMEOUT(firstAgain->called && secondAgain->called, cancellationBound);
        QCOMPARE(firstAgain->image.width(), 961);
        QCOMPARE(secondAgain->image.width(), 961);
    }

    void aThumbnailOutOfTimeLeavesTheSlideItsLongerBudget()
    {
        const auto source = PdfSource::open(fixture("slow-page.pdf"), shortBudgets());
        const auto thumbnail = request(*source, 1, 220, false);
        QTRY_VERIFY_WITH_TIMEOUT(thumbnail->called, cancellationBound);
        QVERIFY(thumbnail->image.isNull());
        QVERIFY(request(*source, 1, 221, false)->synchronous);

        const auto slide = request(*source, 1, 960, true);
        QVERIFY(!slide->called);
        QTRY_VERIFY_WITH_TIMEOUT(slide->called, cancellationBound);
        QVERIFY(slide->image.isNull());
        QVERIFY(request(*source, 1, 962, true)->synchronous);
        QVERIFY(request(*source, 1, 222, false)->synchronous);
        QCOMPARE(source->cancelledDrawings(), 2);
    }

    void documentRewrittenWhilePresentedKeepsItsPages_data()
    {
        QTest::addColumn<qint64>("inMemoryLimit");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("intact");

        const qint64 whole = PdfSource::Limits {}.inMemoryLimit;
        QTest::newRow("read whole, rewritten in place") << whole << "rewrite" << true;
        QTest::newRow("read whole, truncated in place") << whole << "truncate" << true;
        QTest::newRow("read whole, replaced by rename") << whole << "rename" << true;
        // Larger than the limit: read from the open descriptor.
        QTest::newRow("kept open, replaced by rename") << qint64(16) << "rename" << true;
        QTest::newRow("kept open, truncated in place") << qint64(16) << "truncate" << false;
        QTest::newRow("kept open, rewritten in place") << qint64(16) << "rewrite" << false;
    }

    void documentRewrittenWhilePresentedKeepsItsPages()
    {
        QFETCH(qint64, inMemoryLimit);
        QFETCH(QString, change);
        QFETCH(bool, intact);

        QTemporaryDir dir;
        const QString path = dir.filePath("talk.pdf");
        QVERIFY(QFile::copy(fixture("rotated.pdf"), path));
        PdfSource::Limits limits;
        limits.inMemoryLimit = inMemoryLimit;
        const auto source = PdfSource::open(path, limits);
        QCOMPARE(source->pageCount(), 4);

        // What a LaTeX run does to its output, or a copy over it.
        QFile sample(sampleDeck());
        QVERIFY(sample.open(QIODevice::ReadOnly));
        const QByteArray other = sample.readAll();
        if (change == "rename") {
            const QString fresh = dir.filePath("fresh.pdf");
            QFile file(fresh);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(other);
            file.close();
            QCOMPARE(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()), 0);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            if (change == "rewrite")
                file.write(other);
        }

        for (qint64 page = 0; page < 4; ++page) {
            const auto result = request(*source, page, 792);
            WAIT_FOR(result);
            if (!intact)
                continue; // whatever the engine makes of it, it answers
            QCOMPARE(result->image.width(), 792);
            QCOMPARE(result->image.height(),
                qRound(792 * source->sizes()[size_t(page)].height() / source->sizes()[size_t(page)].width()));
            QVERIFY(result->image.pixel(4, 4) == red || result->image.pixel(788, 4) == red
                || result->image.pixel(4, result->image.height() - 4) == red);
        }
    }

    void releasedSourceCallsNoCompletion()
    {
        auto source = PdfSource::open(sampleDeck());
        int calls = 0;
        for (qint64 page = 0; page < source->pageCount(); ++page)
            source->render(page, 1920, true, [&calls](const QImage&) { ++calls; });
        source.reset();
        // Long enough for any stray result to have been delivered.
        QTest::qWait(500);
        QCOMPARE(calls, 0);
    }

    void aDrawingWaitingForTheDocumentEnds_data()
    {
        QTest::addColumn<bool>("cancelled"); // else it waits past its longest wait
        QTest::newRow("when cancelled") << true;
        QTest::newRow("after its longest wait") << false;
    }

    void aDrawingWaitingForTheDocumentEnds()
    {
        QFETCH(bool, cancelled);
        // The document held by another thread, as one stuck in a decoder
        // that never looks at its cookie holds it.
        const auto document = MuDocument::open(fixture("rotated.pdf"), {});
        fz_context* ctx = document->context()->clone();
        QVERIFY(ctx);
        const fz_rect bounds = document->bounds().front();
        fz_cookie cookie {};
        std::atomic<bool> cameBack = false;
        std::atomic<bool> clockStarted = false;
        Drawing drawing;
        std::unique_lock held(document->mutex());
        std::thread drawer([&] {
            drawing = PageDrawing::draw(
                ctx, *document, 0, QRectF(0, 0, 1, 1), QSizeF(bounds.x1 - bounds.x0, bounds.y1 - bounds.y0), 320,
                &cookie, [&] { clockStarted = true; },
                cancelled ? std::chrono::milliseconds::max() : std::chrono::milliseconds(100));
            cameBack = true;
        });
        QThread::msleep(50);
        if (cancelled)
            cookie.abort = 1;
        QElapsedTimer timer;
        timer.start();
        while (!cameBack && timer.elapsed() < 5000)
            QThread::msleep(5);
        const bool beforeTheDocumentWasFree = cameBack;
        held.unlock();
        drawer.join();
        fz_drop_context(ctx);
        QVERIFY(beforeTheDocumentWasFree);
        // The wait was another drawing's time, not this one's.
        QVERIFY(!clockStarted);
        QCOMPARE(int(drawing.outcome), int(Drawing::Outcome::Cancelled));
        QVERIFY(drawing.image.isNull());
    }

    // Last: the drawings these leave behind run on, at the lowest priority,
    // until the process ends.

    void aDrawingThatIgnoresTheCancelIsLeftBehind()
    {
        const auto source = PdfSource::open(fixture("stuck-page.pdf"), shortBudgets());
        const auto stuck = request(*source, 0, 960);
        const auto after = request(*source, 1, 960);
        QTRY_VERIFY_WITH_TIMEOUT(stuck->called && after->called, cancellationBound);
        QVERIFY(stuck->image.isNull());
        QCOMPARE(after->image.size(), QSize(960, 540));
        QCOMPARE(source->cancelledDrawings(), 1);
        QVERIFY(request(*source, 0, 960)->synchronous);
    }

    void releasingTheSourceNeverWaitsForAStuckDrawing()
    {
        // A budget that does not run out during the test: the drawing is
        // still in its thread when the presentation ends.
        PdfSource::Limits limits;
        limits.slideBudget = std::chrono::milliseconds(600000);
        auto source = PdfSource::open(fixture("stuck-page.pdf"), limits);
        int calls = 0;
        source->render(0, 960, true, [&calls](const QImage&) { ++calls; });
        QTest::qWait(200); // let it start
        QElapsedTimer timer;
        timer.start();
        source.reset();
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QTest::qWait(300);
        QCOMPARE(calls, 0);
    }

private:
    void expectRefusal(const QString& path, const QString& appErrorKey)
    {
        try {
            PdfSource::open(path);
            QFAIL("opened");
        } catch (const AppError& error) {
            QVERIFY2(!appErrorKey.isEmpty(), qPrintable("AppError instead of a system error: " + error.message));
            QCOMPARE(error.message, Strings::get(appErrorKey));
        } catch (const FileError& error) {
            QVERIFY2(
                appErrorKey.isEmpty(), qPrintable("system error instead of " + appErrorKey + ": " + error.message));
            QVERIFY(!error.message.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(PdfSourceTest)
#include "tst_pdfsource.moc"
