/*
 * Tests how Package finds the package root and how Updater reads the version and the
 * development-build flag from its Info.json. Each test sets a root with Package::setRoot, which
 * can be a temporary folder, the package the build produced, or none. It then reads values back
 * through Updater or Package. cleanup clears the root after every test. main doubles as a helper:
 * when given only --print-package-root, it prints the root it found and exits. This lets a test
 * start the binary through a symbolic link and compare the folder it reports.
 */
#include "Package.h"
#include "Updater.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

class PackageTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function and clears the root, so a folder set by one test is never read
    // by the next; that folder is already removed with its QTemporaryDir.
    // packageIsFoundFromTheExecutable expects to start with the root cleared.
    void cleanup() { Package::setRoot({}); }

    void versionInformation_data()
    {
        QTest::addColumn<QByteArray>("info"); // empty: no Info.json at all
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("devBuild");

        // Together the rows give the reading rules: only a JSON string counts as the version and
        // only a JSON boolean counts as the flag. A number, text, damaged JSON or no file at all
        // falls back to version "0" and a flag of false.
        QTest::newRow("both present") << QByteArray(
            R"({"CFBundleShortVersionString": "1.4.2", "PelloraDevBuild": true})")
                                      << "1.4.2" << true;
        QTest::newRow("release build") << QByteArray(
            R"({"CFBundleShortVersionString": "2.0", "PelloraDevBuild": false})")
                                       << "2.0" << false;
        QTest::newRow("no version") << QByteArray(R"({"PelloraDevBuild": true})") << "0" << true;
        QTest::newRow("version as a number") << QByteArray(R"({"CFBundleShortVersionString": 1.4})") << "0" << false;
        QTest::newRow("flag as text") << QByteArray(R"({"CFBundleShortVersionString": "1", "PelloraDevBuild": "true"})")
                                      << "1" << false;
        QTest::newRow("flag as number") << QByteArray(R"({"PelloraDevBuild": 1})") << "0" << false;
        QTest::newRow("damaged") << QByteArray("{\"CFBundleShortVersionString\": ") << "0" << false;
        QTest::newRow("no file") << QByteArray() << "0" << false;
    }

    void versionInformation()
    {
        QFETCH(QByteArray, info);
        QFETCH(QString, version);
        QFETCH(bool, devBuild);

        QTemporaryDir package;
        // An empty row value means nothing is written, so the package folder holds no Info.json.
        if (!info.isEmpty()) {
            QFile file(package.filePath("Info.json"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(info);
        }
        // The root is set after the file is written, so the first read already finds it.
        Package::setRoot(package.path());
        QCOMPARE(Updater::currentVersion(), version);
        QCOMPARE(Updater::isDevBuild(), devBuild);
    }

    // The same Info.json is rewritten between two calls, and the second call has to see the new
    // version, so the value must not be kept from the first read.
    void versionIsReadOnEveryCall()
    {
        QTemporaryDir package;
        Package::setRoot(package.path());
        QFile file(package.filePath("Info.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"CFBundleShortVersionString": "1.0"})");
        file.close();
        QCOMPARE(Updater::currentVersion(), QString("1.0"));
        // Truncate empties the file before the new text is written, so no byte of the old content
        // can remain after it.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"CFBundleShortVersionString": "1.1"})");
        file.close();
        QCOMPARE(Updater::currentVersion(), QString("1.1"));
    }

    void builtPackageIsComplete()
    {
        // Uses the package the build produced, named by a compile-time string macro. It checks an
        // executable binary, the identifier, a version other than the "0" fallback, a boolean flag
        // and every listed resource.
        Package::setRoot(PELLORA_PACKAGE_DIR);
        QVERIFY(QFileInfo(PELLORA_PACKAGE_DIR "/pellora").isExecutable());
        QCOMPARE(Package::info("CFBundleIdentifier").toString(), QString("org.pellora.Pellora"));
        QVERIFY(!Updater::currentVersion().isEmpty() && Updater::currentVersion() != "0");
        QVERIFY(Package::info("PelloraDevBuild").isBool());
        for (const char* resource : { "strings.it.json", "strings.en.json", "icon.svg", "symbols/xmark.svg",
                 "symbols/arrow.down.doc.svg", "sample.pdf" })
            QVERIFY2(!Package::resource(resource).isEmpty(), resource);
        // resource gives an empty string both for a name that does not exist and for a folder.
        QCOMPARE(Package::resource("no-such-file"), QString());
        QCOMPARE(Package::resource("symbols"), QString()); // a folder is not a resource
    }

    void packageIsFoundFromTheExecutable()
    {
        // Outside any package, the test's own folder is the root; started
        // through a link, the real folder still is.
        const QString folder = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
        // With the root cleared, Package finds it from the running binary; canonicalPath resolves
        // links, so both sides compare real folders.
        QCOMPARE(Package::root(), folder);
        QTemporaryDir elsewhere;
        const QString link = elsewhere.filePath("linked");
        QVERIFY(QFile::link(QCoreApplication::applicationFilePath(), link));
        QProcess child;
        // The child is this same test binary started through the link; main sees the flag and
        // prints the root it found.
        child.start(link, { "--print-package-root" });
        // Waits up to 60 seconds for the child to exit before its output is read.
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), folder);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // This is checked before QTest::qExec, so the child prints its root and exits without running
    // any test. qPrintable gives the 8-bit text that printf needs.
    if (argc == 2 && QByteArray(argv[1]) == "--print-package-root") {
        std::printf("%s\n", qPrintable(Package::root()));
        return 0;
    }
    PackageTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_package.moc"
