#include "InkCopy.h"
#include "InkExport.h"
#include "InkSimplify.h"
#include "MuContext.h"
#include "NewFile.h"
#include "Package.h"
#include "PdfFile.h"
#include "PdfSource.h"
#include "Strings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mupdf/pdf.h>

namespace {

QString fixture(const char* name)
{
    return QStringLiteral(PELLORA_FIXTURES_DIR "/") + QString::fromLatin1(name);
}

QString sampleDeck()
{
    return QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/sample.pdf");
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Everything in a folder, hidden files included: nothing half-written may
// stay behind.
QStringList listing(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

mode_t permissions(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
}

InkStroke stroke(std::vector<QPointF> points, QColor color = Qt::red, qreal width = 6, qreal opacity = 1)
{
    InkStroke s;
    s.points = std::move(points);
    s.color = color;
    s.width = width;
    s.opacity = opacity;
    return s;
}

// A zigzag across the middle of a page of `size` points, clear of the
// fixtures' band along one edge.
InkStroke acrossThePage(QSizeF size, QColor color = Qt::red, qreal width = 6, qreal opacity = 1)
{
    const double w = size.width(), h = size.height();
    return stroke({ { 0.25 * w, 0.35 * h }, { 0.5 * w, 0.6 * h }, { 0.7 * w, 0.4 * h } }, color, width, opacity);
}

QRectF pointBounds(const std::vector<QPointF>& points)
{
    InkStroke line;
    line.points = points;
    line.width = 0;
    return line.bounds();
}

struct Outcome {
    bool called = false;
    int calls = 0;
    InkExport::Result result;
};

std::shared_ptr<Outcome> startSave(const std::shared_ptr<PdfSource>& source, const InkPages& ink,
    const QString& documentsFolder, InkExport::Options options = {})
{
    auto outcome = std::make_shared<Outcome>();
    InkExport::save(
        source, ink, documentsFolder,
        [outcome](const InkExport::Result& result) {
            ++outcome->calls;
            outcome->called = true;
            outcome->result = result;
        },
        std::move(options));
    return outcome;
}

// A save reads and writes a whole document; under the sanitizers, slowly.
#define WAIT_FOR(outcome) QTRY_VERIFY_WITH_TIMEOUT((outcome)->called, 120000)

// An annotation of a saved copy, as MuPDF reads it back; rectangles in the
// page's points as shown, like the strokes.
struct Found {
    int page = -1;
    int type = -1;
    int colorCount = 0;
    float color[4] = {};
    float opacity = 1;
    float border = 0;
    int flags = 0;
    bool appearance = false;
    int vertices = 0;
    fz_rect rect = fz_empty_rect;
    fz_rect inkBounds = fz_empty_rect;
};

// MuPDF unwinds with longjmp: the reading happens in C calls only, in
// functions of their own.
bool readAnnotation(fz_context* ctx, pdf_annot* annotation, Found* out)
{
    fz_try(ctx)
    {
        out->type = pdf_annot_type(ctx, annotation);
        pdf_annot_color(ctx, annotation, &out->colorCount, out->color);
        out->opacity = pdf_annot_opacity(ctx, annotation);
        out->border = pdf_annot_border(ctx, annotation);
        out->flags = pdf_annot_flags(ctx, annotation);
        out->rect = pdf_bound_annot(ctx, annotation);
        out->appearance = pdf_is_stream(ctx, pdf_dict_getp(ctx, pdf_annot_obj(ctx, annotation), "AP/N"));
        for (int s = 0; s < pdf_annot_ink_list_count(ctx, annotation); ++s) {
            for (int k = 0; k < pdf_annot_ink_list_stroke_count(ctx, annotation, s); ++k) {
                out->inkBounds
                    = fz_include_point_in_rect(out->inkBounds, pdf_annot_ink_list_stroke_vertex(ctx, annotation, s, k));
                ++out->vertices;
            }
        }
    }
    fz_catch(ctx)
    {
        return false;
    }
    return true;
}

pdf_document* openCopy(fz_context* ctx, const char* path, bool* encrypted, int* pages)
{
    pdf_document* document = nullptr;
    fz_var(document);
    fz_try(ctx)
    {
        document = pdf_open_document(ctx, path);
        if (fz_needs_password(ctx, &document->super))
            fz_authenticate_password(ctx, &document->super, "");
        *encrypted = pdf_dict_get(ctx, pdf_trailer(ctx, document), PDF_NAME(Encrypt)) != nullptr;
        *pages = pdf_count_pages(ctx, document);
    }
    fz_catch(ctx)
    {
        pdf_drop_document(ctx, document);
        return nullptr;
    }
    return document;
}

pdf_page* loadPage(fz_context* ctx, pdf_document* document, int index, fz_rect* shown)
{
    pdf_page* page = nullptr;
    fz_var(page);
    fz_try(ctx)
    {
        page = pdf_load_page(ctx, document, index);
        *shown = fz_bound_page(ctx, &page->super);
    }
    fz_catch(ctx)
    {
        if (page)
            fz_drop_page(ctx, &page->super);
        return nullptr;
    }
    return page;
}

fz_rect shifted(fz_rect r, fz_rect shown)
{
    return fz_translate_rect(r, -shown.x0, -shown.y0);
}

struct Copy {
    bool opened = false;
    bool encrypted = false;
    int pages = 0;
    std::vector<Found> annotations;
};

Copy readCopy(const QString& path)
{
    Copy copy;
    MuContext context;
    fz_context* ctx = context.get();
    const QByteArray name = QFile::encodeName(path);
    pdf_document* document = openCopy(ctx, name.constData(), &copy.encrypted, &copy.pages);
    if (!document)
        return copy;
    copy.opened = true;
    for (int index = 0; index < copy.pages; ++index) {
        fz_rect shown;
        pdf_page* page = loadPage(ctx, document, index, &shown);
        if (!page) {
            copy.opened = false;
            break;
        }
        for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a)) {
            Found found;
            found.page = index;
            if (!readAnnotation(ctx, a, &found))
                found.type = -2;
            found.rect = shifted(found.rect, shown);
            found.inkBounds = shifted(found.inkBounds, shown);
            copy.annotations.push_back(found);
        }
        fz_drop_page(ctx, &page->super);
    }
    pdf_drop_document(ctx, document);
    return copy;
}

void compareRect(fz_rect actual, QRectF expected, double tolerance, const char* what)
{
    const double got[] = { actual.x0, actual.y0, actual.x1, actual.y1 };
    const double want[] = { expected.left(), expected.top(), expected.right(), expected.bottom() };
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(std::abs(got[i] - want[i]) <= tolerance,
            qPrintable(QString("%1: [%2 %3 %4 %5], expected [%6 %7 %8 %9]")
                           .arg(what)
                           .arg(got[0])
                           .arg(got[1])
                           .arg(got[2])
                           .arg(got[3])
                           .arg(want[0])
                           .arg(want[1])
                           .arg(want[2])
                           .arg(want[3])));
    }
}

