#include "Theme.h"

#include <QTest>

namespace {

// Components as bytes, to compare without floating-point noise.
QList<int> rgba(const QColor& c)
{
    return { qRound(c.redF() * 255), qRound(c.greenF() * 255), qRound(c.blueF() * 255), qRound(c.alphaF() * 255) };
}

} // namespace

class ThemeTest : public QObject {
    Q_OBJECT

private slots:
    void fromHex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("expected");

        const QList<int> blue = { 47, 111, 219, 255 };
        const QList<int> black = { 0, 0, 0, 255 };
        QTest::newRow("hash") << "#2F6FDB" << blue;
        QTest::newRow("no hash") << "2F6FDB" << blue;
        QTest::newRow("lower case") << "#2f6fdb" << blue;
        QTest::newRow("space and tab around") << " #2F6FDB\t" << blue;
        QTest::newRow("no-break and em spaces") << QString("\u00A0\u2003#2F6FDB\u3000") << blue;
        QTest::newRow("line break is not trimmed") << "#2F6FDB\n" << black;
        QTest::newRow("eight digits carry alpha") << "#E6FF1E1E" << QList<int> { 255, 30, 30, 230 };
        QTest::newRow("three digits are no short form") << "#FFF" << QList<int> { 0, 15, 255, 255 };
        QTest::newRow("plus sign") << "+2F6FDB" << blue;
        QTest::newRow("lone hash") << "#" << black;
        QTest::newRow("empty") << "" << black;
        QTest::newRow("non-hex among six") << "#2F6GDB" << black;
        QTest::newRow("more than sixteen digits") << "#FFFFFFFFFFFFFFFFF" << black;
        QTest::newRow("sixteen digits") << "#00000000112233FF" << QList<int> { 0x22, 0x33, 0xFF, 255 };
        QTest::newRow("two hashes") << "##2F6FDB" << black;
        QTest::newRow("eight unreadable characters") << "ZZ000000" << QList<int> { 0, 0, 0, 0 };
        QTest::newRow("minus sign") << "-2F6FDB" << black;
    }

    void fromHex()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, expected);
        const QColor color = Theme::fromHex(text);
        QCOMPARE(rgba(color), expected);
        QCOMPARE(color.toRgb(), color); // plain RGB, nothing to convert
    }

    void palette_data()
    {
        QTest::addColumn<QColor>("entry");
        QTest::addColumn<QList<int>>("expected");

        const auto opaque = [](int r, int g, int b) { return QList<int> { r, g, b, 255 }; };
        QTest::newRow("bg") << Theme::bg() << opaque(0x1B, 0x1B, 0x1F);
        QTest::newRow("panel") << Theme::panel() << opaque(0x22, 0x22, 0x28);
        QTest::newRow("panel2") << Theme::panel2() << opaque(0x26, 0x26, 0x2C);
        QTest::newRow("bar") << Theme::bar() << opaque(0x11, 0x11, 0x14);
        QTest::newRow("border") << Theme::border() << opaque(0x44, 0x44, 0x4F);
        QTest::newRow("text") << Theme::text() << opaque(255, 255, 255);
        QTest::newRow("muted") << Theme::muted() << opaque(0x8C, 0x8C, 0x96);
        QTest::newRow("faint") << Theme::faint() << opaque(0x5C, 0x5C, 0x66);
        QTest::newRow("endLabel") << Theme::endLabel() << opaque(0x6C, 0x6C, 0x76);
        QTest::newRow("accent") << Theme::accent() << opaque(0x2F, 0x6F, 0xDB);
        QTest::newRow("active") << Theme::active() << opaque(0xFF, 0xBE, 0x3F);
        QTest::newRow("activeText") << Theme::activeText() << opaque(0x11, 0x11, 0x14);
        QTest::newRow("keycap") << Theme::keycap() << opaque(0x1B, 0x1B, 0x1F);
        QTest::newRow("thumbNumber") << Theme::thumbNumber() << QList<int> { 0x11, 0x11, 0x14, 0xE6 };
        QTest::newRow("button") << Theme::button() << opaque(0x2E, 0x2E, 0x36);
        QTest::newRow("buttonHover") << Theme::buttonHover() << opaque(0x3C, 0x3C, 0x47);
        QTest::newRow("buttonPressed") << Theme::buttonPressed() << opaque(0x2F, 0x6F, 0xDB);
        QTest::newRow("dropHover") << Theme::dropHover() << opaque(0x64, 0x95, 0xED);
        QTest::newRow("slideBg") << Theme::slideBg() << opaque(255, 255, 255);
        QTest::newRow("presentationBg") << Theme::presentationBg() << opaque(0, 0, 0);
        QTest::newRow("overviewBg") << Theme::overviewBg() << QList<int> { 0x14, 0x14, 0x17, 0xF2 };
        QTest::newRow("modalBg") << Theme::modalBg() << QList<int> { 0, 0, 0, 0xB0 };
        QTest::newRow("helpModalBg") << Theme::helpModalBg() << QList<int> { 0, 0, 0, 0xE0 };
        QTest::newRow("timerIdle") << Theme::timerIdle() << opaque(0x9A, 0x9A, 0xA4);
        QTest::newRow("laser") << Theme::laser() << QList<int> { 255, 30, 30, 230 };
        QTest::newRow("thumbHover") << Theme::thumbHover() << opaque(0x2A, 0x2A, 0x32);
        QTest::newRow("listSelection") << Theme::listSelection() << opaque(0x2B, 0x3E, 0x5F);
    }

    void palette()
    {
        QFETCH(QColor, entry);
        QFETCH(QList<int>, expected);
        QCOMPARE(rgba(entry), expected);
    }

    void entriesAreMadeOnce() { QCOMPARE(&Theme::accent(), &Theme::accent()); }
};

QTEST_GUILESS_MAIN(ThemeTest)
#include "tst_theme.moc"
