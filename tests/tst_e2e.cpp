// The real program, started as a person starts it, on a private X server with
// two displays (run-xvfb.sh). Windows are found and keys typed with xdotool;
// what Pellora remembers is read from its settings file.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString program = QStringLiteral(PELLORA_PACKAGE_DIR "/pellora");
const QString sample = QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/sample.pdf");
const QRect left(0, 0, 1920, 1080);
const QRect right(1920, 0, 1920, 1080);

QString run(const QString& command, const QStringList& arguments)
{
    QProcess process;
    process.start(command, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

struct Window {
    QString id;
    QRect geometry;
};

// Visible windows whose title matches `pattern` (a regular expression).
QList<Window> windows(const QString& pattern)
{
    QList<Window> found;
    for (const QString& id : run("xdotool", { "search", "--onlyvisible", "--name", pattern }).split('\n')) {
        if (id.isEmpty())
            continue;
        const QString shell = run("xdotool", { "getwindowgeometry", "--shell", id });
        QMap<QString, int> values;
        for (const QString& line : shell.split('\n'))
            values[line.section('=', 0, 0)] = line.section('=', 1).toInt();
        found.append({ id, QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]) });
    }
    return found;
}

void key(const Window& window, const QString& keys)
{
    run("xdotool", { "windowfocus", "--sync", window.id });
    run("xdotool", { "key", "--clearmodifiers", keys });
}

