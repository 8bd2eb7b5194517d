// The real program in a Wayland session of sway (run-sway.sh) with two
// outputs. Where windows are and whether they are full screen is read from
// sway's tree, keys are typed with wtype, outputs are screenshot with grim and
// compared with MuPDF's own renderer, and outputs are unplugged and plugged
// back through the host sway.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

const QString console = QStringLiteral("^sample\\.pdf · Pellora$");
const QString audience = QStringLiteral("^Pellora · ");

QString packageDir()
{
    return qEnvironmentVariable("PELLORA_PACKAGE_DIR", QStringLiteral(PELLORA_PACKAGE_DIR));
}

QByteArray run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = {})
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(program, arguments);
    process.waitForFinished(10000);
    return process.readAllStandardOutput();
}

QJsonDocument swaymsg(const QStringList& arguments)
{
    return QJsonDocument::fromJson(run("swaymsg", arguments));
}

// The host sway, whose windows are the session's outputs.
QJsonDocument host(const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SWAYSOCK", qEnvironmentVariable("SWAY_HOST_SOCK"));
    return QJsonDocument::fromJson(run("swaymsg", arguments, env));
}

struct Output {
    QString name;
    QRect rect;
};

// Active outputs in the order they appeared: Qt takes the oldest as primary.
QList<Output> outputs()
{
    QList<Output> found;
    for (const QJsonValue& value : swaymsg({ "-t", "get_outputs" }).array()) {
        const QJsonObject output = value.toObject();
        if (!output["active"].toBool())
            continue;
        const QJsonObject rect = output["rect"].toObject();
        found.append({ output["name"].toString(),
            QRect(rect["x"].toInt(), rect["y"].toInt(), rect["width"].toInt(), rect["height"].toInt()) });
    }
    return found;
}

QStringList outputNames()
{
    QStringList names;
    for (const Output& output : outputs())
        names.append(output.name);
    return names;
}

QRect rectOf(const QJsonObject& node, const char* key)
{
    const QJsonObject rect = node[key].toObject();
    return QRect(rect["x"].toInt(), rect["y"].toInt(), rect["width"].toInt(), rect["height"].toInt());
}

struct Window {
    qint64 id = 0;
    QString title;
    QString output;
    bool fullscreen = false;
    QRect rect; // what sway gives the window, in the layout's coordinates
};

void collect(const QJsonObject& node, const QString& output, QList<Window>& found)
{
    const QString here = node["type"].toString() == "output" ? node["name"].toString() : output;
    if (node.contains("pid") && !node["pid"].isNull()) {
        found.append({ node["id"].toInteger(), node["name"].toString(), here, node["fullscreen_mode"].toInt() != 0,
            rectOf(node, "rect") });
    }
    for (const char* key : { "nodes", "floating_nodes" }) {
        for (const QJsonValue& child : node[key].toArray())
            collect(child.toObject(), here, found);
    }
}

// Mapped windows whose title matches `pattern`.
QList<Window> windows(const QString& pattern = QStringLiteral("."))
{
    QList<Window> all;
    collect(swaymsg({ "-t", "get_tree" }).object(), {}, all);
    QList<Window> found;
    const QRegularExpression expression(pattern);
    for (const Window& window : all) {
        if (expression.match(window.title).hasMatch())
            found.append(window);
    }
    return found;
}

Window window(const QString& pattern)
{
    const QList<Window> found = windows(pattern);
    return found.size() == 1 ? found.first() : Window {};
}

bool fullScreenOn(const QString& pattern, const QString& output)
{
    const Window w = window(pattern);
    return w.output == output && w.fullscreen;
}

// Both windows on `output`, neither full screen.
bool sharing(const QString& output)
{
    const Window c = window(console);
    const Window a = window(audience);
    return c.output == output && a.output == output && !c.fullscreen && !a.fullscreen;
}

// Keys go to the console, as a presenter's do.
[[nodiscard]] bool type(const QStringList& wtypeArguments)
{
    const Window target = window(console);
    if (!target.id)
        return false;
    swaymsg({ QStringLiteral("[con_id=%1] focus").arg(target.id) });
    run("wtype", wtypeArguments);
    return true;
}

template <typename Condition> bool waitFor(Condition condition, int milliseconds = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.hasExpired(milliseconds))
            return false;
        QTest::qWait(50);
    }
    return true;
}

double difference(const QImage& a, const QImage& b);
QImage shot(const QString& output);

