// The updater against a local HTTPS server: manifest rules, transport,
// scheduling, and an installation that either replaces the package
// completely or leaves everything exactly as it was.

#include "AppSettings.h"
#include "Archive.h"
#include "CodeSignature.h"
#include "Descriptor.h"
#include "Manifest.h"
#include "Package.h"
#include "ReleaseKit.h"
#include "TestServer.h"
#include "Updater.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtEndian>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace ReleaseKit;

namespace {

const QString manifestPath = QStringLiteral("/download/downloads.json");
const QString archivePath = QStringLiteral("/download/Pellora-2.0.zip");
const QString identifier = QStringLiteral("org.pellora.Pellora");

QString name(const CheckResult& result)
{
    if (const auto* failure = std::get_if<Failure>(&result))
        return failureName(*failure);
    const auto& release = std::get<std::optional<Release>>(result);
    return release ? QStringLiteral("release %1 %2").arg(release->version, release->url.toString())
                   : QStringLiteral("none");
}

// A publisher's view of one release: the package it signs, the archive and
// the manifest it serves. Each hook may spoil one step.
struct Scenario {
    QString version = QStringLiteral("2.0");
    QString packageVersion; // empty: the same as `version`
    std::optional<QString> packageIdentifier = identifier;
    std::function<void(const QString& package)> beforeSigning;
    bool sign = true;
    const Crypto::PrivateKey* signingKey = nullptr; // null: the publisher's
    std::function<void(const QString& package)> afterSigning;
    std::optional<std::vector<ZipEntry>> zipEntries; // instead of the package
    std::optional<QByteArray> archiveBytes; // instead of any ZIP
    std::function<void(QByteArray& served)> spoilServed;
    std::function<void(QJsonObject& entry)> editEntry;
    std::function<void(TestServer::Response& response)> archiveResponse;
    std::optional<TestServer::Response> manifestResponse;
    const Crypto::PrivateKey* manifestKey = nullptr; // null: the publisher's
};

// A disk slower than the network: about 16 MB/s. Its first piece is written
// only once the download has filled the queue, whatever the machine's speed.
struct SlowWriter {
    explicit SlowWriter(qint64 archiveBytes)
        : archiveBytes(archiveBytes)
    {
    }

    void attach(Updater::Config& config)
    {
        // The transfer pauses while the disk catches up: no time-out may
        // count that as a stalled server.
        config.transferTimeoutMs = 60000;
        config.beforeWrite = [this](qint64 size, qint64 most) {
            mostQueued = most;
            if (!started) {
                started = true;
                const QDeadlineTimer deadline(60000);
                while (!filled && !deadline.hasExpired())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(size / 16));
        };
    }

    // With nothing written yet, what has been received is what is queued.
    std::function<void(double)> progress()
    {
        return [this](double fraction) {
            if (fraction * double(archiveBytes) >= double(Updater::maxQueuedDownload - archiveBytes / 1000))
                filled = true;
        };
    }

    const qint64 archiveBytes;
    std::atomic<bool> filled = false;
    std::atomic<qint64> mostQueued = 0;
    bool started = false; // the writer's alone
};

bool isPrivateGroup(uid_t user, gid_t gid)
{
    const passwd* owner = ::getpwuid(user);
    const QByteArray name = owner ? QByteArray(owner->pw_name) : QByteArray();
    const gid_t primary = owner ? owner->pw_gid : gid_t(-1);
    const group* entry = ::getgrgid(gid);
    if (!owner || !entry || primary != gid || name != entry->gr_name || (entry->gr_mem && entry->gr_mem[0]))
        return false;
    bool alone = true;
    ::setpwent();
    while (const passwd* account = ::getpwent())
        alone = alone && (account->pw_gid != gid || account->pw_uid == user);
    ::endpwent();
    return alone;
}

// A group of this user's that others may be in too.
std::optional<gid_t> sharedGroup()
{
    if (::geteuid() == 0)
        return gid_t(65534);
    gid_t groups[256];
    const int count = ::getgroups(256, groups);
    for (int i = 0; i < count; ++i) {
        if (!isPrivateGroup(::geteuid(), groups[i]))
            return groups[i];
    }
    return std::nullopt;
}

// An access ACL that lets `user` write besides the owner, in the kernel's
// own format (no libacl needed).
bool grantWriteByAcl(const QByteArray& path, quint32 user)
{
    struct Entry {
        quint16 tag;
        quint16 permissions;
        quint32 id;
    };
    constexpr quint32 none = 0xffffffff;
    const Entry entries[]
        = { { 0x01, 7, none }, { 0x02, 7, user }, { 0x04, 5, none }, { 0x10, 7, none }, { 0x20, 5, none } };
    QByteArray acl(4, '\0');
    qToLittleEndian<quint32>(2, acl.data());
    for (const Entry& entry : entries) {
        char bytes[8];
        qToLittleEndian(entry.tag, bytes);
        qToLittleEndian(entry.permissions, bytes + 2);
        qToLittleEndian(entry.id, bytes + 4);
        acl.append(bytes, 8);
    }
    return ::setxattr(path.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) == 0;
}

// Large and incompressible, so the archive is as large as the package.
void addNoise(const QString& package, qsizetype bytes)
{
    QByteArray noise(bytes, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    writeFile(package + "/Resources/noise.bin", noise);
}

} // namespace

class UpdaterTest : public QObject {
    Q_OBJECT

    TestServer server;
    Crypto::PrivateKey publisher = Crypto::PrivateKey::generate();
    Crypto::PrivateKey stranger = Crypto::PrivateKey::generate();
    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<AppSettings> settings;
    QString apps;
    QString package;
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
    QStringList relaunched;
    int terminated = 0;

    QString resources() const { return QStringLiteral(PELLORA_PACKAGE_DIR "/Resources"); }
    QString settingsFile() const { return root->filePath("config/Pellora/settings.json"); }

    Updater::Config config()
    {
        Updater::Config config;
        config.manifestUrl = server.url(manifestPath);
        config.extraCaCertificates = { server.certificate() };
        config.transferTimeoutMs = 2000;
        config.clock = [this] { return now; };
        config.relaunch = [this](const QString& path) { relaunched.append(path); };
        config.terminate = [this] { ++terminated; };
        return config;
    }