// The bitmap of a page of `path`, one pixel a point.
QImage drawPage(const QString& path, qint64 page)
{
    const auto source = PdfSource::open(path);
    QImage drawn;
    bool called = false;
    source->render(page, qRound(source->sizes()[size_t(page)].width()), false, [&](const QImage& image) {
        drawn = image;
        called = true;
    });
    return QTest::qWaitFor([&] { return called; }, 120000) ? drawn : QImage();
}

// A folder that cannot be written to, even by root (who writes through any
// permission): a file system of its own, mounted read-only once filled. In
// a mount namespace of the test's own, so nothing stays mounted after it.
// For anyone but root, permissions do.
bool privateMounts = false;

class SealedFolder {
public:
    explicit SealedFolder(const QString& path, const char* options = "size=4m")
        : name_(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        if (privateMounts)
            mounted_ = ::mount("tmpfs", name_.constData(), "tmpfs", 0, options) == 0;
    }
    ~SealedFolder()
    {
        if (mounted_)
            ::umount2(name_.constData(), MNT_DETACH);
        else
            ::chmod(name_.constData(), 0755);
    }
    SealedFolder(const SealedFolder&) = delete;
    SealedFolder& operator=(const SealedFolder&) = delete;

    bool mounted() const { return mounted_; }
    bool seal()
    {
        if (mounted_)
            return ::mount(nullptr, name_.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        return ::geteuid() != 0 && ::chmod(name_.constData(), 0555) == 0;
    }

private:
    QByteArray name_;
    bool mounted_ = false;
};

// Root writes into and lists any folder whatever its modes; a test of
// what modes mean gives that up first. Done before any other thread starts,
// so that every thread started later goes without it too.
bool permissionsApply = false;

bool dropPermissionOverride()
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
    return ::syscall(SYS_capset, &header, data) == 0;
}

// The process's umask for the whole run: one with a bit outside 022, so that
// a copy's mode shows whether the umask was taken away.
constexpr mode_t testUmask = 027;

struct stat statOf(const QString& path)
{
    struct stat info { };
    ::stat(QFile::encodeName(path).constData(), &info);
    return info;
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Changes `path` as tools do that rewrite a file in place and keep its
// times: same size, other bytes, and the modification time of `before` put
// back. Only the kernel's change time can tell, and it moves with its
// clock's coarse ticks: the time is put back until the tick has come.
bool restamp(const QString& path, const struct stat& before)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    char byte = 0;
    const off_t middle = before.st_size / 2;
    bool done = ::pread(fd, &byte, 1, middle) == 1;
    byte = char(byte ^ 0x20);
    done = done && ::pwrite(fd, &byte, 1, middle) == 1;
    const struct timespec times[2] = { { 0, UTIME_OMIT }, before.st_mtim };
    const QDeadlineTimer patience(30000);
    struct stat now { };
    do {
        done = done && ::futimens(fd, times) == 0 && ::fstat(fd, &now) == 0;
    } while (done && sameTime(now.st_ctim, before.st_ctim) && !patience.hasExpired());
    ::close(fd);
    return done && now.st_size == before.st_size && sameTime(now.st_mtim, before.st_mtim)
        && !sameTime(now.st_ctim, before.st_ctim);
}

// A descriptor that closes itself.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool writeAll(int fd, const QByteArray& bytes)
{
    return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

} // namespace

class InkExportTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Package::setRoot(PELLORA_PACKAGE_DIR);
        QVERIFY(!Strings::get("ink.saved").startsWith('['));
        // Before any other thread is started, so that the save's threads
        // share the namespace.
        privateMounts = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
            && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        permissionsApply = ::geteuid() != 0 || dropPermissionOverride();
        // Before the first save, which reads it once.
        ::umask(testUmask);
    }

    void copyNames_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first") << "talk.pdf" << 1 << "talk-ink.pdf";
        QTest::newRow("second") << "talk.pdf" << 2 << "talk-ink-2.pdf";
        QTest::newRow("twelfth") << "talk.pdf" << 12 << "talk-ink-12.pdf";
        QTest::newRow("ending in capitals") << "TALK.PDF" << 1 << "TALK-ink.PDF";
        QTest::newRow("dots inside") << "v1.2.final.pdf" << 2 << "v1.2.final-ink-2.pdf";
        QTest::newRow("no ending") << "talk" << 1 << "talk-ink.pdf";
        QTest::newRow("another ending") << "talk.pdf.bak" << 1 << "talk.pdf.bak-ink.pdf";
        QTest::newRow("only the ending") << ".pdf" << 1 << ".pdf-ink.pdf";
        QTest::newRow("copy of a copy") << "talk-ink.pdf" << 1 << "talk-ink-ink.pdf";
        QTest::newRow("spaces and accents") << "Relazione finale è.pdf" << 1 << "Relazione finale è-ink.pdf";
        QTest::newRow("a path gives its name only") << "../../etc/talk.pdf" << 1 << "talk-ink.pdf";
    }

    void copyNames()
    {
        QFETCH(QString, original);
        QFETCH(int, number);
        QFETCH(QString, expected);
        QCOMPARE(InkExport::copyName(original, number), expected);
    }

    void longNamesAreShortenedWholeCharacters_data()
    {
        QTest::addColumn<QString>("character");
        QTest::newRow("ASCII") << "a";
        QTest::newRow("two bytes") << "è";
        QTest::newRow("three bytes") << "€";
        QTest::newRow("four bytes, two UTF-16 units") << "😀";
    }

    void longNamesAreShortenedWholeCharacters()
    {
        QFETCH(QString, character);
        const QString original = character.repeated(250) + ".pdf";
        for (const int number : { 1, 2, InkExport::maxNumber }) {
            const QString name = InkExport::copyName(original, number);
            const QByteArray encoded = QFile::encodeName(name);
            QVERIFY2(encoded.size() <= NAME_MAX, qPrintable(QString::number(encoded.size())));
            QVERIFY(encoded.size() > NAME_MAX - 4); // shortened no more than needed
            QCOMPARE(QFile::decodeName(encoded), name); // no character cut in two
            const QString suffix = number == 1 ? "-ink.pdf" : QString("-ink-%1.pdf").arg(number);
            QVERIFY(name.endsWith(suffix));
            QVERIFY(name.startsWith(character.repeated(10)));
        }
    }

    void simplifyKeepsTheShape_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("atMost"); // points left
        QTest::newRow("a straight line") << "line" << 1000000 << int(InkSimplify::maxPoints) << 2;
        QTest::newRow("a circle") << "circle" << 100000 << int(InkSimplify::maxPoints) << 400;
        QTest::newRow("a circle over a small cap") << "circle" << 100000 << 16 << 16;
        QTest::newRow("a pen resting in one place") << "still" << 50000 << int(InkSimplify::maxPoints) << 1;
        QTest::newRow("a dot") << "dot" << 1 << int(InkSimplify::maxPoints) << 1;
        QTest::newRow("points that are not numbers") << "nan" << 1000 << int(InkSimplify::maxPoints) << 2;
    }

    void simplifyKeepsTheShape()
    {
        QFETCH(QString, shape);
        QFETCH(int, count);
        QFETCH(int, cap);
        QFETCH(int, atMost);
        std::vector<QPointF> points;
        for (int i = 0; i < count; ++i) {
            const double t = double(i) / std::max(1, count - 1);
            if (shape == "line")
                points.emplace_back(100 + 400 * t, 100 + 300 * t);
            else if (shape == "circle")
                points.emplace_back(300 + 200 * std::cos(2 * M_PI * t), 300 + 200 * std::sin(2 * M_PI * t));
            else if (shape == "still" || shape == "dot")
                points.emplace_back(50, 60);
            else // every other point is not a number
                points.emplace_back(i % 2 ? std::numeric_limits<double>::quiet_NaN() : 100 + 400 * t, 100.0);
        }
        const std::vector<QPointF> kept = InkSimplify::simplify(points, InkSimplify::tolerance, size_t(cap));
        QVERIFY2(int(kept.size()) <= atMost, qPrintable(QString::number(kept.size())));
        QVERIFY(!kept.empty());
        for (const QPointF& p : kept)
            QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
        QCOMPARE(kept.front(), points.front());
        if (shape == "circle" && cap >= int(InkSimplify::maxPoints)) {
            // Every point of the circle stays within the tolerance of the
            // polyline kept (each is near one of its chords).
            for (size_t i = 0; i < points.size(); i += 97) {
                double nearest = 1e9;
                for (size_t k = 0; k + 1 < kept.size(); ++k) {
                    const QPointF a = kept[k], b = kept[k + 1], ab = b - a;
                    const double t
                        = std::clamp(QPointF::dotProduct(points[i] - a, ab) / QPointF::dotProduct(ab, ab), 0.0, 1.0);
                    nearest = std::min(nearest, QLineF(points[i], a + t * ab).length());
                }
                QVERIFY2(nearest <= 2 * InkSimplify::tolerance, qPrintable(QString::number(nearest)));
            }
        }
    }

    // The width of a stroke at a point, as the screen draws it and as the
    // copy keeps it.
    void strokeWidthAtAPoint_data()
    {
        QTest::addColumn<QList<float>>("pressures");
        QTest::addColumn<int>("point");
        QTest::addColumn<double>("expected"); // of a stroke 10 wide

        QTest::newRow("no pressure: the whole width") << QList<float>() << 0 << 10.0;
        QTest::newRow("full pressure") << QList<float> { 1.0F } << 0 << 10.0;
        QTest::newRow("half pressure") << QList<float> { 0.5F } << 0 << 6.0;
        QTest::newRow("no pressure: a fifth") << QList<float> { 0.0F } << 0 << 2.0;
        QTest::newRow("below nothing: a fifth") << QList<float> { -3.0F } << 0 << 2.0;
        QTest::newRow("beyond full") << QList<float> { 7.0F } << 0 << 10.0;
        QTest::newRow("the point asked for") << QList<float> { 1.0F, 0.25F } << 1 << 4.0;
        QTest::newRow("a point beyond the pressures") << QList<float> { 0.0F } << 3 << 10.0;
        QTest::newRow("a pressure that is not a number") << QList<float> { std::nanf("") } << 0 << 10.0;
    }

    void strokeWidthAtAPoint()
    {
        QFETCH(QList<float>, pressures);
        QFETCH(int, point);
        QFETCH(double, expected);
        InkStroke s = stroke({ { 1, 1 }, { 2, 2 } }, Qt::red, 10);
        s.pressures.assign(pressures.begin(), pressures.end());
        QVERIFY2(std::abs(s.widthAt(size_t(point)) - expected) < 1e-6,
            qPrintable(QString::number(s.widthAt(size_t(point)))));
    }

    // One stroke on each kind of page: the annotation lands where the
    // stroke was drawn on the page as shown, whatever the page's rotation,
    // crop box or media box, with the stroke's colour, opacity and width.
    void annotationsLandWhereDrawn_data()
    {
        QTest::addColumn<int>("page"); // of ink.pdf
        QTest::addColumn<QColor>("color");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("width");
        QTest::addColumn<QList<float>>("pressures");
        QTest::addColumn<double>("border"); // expected /BS /W, in the page's points

        QTest::newRow("upright, red pen") << 0 << QColor(Qt::red) << 1.0 << 6.0 << QList<float>() << 6.0;
        QTest::newRow("quarter turn, crop box off the origin")
            << 1 << QColor(0, 90, 220) << 1.0 << 6.0 << QList<float>() << 6.0;
        QTest::newRow("three quarters") << 2 << QColor(0, 160, 60) << 1.0 << 6.0 << QList<float>() << 6.0;
        QTest::newRow("crop box off the origin, highlighter")
            << 3 << QColor(255, 220, 0) << 0.4 << 16.0 << QList<float>() << 16.0;
        // As wide as the screen drew its widest point: 8 × (0.2 + 0.8 × 0.75).
        QTest::newRow("half a turn and a crop box, pressure")
            << 4 << QColor(Qt::red) << 1.0 << 8.0 << QList<float> { 0.2F, 0.75F, 0.5F } << 6.4;
        // A stylus barely touching still left a line on the screen: a fifth
        // of the width, not none.
        QTest::newRow("no pressure at all")
            << 0 << QColor(Qt::red) << 1.0 << 16.0 << QList<float> { 0.0F, 0.0F, 0.0F } << 3.2;
        QTest::newRow("media box off the origin") << 5 << QColor(Qt::black) << 1.0 << 6.0 << QList<float>() << 6.0;
    }

    void annotationsLandWhereDrawn()
    {
        QFETCH(int, page);
        QFETCH(QColor, color);
        QFETCH(double, opacity);
        QFETCH(double, width);
        QFETCH(QList<float>, pressures);
        QFETCH(double, border);

        QTemporaryDir dir;
        const QString path = dir.filePath("talk.pdf");
        QVERIFY(QFile::copy(fixture("ink.pdf"), path));
        const auto source = PdfSource::open(path);
        const QSizeF size = source->sizes()[size_t(page)];
        InkStroke drawn = acrossThePage(size, color, width, opacity);
        drawn.pressures.assign(pressures.begin(), pressures.end());
        drawn.tool = opacity < 1 ? InkStroke::Tool::Highlighter : InkStroke::Tool::Pen;

        const auto outcome = startSave(source, { { page, { drawn } } }, dir.filePath("Documents"));
        WAIT_FOR(outcome);
        QVERIFY2(outcome->result.saved, qPrintable(outcome->result.message));
        QCOMPARE(outcome->result.path, dir.filePath("talk-ink.pdf"));
        QVERIFY(outcome->result.message.contains(dir.filePath("talk-ink.pdf")));

        const Copy copy = readCopy(outcome->result.path);
        QVERIFY(copy.opened);
        QCOMPARE(copy.pages, 6);
        QCOMPARE(copy.annotations.size(), size_t(1));
        const Found& found = copy.annotations.front();
        QCOMPARE(found.page, page);
        QCOMPARE(found.type, int(PDF_ANNOT_INK));
        QCOMPARE(found.colorCount, 3);
        QVERIFY(std::abs(found.color[0] - color.redF()) < 0.01);
        QVERIFY(std::abs(found.color[1] - color.greenF()) < 0.01);
        QVERIFY(std::abs(found.color[2] - color.blueF()) < 0.01);
        QVERIFY(std::abs(found.opacity - opacity) < 0.01);
        QVERIFY2(std::abs(found.border - border) < 0.01, qPrintable(QString::number(found.border)));
        QVERIFY(found.appearance);
        QVERIFY(found.flags & PDF_ANNOT_IS_PRINT);
        QCOMPARE(found.vertices, 3);
        compareRect(found.inkBounds, pointBounds(drawn.points), 0.5, "ink list");
        // The annotation covers the whole stroke, and little more (readers
        // round the ends and corners, so it may take a whole width).
        const double half = border / 2;
        compareRect(
            found.rect, pointBounds(drawn.points).adjusted(-border, -border, border, border), half + 1.0, "annotation");

        // Drawn by MuPDF from the copy, the stroke covers its own middle
        // point, in its colour over the white page.
        const QImage image = drawPage(outcome->result.path, page);
        QVERIFY(!image.isNull());
        const QPoint middle = drawn.points[1].toPoint();
        const QColor shown = image.pixelColor(middle);
        const auto blend = [&](double c) { return int(std::lround(255 * (1 - opacity) + 255 * c * opacity)); };
        QVERIFY2(std::abs(shown.red() - blend(color.redF())) <= 12
                && std::abs(shown.green() - blend(color.greenF())) <= 12
                && std::abs(shown.blue() - blend(color.blueF())) <= 12,
            qPrintable(shown.name()));
        // And nothing a stroke's width away from it.
        QCOMPARE(image.pixelColor(middle + QPoint(0, 3 * int(width))), QColor(Qt::white));
    }

    void everyPageKeepsItsStrokesInOrder()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("talk.pdf");
        QVERIFY(QFile::copy(fixture("ink.pdf"), path));
        const auto source = PdfSource::open(path);
        const QColor colors[] = { Qt::red, Qt::green, Qt::blue };
        InkPages ink;
        for (const qint64 page : { 0, 2, 5 }) {
            for (const QColor& color : colors)
                ink[page].push_back(acrossThePage(source->sizes()[size_t(page)], color));
        }
        // Beyond the document, and strokes with nothing to draw: left out.
        ink[6].push_back(acrossThePage({ 100, 100 }));
        ink[-1].push_back(acrossThePage({ 100, 100 }));
        ink[1].push_back(stroke({}));
        ink[1].push_back(stroke({ { std::nan(""), 3 } }));

        const auto outcome = startSave(source, ink, dir.filePath("Documents"));
        WAIT_FOR(outcome);
        QVERIFY2(outcome->result.saved, qPrintable(outcome->result.message));
        const Copy copy = readCopy(outcome->result.path);
        QCOMPARE(copy.annotations.size(), size_t(9));
        for (size_t i = 0; i < 9; ++i) {
            const Found& found = copy.annotations[i];
            const int pages[] = { 0, 2, 5 };
            QCOMPARE(found.page, pages[i / 3]);
            QCOMPARE(QColor::fromRgbF(found.color[0], found.color[1], found.color[2]).toRgb(), colors[i % 3].toRgb());
        }
        QCOMPARE(outcome->calls, 1);
    }

    void aLoneDotIsDrawn()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("talk.pdf");
        QVERIFY(QFile::copy(fixture("ink.pdf"), path));
        const auto source = PdfSource::open(path);
        const auto outcome = startSave(source, { { 0, { stroke({ { 300, 400 } }, Qt::blue, 10) } } }, {});
        WAIT_FOR(outcome);
        QVERIFY2(outcome->result.saved, qPrintable(outcome->result.message));
        QCOMPARE(readCopy(outcome->result.path).annotations.size(), size_t(1));
        const QColor shown = drawPage(outcome->result.path, 0).pixelColor(300, 400);
        QVERIFY2(shown.blue() > 200 && shown.red() < 60, qPrintable(shown.name()));
    }

    // Where the copy goes and what it is called; whatever happens, the
    // original and every file already there stay as they were, and nothing
    // half-written is left anywhere.
    void namesAndFolders_data()
    {
        QTest::addColumn<QStringList>("taken"); // names already beside the document
        QTest::addColumn<QStringList>("takenInDocuments");
        QTest::addColumn<QString>("besideKind"); // "writable", "sealed", "unlistable"
        QTest::addColumn<QString>("documents"); // "writable", "missing", "sealed", "none"
        QTest::addColumn<QString>("expected"); // folder/name; empty: not saved
        QTest::addColumn<QString>("messageKey");

        const QStringList none;
        QTest::newRow("a free name") << none << none << "writable"
                                     << "writable"
                                     << "beside/talk-ink.pdf"
                                     << "ink.saved";
        QTest::newRow("name taken: -2") << QStringList { "talk-ink.pdf" } << none << "writable"
                                        << "writable"
                                        << "beside/talk-ink-2.pdf"
                                        << "ink.saved";
        QTest::newRow("two taken: -3") << QStringList { "talk-ink.pdf", "talk-ink-2.pdf" } << none << "writable"
                                       << "writable"
                                       << "beside/talk-ink-3.pdf"
                                       << "ink.saved";
        QTest::newRow("a gap is filled") << QStringList { "talk-ink-2.pdf" } << none << "writable"
                                         << "writable"
                                         << "beside/talk-ink.pdf"
                                         << "ink.saved";
        QTest::newRow("a dangling link holds its name") << QStringList { "talk-ink.pdf>nowhere" } << none << "writable"
                                                        << "writable"
                                                        << "beside/talk-ink-2.pdf"
                                                        << "ink.saved";
        QTest::newRow("a folder holds its name") << QStringList { "talk-ink.pdf/" } << none << "writable"
                                                 << "writable"
                                                 << "beside/talk-ink-2.pdf"
                                                 << "ink.saved";
        QTest::newRow("read-only folder: documents folder") << none << none << "sealed"
                                                            << "writable"
                                                            << "documents/talk-ink.pdf"
                                                            << "ink.savedInDocuments";
        QTest::newRow("read-only folder, name taken in documents") << none << QStringList { "talk-ink.pdf" } << "sealed"
                                                                   << "writable"
                                                                   << "documents/talk-ink-2.pdf"
                                                                   << "ink.savedInDocuments";
        QTest::newRow("read-only folder, documents folder made") << none << none << "sealed"
                                                                 << "missing"
                                                                 << "documents/talk-ink.pdf"
                                                                 << "ink.savedInDocuments";
        QTest::newRow("neither writable") << none << none << "sealed"
                                          << "sealed" << QString() << "ink.readOnly";
        QTest::newRow("read-only folder, no documents folder given") << none << none << "sealed"
                                                                     << "none" << QString() << "ink.failed";
        // The folder is not listed to write into it, nor to flush it.
        QTest::newRow("a folder one may write to but not list") << none << none << "unlistable"
                                                                << "writable"
                                                                << "beside/talk-ink.pdf"
                                                                << "ink.saved";
    }

    void namesAndFolders()
    {
        QFETCH(QStringList, taken);
        QFETCH(QStringList, takenInDocuments);
        QFETCH(QString, besideKind);
        QFETCH(QString, documents);
        QFETCH(QString, expected);
        QFETCH(QString, messageKey);

        QTemporaryDir dir;
        const QString beside = dir.filePath("beside");
        const QString documentsFolder = dir.filePath("documents");
        SealedFolder besideFolder(beside);
        std::optional<SealedFolder> sealedDocuments;
        if (documents == "sealed")
            sealedDocuments.emplace(documentsFolder);
        else if (documents != "missing")
            QVERIFY(QDir().mkpath(documentsFolder));

        const QString original = beside + "/talk.pdf";
        QVERIFY(QFile::copy(fixture("ink.pdf"), original));
        QCOMPARE(::chmod(QFile::encodeName(original).constData(), 0644), 0);
        const QByteArray originalBytes = contents(original);
        const auto fill = [](const QString& folder, const QStringList& names) {
            for (const QString& entry : names) {
                const QString name = entry.section('>', 0, 0);
                if (entry.contains('>'))
                    QVERIFY(QFile::link(entry.section('>', 1), folder + '/' + name));
                else if (name.endsWith('/'))
                    QVERIFY(QDir(folder).mkdir(name.chopped(1)));
                else
                    QVERIFY(writeFile(folder + '/' + name, "taken " + name.toUtf8()));
            }
        };
        fill(beside, taken);
        fill(documentsFolder, takenInDocuments);
        const QStringList besideBefore = listing(beside);
        const QStringList documentsBefore = listing(documentsFolder);
        if (besideKind == "sealed" && !besideFolder.seal())
            QSKIP("A read-only folder needs a file system of its own when running as root, and it cannot be mounted");
        if (sealedDocuments && !sealedDocuments->seal())
            QSKIP("A read-only folder needs a file system of its own when running as root, and it cannot be mounted");

        const auto source = PdfSource::open(original);
        struct ListableAgain {
            QByteArray folder;
            ~ListableAgain()
            {
                if (!folder.isEmpty())
                    ::chmod(folder.constData(), 0755);
            }
        } listableAgain;
        if (besideKind == "unlistable") {
            if (!permissionsApply)
                QSKIP("Root lists any folder, and could not give that up here");
            listableAgain.folder = QFile::encodeName(beside);
            QCOMPARE(::chmod(listableAgain.folder.constData(), 0300), 0);
            QVERIFY(QDir(beside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        }
        const auto outcome = startSave(source, { { 0, { acrossThePage(source->sizes()[0]) } } },
            documents == "none" ? QString() : documentsFolder);
        WAIT_FOR(outcome);
        const InkExport::Result& result = outcome->result;
        if (!listableAgain.folder.isEmpty())
            QCOMPARE(::chmod(listableAgain.folder.constData(), 0755), 0);

        QCOMPARE(result.saved, !expected.isEmpty());
        QVERIFY(!result.message.isEmpty());
        const QString keyText = Strings::get(messageKey);
        QVERIFY2(result.message.startsWith(keyText.left(keyText.indexOf('{'))), qPrintable(result.message));
        QCOMPARE(contents(original), originalBytes);
        for (const QString& entry : taken + takenInDocuments) {
            const QString name = entry.section('>', 0, 0);
            if (!entry.contains('>') && !name.endsWith('/')) {
                const QString folder = takenInDocuments.contains(entry) ? documentsFolder : beside;
                QCOMPARE(contents(folder + '/' + name), "taken " + name.toUtf8());
            }
        }

        QStringList besideAfter = besideBefore;
        QStringList documentsAfter = documentsBefore;
        if (!expected.isEmpty()) {
            const QString folder = expected.section('/', 0, 0) == "beside" ? beside : documentsFolder;
            const QString name = expected.section('/', 1);
            QCOMPARE(result.path, folder + '/' + name);
            QVERIFY(result.message.contains(result.path));
            (folder == beside ? besideAfter : documentsAfter).append(name);
            besideAfter.sort();
            documentsAfter.sort();
            QCOMPARE(readCopy(result.path).annotations.size(), size_t(1));
            // Readable by whoever may read the original, as far as the
            // umask allows, no one else.
            QCOMPARE(permissions(result.path), mode_t(0644 & ~testUmask));
        }
        QCOMPARE(listing(beside), besideAfter);
        QCOMPARE(listing(documentsFolder), documentsAfter);
    }

    // The copy may be read by whoever may read the original, written only
    // by its owner, and the umask has the last word: an original that anyone
    // may change, in a shared folder, never gives a copy anyone may change.
    void copyPermissions_data()
    {
        QTest::addColumn<int>("original");
        QTest::addColumn<int>("expected"); // under the test's umask, 027

        QTest::newRow("anyone may write") << 0666 << 0640;
        QTest::newRow("anyone may read") << 0644 << 0640;
        QTest::newRow("the group may write") << 0660 << 0640;
        QTest::newRow("the group may read") << 0640 << 0640;
        QTest::newRow("private") << 0600 << 0600;
        QTest::newRow("others, not the group, may read") << 0604 << 0600;
        QTest::newRow("read-only to its owner") << 0400 << 0600;
        QTest::newRow("executable by all") << 0777 << 0640;
    }

    void copyPermissions()
    {
        QFETCH(int, original);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("talk.pdf");
        QVERIFY(QFile::copy(fixture("ink.pdf"), path));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(original)), 0);
        const auto source = PdfSource::open(path);
        const auto outcome = startSave(source, { { 0, { acrossThePage(source->sizes()[0]) } } }, {});
        WAIT_FOR(outcome);
        QVERIFY2(outcome->result.saved, qPrintable(outcome->result.message));
        QCOMPARE(QString::number(permissions(outcome->result.path), 8), QString::number(expected, 8));
        QCOMPARE(permissions(path), mode_t(original));
    }

    void copiesMadeAtOnceTakeNamesOfTheirOwn()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("talk.pdf");
        QVERIFY(QFile::copy(fixture("ink.pdf"), path));
        const auto source = PdfSource::open(path);
        std::vector<std::shared_ptr<Outcome>> outcomes;
        for (int i = 0; i < 4; ++i)
            outcomes.push_back(startSave(source, { { 0, { acrossThePage(source->sizes()[0]) } } }, {}));
        QStringList paths;
        for (const auto& outcome : outcomes) {
            WAIT_FOR(outcome);
            QVERIFY2(outcome->result.saved, qPrintable(outcome->result.message));
            paths.append(QFileInfo(outcome->result.path).fileName());
        }
        paths.sort();
        QCOMPARE(paths, QStringList({ "talk-ink-2.pdf", "talk-ink-3.pdf", "talk-ink-4.pdf", "talk-ink.pdf" }));
        QCOMPARE(listing(dir.path()),
            QStringList({ "talk-ink-2.pdf", "talk-ink-3.pdf", "talk-ink-4.pdf", "talk-ink.pdf", "talk.pdf" }));
    }

    // What the copy is made from: the document as it was presented. A file
    // read whole at opening keeps that version; one kept open is read
    // again, and refused once it was changed in place, whether before the
    // save or while MuPDF reads it to write the copy.
    void fileChangedOnDiskSinceOpening_data()
    {
        QTest::addColumn<qint64>("inMemoryLimit");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("when"); // "before": before the save; "writing": once the copy is written
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("remark");

        const qint64 whole = PdfSource::Limits {}.inMemoryLimit;
        QTest::newRow("read whole, unchanged") << whole << "none"
                                               << "before" << true << false;
        QTest::newRow("read whole, rewritten in place") << whole << "rewrite"
                                                        << "before" << true << true;
        QTest::newRow("read whole, replaced by rename") << whole << "rename"
                                                        << "before" << true << true;
        QTest::newRow("read whole, bytes changed, time put back") << whole << "restamp"
                                                                  << "before" << true << true;
        QTest::newRow("kept open, unchanged") << qint64(16) << "none"
                                              << "before" << true << false;
        QTest::newRow("kept open, replaced by rename") << qint64(16) << "rename"
                                                       << "before" << true << true;
        QTest::newRow("kept open, rewritten in place") << qint64(16) << "rewrite"
                                                       << "before" << false << false;
        QTest::newRow("kept open, only touched") << qint64(16) << "touch"
                                                 << "before" << false << false;
        QTest::newRow("kept open, bytes changed, time put back") << qint64(16) << "restamp"
                                                                 << "before" << false << false;

        QTest::newRow("read whole, rewritten during the save") << whole << "rewrite"
                                                               << "writing" << true << true;
        QTest::newRow("kept open, unchanged during the save") << qint64(16) << "none"
                                                              << "writing" << true << false;
        QTest::newRow("kept open, replaced by rename during the save") << qint64(16) << "rename"
                                                                       << "writing" << true << true;
        QTest::newRow("kept open, rewritten during the save") << qint64(16) << "rewrite"
                                                              << "writing" << false << false;
        QTest::newRow("kept open, touched during the save") << qint64(16) << "touch"
                                                            << "writing" << false << false;
        QTest::newRow("kept open, bytes changed, time put back during the save") << qint64(16) << "restamp"
                                                                                 << "writing" << false << false;
    }

    void fileChangedOnDiskSinceOpening()
    {
        QFETCH(qint64, inMemoryLimit);
        QFETCH(QString, change);
        QFETCH(QString, when);
        QFETCH(bool, saved);
        QFETCH(bool, remark);

        QTemporaryDir dir;
        const QString path = dir.filePath("talk.pdf");
        QVERIFY(QFile::copy(fixture("ink.pdf"), path));
        const struct stat opened = statOf(path);
        PdfSource::Limits limits;
        limits.inMemoryLimit = inMemoryLimit;
        const auto source = PdfSource::open(path, limits);

        const QByteArray other = contents(sampleDeck());
        // On the saving thread for a change during the save: no test macro
        // there, only what happened, checked once the save is done.
        struct Changed {
            bool done = false;
            QByteArray onDisk;
        };
        const auto changed = std::make_shared<Changed>();
        const QString fresh = dir.filePath("fresh.pdf");
        const auto makeChange = [=] {
            bool done = true;
            if (change == "rewrite") {
                done = writeFile(path, other);
            } else if (change == "rename") {
                done = writeFile(fresh, other)
                    && ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0;
            } else if (change == "touch") {
                const struct timespec times[2] = { { 0, UTIME_OMIT }, { 1000000000, 0 } };
                done = ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
            } else if (change == "restamp") {
                done = restamp(path, opened);
            }
            changed->done = done;
            changed->onDisk = contents(path);
        };
        InkExport::Options options;
        if (when == "before")
            makeChange();
        else
            options.written = makeChange;

        const auto outcome = startSave(source, { { 0, { acrossThePage(source->sizes()[0]) } } }, {}, options);
        WAIT_FOR(outcome);
        QVERIFY(changed->done);
        QCOMPARE(outcome->result.saved, saved);
        QCOMPARE(outcome->result.message.contains(Strings::get("ink.asPresented")), remark);
        QCOMPARE(contents(path), changed->onDisk);
        if (!saved) {
            QCOMPARE(outcome->result.message, Strings::get("ink.changed"));
            QCOMPARE(listing(dir.path()), QStringList { "talk.pdf" });
            return;
        }
        // The version presented: six pages, not the twelve now on disk.
        const Copy copy = readCopy(outcome->result.path);
        QCOMPARE(copy.pages, 6);
        QCOMPARE(copy.annotations.size(), size_t(1));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ink"); // "none", "empty", "beyond", "one"
        QTest::addColumn<QString>("messageKey");
        QTest::newRow("no ink at all") << "ink.pdf"
                                       << "none"
                                       << "ink.nothing";
        QTest::newRow("strokes without points") << "ink.pdf"
                                                << "empty"
                                                << "ink.nothing";
        QTest::newRow("only pages beyond the document") << "ink.pdf"
                                                        << "beyond"
                                                        << "ink.nothing";
        QTest::newRow("annotating forbidden by its owner") << "no-annotations.pdf"
                                                           << "one"
                                                           << "ink.forbidden";
    }

    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, ink);
        QFETCH(QString, messageKey);
        QTemporaryDir dir;
        const QString path = dir.filePath("talk.pdf");
        QVERIFY(QFile::copy(fixture(name.toLatin1().constData()), path));
        const auto source = PdfSource::open(path);
        InkPages pages;
        if (ink == "empty")
            pages[0] = { stroke({}), stroke({ { std::nan(""), std::nan("") } }) };
        else if (ink == "beyond")
            pages[source->pageCount()] = { acrossThePage(source->sizes()[0]) };
        else if (ink == "one")
            pages[0] = { acrossThePage(source->sizes()[0]) };
        const auto outcome = startSave(source, pages, dir.filePath("Documents"));
        WAIT_FOR(outcome);
        QVERIFY(!outcome->result.saved);
        QCOMPARE(outcome->result.message, Strings::get(messageKey));
        QCOMPARE(outcome->result.path, QString());
        QCOMPARE(listing(dir.path()), QStringList { "talk.pdf" });
    }

    // The copy of an encrypted document is encrypted the same way, and still
    // opens without a password.
    void encryptionIsKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("talk.pdf");
        QVERIFY(QFile::copy(fixture("encrypted-empty.pdf"), path));
        const auto source = PdfSource::open(path);
        const auto outcome = startSave(source, { { 0, { acrossThePage(source->sizes()[0]) } } }, {});
        WAIT_FOR(outcome);
        QVERIFY2(outcome->result.saved, qPrintable(outcome->result.message));
        const Copy copy = readCopy(outcome->result.path);
        QVERIFY(copy.encrypted);
        QCOMPARE(copy.annotations.size(), size_t(1));
        QCOMPARE(copy.annotations.front().type, int(PDF_ANNOT_INK));
        QCOMPARE(PdfSource::open(outcome->result.path)->pageCount(), 1);
    }

    // A stroke of a million points saves, with no more than a reader needs.
    void aMillionPointStrokeSaves_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::newRow("a spiral") << "spiral";
        QTest::newRow("a scribble") << "scribble";
    }

    void aMillionPointStrokeSaves()
    {
        QFETCH(QString, shape);
        QTemporaryDir dir;
        const QString path = dir.filePath("talk.pdf");
        QVERIFY(QFile::copy(fixture("ink.pdf"), path));
        const auto source = PdfSource::open(path);
        InkStroke big = stroke({}, Qt::red, 2);
        big.points.reserve(1000000);
        big.pressures.reserve(1000000);
        quint32 random = 12345;
        for (int i = 0; i < 1000000; ++i) {
            const double t = i / 1e6;
            if (shape == "spiral") {
                big.points.emplace_back(
                    306 + 250 * t * std::cos(60 * M_PI * t), 396 + 250 * t * std::sin(60 * M_PI * t));
            } else {
                random = random * 1664525 + 1013904223;
                big.points.emplace_back(100 + (random >> 8) % 400, 100 + (random >> 4) % 600);
            }
            big.pressures.push_back(float(i % 100) / 100);
        }
        const auto outcome = startSave(source, { { 0, { big } } }, {});
        WAIT_FOR(outcome);
        QVERIFY2(outcome->result.saved, qPrintable(outcome->result.message));
        const Copy copy = readCopy(outcome->result.path);
        QCOMPARE(copy.annotations.size(), size_t(1));
        const Found& found = copy.annotations.front();
        QVERIFY2(found.vertices >= 2 && found.vertices <= int(InkSimplify::maxPoints),
            qPrintable(QString::number(found.vertices)));
        if (shape == "spiral")
            compareRect(found.inkBounds, pointBounds(big.points), 1.0, "ink list");
        QVERIFY2(std::abs(found.border - 2 * (0.2 + 0.8 * 0.99)) < 0.001, qPrintable(QString::number(found.border)));
    }

    // The write fails for want of space: a clear message, no copy, and no
    // temporary file left on the full disk.
    void aFullDiskLeavesNothingBehind()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("small");
        SealedFolder small(folder, "size=64k");
        if (!small.mounted())
            QSKIP("A full disk is a small file system of its own, which only root can mount here");
        const QString path = folder + "/talk.pdf";
        QVERIFY(QFile::copy(fixture("ink.pdf"), path));
        const QByteArray originalBytes = contents(path);
        // Every block taken.
        QFile filler(folder + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) { }
        filler.close();
        const QStringList before = listing(folder);

        const auto source = PdfSource::open(path);
        const auto outcome
            = startSave(source, { { 0, { acrossThePage(source->sizes()[0]) } } }, dir.filePath("Documents"));
        WAIT_FOR(outcome);
        QVERIFY(!outcome->result.saved);
        QCOMPARE(outcome->result.message, Strings::format("ink.diskFull", { { "folder", folder } }));
        QCOMPARE(listing(folder), before);
        QCOMPARE(contents(path), originalBytes);
        // A full disk is not a read-only one: the copy does not go elsewhere.
        QVERIFY(!QFileInfo::exists(dir.filePath("Documents")));
    }

    // Whatever is thrown while a copy is made ends that save with a reason,
    // not the application, and leaves nothing behind.
    void anExceptionEndsOnlyTheSave_data()
    {
        QTest::addColumn<QString>("thrown");
        QTest::addColumn<QString>("messageKey");
        QTest::newRow("out of memory") << "bad_alloc"
                                       << "ink.noMemory";
        QTest::newRow("anything else") << "runtime_error"
                                       << "ink.unexpected";
    }

    void anExceptionEndsOnlyTheSave()
    {
        QFETCH(QString, thrown);
        QFETCH(QString, messageKey);
        QTemporaryDir dir;
        const QString path = dir.filePath("talk.pdf");
        QVERIFY(QFile::copy(fixture("ink.pdf"), path));
        const QByteArray originalBytes = contents(path);
        const auto source = PdfSource::open(path);
        InkExport::Options options;
        options.written = [thrown] {
            if (thrown == "bad_alloc")
                throw std::bad_alloc();
            throw std::runtime_error("thrown by the test");
        };
        const auto outcome
            = startSave(source, { { 0, { acrossThePage(source->sizes()[0]) } } }, dir.filePath("Documents"), options);
        WAIT_FOR(outcome);
        QVERIFY(!outcome->result.saved);
        QCOMPARE(outcome->result.message, Strings::get(messageKey));
        QCOMPARE(outcome->calls, 1);
        QCOMPARE(listing(dir.path()), QStringList { "talk.pdf" });
        QCOMPARE(contents(path), originalBytes);
        // And the next save goes ahead.
        const auto next = startSave(source, { { 0, { acrossThePage(source->sizes()[0]) } } }, {});
        WAIT_FOR(next);
        QVERIFY2(next->result.saved, qPrintable(next->result.message));
    }

    // A document read again within its memory cap that then runs out of
    // memory adding the ink or writing the copy is said to be so, not to be
    // unreadable.
    void runningOutOfMemoryIsSaidSo()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("talk.pdf");
        QVERIFY(QFile::copy(fixture("ink.pdf"), path));
        const auto file = std::make_shared<const PdfFile>(path);
        InkPages ink;
        for (int page = 0; page < 6; ++page)
            ink[page] = { acrossThePage({ 300, 300 }), acrossThePage({ 400, 400 }) };

        // The least memory in which the document opens, found by halving:
        // just enough to read it, not enough to do more.
        size_t least = 1, most = size_t(256) << 20;
        QCOMPARE(InkCopy(file, most).status(), InkCopy::Status::Ready);
        while (least < most) {
            const size_t middle = least + (most - least) / 2;
            if (InkCopy(file, middle).status() == InkCopy::Status::Ready)
                most = middle;
            else
                least = middle + 1;
        }
        {
            InkCopy copy(file, least);
            QCOMPARE(copy.status(), InkCopy::Status::Ready);
            const Fd devNull { ::open("/dev/null", O_WRONLY | O_CLOEXEC) };
            const bool made = copy.annotate(ink) > 0 && copy.write(devNull.fd) == 0;
            QVERIFY(!made);
            QVERIFY2(copy.failure().memory, qPrintable(copy.failure().message));
        }

        const auto source = PdfSource::open(path);
        InkExport::Options options;
        options.memoryCap = least;
        const auto outcome = startSave(source, ink, dir.filePath("Documents"), options);
        WAIT_FOR(outcome);
        QVERIFY(!outcome->result.saved);
        QCOMPARE(outcome->result.message, Strings::get("ink.noMemory"));
        QCOMPARE(listing(dir.path()), QStringList { "talk.pdf" });
    }

    // Once cancelled (the application quitting), the copy stops at the next
    // buffer written instead of running to its end.
    void aCancelledWriteStops()
    {
        const auto file = std::make_shared<const PdfFile>(fixture("links-many.pdf"));
        const InkPages ink { { 0, { acrossThePage({ 300, 300 }) } } };
        // The whole copy's length, for comparison.
        qint64 whole = 0;
        {
            InkCopy copy(file);
            QCOMPARE(copy.status(), InkCopy::Status::Ready);
            QCOMPARE(copy.annotate(ink), qint64(1));
            QTemporaryFile out;
            QVERIFY(out.open());
            QCOMPARE(copy.write(out.handle()), 0);
            whole = QFileInfo(out.fileName()).size();
        }
        QVERIFY(whole > 4 * 65536);

        std::atomic<bool> cancelled { false };
        InkCopy copy(file, 0, &cancelled);
        QCOMPARE(copy.annotate(ink), qint64(1));
        int ends[2] = { -1, -1 };
        QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
        const Fd reading { ends[0] };
        int written = -2;
        // Blocks on the pipe as soon as it is full, until this thread reads.
        std::thread writer([&] {
            written = copy.write(ends[1]);
            ::close(ends[1]);
        });
        char buffer[4096];
        qint64 read = ::read(reading.fd, buffer, 1);
        QCOMPARE(read, qint64(1));
        cancelled = true;
        for (ssize_t got = 0; (got = ::read(reading.fd, buffer, sizeof buffer)) > 0;)
            read += got;
        writer.join();
        QCOMPARE(written, ECANCELED);
        QVERIFY2(read < whole, qPrintable(QString("%1 of %2").arg(read).arg(whole)));
    }

    // A new file takes a free name and never one that something holds, on
    // every way the file system may allow; until then it is not seen, or
    // only under a hidden name of its own, and nothing but the named file
    // stays behind.
    void newFilesNeverReplace_data()
    {
        QTest::addColumn<uint>("ways");
        QTest::newRow("without a name, linked in") << uint(NewFile::EveryWay);
        QTest::newRow("a hidden name, renamed") << uint(NewFile::RenameNoReplace | NewFile::Link | NewFile::CopyInto);
        QTest::newRow("a hidden name, linked") << uint(NewFile::Link | NewFile::CopyInto);
        QTest::newRow("a hidden name, copied") << uint(NewFile::CopyInto);
    }

    void newFilesNeverReplace()
    {
        QFETCH(uint, ways);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("taken.pdf"), "taken"));
        QVERIFY(QFile::link("nowhere", dir.filePath("dangling.pdf")));
        QVERIFY(QDir(dir.path()).mkdir("folder.pdf"));
        const QStringList before = listing(dir.path());
        const Fd folder { ::open(QFile::encodeName(dir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC) };
        QVERIFY(folder.fd >= 0);
        const QByteArray bytes = QByteArray("%PDF-1.7 new ").repeated(10000);

        {
            NewFile discarded(folder.fd, ways);
            QCOMPARE(discarded.create(), 0);
            QVERIFY(writeAll(discarded.fd(), bytes));
        }
        QCOMPARE(listing(dir.path()), before);

        NewFile file(folder.fd, ways);
        QCOMPARE(file.create(), 0);
        QVERIFY(writeAll(file.fd(), bytes));
        QCOMPARE(::fchmod(file.fd(), 0640), 0);
        if (ways & NewFile::Unnamed) {
            const Fd probe { ::openat(folder.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) };
            if (probe.fd >= 0)
                QVERIFY(file.unnamed());
        } else {
            QVERIFY(!file.unnamed());
        }
        const QStringList whileUnpublished = listing(dir.path());
        if (file.unnamed()) {
            QCOMPARE(whileUnpublished, before);
        } else {
            QCOMPARE(whileUnpublished.size(), before.size() + 1);
            const QStringList hidden = QSet<QString>(whileUnpublished.begin(), whileUnpublished.end())
                                           .subtract(QSet<QString>(before.begin(), before.end()))
                                           .values();
            QVERIFY2(hidden.front().startsWith(".pellora-"), qPrintable(hidden.front()));
        }

        for (const char* held : { "taken.pdf", "dangling.pdf", "folder.pdf" })
            QCOMPARE(file.publish(held), EEXIST);
        QCOMPARE(file.publish("new.pdf"), 0);
        QCOMPARE(file.publish("again.pdf"), EBADF);

        QStringList after = before;
        after.append("new.pdf");
        after.sort();
        QCOMPARE(listing(dir.path()), after);
        QCOMPARE(contents(dir.filePath("new.pdf")), bytes);
        QCOMPARE(permissions(dir.filePath("new.pdf")), mode_t(0640));
        QCOMPARE(contents(dir.filePath("taken.pdf")), QByteArray("taken"));
        QCOMPARE(QFile::symLinkTarget(dir.filePath("dangling.pdf")), dir.filePath("nowhere"));
        QVERIFY(QFileInfo(dir.filePath("folder.pdf")).isDir());
    }

    // The last way, a copy, fails for want of space: neither the part
    // copied nor the finished file under its hidden name stays.
    void aCopyThatDoesNotFitLeavesNothing()
    {
        QTemporaryDir dir;
        const QString folderPath = dir.filePath("small");
        SealedFolder small(folderPath, "size=64k");
        if (!small.mounted())
            QSKIP("A full disk is a small file system of its own, which only root can mount here");
        const Fd folder { ::open(QFile::encodeName(folderPath).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC) };
        QVERIFY(folder.fd >= 0);
        {
            NewFile file(folder.fd, NewFile::CopyInto);
            QCOMPARE(file.create(), 0);
            QVERIFY(writeAll(file.fd(), QByteArray(40 * 1024, 'x')));
            QCOMPARE(file.publish("talk-ink.pdf"), ENOSPC);
            QCOMPARE(listing(folderPath).filter(QStringLiteral("talk-ink")), QStringList());
        }
        QCOMPARE(listing(folderPath), QStringList());
    }
};

QTEST_GUILESS_MAIN(InkExportTest)
#include "tst_inkexport.moc"