// Each page the tests look for as the audience should see it on a
// 1920 × 1080 output, drawn by MuPDF's own renderer.
QMap<int, QImage> reference;

// What sway shows, for the message of a check that failed.
QString describe()
{
    QStringList lines;
    for (const QString& name : outputNames()) {
        QString closest = "nothing the tests know";
        const QImage image = shot(name);
        for (auto page = reference.cbegin(); page != reference.cend(); ++page) {
            const double d = difference(image, page.value());
            if (d < 20)
                closest = QStringLiteral("page %1 (%2)").arg(page.key()).arg(d, 0, 'f', 1);
        }
        lines.append(QStringLiteral("output %1 shows %2").arg(name, closest));
    }
    for (const Window& window : windows()) {
        lines.append(QStringLiteral("\"%1\" on %2%3, %4 x %5 at %6, %7")
                         .arg(window.title, window.output, window.fullscreen ? " full screen" : "")
                         .arg(window.rect.width())
                         .arg(window.rect.height())
                         .arg(window.rect.x())
                         .arg(window.rect.y()));
    }
    return lines.join("\n   ");
}

// Waits up to ten seconds of real time for a condition on what sway shows.
#define WAIT_FOR(condition)                                                                                            \
    do {                                                                                                               \
        if (!waitFor([&] { return bool(condition); }))                                                                 \
            QFAIL(qPrintable(QStringLiteral("waited in vain for " #condition "\n   ") + describe()));                  \
    } while (false)

// The output of the host that shows the session's `output`.
QString hostOf(const QString& output)
{
    QList<Window> shown;
    collect(host({ "-t", "get_tree" }).object(), {}, shown);
    for (const Window& window : shown) {
        if (window.title == "wlroots - " + output)
            return window.output;
    }
    return {};
}

// Returns the output of the host that showed it, or nothing when it stayed.
[[nodiscard]] QString unplug(const QString& output)
{
    const QString shownOn = hostOf(output);
    host({ QStringLiteral("[title=\"^wlroots - %1$\"] kill").arg(output) });
    return waitFor([&] { return !outputNames().contains(output); }) ? shownOn : QString();
}

// A new output, shown on the host's output `hostOutput` (HEADLESS-1 left,
// HEADLESS-2 right), once it has its mode.
[[nodiscard]] QString plug(const QString& hostOutput)
{
    const QStringList before = outputNames();
    host({ "focus", "output", hostOutput });
    swaymsg({ "create_output" });
    QString added;
    waitFor([&] {
        for (const Output& output : outputs()) {
            if (!before.contains(output.name) && output.rect.size() == QSize(1920, 1080))
                added = output.name;
        }
        return !added.isEmpty();
    });
    return added; // empty when none came
}

QImage shot(const QString& output)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("shot.png");
    run("grim", { "-o", output, file });
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

Output outputNamed(const QString& name)
{
    for (const Output& output : outputs()) {
        if (output.name == name)
            return output;
    }
    return {};
}

// Whether the audience window, on page 1, fills the area sway gave it: the
// page is scaled to fit that area and centred in it. Page 1 of the sample is
// dark with a band across it from 380 to 392 of its 540 points; a window that
// kept another size shows the band elsewhere, or cut off.
bool audienceFillsWhatItIsGiven()
{
    const Window w = window(audience);
    const Output output = outputNamed(w.output);
    const QImage image = shot(w.output);
    if (output.name.isEmpty() || image.isNull())
        return false;
    const QRectF area = w.rect.translated(-output.rect.topLeft());
    const double scale = std::min(area.width() / 960, area.height() / 540);
    QRectF page(0, 0, 960 * scale, 540 * scale);
    page.moveCenter(area.center());
    const auto blue = [&](double x, double y) {
        const QRgb pixel = image.pixel(int(x), int(y));
        return qBlue(pixel) > 150 && qRed(pixel) < 100;
    };
    const double band = page.top() + 386 * scale;
    return blue(page.center().x(), band) && blue(page.left() + 4, band) && blue(page.right() - 4, band)
        && !blue(page.center().x(), band - 20 * scale) && !blue(page.center().x(), band + 20 * scale)
        && (page.left() - area.left() < 8 || !blue(area.left() + 2, band));
}

// Mean difference per channel, 0 to 255; a huge one when the sizes differ.
double difference(const QImage& a, const QImage& b)
{
    if (a.isNull() || a.size() != b.size())
        return 1e9;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            sum += std::abs(qRed(p[x]) - qRed(q[x])) + std::abs(qGreen(p[x]) - qGreen(q[x]))
                + std::abs(qBlue(p[x]) - qBlue(q[x]));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

} // namespace

class WaylandTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("QT_QPA_PLATFORM") != "wayland" || qEnvironmentVariableIsEmpty("SWAY_HOST_SOCK"))
            QSKIP("needs the session of run-sway.sh");
        QVERIFY2(!QStandardPaths::findExecutable("mutool").isEmpty(), "mutool (mupdf-tools) draws the reference pages");
        QCOMPARE(outputNames(), (QStringList { "WL-1", "WL-2" }));
        for (int page : { 1, 2, 3, 4, 5 }) {
            const QString file = references.filePath(QStringLiteral("page-%1.png").arg(page));
            run("mutool", { "draw", "-q", "-o", file, "-w", "1920", "-h", "1080", sample(), QString::number(page) });
            reference[page] = QImage(file).convertToFormat(QImage::Format_RGB32);
            QCOMPARE(reference[page].size(), QSize(1920, 1080));
        }
    }

    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        QDir(home->path()).mkdir("config");
        QDir(home->path()).mkdir("runtime");
        QFile::setPermissions(
            home->filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void cleanup()
    {
        if (pellora && pellora->state() != QProcess::NotRunning) {
            pellora->terminate();
            if (!pellora->waitForFinished(5000))
                pellora->kill();
            pellora->waitForFinished(2000);
        }
        pellora.reset();
        WAIT_FOR(windows().isEmpty());
        swaymsg({ "gaps", "outer", "all", "set", "0" });
        // Whatever a test unplugged comes back for the next one: one output
        // on each output of the host.
        QList<Window> shown;
        collect(host({ "-t", "get_tree" }).object(), {}, shown);
        for (const QString& name : { QStringLiteral("HEADLESS-1"), QStringLiteral("HEADLESS-2") }) {
            const bool held
                = std::any_of(shown.begin(), shown.end(), [&](const Window& w) { return w.output == name; });
            if (!held)
                QVERIFY(!plug(name).isEmpty());
        }
        QCOMPARE(outputs().size(), 2);
    }

    void placesConsoleAndAudienceFullScreen_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("consoleOutput");
        QTest::addColumn<int>("page");
        QTest::newRow("console on the first output") << QStringList {} << 0 << 1;
        QTest::newRow("swapped") << QStringList { "-s" } << 1 << 1;
        QTest::newRow("from page 3") << QStringList { "-p", "3" } << 0 << 3;
    }

    void placesConsoleAndAudienceFullScreen()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, consoleOutput);
        QFETCH(int, page);
        const QStringList names = outputNames();
        start(arguments);
        WAIT_FOR(fullScreenOn(console, names[consoleOutput]));
        WAIT_FOR(fullScreenOn(audience, names[1 - consoleOutput]));
        WAIT_FOR(showsPage(names[1 - consoleOutput], page));
        // The console output shows the console, not the slide.
        QVERIFY(difference(shot(names[consoleOutput]), reference[page]) > 20);
    }

    void swapMovesBothWindowsAndBack()
    {
        const QStringList names = outputNames();
        start({});
        WAIT_FOR(fullScreenOn(console, names[0]) && fullScreenOn(audience, names[1]));
        QVERIFY(type({ "s" }));
        WAIT_FOR(fullScreenOn(console, names[1]) && fullScreenOn(audience, names[0]));
        WAIT_FOR(showsPage(names[0], 1));
        QVERIFY(type({ "s" }));
        WAIT_FOR(fullScreenOn(console, names[0]) && fullScreenOn(audience, names[1]));
        WAIT_FOR(showsPage(names[1], 1));
    }

    void outputUnpluggedAndBackDuringATalk_data()
    {
        QTest::addColumn<int>("unplugged");
        QTest::newRow("the audience's") << 1;
        QTest::newRow("the console's") << 0;
    }

    void outputUnpluggedAndBackDuringATalk()
    {
        QFETCH(int, unplugged);
        const QStringList names = outputNames();
        start({});
        WAIT_FOR(fullScreenOn(console, names[0]) && fullScreenOn(audience, names[1]));
        QVERIFY(type({ "-k", "Right", "-k", "Right" }));
        WAIT_FOR(showsPage(names[1], 3));

        const QString freed = unplug(names[unplugged]);
        QVERIFY(!freed.isEmpty());
        const QString remaining = names[1 - unplugged];
        WAIT_FOR(sharing(remaining));

        const QString added = plug(freed);
        QVERIFY(!added.isEmpty());
        // The oldest output is the primary one and takes the console.
        const QStringList now = outputNames();
        QCOMPARE(now, (QStringList { remaining, added }));
        WAIT_FOR(fullScreenOn(console, remaining) && fullScreenOn(audience, added));
        WAIT_FOR(showsPage(added, 3)); // the talk went on where it was
        QCOMPARE(pellora->state(), QProcess::Running);
    }

    void singleOutputFallback()
    {
        const QStringList names = outputNames();
        QVERIFY(!unplug(names[1]).isEmpty());
        start({});
        WAIT_FOR(sharing(names[0]));
        WAIT_FOR(audienceFillsWhatItIsGiven());
        // F11 puts the audience view full screen over the console, and back.
        QVERIFY(type({ "-k", "F11" }));
        WAIT_FOR(fullScreenOn(audience, names[0]));
        WAIT_FOR(showsPage(names[0], 1));
        QVERIFY(type({ "-k", "F11" }));
        WAIT_FOR(sharing(names[0]));
        WAIT_FOR(audienceFillsWhatItIsGiven());
    }

    void outputUnpluggedWhileTheGoToPanelIsOpen()
    {
        const QStringList names = outputNames();
        start({});
        WAIT_FOR(fullScreenOn(console, names[0]) && fullScreenOn(audience, names[1]));
        QVERIFY(type({ "g", "5" }));
        const QString freed = unplug(names[1]);
        QVERIFY(!freed.isEmpty());
        WAIT_FOR(sharing(names[0]));
        // The panel kept its number: Return goes there.
        QVERIFY(type({ "-k", "Return" }));
        const QString added = plug(freed);
        QVERIFY(!added.isEmpty());
        WAIT_FOR(fullScreenOn(audience, added));
        WAIT_FOR(showsPage(added, 5));
    }

    void bothOutputsUnpluggedAndOneBack()
    {
        const QStringList names = outputNames();
        start({});
        WAIT_FOR(fullScreenOn(audience, names[1]));
        const QString left = unplug(names[0]);
        const QString right = unplug(names[1]);
        QVERIFY(!left.isEmpty() && !right.isEmpty());
        QTest::qWait(1000); // the program rearranges 0.4 s after a change
        QCOMPARE(pellora->state(), QProcess::Running);
        QCOMPARE(outputs().size(), 0);

        const QString first = plug(left);
        QVERIFY(!first.isEmpty());
        WAIT_FOR(sharing(first));
        WAIT_FOR(audienceFillsWhatItIsGiven());
        const QString second = plug(right);
        QVERIFY(!second.isEmpty());
        WAIT_FOR(fullScreenOn(console, first) && fullScreenOn(audience, second));
        WAIT_FOR(showsPage(second, 1));
    }

    void refusedFullScreenFillsWhatTheWindowIsGiven()
    {
        const QStringList names = outputNames();
        start({});
        WAIT_FOR(fullScreenOn(audience, names[1]));
        // sway takes full screen away and tiles the window inside gaps of 60.
        swaymsg({ "gaps", "outer", "all", "set", "60" });
        swaymsg({ QStringLiteral("[con_id=%1] fullscreen disable").arg(window(audience).id) });
        const QRect given = outputNamed(names[1]).rect.adjusted(60, 60, -60, -60);
        WAIT_FOR(window(audience).rect == given);
        WAIT_FOR(audienceFillsWhatItIsGiven());
        QTest::qWait(600); // no rearrangement takes full screen back
        QVERIFY(!window(audience).fullscreen);
        QCOMPARE(pellora->state(), QProcess::Running);
    }

private:
    static QString sample() { return packageDir() + "/Resources/sample.pdf"; }

    bool showsPage(const QString& output, int page) const
    {
        return difference(shot(output), reference.value(page)) < 4;
    }

    void start(const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home->filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home->filePath("runtime"));
        pellora = std::make_unique<QProcess>();
        pellora->setProcessEnvironment(env);
        pellora->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pellora->start(packageDir() + "/pellora", QStringList { sample() } + arguments);
        QVERIFY(pellora->waitForStarted());
    }

    QTemporaryDir references;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QProcess> pellora;
};

QTEST_GUILESS_MAIN(WaylandTest)
#include "tst_wayland.moc"