    // Serves the scenario's manifest and archive; returns the signed package.
    QString publish(const Scenario& s)
    {
        const QString signedPackage = root->filePath("release/Pellora.app");
        QDir(root->filePath("release")).removeRecursively();
        const QString version = s.packageVersion.isEmpty() ? s.version : s.packageVersion;
        const QByteArray key = (s.signingKey ? s.signingKey : &publisher)->publicKey().text();
        makePackage(signedPackage, version, s.packageIdentifier, key, resources());
        if (s.beforeSigning)
            s.beforeSigning(signedPackage);
        if (s.sign)
            CodeSignature::sign(signedPackage, s.signingKey ? *s.signingKey : publisher);
        if (s.afterSigning)
            s.afterSigning(signedPackage);
        const QString zip = root->filePath("release/Pellora-2.0.zip");
        if (s.zipEntries)
            writeZip(zip, *s.zipEntries);
        else
            Archive::pack(signedPackage, zip);
        const QByteArray archive = s.archiveBytes ? *s.archiveBytes : readFile(zip);

        QJsonObject entry = ReleaseKit::entry(s.manifestKey ? *s.manifestKey : publisher, Updater::defaultTag(),
            s.version, archive, QStringLiteral("Pellora-2.0.zip"));
        if (s.editEntry)
            s.editEntry(entry);
        TestServer::Response manifest;
        manifest.body = ReleaseKit::manifest(Updater::defaultMember(), entry);
        server.setRoute(manifestPath, s.manifestResponse ? *s.manifestResponse : manifest);
        TestServer::Response download;
        download.body = archive;
        if (s.spoilServed)
            s.spoilServed(download.body);
        if (s.archiveResponse)
            s.archiveResponse(download);
        server.setRoute(archivePath, download);
        return signedPackage;
    }

    // The installed package, its folder's entries and the settings file.
    struct State {
        QMap<QString, QString> package;
        QStringList folder;
        QByteArray settings;
        bool operator==(const State&) const = default;
    };
    State state() const
    {
        return { snapshot(package), QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            readFile(settingsFile()) };
    }

    // Runs one installation to its end; nullopt when it never called back.
    std::optional<Failure> install(
        Updater& updater, std::function<void(double)> progress = [](double) {})
    {
        std::optional<Failure> result;
        updater.install(std::move(progress), [&result](const Failure& failure) { result = failure; });
        QElapsedTimer waited;
        waited.start();
        while (!result && !terminated && waited.elapsed() < 60000)
            QTest::qWait(5);
        return result;
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }

    void init()
    {
        root = std::make_unique<QTemporaryDir>();
        apps = root->filePath("apps");
        package = apps + "/Pellora.app";
        QVERIFY(makePackage(package, "1.0", identifier, publisher.publicKey().text(), resources()));
        Package::setRoot(package);
        qputenv("XDG_CONFIG_HOME", root->filePath("config").toUtf8());
        qunsetenv("PELLORA_UPDATE_URL");
        server.setOffersHttp2(false);
        settings = std::make_unique<AppSettings>();
        settings->recent = QStringList { "/talks/a.pdf" };
        settings->lastUpdateCheck = "2026-12-01T08:00:00Z";
        settings->save();
        relaunched.clear();
        terminated = 0;
        now = QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
    }

    void cleanup()
    {
        // A failed row may leave a package this user cannot enter.
        if (root)
            QProcess::execute("chmod", { "-R", "u+rwX", root->path() });
        Package::setRoot({});
        root.reset();
    }

    void versions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("newer");
        // clang-format off
        QTest::newRow("1.10 > 1.9") << "1.10" << "1.9" << true;
        QTest::newRow("1.2.1 > 1.2") << "1.2.1" << "1.2" << true;
        QTest::newRow("1.2.0 = 1.2") << "1.2.0" << "1.2" << false;
        QTest::newRow("2.0-beta = 2.0") << "2.0-beta" << "2.0" << false;
        QTest::newRow("10 > 9") << "10" << "9" << true;
        QTest::newRow("1.0.0 = 1") << "1.0.0" << "1" << false;
        QTest::newRow("empty = 0") << "" << "0" << false;
        QTest::newRow("1.-1 < 1") << "1.-1" << "1" << false;
        QTest::newRow("+2 > 1") << "+2" << "1" << true;
        QTest::newRow("1..2 = 1.2") << "1..2" << "1.2" << false;
        QTest::newRow("leading space is 0") << " 2" << "1" << false;
        QTest::newRow("trailing space is 0") << "2 " << "1" << false;
        QTest::newRow("suffix is 0") << "2a" << "1" << false;
        QTest::newRow("sign alone is 0") << "+" << "0" << false;
        QTest::newRow("two signs are 0") << "+-3" << "0" << false;
        QTest::newRow("int64 max") << "9223372036854775807" << "9223372036854775806" << true;
        QTest::newRow("past int64 is 0") << "9223372036854775808" << "1" << false;
        QTest::newRow("int64 min") << "-9223372036854775808" << "-9223372036854775807" << false;
        QTest::newRow("non-ASCII digits are 0") << QString::fromUtf8("٣") << "1" << false;
        QTest::newRow("older") << "1.9" << "1.10" << false;
        // clang-format on
    }

