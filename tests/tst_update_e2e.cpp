// The self-update of the real program, as a person sees it: release 1.0 runs
// from a folder of its own on a private X server (run-xvfb.sh), finds 2.0 on a
// local HTTPS server, and a click on the banner's button swaps the package and
// starts the new one from the same path. The button is found on a screenshot
// and clicked with xdotool; nothing inside the program is reached into.

#include "Archive.h"
#include "CodeSignature.h"
#include "Crypto.h"
#include "ReleaseKit.h"
#include "TestServer.h"
#include "Theme.h"
#include "Updater.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace ReleaseKit;

namespace {

const QString builtPackage = QStringLiteral(PELLORA_PACKAGE_DIR);
const QString manifestPath = QStringLiteral("/download/downloads.json");
const QString archiveName = QStringLiteral("Pellora-2.0.zip");

// The sanitizer build is several times slower; these leave it room.
constexpr int bannerTimeoutMs = 30000;
constexpr int installTimeoutMs = 60000;
constexpr int relaunchTimeoutMs = 30000;

QString run(const QString& command, const QStringList& arguments)
{
    QProcess process;
    process.start(command, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A copy of the built package with file modes a signature accepts, so that the
// real binary runs from a folder the test owns and may replace.
bool copyPackage(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to) || ::chmod(QFile::encodeName(to).constData(), 0755) != 0)
        return false;
    QDirIterator it(
        from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(source);
        struct stat status { };
        if (::lstat(QFile::encodeName(source).constData(), &status) != 0)
            return false;
        if (S_ISDIR(status.st_mode)) {
            if (!QDir().mkpath(target) || ::chmod(QFile::encodeName(target).constData(), 0755) != 0)
                return false;
        } else if (S_ISREG(status.st_mode)) {
            QDir().mkpath(QFileInfo(target).absolutePath());
            const mode_t mode = (status.st_mode & S_IXUSR) ? 0755 : 0644;
            if (!QFile::copy(source, target) || ::chmod(QFile::encodeName(target).constData(), mode) != 0)
                return false;
        } else {
            return false; // a link or a special file would not survive signing
        }
    }
    return true;
}

// Turns a copy of the development package into a release of `version` that
// trusts `key`.
bool makeRelease(const QString& package, const QString& version, const Crypto::PublicKey& key)
{
    if (!copyPackage(builtPackage, package))
        return false;
    QFile::remove(package + u'/' + QLatin1String(CodeSignature::fileName));
    QJsonObject info = QJsonDocument::fromJson(readFile(package + QStringLiteral("/Info.json"))).object();
    if (!info.value(QStringLiteral("CFBundleIdentifier")).isString())
        return false;
    info.insert(QStringLiteral("CFBundleShortVersionString"), version);
    info.insert(QStringLiteral("PelloraDevBuild"), false);
    return writeFile(package + QStringLiteral("/Info.json"), QJsonDocument(info).toJson())
        && writeFile(package + QStringLiteral("/Resources/update-key.pub"), key.text() + '\n');
}

// The one solid area of `color`: pixels whose every neighbour within 3 px has
// that colour too. A 1-px outline of the same colour never qualifies; a
// label's antialiased edges only carve holes into the area. Nothing, or more
// than one such area, gives nullopt.
std::optional<QRect> solidArea(const QImage& shot, const QColor& color)
{
    constexpr int reach = 3;
    const QRgb wanted = color.rgb() & 0xFFFFFF;
    const int width = shot.width();
    const int height = shot.height();
    // Summed-area table of matching pixels, so each square is counted in O(1).
    std::vector<int> sums(size_t(width + 1) * size_t(height + 1), 0);
    const auto sum = [&](int x, int y) -> int& { return sums[size_t(y) * size_t(width + 1) + size_t(x)]; };
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const int match = (line[x] & 0xFFFFFF) == wanted ? 1 : 0;
            sum(x + 1, y + 1) = match + sum(x, y + 1) + sum(x + 1, y) - sum(x, y);
        }
    }
    constexpr int full = (2 * reach + 1) * (2 * reach + 1);
    std::vector<bool> solid(size_t(width) * size_t(height), false);
    for (int y = reach; y < height - reach; ++y) {
        for (int x = reach; x < width - reach; ++x) {
            solid[size_t(y) * size_t(width) + size_t(x)] = sum(x + reach + 1, y + reach + 1)
                    - sum(x - reach, y + reach + 1) - sum(x + reach + 1, y - reach) + sum(x - reach, y - reach)
                == full;
        }
    }
    // Connected areas; a button's fill around its label is one piece.
    QList<QRect> areas;
    std::vector<QPoint> stack;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!solid[size_t(y) * size_t(width) + size_t(x)])
                continue;
            QRect area;
            stack.push_back({ x, y });
            solid[size_t(y) * size_t(width) + size_t(x)] = false;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                area |= QRect(p, QSize(1, 1));
                for (const QPoint next : { p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1) }) {
                    if (next.x() < 0 || next.y() < 0 || next.x() >= width || next.y() >= height)
                        continue;
                    const size_t index = size_t(next.y()) * size_t(width) + size_t(next.x());
                    if (solid[index]) {
                        solid[index] = false;
                        stack.push_back(next);
                    }
                }
            }
            areas.append(area);
        }
    }
    if (areas.size() != 1) {
        if (areas.size() > 1)
            qInfo() << "several areas of the accent colour:" << areas;
        return std::nullopt;
    }
    // What is left of the fill once 3 px are taken from every side; anything
    // smaller is not a button.
    if (areas.first().width() < 20 || areas.first().height() < 4)
        return std::nullopt;
    return areas.first();
}

