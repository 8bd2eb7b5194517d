#include "AppSettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        config = std::make_unique<QTemporaryDir>();
        QVERIFY(config->isValid());
        qputenv("XDG_CONFIG_HOME", config->path().toUtf8());
    }

    void locationFollowsXdgConfigHome()
    {
        QCOMPARE(AppSettings::filePath(), config->path() + "/Pellora/settings.json");
        qputenv("XDG_CONFIG_HOME", "");
        QCOMPARE(AppSettings::filePath(), QDir::homePath() + "/.config/Pellora/settings.json");
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(AppSettings::filePath(), QDir::homePath() + "/.config/Pellora/settings.json");
        qputenv("XDG_CONFIG_HOME", "relative/dir");
        QCOMPARE(AppSettings::filePath(), QDir::homePath() + "/.config/Pellora/settings.json");
    }

    void missingFileGivesDefaultsAndFirstSaveCreatesIt()
    {
        AppSettings settings = AppSettings::load();
        QVERIFY(settings.recent.isEmpty());
        QVERIFY(!settings.lastUpdateCheck);
        QVERIFY(!settings.updateFound);
        QVERIFY(!QFile::exists(AppSettings::filePath())); // loading writes nothing

        settings.save();
        const QJsonObject saved = readBack();
        QCOMPARE(saved.keys(), QStringList { "Recent" });
        QVERIFY(saved["Recent"].isArray() && saved["Recent"].toArray().isEmpty());
    }

    void damagedMembersFallBackOneByOne_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("recent");
        QTest::addColumn<QString>("lastUpdateCheck"); // empty: absent
        QTest::addColumn<QString>("updateFound");

        QTest::newRow("all members") << QByteArray(R"({"Recent": ["/a.pdf", "/b.pdf"],
            "LastUpdateCheck": "2026-12-01T10:00:00Z", "UpdateFound": "1.2", "Other": 1})")
                                     << QStringList { "/a.pdf", "/b.pdf" } << "2026-12-01T10:00:00Z"
                                     << "1.2";
        QTest::newRow("recent is a string")
            << QByteArray(R"({"Recent": "/a.pdf", "UpdateFound": "2.0"})") << QStringList {} << ""
            << "2.0";
        QTest::newRow("recent holds a number")
            << QByteArray(R"({"Recent": ["/a.pdf", 3], "LastUpdateCheck": "x"})") << QStringList { "/a.pdf" } << "x"
            << "";
        QTest::newRow("recent mixes paths with other values")
            << QByteArray(R"({"Recent": [null, "/a.pdf", {"x": "/c.pdf"}, "", ["/d.pdf"], true, "/b.pdf"]})")
            << QStringList { "/a.pdf", "/b.pdf" } << ""
            << "";
        QTest::newRow("update members of other types")
            << QByteArray(R"({"Recent": ["/a.pdf"], "LastUpdateCheck": 5, "UpdateFound": null})")
            << QStringList { "/a.pdf" } << ""
            << "";
        QTest::newRow("array at the top") << QByteArray(R"(["/a.pdf"])") << QStringList {} << ""
                                          << "";
        QTest::newRow("not JSON") << QByteArray("{\"Recent\": [") << QStringList {} << ""
                                  << "";
        QTest::newRow("one stray byte after the object")
            << QByteArray(R"({"Recent": ["/a.pdf"]}x)") << QStringList {} << ""
            << "";
        QTest::newRow("larger than settings ever are")
            << QByteArray("{\"Recent\": [\"/a.pdf\"], \"Pad\": \"" + QByteArray(AppSettings::maxFileBytes, 'x') + "\"}")
            << QStringList {} << ""
            << "";
        QTest::newRow("empty file") << QByteArray() << QStringList {} << ""
                                    << "";
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe{}") << QStringList {} << ""
                                   << "";
    }

    void damagedMembersFallBackOneByOne()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, recent);
        QFETCH(QString, lastUpdateCheck);
        QFETCH(QString, updateFound);

        write(content);
        const AppSettings settings = AppSettings::load();
        QCOMPARE(settings.recent, recent);
        QCOMPARE(settings.lastUpdateCheck.value_or(QString()), lastUpdateCheck);
        QCOMPARE(settings.updateFound.value_or(QString()), updateFound);
        // Loading never touches the file, damaged or not.
        QFile file(AppSettings::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }

    // The notes' text size: a whole number of pixels in range, or the
    // default; kept through a save, and left out while never changed.
    void notesFontSize_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("size"); // -1: absent

        QTest::newRow("kept") << QByteArray(R"({"NotesFontSize": 26})") << 26;
        QTest::newRow("smallest") << QByteArray(R"({"NotesFontSize": 10})") << 10;
        QTest::newRow("largest") << QByteArray(R"({"NotesFontSize": 72})") << 72;
        QTest::newRow("too small") << QByteArray(R"({"NotesFontSize": 9})") << -1;
        QTest::newRow("too large") << QByteArray(R"({"NotesFontSize": 73})") << -1;
        QTest::newRow("not whole") << QByteArray(R"({"NotesFontSize": 20.5})") << -1;
        QTest::newRow("a string") << QByteArray(R"({"NotesFontSize": "20"})") << -1;
        QTest::newRow("never changed") << QByteArray(R"({"Recent": []})") << -1;
    }

    void notesFontSize()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, size);
        write(content);
        AppSettings settings = AppSettings::load();
        QCOMPARE(settings.notesFontSize.value_or(-1), size);
        settings.save();
        const QJsonObject saved = QJsonDocument::fromJson(contents(AppSettings::filePath())).object();
        QCOMPARE(saved.contains("NotesFontSize"), size >= 0);
        if (size >= 0)
            QCOMPARE(saved.value("NotesFontSize").toInt(), size);
    }

    void topLevelArrayIsReplacedByAnObject()
    {
        write(R"(["/a.pdf"])");
        AppSettings settings = AppSettings::load();
        settings.updateFound = "3.1";
        settings.save();
        const QJsonObject saved = readBack();
        QCOMPARE(saved.keys(), (QStringList { "Recent", "UpdateFound" }));
        QCOMPARE(saved["UpdateFound"].toString(), QString("3.1"));
    }

    void folderInsteadOfFileGivesDefaults()
    {
        QVERIFY(QDir().mkpath(AppSettings::filePath()));
        QVERIFY(AppSettings::load().recent.isEmpty());
    }

    void addRecentMatchesWithoutCase()
    {
        AppSettings settings;
        settings.recent = { "/one.pdf", "/two.pdf", "/docs/talk.pdf", "/four.pdf" };
        settings.addRecent("/Docs/Talk.pdf");
        QCOMPARE(settings.recent, (QStringList { "/Docs/Talk.pdf", "/one.pdf", "/two.pdf", "/four.pdf" }));
        QCOMPARE(AppSettings::load().recent, settings.recent); // saved

        settings.addRecent("/Docs/Talk.pdf");
        QCOMPARE(settings.recent, (QStringList { "/Docs/Talk.pdf", "/one.pdf", "/two.pdf", "/four.pdf" }));
    }

    void addRecentKeepsTwelve()
    {
        AppSettings settings;
        for (int i = 1; i <= 13; ++i)
            settings.addRecent(QStringLiteral("/talk%1.pdf").arg(i));
        QCOMPARE(settings.recent.size(), 12);
        QCOMPARE(settings.recent.first(), QString("/talk13.pdf"));
        QCOMPARE(settings.recent.last(), QString("/talk2.pdf"));
        QCOMPARE(AppSettings::load().recent, settings.recent);
    }

    void removeRecentMatchesExactly()
    {
        AppSettings settings;
        settings.recent = { "/Docs/Talk.pdf", "/a.pdf", "/a.pdf" };
        settings.removeRecent("/docs/talk.pdf");
        QCOMPARE(settings.recent, (QStringList { "/Docs/Talk.pdf", "/a.pdf", "/a.pdf" }));
        QVERIFY(QFile::exists(AppSettings::filePath())); // still saved
        settings.removeRecent("/a.pdf");
        QCOMPARE(settings.recent, QStringList { "/Docs/Talk.pdf" });
        QCOMPARE(AppSettings::load().recent, settings.recent);
    }

    void savedFormIsPrettyWithPlainSlashes()
    {
        AppSettings settings;
        settings.lastUpdateCheck = "2026-12-16T09:00:00Z";
        settings.addRecent("/home/ada/Talks/Ünïcode talk.pdf");
        QFile file(AppSettings::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.contains("\"/home/ada/Talks/Ünïcode talk.pdf\""));
        QVERIFY(!bytes.contains("\\/"));
        QVERIFY(bytes.contains("\n    \"Recent\": [\n"));
        QVERIFY(!bytes.contains("UpdateFound")); // absent, not null
        QCOMPARE(AppSettings::load().lastUpdateCheck.value_or(QString()), QString("2026-12-16T09:00:00Z"));
    }

    void unwritableFolderKeepsTheListInMemory()
    {
        // A file where the Pellora folder should be: no folder can be made,
        // as root or not.
        QFile blocker(config->filePath("Pellora"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AppSettings settings;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("settings\\.json is not saved: "));
        settings.addRecent("/a.pdf");
        QCOMPARE(settings.recent, QStringList { "/a.pdf" });
        QVERIFY(QFileInfo(config->filePath("Pellora")).isFile());
    }

    void firstSaveKeepsWhatDidNotParse_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("kept"); // as settings.json.bad

        QTest::newRow("not JSON") << QByteArray(R"({"Recent": ["/talks/a.pdf")") << true;
        QTest::newRow("one stray byte") << QByteArray("{\"Recent\": [\"/talks/a.pdf\"]}\n\x01") << true;
        QTest::newRow("array at the top") << QByteArray(R"(["/talks/a.pdf"])") << true;
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe{}") << true;
        QTest::newRow("larger than settings ever are")
            << QByteArray("{\"Pad\": \"" + QByteArray(AppSettings::maxFileBytes, 'x') + "\"}") << true;
        QTest::newRow("parses, one entry is no path") << QByteArray(R"({"Recent": ["/talks/a.pdf", 3]})") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void firstSaveKeepsWhatDidNotParse()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, kept);
        write(content);
        writeFile(AppSettings::damagedFilePath(), "kept from an earlier time");
        const QByteArray expected = kept ? content : QByteArray("kept from an earlier time");

        AppSettings settings = AppSettings::load();
        QVERIFY(settings.save());
        QCOMPARE(contents(AppSettings::damagedFilePath()), expected);
        QVERIFY(readBack().contains("Recent"));
        // The saved file parses: the next save keeps nothing more.
        settings.addRecent("/talks/new.pdf");
        QCOMPARE(contents(AppSettings::damagedFilePath()), expected);
        QCOMPARE(readBack()["Recent"].toArray().first().toString(), QString("/talks/new.pdf"));
        QCOMPARE(QDir(config->filePath("Pellora")).entryList(QDir::Files | QDir::Hidden | QDir::System),
            (QStringList { "settings.json", "settings.json.bad" }));
    }

    void hundredMegabytesAreKeptAsTheyAre()
    {
        QVERIFY(QDir().mkpath(config->filePath("Pellora")));
        QFile file(AppSettings::filePath());
        // Sparse: it costs no disk, and a copy would.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(100 << 20));
        file.close();
        QVERIFY(AppSettings::load().recent.isEmpty());
        AppSettings settings;
        settings.addRecent("/talks/a.pdf");
        QCOMPARE(QFileInfo(AppSettings::damagedFilePath()).size(), qint64(100 << 20));
        QCOMPARE(AppSettings::load().recent, QStringList { "/talks/a.pdf" });
    }

    void whateverIsInItsPlaceLosesNothing_data()
    {
        // What settings.json is: a FIFO, or a link to `target` beside it.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("content"); // of a target file
        QTest::addColumn<bool>("relative");
        QTest::addColumn<bool>("writtenThrough");

        const QByteArray settings = R"({"Recent": ["/talks/old.pdf"], "UpdateFound": "2.0"})";
        QTest::newRow("link to settings") << "file" << settings << false << true;
        QTest::newRow("relative link to settings") << "file" << settings << true << true;
        QTest::newRow("link to a file that does not parse")
            << "file" << QByteArray(R"({"Recent": ["/talks/old.pdf"]} })") << false << false;
        QTest::newRow("link to an empty file") << "file" << QByteArray() << true << false;
        QTest::newRow("link to a folder") << "folder" << QByteArray() << false << false;
        QTest::newRow("link to a FIFO") << "fifo" << QByteArray() << false << false;
        QTest::newRow("link to /dev/zero") << "/dev/zero" << QByteArray() << false << false;
        QTest::newRow("link to nothing") << "missing" << QByteArray() << true << false;
        QTest::newRow("link to itself") << "itself" << QByteArray() << false << false;
        QTest::newRow("FIFO") << "fifo here" << QByteArray() << false << false;
    }

    void whateverIsInItsPlaceLosesNothing()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, content);
        QFETCH(bool, relative);
        QFETCH(bool, writtenThrough);
        const QString path = AppSettings::filePath();
        QVERIFY(QDir().mkpath(config->filePath("Pellora")) && QDir().mkpath(config->filePath("elsewhere")));
        QString real = config->filePath("elsewhere/real.json");
        if (target == "file") {
            writeFile(real, content);
        } else if (target == "folder") {
            QVERIFY(QDir().mkpath(real));
            writeFile(real + "/inside.txt", "inside");
        } else if (target == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(real).constData(), 0600), 0);
        } else if (target == "fifo here") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (target == "itself") {
            real = path;
        } else if (target != "missing") {
            real = target;
        }
        if (target != "fifo here") {
            const QString linkText = relative ? "../elsewhere/real.json" : real;
            QCOMPARE(::symlink(QFile::encodeName(linkText).constData(), QFile::encodeName(path).constData()), 0);
        }

        // Neither waits for a FIFO's writer nor reads a device without end.
        AppSettings settings = AppSettings::load();
        QCOMPARE(settings.recent, writtenThrough ? QStringList { "/talks/old.pdf" } : QStringList {});
        settings.addRecent("/talks/new.pdf");

        QCOMPARE(QFileInfo(path).isSymLink(), writtenThrough);
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(AppSettings::load().recent, settings.recent);
        QVERIFY(!QFile::exists(AppSettings::damagedFilePath()));
        if (target == "file" && writtenThrough)
            QCOMPARE(readBack(real)["UpdateFound"].toString(), QString("2.0"));
        else if (target == "file")
            QCOMPARE(contents(real), content);
        else if (target == "folder")
            QCOMPARE(contents(real + "/inside.txt"), QByteArray("inside"));
        else if (target == "fifo")
            QVERIFY(isFifo(real));
        // Nothing left behind beside either.
        QCOMPARE(QDir(config->filePath("Pellora")).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList { "settings.json" });
        const bool targetBeside = target == "file" || target == "folder" || target == "fifo";
        QCOMPARE(QDir(config->filePath("elsewhere"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            targetBeside ? QStringList { "real.json" } : QStringList {});
    }

    void unwritableLeavesEverythingAsItWas_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("asRootToo"); // root writes through permissions
        QTest::newRow("a file where the folder should be") << "file for folder" << true;
        QTest::newRow("a folder where the file should be") << "folder for file" << true;
        QTest::newRow("the folder is a link to itself") << "folder loop" << true;
        QTest::newRow("a folder takes the damaged copy's place") << "folder for copy" << true;
        QTest::newRow("read-only file") << "read-only file" << false;
        QTest::newRow("read-only folder") << "read-only folder" << false;
        QTest::newRow("link to a read-only file") << "read-only target" << false;
    }

    void unwritableLeavesEverythingAsItWas()
    {
        QFETCH(QString, what);
        QFETCH(bool, asRootToo);
        if (!asRootToo && ::geteuid() == 0)
            QSKIP("root writes whatever the permissions say");
        const QString folder = config->filePath("Pellora");
        const QByteArray settingsBytes = R"({"Recent": ["/talks/old.pdf"]})";
        if (what == "file for folder") {
            writeFile(folder, "not a folder");
        } else if (what == "folder for file") {
            QVERIFY(QDir().mkpath(AppSettings::filePath()));
            writeFile(AppSettings::filePath() + "/inside.txt", "inside");
        } else if (what == "folder loop") {
            QCOMPARE(::symlink("Pellora", QFile::encodeName(folder).constData()), 0);
        } else if (what == "folder for copy") {
            write("{ damaged");
            QVERIFY(QDir().mkpath(AppSettings::damagedFilePath()));
        } else if (what == "read-only file") {
            write(settingsBytes);
            QVERIFY(QFile::setPermissions(AppSettings::filePath(), QFileDevice::ReadOwner));
        } else if (what == "read-only folder") {
            write(settingsBytes);
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else if (what == "read-only target") {
            QVERIFY(QDir().mkpath(folder));
            writeFile(config->filePath("real.json"), settingsBytes);
            QVERIFY(QFile::setPermissions(config->filePath("real.json"), QFileDevice::ReadOwner));
            QCOMPARE(::symlink("../real.json", QFile::encodeName(AppSettings::filePath()).constData()), 0);
        }
        const QMap<QString, QByteArray> before = tree();

        AppSettings settings;
        settings.recent = { "/talks/new.pdf" };
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Pellora: .*settings\\.json is not saved: .+"));
        QVERIFY(!settings.save());
        QCOMPARE(tree(), before);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void saveKeepsTheFilesPermissions()
    {
        write(R"({"Recent": []})");
        QVERIFY(QFile::setPermissions(AppSettings::filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        AppSettings settings;
        settings.addRecent("/talks/a.pdf");
        struct stat info { };
        QCOMPARE(::stat(QFile::encodeName(AppSettings::filePath()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        QCOMPARE(AppSettings::load().recent, settings.recent);
    }

    void saveReplacesTheFileWhole()
    {
        write(R"({"Recent": ["/old.pdf"], "Other": true})");
        AppSettings settings = AppSettings::load();
        settings.addRecent("/new.pdf");
        const QJsonObject saved = readBack();
        QCOMPARE(saved.keys(), QStringList { "Recent" });
        QCOMPARE(saved["Recent"].toArray(), (QJsonArray { "/new.pdf", "/old.pdf" }));
        // The atomic writer leaves no temporary file behind.
        QCOMPARE(QDir(config->filePath("Pellora")).entryList(QDir::Files), QStringList { "settings.json" });
    }

private:
    void write(const QByteArray& content)
    {
        QVERIFY(QDir().mkpath(config->filePath("Pellora")));
        writeFile(AppSettings::filePath(), content);
    }

    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return "(unreadable)";
        return file.readAll();
    }

    static QJsonObject readBack(const QString& path = AppSettings::filePath())
    {
        return QJsonDocument::fromJson(contents(path)).object();
    }

    static bool isFifo(const QString& path)
    {
        struct stat info { };
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    }

    // Every entry under the configuration folder, with its kind and content.
    QMap<QString, QByteArray> tree() const
    {
        QMap<QString, QByteArray> entries;
        QDirIterator it(config->path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            const QString name = QDir(config->path()).relativeFilePath(info.filePath());
            if (info.isSymLink())
                entries[name] = "link to " + QFile::encodeName(info.symLinkTarget());
            else if (info.isDir())
                entries[name] = "folder";
            else
                entries[name] = contents(info.filePath());
        }
        return entries;
    }

    std::unique_ptr<QTemporaryDir> config;
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