QRgb pixelOnScreen(QPoint at)
{
    QTemporaryDir dir;
    const QString shot = dir.filePath("shot.png");
    run("import", { "-window", "root", "-crop", QStringLiteral("1x1+%1+%2").arg(at.x()).arg(at.y()), shot });
    return QImage(shot).pixel(0, 0);
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("QT_QPA_PLATFORM") != "xcb" || run("xdotool", { "version" }).isEmpty())
            QSKIP("needs run-xvfb.sh and xdotool");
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
        for (QProcess* process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(2000);
            }
            delete process;
        }
        processes.clear();
        QTRY_VERIFY(windows("Pellora").isEmpty());
    }

    void launchWithAPdfAndOptions()
    {
        start({ sample, "-s", "-p", "3" });
        QTRY_VERIFY_WITH_TIMEOUT(!windows("^sample.pdf · Pellora$").isEmpty(), 10000);
        QTRY_COMPARE(windows("^sample.pdf · Pellora$").first().geometry, right); // swapped
        QTRY_COMPARE(windows("^Pellora · ").first().geometry, left);
        // Page 3 of the sample is the one with the green band down its left.
        QTRY_VERIFY_WITH_TIMEOUT(
            qGreen(pixelOnScreen({ 10, 540 })) > 140 && qRed(pixelOnScreen({ 10, 540 })) < 90, 10000);
        QCOMPARE(recent().value(0), sample);
    }

    void missingFileAlertsThenShowsTheStartWindow()
    {
        start({ home->filePath("missing talk.pdf") });
        // One alert: a small window titled with the application's name.
        QTRY_VERIFY_WITH_TIMEOUT(!windows("^Pellora$").isEmpty(), 10000);
        QList<Window> alerts = windows("^Pellora$");
        QCOMPARE(alerts.size(), 1);
        QVERIFY(alerts.first().geometry.width() < 900);
        key(alerts.first(), "Return");
        // Then the start window over the primary display's free area.
        QTRY_VERIFY_WITH_TIMEOUT(
            !windows("^Pellora$").isEmpty() && windows("^Pellora$").first().geometry.width() >= 1000, 10000);
        QVERIFY(left.contains(windows("^Pellora$").first().geometry));
        QVERIFY(recent().isEmpty()); // a failed open is not remembered
    }

    void secondInvocationReplacesThePresentation()
    {
        const QString other = home->filePath("Conferenza 2026.pdf");
        QVERIFY(QFile::copy(sample, other));
        start({ sample, "-s" });
        QTRY_VERIFY_WITH_TIMEOUT(!windows("^sample.pdf · Pellora$").isEmpty(), 10000);

        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(program, { other });
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0); // handed over, and gone

        QTRY_VERIFY_WITH_TIMEOUT(!windows("^Conferenza 2026.pdf · Pellora$").isEmpty(), 10000);
        QTRY_VERIFY(windows("^sample.pdf · Pellora$").isEmpty());
        // Default options for the new file: not swapped.
        QTRY_COMPARE(windows("^Conferenza 2026.pdf · Pellora$").first().geometry, left);
        QCOMPARE(recent(), (QStringList { other, sample }));
    }

    void secondInvocationCarriesItsOptions()
    {
        QVERIFY(QFile::copy(sample, home->filePath("talk.pdf")));
        const QString notes = home->filePath("notes");
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not slides\n") > 0);
        file.close();
        start({ sample });
        QTRY_VERIFY_WITH_TIMEOUT(!windows("^sample.pdf · Pellora$").isEmpty(), 10000);

        // A relative name from another folder, with options, as a person types it.
        QProcess second;
        second.setProcessEnvironment(environment());
        second.setWorkingDirectory(home->path());
        second.start(program, { "talk.pdf", "-s", "-p", "3" });
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!windows("^talk.pdf · Pellora$").isEmpty(), 10000);
        QTRY_VERIFY(windows("^sample.pdf · Pellora$").isEmpty());
        QTRY_COMPARE(windows("^talk.pdf · Pellora$").first().geometry, right); // swapped
        QTRY_VERIFY_WITH_TIMEOUT(
            qGreen(pixelOnScreen({ 10, 540 })) > 140 && qRed(pixelOnScreen({ 10, 540 })) < 90, 10000);

        // An existing file not named .pdf: the alert a launch shows, then the start window.
        QProcess third;
        third.setProcessEnvironment(environment());
        third.start(program, { notes });
        QVERIFY(third.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!windows("^Pellora$").isEmpty(), 10000);
        QList<Window> alerts = windows("^Pellora$");
        QCOMPARE(alerts.size(), 1);
        QVERIFY(alerts.first().geometry.width() < 900);
        QCOMPARE(recent().value(0), home->filePath("talk.pdf"));
    }

    void fileHandedOverDuringTheAlertWaitsForIt()
    {
        start({ home->filePath("missing talk.pdf") });
        QTRY_VERIFY_WITH_TIMEOUT(!windows("^Pellora$").isEmpty(), 10000);
        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(program, { sample, "-s" });
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QTest::qWait(500);
        QVERIFY(windows("^sample.pdf · Pellora$").isEmpty()); // not under the alert
        key(windows("^Pellora$").first(), "Return");
        QTRY_VERIFY_WITH_TIMEOUT(!windows("^sample.pdf · Pellora$").isEmpty(), 10000);
        QTRY_COMPARE(windows("^sample.pdf · Pellora$").first().geometry, right); // its own options
        // The start window that follows the alert does not stay over the talk.
        QTRY_VERIFY(windows("^Pellora$").isEmpty());
    }

    void escapeEndsThePresentationAndClosingTheStartWindowQuits()
    {
        QProcess* pellora = start({ sample });
        QTRY_VERIFY_WITH_TIMEOUT(!windows("^sample.pdf · Pellora$").isEmpty(), 10000);
        key(windows("^sample.pdf · Pellora$").first(), "Escape");
        QTRY_VERIFY_WITH_TIMEOUT(windows("^sample.pdf · Pellora$").isEmpty(), 10000);
        QTRY_VERIFY(windows("^Pellora · ").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!windows("^Pellora$").isEmpty(), 10000);
        QCOMPARE(pellora->state(), QProcess::Running); // no presentation, still running

        // A second start without a file while the start window shows: still one.
        QProcess again;
        again.setProcessEnvironment(environment());
        again.start(program, {});
        QVERIFY(again.waitForFinished(10000));
        QCOMPARE(windows("^Pellora$").size(), 1);

        key(windows("^Pellora$").first(), "ctrl+w");
        QVERIFY(pellora->waitForFinished(10000));
        QCOMPARE(pellora->exitStatus(), QProcess::NormalExit);
        QCOMPARE(recent(), QStringList { sample });
    }

    void menuShortcutsWorkDuringAPresentation()
    {
        QProcess* pellora = start({ sample });
        QTRY_VERIFY_WITH_TIMEOUT(!windows("^sample.pdf · Pellora$").isEmpty(), 10000);
        // Ctrl+W closes the console, which ends the presentation.
        key(windows("^sample.pdf · Pellora$").first(), "ctrl+w");
        QTRY_VERIFY_WITH_TIMEOUT(windows("^sample.pdf · Pellora$").isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!windows("^Pellora$").isEmpty(), 10000);
        // Ctrl+Q quits from a new presentation, which is shut down first.
        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(program, { sample });
        QVERIFY(second.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!windows("^sample.pdf · Pellora$").isEmpty(), 10000);
        key(windows("^Pellora · ").first(), "ctrl+q");
        QVERIFY(pellora->waitForFinished(10000));
        QCOMPARE(pellora->exitStatus(), QProcess::NormalExit);
        QCOMPARE(pellora->exitCode(), 0);
    }

private:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home->filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home->filePath("runtime"));
        env.insert("LANG", "C.UTF-8");
        env.remove("LANGUAGE");
        return env;
    }

    QProcess* start(const QStringList& arguments)
    {
        auto* process = new QProcess;
        process->setProcessEnvironment(environment());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, arguments);
        process->waitForStarted();
        processes.append(process);
        return process;
    }

    QStringList recent() const
    {
        QFile file(home->filePath("config/Pellora/settings.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList paths;
        for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).object().value("Recent").toArray())
            paths.append(value.toString());
        return paths;
    }

    std::unique_ptr<QTemporaryDir> home;
    QList<QProcess*> processes;
};

QTEST_GUILESS_MAIN(EndToEndTest)
#include "tst_e2e.moc"
