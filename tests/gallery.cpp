// pellora-gallery: renders every control in each of its states, a slide view
// with a page, its shadow and the laser dot, a thumbnail strip and an
// overview filled from the sample deck, into PNG files for people to look at.
//
//   pellora-gallery OUTPUT_DIR [SCALE]     SCALE is the device pixel ratio (1)

#include "BoxedField.h"
#include "ColorView.h"
#include "FlatButton.h"
#include "Fonts.h"
#include "IconButton.h"
#include "KeyButton.h"
#include "LinkButton.h"
#include "OverviewPanel.h"
#include "Package.h"
#include "PdfSource.h"
#include "SlideView.h"
#include "Theme.h"
#include "ThumbStrip.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <cstdio>

namespace {

void hover(QWidget* widget)
{
    QEnterEvent enter(QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), widget->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(widget, &enter);
}

void press(QWidget* widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent event(
        QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(Fonts::system(12));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::muted());
    label->setPalette(palette);
    label->adjustSize();
    return label;
}

bool save(QWidget* widget, const QString& path)
{
    const QPixmap pixmap = widget->grab();
    if (!pixmap.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s (%dx%d)\n", qPrintable(path), pixmap.width(), pixmap.height());
    return true;
}

// Lays widgets out in a row, each with a caption under it.
class Row {
public:
    Row(QWidget* parent, int y)
        : parent_(parent)
        , y_(y)
    {
    }
    void add(QWidget* widget, const QString& label, QSize size = {})
    {
        widget->setParent(parent_);
        widget->resize(size.isValid() ? size : widget->sizeHint());
        widget->move(x_, y_);
        QLabel* text = caption(label, parent_);
        text->move(x_, y_ + widget->height() + 6);
        widget->show();
        text->show();
        x_ += std::max(widget->width(), text->width()) + 24;
    }

private:
    QWidget* parent_;
    int y_;
    int x_ = 24;
};

bool controls(const QString& dir, const QString& suffix)
{
    ColorView page(Theme::bg());
    page.resize(1180, 520);
    page.show();

    Row flat(&page, 24);
    flat.add(new FlatButton("Apri…"), "flat");
    auto* hovered = new FlatButton("Apri…");
    flat.add(hovered, "flat, hover");
    hover(hovered);
    auto* pressed = new FlatButton("Apri…");
    flat.add(pressed, "flat, pressed");
    press(pressed);
    auto* focused = new FlatButton("Apri…");
    focused->setFocusable(true);
    flat.add(focused, "flat, focused");
    auto* disabled = new FlatButton("Apri…");
    disabled->setEnabled(false);
    disabled->setAlphaValue(0.35);
    flat.add(disabled, "flat, disabled");
    auto* sized = new FlatButton("OK");
    sized->minSize = QSizeF(81, 61);
    flat.add(sized, "flat, minSize 81×61");
    flat.add(new LinkButton("Il sito di Pellora", Fonts::system(13)), "link");
    auto* link = new LinkButton("Il sito di Pellora", Fonts::system(13));
    flat.add(link, "link, hover");
    hover(link);

    Row keys(&page, 150);
    keys.add(new KeyButton("laser"), "key");
    auto* keyHover = new KeyButton("pause");
    keys.add(keyHover, "key, hover");
    hover(keyHover);
    auto* keyPressed = new KeyButton("reset");
    keys.add(keyPressed, "key, pressed");
    press(keyPressed);
    auto* lit = new KeyButton("black");
    lit->isLit = true;
    keys.add(lit, "key, lit");
    auto* litPressed = new KeyButton("freeze");
    litPressed->isLit = true;
    keys.add(litPressed, "key, lit pressed");
    press(litPressed);
    auto* keyDisabled = new KeyButton("swap");
    keyDisabled->setEnabled(false);
    keyDisabled->setAlphaValue(0.35);
    keys.add(keyDisabled, "key, disabled");
    hover(keyDisabled);

    Row icons(&page, 260);
    icons.add(new IconButton("xmark", 13), "icon", QSize(30, 30));
    auto* iconHover = new IconButton("xmark", 13);
    icons.add(iconHover, "icon, hover", QSize(30, 30));
    hover(iconHover);
    icons.add(new IconButton("arrow.down.doc", 40), "arrow.down.doc", QSize(64, 64));
    auto* missing = new IconButton("no.such.symbol", 13);
    icons.add(missing, "missing, hover", QSize(30, 30));
    hover(missing);
    auto* boxed = new BoxedField;
    boxed->field()->setText("12");
    icons.add(boxed, "boxed field", QSize(160, 52));
    auto* panel = new ColorView(Theme::panel2(), 8, Theme::border());
    icons.add(panel, "colour view, radius 8, border", QSize(160, 60));
    auto* thick = new ColorView(Theme::panel(), 12, Theme::dropHover());
    thick->borderWidth = 3;
    icons.add(thick, "border width 3", QSize(160, 60));
    auto* noBorder = new ColorView(Theme::accent(), 4);
    noBorder->borderWidth = 5;
    icons.add(noBorder, "no border colour", QSize(120, 60));

    page.activateWindow();
    focused->setFocus();
    QTest::qWait(50);
    return save(&page, dir + "/controls" + suffix + ".png");
}

bool slides(const QString& dir, const QString& suffix, const std::shared_ptr<PdfSource>& pdf)
{
    ColorView page(Theme::bg());
    page.resize(1000, 440);
    auto* current = new SlideView(&page);
    current->setGeometry(24, 24, 620, 392);
    current->setShowShadow(true);
    current->setPointer(QPointF(0.62, 0.42));
    auto* next = new SlideView(&page);
    next->setGeometry(668, 24, 308, 200);
    next->setShowShadow(true);
    page.show();
    current->show(pdf, 4);
    next->show(pdf, 5);
    if (!QTest::qWaitFor([&] { return !current->image().isNull() && !next->image().isNull(); }, 10000))
        return false;
    return save(&page, dir + "/slides" + suffix + ".png");
}

std::vector<QImage> thumbnails(const std::shared_ptr<PdfSource>& pdf, qint64 width)
{
    std::vector<QImage> images(size_t(pdf->pageCount()));
    int pending = int(pdf->pageCount());
    for (qint64 i = 0; i < pdf->pageCount(); ++i)
        pdf->render(i, width, false, [&images, &pending, i](const QImage& image) {
            images[size_t(i)] = image;
            --pending;
        });
    if (!QTest::qWaitFor([&] { return pending == 0; }, 20000))
        std::fprintf(stderr, "thumbnails did not arrive\n");
    return images;
}

bool strip(const QString& dir, const QString& suffix, const std::vector<QImage>& images)
{
    ColorView page(Theme::bg());
    page.resize(1000, 120);
    auto* strip = new ThumbStrip(&page);
    strip->setGeometry(12, 12, 976, 96);
    page.show();
    strip->build(qint64(images.size()));
    strip->select(5);
    for (size_t i = 0; i < images.size(); ++i)
        strip->setImage(images[i], qint64(i));
    QTest::qWait(50);
    hover(strip->items()[7]);
    return save(&page, dir + "/strip" + suffix + ".png");
}

bool overview(const QString& dir, const QString& suffix, const std::vector<QImage>& images)
{
    ColorView page(Theme::bg());
    page.resize(1040, 560);
    auto* panel = new OverviewPanel(&page);
    panel->setGeometry(20, 20, 1000, 520);
    page.show();
    panel->build(qint64(images.size()), QSizeF(220, 124));
    for (size_t i = 0; i < images.size(); ++i)
        panel->setImage(images[i], qint64(i));
    panel->select(6);
    QTest::qWait(50);
    hover(panel->grid()->items()[2]);
    return save(&page, dir + "/overview" + suffix + ".png");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: pellora-gallery OUTPUT_DIR [SCALE]\n");
        return 2;
    }
    const QByteArray scale = argc > 2 ? QByteArray(argv[2]) : QByteArray("1");
    qputenv("QT_SCALE_FACTOR", scale);
    QApplication app(argc, argv);
    Package::setRoot(PELLORA_PACKAGE_DIR);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const QString suffix = "@" + QString::fromLatin1(scale) + "x";

    const auto pdf = PdfSource::open(Package::resource("sample.pdf"));
    const auto images = thumbnails(pdf, qint64(std::ceil(220 * app.devicePixelRatio())));
    const bool ok = controls(dir, suffix) && slides(dir, suffix, pdf) && strip(dir, suffix, images)
        && overview(dir, suffix, images);
    return ok ? 0 : 1;
}