QImage primaryScreenShot()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// What the kernel says a process runs; empty when it is gone, a zombie, or
// not ours to look at.
QString executableOf(pid_t pid)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
}

QList<pid_t> processes(const std::function<bool(pid_t)>& matches)
{
    QList<pid_t> found;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        if (number && pid != ::getpid() && matches(pid))
            found.append(pid);
    }
    return found;
}

QList<pid_t> runningFrom(const QString& executable)
{
    if (executable.isEmpty())
        return {}; // every process hidden from this test would match
    return processes([&](pid_t pid) { return executableOf(pid) == executable; });
}

bool isGone(pid_t pid, const QString& executable)
{
    // The relaunched program is no child of this test, so nobody here reaps
    // it: a zombie counts as gone, and so does a number now used by another
    // program.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray fields = stat.readAll();
    const qsizetype name = fields.lastIndexOf(')');
    if (name < 0 || fields.mid(name + 2, 1) == "Z")
        return true;
    return !executable.isEmpty() && executableOf(pid) != executable;
}

// Ends a process that is no child of this test: politely first.
bool terminate(pid_t pid, const QString& executable)
{
    ::kill(pid, SIGTERM);
    if (QTest::qWaitFor([&] { return isGone(pid, executable); }, 10000))
        return true;
    ::kill(pid, SIGKILL);
    return QTest::qWaitFor([&] { return isGone(pid, executable); }, 5000);
}

} // namespace

class UpdateEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb") || run("xdotool", { "version" }).isEmpty())
            QSKIP("needs run-xvfb.sh and xdotool");
    }

    void init()
    {
        program.clear();
        root = std::make_unique<QTemporaryDir>();
        QVERIFY(root->isValid());
        QVERIFY(QDir(root->path()).mkpath("config"));
        QVERIFY(QDir(root->path()).mkpath("runtime"));
        QVERIFY(QFile::setPermissions(
            root->filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    void cleanup()
    {
        if (oldProcess) {
            if (oldProcess->state() != QProcess::NotRunning) {
                oldProcess->terminate();
                if (!oldProcess->waitForFinished(10000))
                    oldProcess->kill();
                oldProcess->waitForFinished(5000);
            }
            oldProcess.reset();
        }
        // Whatever a failed run left: the relaunch script still waiting (its
        // arguments name the package) and any program started from the copy.
        const QString folder = root->path();
        const auto ours = [&](pid_t pid) {
            if (!program.isEmpty() && executableOf(pid) == program)
                return true;
            QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(QFile::encodeName(folder));
        };
        // The script starts the program a moment after the old one ends, so
        // look again until nothing has turned up for a while.
        QElapsedTimer clock;
        clock.start();
        int quietRounds = 0;
        while (quietRounds < 3 && clock.elapsed() < 30000) {
            const QList<pid_t> left = processes(ours);
            quietRounds = left.isEmpty() ? quietRounds + 1 : 0;
            for (pid_t pid : left)
                terminate(pid, executableOf(pid));
            QTest::qWait(300);
        }
        QVERIFY2(processes(ours).isEmpty(), "a program started by the test is still running");
        server.stop();
        root.reset();
    }

    void installsFromTheBannerAndRelaunches()
    {
        // The publisher's key, trusted by both releases.
        const Crypto::PrivateKey publisher = Crypto::PrivateKey::generate();
        const QString installed = root->filePath("apps/Pellora.app");
        QVERIFY(makeRelease(installed, "1.0", publisher.publicKey()));
        program = QFileInfo(installed + "/pellora").canonicalFilePath();
        QVERIFY(!program.isEmpty());

        const QString release = root->filePath("release/Pellora.app");
        QVERIFY(makeRelease(release, "2.0", publisher.publicKey()));
        QString error;
        QVERIFY2(CodeSignature::sign(release, publisher, &error), qPrintable(error));
        const QString zip = root->filePath("release/" + archiveName);
        QVERIFY2(Archive::pack(release, zip, &error), qPrintable(error));

        QVERIFY(server.start(TestServer::Mode::Https));
        const QString certificate = root->filePath("server.pem");
        QVERIFY(server.writeCertificate(certificate));
        TestServer::Response manifest;
        manifest.body = ReleaseKit::manifest(
            Updater::defaultMember(), entry(publisher, Updater::defaultTag(), "2.0", readFile(zip), archiveName));
        server.setRoute(manifestPath, manifest);
        TestServer::Response archive;
        archive.bodyFile = zip; // the real binary is large: read from disk as sent
        server.setRoute("/download/" + archiveName, archive);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PELLORA_UPDATE_URL", server.url(manifestPath).toString());
        environment.insert("PELLORA_TEST_CA", certificate);
        environment.insert("XDG_CONFIG_HOME", root->filePath("config"));
        environment.insert("XDG_RUNTIME_DIR", root->filePath("runtime"));
        environment.insert("LANG", "C.UTF-8");
        environment.remove("LANGUAGE");
        oldProcess = std::make_unique<QProcess>();
        oldProcess->setProcessEnvironment(environment);
        // No pipes: the relaunched program inherits these channels and
        // outlives the process that holds the other end.
        oldProcess->setProcessChannelMode(QProcess::ForwardedChannels);
        oldProcess->start(program, {});
        QVERIFY2(oldProcess->waitForStarted(10000), qPrintable(oldProcess->errorString()));
        const qint64 oldPid = oldProcess->processId();

        // The automatic check runs as the start window opens; the banner's
        // install button is the one area filled with the accent colour. It
        // counts once two screenshots in a row agree, so it is not clicked
        // while the window is still being laid out.
        QImage shot;
        std::optional<QRect> button;
        std::optional<QRect> previous;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         previous = button;
                         shot = primaryScreenShot();
                         button = solidArea(shot, Theme::accent());
                         return button && previous == button;
                     },
                     bannerTimeoutMs),
            "no install button on the primary display");
        const QString shotPath = QCoreApplication::applicationDirPath() + "/tst_update_e2e-banner.png";
        shot.save(shotPath);
        qInfo() << "banner screenshot:" << shotPath << "install button:" << *button;
        QCOMPARE(server.requestCount(manifestPath), 1);
        QCOMPARE(server.requestCount("/download/" + archiveName), 0);

        const QPoint centre = button->center(); // the primary display starts at the origin
        run("xdotool", { "mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y()) });
        run("xdotool", { "click", "1" });

        if (!oldProcess->waitForFinished(installTimeoutMs)) {
            // The banner says why, if it got that far.
            const QString failure = QCoreApplication::applicationDirPath() + "/tst_update_e2e-failure.png";
            primaryScreenShot().save(failure);
            QFAIL(qPrintable("release 1.0 did not quit after the click; the screen: " + failure));
        }
        QCOMPARE(oldProcess->exitStatus(), QProcess::NormalExit);
        QCOMPARE(oldProcess->exitCode(), 0);
        QCOMPARE(server.requestCount("/download/" + archiveName), 1);

        // The relaunch: a new process of the same path.
        QList<pid_t> relaunched;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         relaunched = runningFrom(program);
                         relaunched.removeAll(pid_t(oldPid));
                         return !relaunched.isEmpty();
                     },
                     relaunchTimeoutMs),
            "no program was started again from the package");
        QCOMPARE(relaunched.size(), 1);

        // The signed release, file for file, in place of the old package, and
        // nothing left beside it.
        QCOMPARE(snapshot(installed), snapshot(release));
        QVERIFY2(CodeSignature::verify(installed, publisher.publicKey(), nullptr, &error), qPrintable(error));
        QCOMPARE(QDir(root->filePath("apps"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList { "Pellora.app" });

        // The offer is spent; the check that found it is remembered.
        const QJsonObject settings
            = QJsonDocument::fromJson(readFile(root->filePath("config/Pellora/settings.json"))).object();
        QVERIFY(!settings.contains("UpdateFound"));
        const QString lastCheck = settings.value("LastUpdateCheck").toString();
        QVERIFY2(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$").match(lastCheck).hasMatch(),
            qPrintable(lastCheck));
        const QDateTime checked = QDateTime::fromString(lastCheck, Qt::ISODate);
        QVERIFY(qAbs(checked.secsTo(QDateTime::currentDateTimeUtc())) < 600);

        // The new program gets as far as its start window.
        QVERIFY(QTest::qWaitFor(
            [] {
                return !run("xdotool", { "search", "--onlyvisible", "--name", "^Pellora$" }).isEmpty();
            },
            relaunchTimeoutMs));
        QVERIFY(terminate(relaunched.first(), program));
        // One check and one installation over the whole run, nothing more.
        QCOMPARE(server.requestCount(manifestPath), 2);
        QCOMPARE(server.requestCount("/download/" + archiveName), 1);
    }

private:
    TestServer server;
    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<QProcess> oldProcess;
    QString program;
};

QTEST_MAIN(UpdateEndToEndTest)
#include "tst_update_e2e.moc"
