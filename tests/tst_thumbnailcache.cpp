#include "PdfSource.h"
#include "Thumbnails.h"

#include <QTest>

#include <map>

namespace {

QString sampleDeck()
{
    return QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/sample.pdf");
}

} // namespace

class ThumbnailCacheTest : public QObject {
    Q_OBJECT

private slots:
    void widthIsCappedByArea_data()
    {
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<qint64>("width");

        QTest::newRow("16:9") << QSizeF(960, 540) << qreal(1) << qint64(220);
        QTest::newRow("16:9 at 2x") << QSizeF(960, 540) << qreal(2) << qint64(440);
        QTest::newRow("portrait A4") << QSizeF(595, 842) << qreal(1) << qint64(220);
        QTest::newRow("twice as tall as wide") << QSizeF(500, 1000) << qreal(1) << qint64(220);
        QTest::newRow("a strip 1 x 14400 points") << QSizeF(1, 14400) << qreal(1) << qint64(2);
        QTest::newRow("a strip at 2x") << QSizeF(1, 14400) << qreal(2) << qint64(5);
        QTest::newRow("a banner 14400 x 1 points") << QSizeF(14400, 1) << qreal(1) << qint64(220);
    }

    void widthIsCappedByArea()
    {
        QFETCH(QSizeF, page);
        QFETCH(qreal, ratio);
        QFETCH(qint64, width);
        QCOMPARE(Thumbnails::pixelWidth(page, ratio), width);
    }

    void keptAreBoundedByBytes_data()
    {
        QTest::addColumn<QString>("deck");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<qint64>("kept");
        // 220 x 124 pixels: 307 in 32 MiB.
        QTest::newRow("16:9") << "sample" << qreal(1) << qint64(307);
        QTest::newRow("16:9 at 2x") << "sample" << qreal(2) << qint64(76);
        // US Letter portrait, 220 x 285 pixels.
        QTest::newRow("portrait") << "rotated" << qreal(1) << qint64(133);
        QTest::newRow("portrait at 3x") << "rotated" << qreal(3) << Thumbnails::keptAtLeast;
    }

    void keptAreBoundedByBytes()
    {
        QFETCH(QString, deck);
        QFETCH(qreal, ratio);
        QFETCH(qint64, kept);
        const auto pdf
            = PdfSource::open(deck == "sample" ? sampleDeck() : QStringLiteral(PELLORA_FIXTURES_DIR "/rotated.pdf"));
        const Thumbnails thumbnails(pdf, [](qint64) { return PagePart::Whole; }, ratio, {});
        QCOMPARE(thumbnails.kept(), kept);
        // A bound given by the caller that is lower still holds.
        QCOMPARE(Thumbnails(
                     pdf, [](qint64) { return PagePart::Whole; }, ratio, {}, 5)
                     .kept(),
            5);
    }

    // Twelve pages, five kept: the wanted ones are drawn, the others that
    // were drawn are dropped from view and memory, and come back on demand.
    void onlyTheWantedAreKept()
    {
        const auto pdf = PdfSource::open(sampleDeck());
        std::map<qint64, QImage> shown;
        Thumbnails thumbnails(
            pdf, [](qint64) { return PagePart::Whole; }, 1.0,
            [&shown](qint64 page, const QImage& image) { shown[page] = image; }, 5);

        thumbnails.want({ 0, 1, 2, 3, 4, 5, 6 });
        QTRY_VERIFY_WITH_TIMEOUT(thumbnails.settled(), 60000);
        for (qint64 page = 0; page < 5; ++page)
            QVERIFY2(!shown[page].isNull(), qPrintable(QString::number(page)));
        QVERIFY(!shown.count(5) && !shown.count(6));
        QCOMPARE(thumbnails.bytes(), 5 * shown[0].sizeInBytes());
        QCOMPARE(shown[0].width(), 220);

        thumbnails.want({ 7, 8, 9, 10, 11 });
        QVERIFY(!thumbnails.settled());
        QTRY_VERIFY_WITH_TIMEOUT(thumbnails.settled(), 60000);
        for (qint64 page = 0; page < 12; ++page)
            QCOMPARE(shown[page].isNull(), page < 7);
        QCOMPARE(thumbnails.bytes(), 5 * shown[7].sizeInBytes());

        // Back in view: drawn again.
        thumbnails.want({ 0 });
        QTRY_VERIFY_WITH_TIMEOUT(!shown[0].isNull(), 60000);
        QVERIFY(thumbnails.bytes() <= 5 * shown[0].sizeInBytes());

        // Pages outside the document are not wanted.
        thumbnails.want({ -1, 12, 100 });
        QVERIFY(thumbnails.settled());
    }
};

QTEST_GUILESS_MAIN(ThumbnailCacheTest)
#include "tst_thumbnailcache.moc"
