#include "AppSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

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
            << QByteArray(R"({"Recent": ["/a.pdf", 3], "LastUpdateCheck": "x"})") << QStringList {} << "x"
            << "";
        QTest::newRow("update members of other types")
            << QByteArray(R"({"Recent": ["/a.pdf"], "LastUpdateCheck": 5, "UpdateFound": null})")
            << QStringList { "/a.pdf" } << ""
            << "";
        QTest::newRow("array at the top") << QByteArray(R"(["/a.pdf"])") << QStringList {} << ""
                                          << "";
        QTest::newRow("not JSON") << QByteArray("{\"Recent\": [") << QStringList {} << ""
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

    void unwritableFolderIsSilentlySkipped()
    {
        // A file where the Pellora folder should be: no folder can be made,
        // as root or not.
        QFile blocker(config->filePath("Pellora"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AppSettings settings;
        settings.addRecent("/a.pdf");
        QCOMPARE(settings.recent, QStringList { "/a.pdf" });
        QVERIFY(QFileInfo(config->filePath("Pellora")).isFile());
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
        QFile file(AppSettings::filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QJsonObject readBack()
    {
        QFile file(AppSettings::filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    std::unique_ptr<QTemporaryDir> config;
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
