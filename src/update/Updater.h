#pragma once

#include "Archive.h"
#include "Crypto.h"
#include "Failure.h"
#include "Release.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppSettings;
class QNetworkAccessManager;
class QNetworkReply;

// Learns whether a newer release exists and installs it: fetches the signed
// manifest, downloads the archive with progress, verifies size, digest,
// identity, version and code signature off the GUI thread, swaps the new
// package in for the running one in a single rename and relaunches.
// Every callback runs on the GUI thread; none runs after the Updater is gone.
class Updater final : public QObject {
    Q_OBJECT
public:
    // Where an installation stands when Config::betweenStages hears of it.
    enum class Stage {
        Downloading, // the archive's transfer has begun
        Downloaded, // it has ended and every byte of it is queued for the disk
        Expanding, // the archive's size and digest have passed
        Expanded, // it has been expanded; the new package's checks follow
        Verified, // every check has passed; the swap follows on the GUI thread
    };

    // The most bytes of a download that wait to be written at any moment:
    // beyond them the transfer is held back until the disk catches up.
    static constexpr qint64 maxQueuedDownload = qint64(4) << 20;

    // Everything a deployment or a test may vary. The defaults are the
    // production values of this build.
    struct Config {
        // PELLORA_UPDATE_URL when set (an invalid value makes every check
        // offline), else the built-in endpoint; fixed for the process.
        QUrl manifestUrl = defaultManifestUrl();
        // The publisher's key as published; unset: Resources/update-key.pub.
        std::optional<QByteArray> keyText;
        QByteArray tag = defaultTag();
        QString member = defaultMember();
        // The running package; empty: the one this process runs from.
        QString packagePath;
        std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
        // The longest wait for data, not a limit on a whole transfer.
        int transferTimeoutMs = 20000;
        // Trusted besides the system's roots (development builds: the PEM
        // file in PELLORA_TEST_CA).
        QList<QSslCertificate> extraCaCertificates = defaultExtraCaCertificates();
        Archive::Limits limits;
        // Puts the entry `newName` of the folder open as `newFolder` where
        // `name` is in `folder`, and that one where the new one was,
        // atomically; returns 0 or an errno value.
        std::function<int(int folder, const QByteArray& name, int newFolder, const QByteArray& newName)> exchange;
        // Starts whatever reopens the package once this process has gone.
        std::function<void(const QString& package)> relaunch;
        // Ends the process after a successful swap.
        std::function<void()> terminate;
        // For tests: runs as an installation reaches each stage, on the GUI
        // thread while downloading and on the verifying thread after that,
        // with the path the working folder was made at. The installation
        // itself never goes through that path again.
        std::function<void(Stage stage, const QString& workFolder)> betweenStages;
        // For tests and the benchmark: runs on the download's writer thread
        // before each piece is written, with its size and the most bytes
        // that ever waited to be written so far, that piece included.
        std::function<void(qint64 size, qint64 mostQueued)> beforeWrite;
    };

    explicit Updater(AppSettings& settings);
    Updater(AppSettings& settings, Config config);
    ~Updater() override;

    // Running version and development flag of this build, from Info.json.
    static QString currentVersion();
    static bool isDevBuild();
    static bool isNewer(const QString& a, const QString& than);
    static QUrl siteURL();
    // Whether PELLORA_UPDATE_URL is set at this moment.
    static bool hasOverride();

    // Fetches and verifies the manifest and records the outcome in the
    // settings; a failure leaves them as they were.
    void check(std::function<void(const CheckResult&)> completion);
    // The automatic check: at most once a day, never in a development build
    // nor while an installation runs. Calls back only with a newer version.
    void checkIfDue(std::function<void(const QString& version)> callback);

    // progress: fraction of the download, 0 to 1, on change only. completion:
    // at most once, only when the installation stops without replacing the
    // package. Ignored while an installation runs.
    void install(std::function<void(double)> progress, std::function<void(const Failure&)> completion);
    // Ends a running installation as cancelled, at whatever stage it is.
    void cancel();
    bool isBusy() const { return busy_; }

    // Asked on the GUI thread right before the swap; false refuses it as a
    // cancel (the delegate: a presentation is open).
    std::function<bool()> mayReplace;

    // The package path ends in ".app", lies in no "/AppTranslocation/", this
    // user may write to it and to its folder, and nobody else may change
    // either (see Folders::isGuarded; the folder may be sticky instead).
    static bool canReplace(const QString& package);

    static QUrl defaultManifestUrl();
    static QByteArray defaultTag();
    static QString defaultMember();
    static QList<QSslCertificate> defaultExtraCaCertificates();

private:
    struct Installation;

    // `started` hears of the manifest's transfer once it exists.
    void fetchRelease(
        std::function<void(const CheckResult&)> completion, std::function<void(QNetworkReply*)> started = {});
    // Runs `next` once the trusted roots are known.
    void whenTrusted(std::function<void()> next);
    QNetworkReply* get(const QUrl& url);
    void download(const Release& release);
    // Moves what the transfer has received to the disk as far as the queue
    // has room; called again whenever more arrives or the queue drains.
    void pull(const std::shared_ptr<Installation>& run);
    // Once the transfer has ended and everything it received is queued.
    void downloaded(const std::shared_ptr<Installation>& run);
    // Everything between the end of the download and the swap, on a pool
    // thread; the first rule that fails decides.
    static std::optional<Failure> verify(
        Installation& run, const std::optional<Crypto::PublicKey>& key, const Archive::Limits& limits);
    void verified(const std::shared_ptr<Installation>& run, std::optional<Failure> failure);
    void replace();
    void finish(const Failure& failure);
    QString packagePath() const;

    AppSettings& settings_;
    Config config_;
    std::optional<Crypto::PublicKey> publicKey_;
    std::optional<QSslConfiguration> tls_;
    std::vector<std::function<void()>> waiting_;
    QNetworkAccessManager* session_ = nullptr;
    bool busy_ = false;
    std::shared_ptr<Installation> installation_;
};
