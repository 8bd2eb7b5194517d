#include "AppError.h"
#include "Package.h"
#include "PdfSource.h"
#include "Strings.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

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

} // namespace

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
        const auto source = PdfSource::open(sampleDeck());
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