    void versions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, newer);
        QCOMPARE(Updater::isNewer(a, b), newer);
    }

    void manifest_data()
    {
        QTest::addColumn<QByteArray>("json"); // "%ENTRY%" stands for the member
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("insecure");
        QTest::addColumn<QString>("expected");

        const QString ok = "release 2.0 https://updates.test/download/Pellora-2.0.zip";
        QTest::newRow("signed newer") << QByteArray() << "" << false << ok;
        QTest::newRow("not JSON") << QByteArray("<html>") << "" << false << "offline";
        QTest::newRow("array") << QByteArray("[]") << "" << false << "offline";
        QTest::newRow("empty") << QByteArray(" ") << "" << false << "offline";
        QTest::newRow("no member") << QByteArray("{}") << "" << false << "none";
        QTest::newRow("member not an object") << QByteArray("{\"%MEMBER%\": 2}") << "" << false << "none";
        QTest::newRow("another member only") << QByteArray("{\"macos\": %ENTRY%}") << "" << false << "none";
        QTest::newRow("no version") << QByteArray() << "version=" << false << "none";
        QTest::newRow("version a number") << QByteArray() << "version=#2" << false << "none";
        QTest::newRow("same version, unsigned") << QByteArray() << "version=1.0;signature=" << false << "none";
        QTest::newRow("older version") << QByteArray() << "version=0.9" << false << "none";
        for (const char* member : { "file", "bytes", "sha256", "signature" })
            QTest::addRow("no %s", member) << QByteArray() << QString("%1=").arg(member) << false << "notAuthentic";
        QTest::newRow("bytes as text") << QByteArray() << "bytes=12" << false << "notAuthentic";
        QTest::newRow("bytes zero") << QByteArray() << "bytes=#0" << false << "notAuthentic";
        QTest::newRow("bytes a fraction") << QByteArray() << "bytes=#1.5" << false << "notAuthentic";
        QTest::newRow("bytes past 1 GiB") << QByteArray() << "bytes=#1073741825" << false << "notAuthentic";
        QTest::newRow("file a number") << QByteArray() << "file=#3" << false << "notAuthentic";
        QTest::newRow("signed over another version") << QByteArray() << "version=2.1" << false << "notAuthentic";
        QTest::newRow("signed with another member's tag")
            << QByteArray() << "tag=Pellora-macos01 " << false << "notAuthentic";
        QTest::newRow("signed by a stranger") << QByteArray() << "stranger" << false << "notAuthentic";
        QTest::newRow("signature not Base64") << QByteArray() << "signature=not base64!" << false << "notAuthentic";
        QTest::newRow("signature unpadded") << QByteArray() << "unpadded" << false << "notAuthentic";
        QTest::newRow("signature 63 bytes") << QByteArray() << "short" << false << "notAuthentic";
        QTest::newRow("digest another") << QByteArray() << "sha256=" + QString(64, 'a') << false << "notAuthentic";
        QTest::newRow("no key") << QByteArray() << "nokey" << false << "notAuthentic";
        QTest::newRow("upper-case digest") << QByteArray() << "upper" << false << ok;
        QTest::newRow("absolute https url")
            << QByteArray() << "url=https://mirror.test/p.zip" << false << "release 2.0 https://mirror.test/p.zip";
        QTest::newRow("relative url ignored") << QByteArray() << "url=other/p.zip" << false << ok;
        QTest::newRow("url not text ignored") << QByteArray() << "url=#7" << false << ok;
        QTest::newRow("http url") << QByteArray() << "url=http://mirror.test/p.zip" << false << "notAuthentic";
        QTest::newRow("http url with override")
            << QByteArray() << "url=http://mirror.test/p.zip" << true << "release 2.0 http://mirror.test/p.zip";
        QTest::newRow("http manifest folder") << QByteArray() << "base=http" << false << "notAuthentic";
        QTest::newRow("file with a query character")
            << QByteArray() << "file=a?b.zip" << false << "release 2.0 https://updates.test/download/a%3Fb.zip";
    }

    void manifest()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, edit);
        QFETCH(bool, insecure);
        QFETCH(QString, expected);

        const QByteArray archive("archive bytes");
        QByteArray tag = Updater::defaultTag();
        QString version = "2.0";
        if (edit.startsWith("tag="))
            tag = edit.mid(4).toLatin1();
        QJsonObject entry
            = ReleaseKit::entry(edit == "stranger" ? stranger : publisher, tag, version, archive, "Pellora-2.0.zip");
        if (edit == "upper")
            entry["sha256"] = entry["sha256"].toString().toUpper();
        if (edit == "unpadded")
            entry["signature"] = entry["signature"].toString().remove('=');
        if (edit == "short")
            entry["signature"] = QString::fromLatin1(
                QByteArray::fromBase64(entry["signature"].toString().toLatin1()).left(63).toBase64());
        if (edit.contains('=') && !edit.startsWith("tag=") && !edit.startsWith("base=")) {
            for (const QString& change : edit.split(';')) {
                const QString member = change.section('=', 0, 0);
                const QString value = change.section('=', 1);
                if (value.isEmpty())
                    entry.remove(member);
                else if (value.startsWith('#'))
                    entry[member] = value.mid(1).toDouble();
                else
                    entry[member] = value;
            }
        }
        const QByteArray entryJson = QJsonDocument(entry).toJson(QJsonDocument::Compact);
        QByteArray data = json.isEmpty() ? ReleaseKit::manifest(Updater::defaultMember(), entry) : json;
        data.replace("%ENTRY%", entryJson).replace("%MEMBER%", Updater::defaultMember().toUtf8());

        const std::optional<Crypto::PublicKey> key = publisher.publicKey();
        Manifest::Context context { Updater::defaultMember(), Updater::defaultTag(), edit == "nokey" ? nullptr : &*key,
            QUrl(edit == "base=http" ? "http://updates.test/download/downloads.json"
                                     : "https://updates.test/download/downloads.json?x=1#top"),
            insecure, "1.0" };
        QCOMPARE(name(Manifest::parse(data, context)), expected);
    }

    void releaseCarriesTheLowerCaseDigest()
    {
        const QByteArray archive("archive bytes");
        QJsonObject entry = ReleaseKit::entry(publisher, Updater::defaultTag(), "2.0", archive, "p.zip");
        entry["sha256"] = entry["sha256"].toString().toUpper();
        const Crypto::PublicKey key = publisher.publicKey();
        const CheckResult result = Manifest::parse(ReleaseKit::manifest(Updater::defaultMember(), entry),
            { Updater::defaultMember(), Updater::defaultTag(), &key, QUrl("https://u.test/d/downloads.json"), false,
                "1" });
        const auto& release = std::get<std::optional<Release>>(result);
        QVERIFY(release);
        QCOMPARE(release->sha256, QString::fromLatin1(Crypto::sha256Hex(archive)));
        QCOMPARE(release->bytes, archive.size());
    }

    void transport_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("200") << "ok" << "release 2.0 " + server.url(archivePath).toString();
        QTest::newRow("404") << "404" << "offline";
        QTest::newRow("HTML with 200") << "html" << "offline";
        QTest::newRow("untrusted certificate") << "untrusted" << "offline";
        QTest::newRow("https to http redirect") << "downgrade" << "offline";
        QTest::newRow("https to https redirect") << "redirect" << "release 2.0 " + server.url(archivePath).toString();
        QTest::newRow("stalled before headers") << "stall-headers" << "offline";
        QTest::newRow("stalled body") << "stall-body" << "offline";
        QTest::newRow("one byte at a time") << "trickle" << "offline";
        QTest::newRow("2 MiB body") << "oversized" << "offline";
        QTest::newRow("2 GB announced") << "huge-length" << "offline";
        QTest::newRow("oversized chunked body") << "oversized-chunked" << "offline";
        QTest::newRow("invalid manifest address") << "invalid-url" << "offline";
        QTest::newRow("server offers HTTP/2") << "http2" << "release 2.0 " + server.url(archivePath).toString();
        QTest::newRow("garbage key file") << "garbage-key" << "notAuthentic";
        QTest::newRow("oversized key file") << "long-key" << "notAuthentic";
        // clang-format on
    }

    void transport()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);

        publish({});
        TestServer other;
        TestServer plain;
        Updater::Config config = this->config();
        config.transferTimeoutMs = 700;
        TestServer::Response response;
        response.body = ReleaseKit::manifest(Updater::defaultMember(),
            ReleaseKit::entry(publisher, Updater::defaultTag(), "2.0",
                readFile(root->filePath("release/Pellora-2.0.zip")), "Pellora-2.0.zip"));
        if (kind == "404") {
            server.removeRoute(manifestPath);
        } else if (kind == "html") {
            response.body = "<!doctype html><p>Not here</p>";
            server.setRoute(manifestPath, response);
        } else if (kind == "untrusted") {
            QVERIFY(other.start());
            other.setRoute(manifestPath, response);
            config.manifestUrl = other.url(manifestPath);
        } else if (kind == "downgrade") {
            QVERIFY(plain.start(TestServer::Mode::Http));
            plain.setRoute(manifestPath, response);
            TestServer::Response redirect;
            redirect.redirectTo = plain.url(manifestPath).toEncoded();
            server.setRoute("/moved.json", redirect);
            config.manifestUrl = server.url("/moved.json");
        } else if (kind == "redirect") {
            TestServer::Response redirect;
            redirect.redirectTo = server.url(manifestPath).toEncoded();
            server.setRoute("/download/moved.json", redirect);
            config.manifestUrl = server.url("/download/moved.json");
        } else if (kind == "stall-headers") {
            response.stallBeforeHeaders = true;
            server.setRoute(manifestPath, response);
        } else if (kind == "stall-body") {
            response.stallAfterBytes = 10;
            server.setRoute(manifestPath, response);
        } else if (kind == "trickle") {
            response.trickleIntervalMs = 200;
            server.setRoute(manifestPath, response);
        } else if (kind == "oversized" || kind == "oversized-chunked") {
            // Past the limit, then silence: only cutting it off at once ends it.
            response.body = "{\"x\": \"" + QByteArray(2 << 20, 'x') + "\"}";
            response.chunked = kind == "oversized-chunked";
            response.stallAfterBytes = (1 << 20) + 4096;
            config.transferTimeoutMs = 60000;
            server.setRoute(manifestPath, response);
        } else if (kind == "huge-length") {
            response.contentLength = "2000000000";
            response.stallAfterBytes = 10;
            config.transferTimeoutMs = 60000;
            server.setRoute(manifestPath, response);
        } else if (kind == "invalid-url") {
            config.manifestUrl = QUrl();
        } else if (kind == "http2") {
            server.setOffersHttp2(true);
        } else if (kind == "garbage-key") {
            QVERIFY(writeFile(package + "/Resources/update-key.pub", QByteArray("\x01\x02 not a key at all \xff", 20)));
        } else if (kind == "long-key") {
            // The real key, after 4 KiB of white space the updater never reads.
            QVERIFY(
                writeFile(package + "/Resources/update-key.pub", QByteArray(5000, ' ') + publisher.publicKey().text()));
        }

        Updater updater(*settings, config);
        std::optional<CheckResult> result;
        QElapsedTimer clock;
        clock.start();
        const int http2 = server.http2Connections();
        updater.check([&result](const CheckResult& r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 15000);
        QCOMPARE(name(*result), expected);
        QCOMPARE(server.http2Connections(), http2);
        // The transfer limits, not the test's patience, ended it.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }

    void checkRecordsWhatItFound()
    {
        publish({});
        Updater updater(*settings, config());
        std::optional<CheckResult> result;
        updater.check([&result](const CheckResult& r) { result = r; });
        QTRY_VERIFY(result.has_value());
        const AppSettings stored = AppSettings::load();
        QCOMPARE(stored.lastUpdateCheck, std::optional<QString>("2026-12-16T12:00:00Z"));
        QCOMPARE(stored.updateFound, std::optional<QString>("2.0"));
        QCOMPARE(stored.recent, QStringList { "/talks/a.pdf" });

        // Nothing newer any more: a fresh time and no version.
        Scenario same;
        same.version = "1.0";
        publish(same);
        now = now.addSecs(60);
        result.reset();
        updater.check([&result](const CheckResult& r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QCOMPARE(name(*result), "none");
        QCOMPARE(AppSettings::load().lastUpdateCheck, std::optional<QString>("2026-12-16T12:01:00Z"));
        QCOMPARE(AppSettings::load().updateFound, std::nullopt);
    }

    void failuresLeaveSettingsUntouched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("404") << "404";
        QTest::newRow("forged") << "forged";
        QTest::newRow("not JSON") << "junk";
    }

    void failuresLeaveSettingsUntouched()
    {
        QFETCH(QString, kind);
        Scenario s;
        if (kind == "forged")
            s.manifestKey = &stranger;
        publish(s);
        if (kind == "404")
            server.removeRoute(manifestPath);
        if (kind == "junk") {
            TestServer::Response junk;
            junk.body = "{\"linux";
            server.setRoute(manifestPath, junk);
        }
        const QByteArray before = readFile(settingsFile());
        Updater updater(*settings, config());
        std::optional<CheckResult> result;
        updater.check([&result](const CheckResult& r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QVERIFY(std::holds_alternative<Failure>(*result));
        QCOMPARE(readFile(settingsFile()), before);
    }

    void schedule_data()
    {
        QTest::addColumn<QString>("lastCheck"); // empty: none
        QTest::addColumn<QString>("found");
        QTest::addColumn<bool>("devBuild");
        QTest::addColumn<bool>("fetches");
        QTest::addColumn<QString>("announced");

        // clang-format off
        QTest::newRow("never checked") << "" << "" << false << true << "2.0";
        QTest::newRow("two hours ago, newer found") << "2026-12-16T10:00:00Z" << "3.1" << false << false << "3.1";
        QTest::newRow("two hours ago, same found") << "2026-12-16T10:00:00Z" << "1.0" << false << false << "";
        QTest::newRow("two hours ago, nothing found") << "2026-12-16T10:00:00Z" << "" << false << false << "";
        QTest::newRow("a day ago") << "2026-12-15T12:00:00Z" << "" << false << true << "2.0";
        QTest::newRow("a day less a second") << "2026-12-15T12:00:01Z" << "" << false << false << "";
        QTest::newRow("bare date") << "2026-12-16" << "" << false << true << "2.0";
        QTest::newRow("fraction") << "2026-12-16T10:00:00.5Z" << "" << false << true << "2.0";
        QTest::newRow("no zone") << "2026-12-16T10:00:00" << "" << false << true << "2.0";
        QTest::newRow("impossible date") << "2026-02-30T10:00:00Z" << "" << false << true << "2.0";
        QTest::newRow("two hours ahead") << "2026-12-16T14:00:00Z" << "3.1" << false << false << "3.1";
        QTest::newRow("three days ahead") << "2026-12-19T12:00:00Z" << "3.1" << false << true << "2.0";
        QTest::newRow("development build") << "" << "3.1" << true << false << "";
        // clang-format on
    }

    void schedule()
    {
        QFETCH(QString, lastCheck);
        QFETCH(QString, found);
        QFETCH(bool, devBuild);
        QFETCH(bool, fetches);
        QFETCH(QString, announced);

        QVERIFY(makePackage(package, "1.0", identifier, publisher.publicKey().text(), resources(), devBuild));
        publish({});
        settings->lastUpdateCheck = lastCheck.isEmpty() ? std::nullopt : std::optional<QString>(lastCheck);
        settings->updateFound = found.isEmpty() ? std::nullopt : std::optional<QString>(found);
        const int requests = server.requestCount(manifestPath);

        Updater updater(*settings, config());
        QStringList calls;
        updater.checkIfDue([&calls](const QString& version) { calls.append(version); });
        if (fetches)
            QTRY_COMPARE(server.requestCount(manifestPath), requests + 1);
        QTest::qWait(100);
        QCOMPARE(server.requestCount(manifestPath), requests + (fetches ? 1 : 0));
        QCOMPARE(calls, announced.isEmpty() ? QStringList() : QStringList { announced });
        if (fetches)
            QCOMPARE(settings->lastUpdateCheck, std::optional<QString>("2026-12-16T12:00:00Z"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");

        const QString ditto = "other(ditto)";
        const QString codesign = "other(codesign)";
        // clang-format off
        QTest::newRow("nothing newer") << "same" << "upToDate";
        QTest::newRow("manifest 404") << "manifest-404" << "offline";
        QTest::newRow("manifest forged") << "forged" << "notAuthentic";
        QTest::newRow("archive 404") << "archive-404" << "offline";
        QTest::newRow("one changed byte") << "changed-byte" << "notAuthentic";
        QTest::newRow("size one larger in the manifest") << "size" << "notAuthentic";
        QTest::newRow("more bytes than announced") << "more" << "notAuthentic";
        QTest::newRow("more bytes, chunked") << "more-chunked" << "notAuthentic";
        QTest::newRow("Content-Length lies") << "length-lie" << "notAuthentic";
        QTest::newRow("archive stalls") << "archive-stall" << "offline";
        QTest::newRow("not a ZIP") << "not-zip" << ditto;
        QTest::newRow("entry with ..") << "dotdot" << ditto;
        QTest::newRow("absolute entry") << "absolute" << ditto;
        QTest::newRow("link out of the package") << "link-out" << ditto;
        QTest::newRow("link inside the package") << "link-in" << ditto;
        QTest::newRow("device") << "device" << ditto;
        QTest::newRow("setuid file") << "setuid" << ditto;
        QTest::newRow("duplicate entry") << "duplicate" << ditto;
        QTest::newRow("too many entries") << "many" << ditto;
        QTest::newRow("zip bomb") << "bomb" << ditto;
        QTest::newRow("no package inside") << "no-package" << "notAuthentic";
        QTest::newRow("package is a file") << "package-file" << "notAuthentic";
        QTest::newRow("another identifier") << "other-id" << "notAuthentic";
        QTest::newRow("no identifier") << "no-id" << "notAuthentic";
        QTest::newRow("neither has an identifier") << "both-no-id" << "notAuthentic";
        QTest::newRow("another version inside") << "other-version" << "notAuthentic";
        QTest::newRow("no code signature") << "unsigned" << codesign;
        QTest::newRow("file altered after signing") << "altered" << codesign;
        QTest::newRow("file added after signing") << "extended" << codesign;
        QTest::newRow("file removed after signing") << "removed" << codesign;
        QTest::newRow("signed with a foreign key") << "foreign" << codesign;
        QTest::newRow("signed with its own new key") << "own-key" << codesign;
        QTest::newRow("exchange fails") << "exchange" << "other(" + QString::fromLocal8Bit(strerror(EXDEV)) + ")";
        QTest::newRow("a presentation opened") << "presenting" << "cancelled";
        QTest::newRow("working folder made a link while downloading") << "swap-downloading" << "readOnly";
        QTest::newRow("working folder made a link before the expansion") << "swap-expanding" << "readOnly";
        QTest::newRow("working folder made a link after the expansion") << "swap-expanded" << "readOnly";
        QTest::newRow("another folder in the package's place after the checks") << "moved-installed" << "readOnly";
        QTest::newRow("another folder in the new package's place after the checks") << "moved-new" << "notAuthentic";
        QTest::newRow("slow disk, last byte changed") << "slow-changed" << "notAuthentic";
        // clang-format on
    }

    void refusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);

        const auto file = [](const char* path, const QByteArray& data = "x", int mode = 0644) {
            return ZipEntry { path, ZipEntry::Type::File, mode, data, {} };
        };
        const auto folder = [](const char* path) { return ZipEntry { path, ZipEntry::Type::Directory, 0755, {}, {} }; };
        const std::vector<ZipEntry> base { folder("Pellora.app/"), file("Pellora.app/Info.json", "{}") };
        const auto hostile = [&](ZipEntry extra) {
            std::vector<ZipEntry> entries = base;
            entries.push_back(std::move(extra));
            return entries;
        };

        Scenario s;
        Updater::Config config = this->config();
        config.transferTimeoutMs = 1500;
        if (kind == "same")
            s.version = "1.0";
        if (kind == "forged")
            s.manifestKey = &stranger;
        if (kind == "changed-byte")
            s.spoilServed = [](QByteArray& served) { served[served.size() / 2] = char(served[served.size() / 2] ^ 1); };
        // These stall after what gives them away, with a long wait: only
        // refusing at once ends them in time.
        if (kind == "size" || kind == "more" || kind == "more-chunked" || kind == "length-lie")
            config.transferTimeoutMs = 60000;
        if (kind == "size") {
            s.editEntry = [](QJsonObject& entry) { entry["bytes"] = entry["bytes"].toDouble() + 1; };
            s.archiveResponse = [](TestServer::Response& r) { r.stallAfterBytes = 100; };
        }
        if (kind == "more" || kind == "more-chunked") {
            s.spoilServed = [](QByteArray& served) { served += QByteArray(4096, 'z'); };
            s.archiveResponse = [kind](TestServer::Response& r) {
                r.chunked = kind == "more-chunked";
                r.stallAfterBytes = int(r.body.size()) - 1000;
            };
        }
        if (kind == "length-lie")
            s.archiveResponse = [](TestServer::Response& r) {
                r.contentLength = QByteArray::number(r.body.size() - 1);
                r.stallAfterBytes = 100;
            };
        if (kind == "archive-stall")
            s.archiveResponse = [](TestServer::Response& r) { r.stallAfterBytes = 100; };
        if (kind == "not-zip")
            s.archiveBytes = QByteArray("this is not a ZIP archive at all");
        if (kind == "dotdot")
            s.zipEntries = hostile(file("Pellora.app/../../escaped"));
        if (kind == "absolute")
            s.zipEntries = hostile(file("/tmp/pellora-absolute-entry"));
        if (kind == "link-out")
            s.zipEntries = hostile({ "Pellora.app/out", ZipEntry::Type::Symlink, 0777, {}, "../../.." });
        if (kind == "link-in")
            s.zipEntries = hostile({ "Pellora.app/in", ZipEntry::Type::Symlink, 0777, {}, "Info.json" });
        if (kind == "device")
            s.zipEntries = hostile({ "Pellora.app/null", ZipEntry::Type::CharDevice, 0644, {}, {} });
        if (kind == "setuid")
            s.zipEntries = hostile(file("Pellora.app/pellora", "#!/bin/sh\n", 04755));
        if (kind == "duplicate")
            s.zipEntries = hostile(file("Pellora.app/Info.json", "{\"again\": 1}"));
        if (kind == "many") {
            config.limits.maxEntries = 50;
            std::vector<ZipEntry> entries = base;
            for (int i = 0; i < 60; ++i)
                entries.push_back({ "Pellora.app/f" + QByteArray::number(i), ZipEntry::Type::File, 0644, "x", {} });
            s.zipEntries = entries;
        }
        if (kind == "bomb") {
            config.limits.maxBytes = 4 << 20;
            s.zipEntries = hostile(file("Pellora.app/zeros", QByteArray(16 << 20, '\0')));
        }
        if (kind == "no-package")
            s.zipEntries = std::vector<ZipEntry> { folder("Other.app/"), file("Other.app/Info.json", "{}") };
        if (kind == "package-file")
            s.zipEntries = std::vector<ZipEntry> { file("Pellora.app", "{}") };
        if (kind == "other-id")
            s.packageIdentifier = "org.example.Other";
        if (kind == "no-id")
            s.packageIdentifier = std::nullopt;
        if (kind == "both-no-id") {
            s.packageIdentifier = std::nullopt;
            QVERIFY(makePackage(package, "1.0", std::nullopt, publisher.publicKey().text(), resources()));
        }
        if (kind == "other-version")
            s.packageVersion = "2.1";
        if (kind == "unsigned")
            s.sign = false;
        if (kind == "altered")
            s.afterSigning = [](const QString& p) { writeFile(p + "/pellora", "#!/bin/sh\necho evil\n", 0755); };
        if (kind == "extended")
            s.afterSigning = [](const QString& p) { writeFile(p + "/Resources/extra.txt", "more"); };
        if (kind == "removed")
            s.afterSigning = [](const QString& p) { QFile::remove(p + "/Resources/strings.en.json"); };
        if (kind == "foreign")
            s.signingKey = &stranger;
        if (kind == "own-key") {
            // It ships the stranger's key and is signed with it: only the
            // running package's key counts.
            s.signingKey = &stranger;
        }
        if (kind == "foreign")
            s.beforeSigning = [this](const QString& p) {
                writeFile(p + "/Resources/update-key.pub", publisher.publicKey().text() + "\n");
            };
        if (kind == "exchange")
            config.exchange = [](int, const QByteArray&, int, const QByteArray&) { return EXDEV; };
        // Somebody who may write in the package's folder puts a link to a
        // folder of the user's where the working folder was made.
        const QString victim = root->filePath("victim");
        const QString moved = root->filePath("moved");
        QString link;
        std::atomic<bool> swapped = false;
        if (kind.startsWith("swap-")) {
            QVERIFY(writeFile(victim + "/keep.txt", "mine"));
            const Updater::Stage when = kind == "swap-downloading" ? Updater::Stage::Downloading
                : kind == "swap-expanding"                         ? Updater::Stage::Expanding
                                                                   : Updater::Stage::Expanded;
            config.betweenStages = [&, when](Updater::Stage stage, const QString& work) {
                if (stage != when)
                    return;
                link = work;
                swapped = ::rename(QFile::encodeName(work).constData(), QFile::encodeName(moved).constData()) == 0
                    && ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(work).constData()) == 0;
            };
        }
        // Once everything has been checked, somebody puts another folder
        // under one of the names the swap exchanges.
        const QString replaced = root->filePath("replaced");
        std::atomic<bool> placed = false;
        if (kind.startsWith("moved-")) {
            config.betweenStages = [&, kind](Updater::Stage stage, const QString& work) {
                if (stage != Updater::Stage::Verified)
                    return;
                const QString name = kind == "moved-installed" ? package : work + "/app/Pellora.app";
                placed = ::rename(QFile::encodeName(name).constData(), QFile::encodeName(replaced).constData()) == 0
                    && writeFile(name + "/other.txt", "other");
            };
        }
        if (kind == "slow-changed") {
            s.beforeSigning = [](const QString& p) { addNoise(p, 24 << 20); };
            s.spoilServed = [](QByteArray& served) { served[served.size() - 1] = char(served[served.size() - 1] ^ 1); };
        }

        publish(s);
        if (kind == "manifest-404")
            server.removeRoute(manifestPath);
        if (kind == "archive-404")
            server.removeRoute(archivePath);
        std::optional<SlowWriter> slow;
        if (kind == "slow-changed") {
            slow.emplace(QFileInfo(root->filePath("release/Pellora-2.0.zip")).size());
            slow->attach(config);
        }
        // A working folder a crashed run left behind goes at the next download.
        const State before = state();

        Updater updater(*settings, config);
        if (kind == "presenting")
            updater.mayReplace = [] { return false; };
        const std::optional<Failure> failure = slow ? install(updater, slow->progress()) : install(updater);
        QVERIFY(failure);
        QCOMPARE(failureName(*failure), expected);
        QVERIFY(!updater.isBusy());
        QCOMPARE(terminated, 0);
        QVERIFY(relaunched.isEmpty());
        if (slow) {
            QVERIFY2(slow->filled, "the download never filled its queue");
            QVERIFY2(slow->mostQueued <= Updater::maxQueuedDownload, qPrintable(QString::number(slow->mostQueued)));
        }
        if (kind.startsWith("swap-")) {
            QVERIFY(swapped);
            QCOMPARE(QDir(victim).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList { "keep.txt" });
            QCOMPARE(readFile(victim + "/keep.txt"), QByteArray("mine"));
            // What the working folder held went through its own descriptor,
            // wherever the folder was moved; the link is its maker's.
            QCOMPARE(QDir(moved).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
            QVERIFY(QFileInfo(link).isSymLink());
            QVERIFY(QFile::remove(link));
        }
        if (kind.startsWith("moved-"))
            QVERIFY(placed);
        if (kind == "moved-installed") {
            // What took the package's place stays there; the package goes
            // back for the comparison below.
            QCOMPARE(QDir(package).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList { "other.txt" });
            QVERIFY(QDir(package).removeRecursively());
            QCOMPARE(::rename(QFile::encodeName(replaced).constData(), QFile::encodeName(package).constData()), 0);
        }
        const State after = state();
        QCOMPARE(after.package, before.package);
        QCOMPARE(after.folder, before.folder);
        QCOMPARE(after.settings, before.settings);
        QVERIFY(!QFileInfo::exists("/tmp/pellora-absolute-entry"));
        QVERIFY(!QFileInfo::exists(root->filePath("escaped")));
    }

    void readOnlyPackageFailsAtOnce()
    {
        publish({});
        const int requests = server.totalRequests();
        const State before = state();
        Updater updater(*settings, config());
        std::optional<Failure> failure;
        const bool asRoot = ::geteuid() == 0;
        // Somebody else may enter the folders, only not write to them.
        QVERIFY(::chmod(QFile::encodeName(root->path()).constData(), 0755) == 0);
        // Root passes every permission check: the check must run as
        // somebody else. The effective id is enough for faccessat.
        if (asRoot)
            QVERIFY(::seteuid(65534) == 0);
        else
            QVERIFY(::chmod(QFile::encodeName(apps).constData(), 0555) == 0);
        updater.install([](double) {}, [&failure](const Failure& f) { failure = f; });
        if (asRoot)
            QVERIFY(::seteuid(0) == 0);
        else
            ::chmod(QFile::encodeName(apps).constData(), 0755);
        QVERIFY(failure); // at once
        QCOMPARE(failureName(*failure), "readOnly");
        QVERIFY(!updater.isBusy());
        QTest::qWait(50);
        QCOMPARE(server.totalRequests(), requests);
        QCOMPARE(state(), before);
    }

    // Whoever else may write in the package's folder could swap what an
    // installation works on, and another user's package is theirs: either
    // is refused as read-only before the network is asked anything.
    void foldersOthersMayChange_data()
    {
        QTest::addColumn<QString>("folder"); // "parent" or "package"
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected"); // a failure, or "installed"
        // clang-format off
        QTest::newRow("folder world-writable") << "parent" << "0777" << "readOnly";
        QTest::newRow("folder world-writable and sticky") << "parent" << "01777" << "installed";
        QTest::newRow("folder group-writable, the owner's own group") << "parent" << "0775" << "installed";
        QTest::newRow("folder group-writable, a shared group") << "parent" << "shared group" << "readOnly";
        QTest::newRow("folder writable by another user through an ACL") << "parent" << "acl" << "readOnly";
        QTest::newRow("folder of another user") << "parent" << "other owner" << "readOnly";
        QTest::newRow("package world-writable") << "package" << "0777" << "readOnly";
        QTest::newRow("package world-writable and sticky") << "package" << "01777" << "readOnly";
        QTest::newRow("package group-writable, the owner's own group") << "package" << "0775" << "installed";
        QTest::newRow("package of another user") << "package" << "other owner" << "readOnly";
        // clang-format on
    }

    void foldersOthersMayChange()
    {
        QFETCH(QString, folder);
        QFETCH(QString, change);
        QFETCH(QString, expected);

        const QByteArray path = QFile::encodeName(folder == "parent" ? apps : package);
        struct stat status { };
        QCOMPARE(::stat(path.constData(), &status), 0);
        if (change.startsWith('0')) {
            if (change == "0775" && !isPrivateGroup(status.st_uid, status.st_gid))
                QSKIP("the folder's group is not its owner's own group");
            QCOMPARE(::chmod(path.constData(), mode_t(change.toUInt(nullptr, 8))), 0);
        } else if (change == "shared group") {
            const std::optional<gid_t> shared = sharedGroup();
            if (!shared)
                QSKIP("this user is in no group that others may share");
            QCOMPARE(::chown(path.constData(), uid_t(-1), *shared), 0);
            QCOMPARE(::chmod(path.constData(), 0775), 0);
        } else if (change == "acl") {
            if (!grantWriteByAcl(path, 65534)) {
                QVERIFY2(errno == ENOTSUP, strerror(errno));
                QSKIP("the file system of the temporary folder takes no ACLs");
            }
        } else if (change == "other owner") {
            if (::geteuid() != 0)
                QSKIP("only root can give a folder to another user");
            QCOMPARE(::chown(path.constData(), 65534, gid_t(-1)), 0);
        }

        const QString signedPackage = publish({});
        const int requests = server.totalRequests();
        const State before = state();
        Updater updater(*settings, config());
        std::optional<Failure> failure;
        updater.install([](double) {}, [&failure](const Failure& f) { failure = f; });
        if (expected == "installed") {
            QTRY_COMPARE_WITH_TIMEOUT(terminated, 1, 60000);
            QVERIFY(!failure);
            QCOMPARE(snapshot(package), snapshot(signedPackage));
            QCOMPARE(QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList { "Pellora.app" });
        } else {
            QVERIFY(failure); // at once
            QCOMPARE(failureName(*failure), expected);
            QVERIFY(!updater.isBusy());
            QCOMPARE(server.totalRequests(), requests);
            QCOMPARE(state(), before);
        }
    }

    void packageNamesThatCannotBeReplaced_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("not .app") << "apps/Pellora";
        QTest::newRow("translocated") << "AppTranslocation/x/Pellora.app";
        QTest::newRow("missing") << "apps/Missing.app";
    }

    void packageNamesThatCannotBeReplaced()
    {
        QFETCH(QString, path);
        if (!path.contains("Missing"))
            QVERIFY(QDir().mkpath(root->filePath(path)));
        QVERIFY(!Updater::canReplace(root->filePath(path)));
        QVERIFY(Updater::canReplace(package));
    }

    void cancelInEachStage_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::newRow("manifest") << "manifest";
        QTest::newRow("download") << "download";
        QTest::newRow("verification") << "verification";
    }

    void cancelInEachStage()
    {
        QFETCH(QString, stage);
        Scenario s;
        if (stage == "manifest") {
            TestServer::Response stall;
            stall.stallBeforeHeaders = true;
            s.manifestResponse = stall;
        }
        if (stage == "download")
            s.archiveResponse = [](TestServer::Response& r) { r.stallAfterBytes = 1000; };
        if (stage == "verification") {
            // Enough content that extraction and hashing take a while.
            s.beforeSigning = [](const QString& p) {
                QByteArray noise(48 << 20, '\0');
                for (qsizetype i = 0; i < noise.size(); i += 4096)
                    noise[i] = char(i / 4096 * 131 + 7);
                writeFile(p + "/Resources/large.bin", noise);
                for (int i = 0; i < 400; ++i)
                    writeFile(p + QString("/Resources/many/%1.txt").arg(i), QByteArray::number(i));
            };
        }
        publish(s);
        const State before = state();
        const int manifests = server.requestCount(manifestPath);
        const int archives = server.requestCount(archivePath);
        // Only the cancel, never a time-out, may end these stalls in time.
        Updater::Config config = this->config();
        config.transferTimeoutMs = 120000;
        Updater updater(*settings, config);
        std::optional<Failure> failure;
        bool downloaded = false;
        updater.install(
            [&downloaded](double f) { downloaded = f >= 1; }, [&failure](const Failure& f) { failure = f; });
        if (stage == "manifest")
            QTRY_COMPARE(server.requestCount(manifestPath), manifests + 1);
        if (stage == "download")
            QTRY_COMPARE(server.requestCount(archivePath), archives + 1);
        if (stage == "verification") {
            // Cancelled as soon as the expansion has begun, polled finely:
            // a whole verification takes a fraction of a second.
            QTRY_VERIFY_WITH_TIMEOUT(downloaded, 20000);
            const auto expanding = [this] {
                const QStringList work = QDir(apps).entryList({ ".pellora-update-*" }, QDir::Dirs | QDir::Hidden);
                return !work.isEmpty() && QFileInfo::exists(apps + "/" + work.first() + "/app");
            };
            QElapsedTimer waited;
            waited.start();
            while (!expanding() && !failure && waited.elapsed() < 20000)
                QTest::qWait(1);
        } else {
            QTest::qWait(50);
        }
        QVERIFY(!failure);
        updater.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(failure.has_value(), 20000);
        QCOMPARE(failureName(*failure), "cancelled");
        QVERIFY(!updater.isBusy());
        QCOMPARE(terminated, 0);
        QCOMPARE(state(), before);
    }

    void secondInstallIsIgnored()
    {
        Scenario s;
        s.archiveResponse = [](TestServer::Response& r) { r.stallAfterBytes = 100; };
        publish(s);
        const int manifests = server.requestCount(manifestPath);
        const int archives = server.requestCount(archivePath);
        Updater updater(*settings, config());
        int firstCalls = 0;
        int secondCalls = 0;
        updater.install([](double) {}, [&firstCalls](const Failure&) { ++firstCalls; });
        QVERIFY(updater.isBusy());
        updater.install([&secondCalls](double) { ++secondCalls; }, [&secondCalls](const Failure&) { ++secondCalls; });
        QTRY_COMPARE(server.requestCount(archivePath), archives + 1);
        updater.cancel();
        QTRY_COMPARE(firstCalls, 1);
        QTest::qWait(50);
        QCOMPARE(secondCalls, 0);
        QCOMPARE(server.requestCount(manifestPath), manifests + 1);
    }

    void automaticCheckWaitsForAnInstallation()
    {
        Scenario s;
        s.archiveResponse = [](TestServer::Response& r) { r.stallAfterBytes = 100; };
        publish(s);
        settings->lastUpdateCheck.reset();
        const int manifests = server.requestCount(manifestPath);
        const int archives = server.requestCount(archivePath);
        Updater updater(*settings, config());
        updater.install([](double) {}, [](const Failure&) {});
        QTRY_COMPARE(server.requestCount(archivePath), archives + 1);
        int calls = 0;
        updater.checkIfDue([&calls](const QString&) { ++calls; });
        QTest::qWait(100);
        QCOMPARE(server.requestCount(manifestPath), manifests + 1);
        QCOMPARE(calls, 0);
        updater.cancel();
    }

    // Left behind by runs that died: this user's working folders go, through
    // descriptors. A link of that name is not followed, another user's
    // folder is theirs, and a folder that another installation still works
    // in (its lock held) or that was not made the way a working folder is
    // stays as it is.
    void onlyOwnStaleWorkFoldersGo()
    {
        const auto chmod
            = [](const QString& path, mode_t mode) { return ::chmod(QFile::encodeName(path).constData(), mode) == 0; };
        const QString victim = root->filePath("victim");
        QVERIFY(writeFile(victim + "/keep.txt", "mine"));
        QVERIFY(writeFile(apps + "/.pellora-update-OLD123/app/Pellora.app/Info.json", "{}"));
        QVERIFY(chmod(apps + "/.pellora-update-OLD123", 0700));
        QVERIFY(QFile::link(victim, apps + "/.pellora-update-LINKED"));
        const QString inUse = apps + "/.pellora-update-InUse1";
        QVERIFY(writeFile(inUse + "/update.zip", "downloading"));
        QVERIFY(chmod(inUse, 0700));
        const Descriptor held(::open(QFile::encodeName(inUse).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(held);
        QCOMPARE(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
        QVERIFY(writeFile(apps + "/.pellora-update-Open12/kept", "not a working folder"));
        QVERIFY(chmod(apps + "/.pellora-update-Open12", 0755));
        QStringList kept { ".pellora-update-LINKED", ".pellora-update-InUse1", ".pellora-update-Open12",
            "Pellora.app" };
        const bool asRoot = ::geteuid() == 0;
        if (asRoot) {
            QVERIFY(writeFile(apps + "/.pellora-update-THEIRS/kept", "theirs"));
            QVERIFY(chmod(apps + "/.pellora-update-THEIRS", 0700));
            QCOMPARE(::chown(QFile::encodeName(apps + "/.pellora-update-THEIRS").constData(), 65534, 65534), 0);
            kept.append(".pellora-update-THEIRS");
        }
        publish({});
        Updater updater(*settings, config());
        updater.install([](double) {}, [](const Failure&) {});
        QTRY_COMPARE_WITH_TIMEOUT(terminated, 1, 60000);
        // The removal runs beside the installation.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
        QStringList left = QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        left.sort();
        kept.sort();
        QCOMPARE(left, kept);
        QCOMPARE(
            QDir(victim).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList { "keep.txt" });
        QCOMPARE(readFile(inUse + "/update.zip"), QByteArray("downloading"));
        QCOMPARE(readFile(apps + "/.pellora-update-Open12/kept"), QByteArray("not a working folder"));
        if (asRoot)
            QCOMPARE(readFile(apps + "/.pellora-update-THEIRS/kept"), QByteArray("theirs"));
    }

    void installsAndRelaunches_data()
    {
        QTest::addColumn<bool>("slowDisk");
        QTest::addColumn<bool>("offersHttp2");
        QTest::newRow("small package") << false << false;
        QTest::newRow("large package, disk slower than the network") << true << false;
        // HTTP/2 has flow control of its own, which does not wait for the
        // writer's queue as HTTP/1.1's reading from the socket does.
        QTest::newRow("server offers HTTP/2") << false << true;
    }

    void installsAndRelaunches()
    {
        QFETCH(bool, slowDisk);
        QFETCH(bool, offersHttp2);
        server.setOffersHttp2(offersHttp2);
        const int http2 = server.http2Connections();
        const QString stale = apps + "/.pellora-update-OLD123";
        QVERIFY(QDir().mkpath(stale + "/app"));
        QCOMPARE(::chmod(QFile::encodeName(stale).constData(), 0700), 0);
        Scenario s;
        s.beforeSigning = [slowDisk](const QString& p) {
            writeFile(p + "/Resources/symbols/new.svg", "<svg/>");
            writeFile(p + "/Resources/empty.txt", "");
            if (slowDisk)
                addNoise(p, 24 << 20);
        };
        const QString signedPackage = publish(s);
        settings->updateFound = "2.0";
        settings->save();
        Updater::Config config = this->config();
        std::optional<SlowWriter> slow;
        if (slowDisk) {
            slow.emplace(QFileInfo(root->filePath("release/Pellora-2.0.zip")).size());
            slow->attach(config);
        }
        Updater updater(*settings, config);
        QList<double> progress;
        std::optional<Failure> failure;
        const std::function<void(double)> filling = slow ? slow->progress() : nullptr;
        updater.install(
            [&progress, filling](double f) {
                progress.append(f);
                if (filling)
                    filling(f);
            },
            [&failure](const Failure& f) { failure = f; });
        QTRY_VERIFY_WITH_TIMEOUT(terminated == 1 || failure, 60000);
        QVERIFY2(!failure, failure ? qPrintable(failureName(*failure)) : "");
        QCOMPARE(terminated, 1);
        QCOMPARE(server.http2Connections(), http2);
        if (slow) {
            QVERIFY2(slow->filled, "the download never filled its queue");
            QVERIFY2(slow->mostQueued <= Updater::maxQueuedDownload, qPrintable(QString::number(slow->mostQueued)));
        }
        QCOMPARE(relaunched, QStringList { package });
        QCOMPARE(snapshot(package), snapshot(signedPackage));
        // The leftover goes beside the installation, which may end first.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
        QCOMPARE(QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { "Pellora.app" });
        QCOMPARE(Updater::currentVersion(), "2.0");
        QCOMPARE(AppSettings::load().updateFound, std::nullopt);
        QCOMPARE(AppSettings::load().recent, QStringList { "/talks/a.pdf" });
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), 1.0);
        for (qsizetype i = 1; i < progress.size(); ++i)
            QVERIFY(progress[i] > progress[i - 1] && progress[i] >= 0 && progress[i] <= 1);
        QVERIFY(updater.isBusy()); // until the process ends
        QTest::qWait(50);
        QCOMPARE(terminated, 1);
        QCOMPARE(relaunched.size(), 1);
    }
};

QTEST_GUILESS_MAIN(UpdaterTest)
#include "tst_updater.moc"
