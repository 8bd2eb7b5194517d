// The installing half of Updater: download, verification, swap, relaunch.

#include "Updater.h"

#include "AppSettings.h"
#include "Background.h"
#include "CodeSignature.h"
#include "Descriptor.h"
#include "Folders.h"
#include "Spool.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray workPrefix = QByteArrayLiteral(".pellora-update-");
const QByteArray archiveName = QByteArrayLiteral("update.zip");
const QByteArray expansionName = QByteArrayLiteral("app");
const QByteArray archivedPackage = QByteArrayLiteral("Pellora.app"); // its name in every release

// A package's Info.json as an object; nullopt when it is not a plain,
// readable, reasonably small JSON object.
std::optional<QJsonObject> readInfo(int package)
{
    const std::optional<QByteArray> text = Folders::readFile(package, "Info.json", 1 << 20);
    if (!text)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*text);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// Opens the package's folder and the package in it when this user may
// replace the package and nobody else can change either meanwhile: the
// folder's entry is what the swap exchanges, and the package is what runs.
// Checked on what was opened, so a path that changes later changes nothing.
bool openPlace(const QString& package, Descriptor& folder, Descriptor& opened)
{
    const QFileInfo info(package);
    if (info.suffix() != QStringLiteral("app") || package.contains(QStringLiteral("/AppTranslocation/")))
        return false;
    folder.reset(::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return false;
    opened.reset(Folders::open(folder.get(), QFile::encodeName(info.fileName()).constData()));
    // The effective ids decide, and a read-only mount refuses even root.
    const auto writable = [](int fd) { return ::faccessat(fd, ".", W_OK, AT_EACCESS) == 0; };
    // A sticky folder, like /tmp, keeps others from moving what is ours;
    // inside the package nobody else has anything to write at all.
    return opened && writable(opened.get()) && writable(folder.get()) && Folders::isGuarded(folder.get(), true)
        && Folders::isGuarded(opened.get(), false);
}

// A file's bytes as mapped through its descriptor, unmapped on every way out.
class Mapping final {
public:
    Mapping(int fd, qint64 size)
        : size_(size)
    {
        void* address = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (address != MAP_FAILED)
            data_ = static_cast<const char*>(address);
    }
    ~Mapping()
    {
        if (data_)
            ::munmap(const_cast<char*>(data_), size_t(size_));
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    bool isValid() const { return data_ != nullptr; }
    QByteArrayView bytes() const { return { data_, size_ }; }

private:
    const char* data_ = nullptr;
    qint64 size_;
};

// In blocks, so that a cancel need not wait for the whole archive.
std::optional<QByteArray> digestOf(QByteArrayView bytes, const std::atomic<bool>& cancelled)
{
    constexpr qsizetype block = 16 << 20;
    Crypto::Sha256 hash;
    for (qsizetype at = 0; at < bytes.size(); at += block) {
        if (cancelled)
            return std::nullopt;
        hash.add(bytes.sliced(at, std::min(block, bytes.size() - at)));
    }
    return hash.hex();
}

int exchangeEntries(int folder, const QByteArray& name, int newFolder, const QByteArray& newName)
{
    // One atomic step: at every moment a complete package sits at its path.
    if (::renameat2(newFolder, newName.constData(), folder, name.constData(), RENAME_EXCHANGE) != 0)
        return errno;
    return 0;
}

void relaunchPackage(const QString& package)
{
    // The shell's own kill; procps may not be installed.
    const QString script = QStringLiteral("while kill -0 %1 2>/dev/null; do /bin/sleep 0.2; done; exec \"$0/pellora\"")
                               .arg(QCoreApplication::applicationPid());
    QProcess::startDetached(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), script, package });
}

} // namespace

struct Updater::Installation {
    std::function<void(double)> progress;
    std::function<void(const Failure&)> completion;
    std::function<void(Stage, const QString&)> betweenStages;
    std::atomic<bool> cancelled = false;
    QPointer<QNetworkReply> reply; // the manifest's, then the archive's
    QString package;
    QByteArray packageName; // its entry in `folder`
    Descriptor folder; // the one the package is in
    Descriptor installed; // the package as it was when the installation began
    QString identifier;
    Release release;
    Descriptor work; // the working folder, `workName` in `folder`, locked while open
    QByteArray workName;
    QString workPath; // for betweenStages alone
    Descriptor archive; // the download, in the working folder
    std::unique_ptr<Spool> spool; // writes to `archive` for as long as it lives
    Descriptor expansion; // holds the new package once the archive is expanded
    Descriptor verified; // the new package, `archivedPackage` in `expansion`, once its checks began
    qint64 received = 0;
    int reported = -1; // per mille
    bool transferEnded = false;
    bool transferOk = false;
    std::optional<Failure> transferFailure;

    // However the installation ends, even with the event loop gone before
    // its last step, nothing it downloaded or expanded stays behind.
    ~Installation()
    {
        if (spool)
            spool->close(true);
        removeWork();
    }

    // Through the descriptors alone: had somebody put a link where the
    // working folder was made, a removal by path would empty its target.
    void removeWork()
    {
        if (!work)
            return;
        Folders::remove(folder.get(), workName, work.get());
        work.reset(-1);
    }

    void reached(Stage stage) const
    {
        if (betweenStages)
            betweenStages(stage, workPath);
    }
};

bool Updater::canReplace(const QString& package)
{
    Descriptor folder;
    Descriptor opened;
    return openPlace(package, folder, opened);
}

void Updater::install(std::function<void(double)> progress, std::function<void(const Failure&)> completion)
{
    if (busy_)
        return;
    const QString package = packagePath();
    auto run = std::make_shared<Installation>();
    if (!openPlace(package, run->folder, run->installed)) {
        if (completion)
            completion(failure::ReadOnly {});
        return;
    }
    busy_ = true;
    run->progress = std::move(progress);
    run->completion = std::move(completion);
    run->betweenStages = config_.betweenStages;
    run->package = package;
    run->packageName = QFile::encodeName(QFileInfo(package).fileName());
    if (const std::optional<QJsonObject> info = readInfo(run->installed.get()))
        run->identifier = info->value(QStringLiteral("CFBundleIdentifier")).toString();
    installation_ = run;
    fetchRelease(
        [this, run](const CheckResult& result) {
            if (run != installation_)
                return;
            run->reply = nullptr;
            if (run->cancelled) {
                finish(failure::Cancelled {});
            } else if (const auto* failure = std::get_if<Failure>(&result)) {
                finish(*failure);
            } else if (const auto& release = std::get<std::optional<Release>>(result); !release) {
                finish(failure::UpToDate {});
            } else if (run->identifier.isEmpty()) {
                // No package can match one without an identifier: no need
                // to download it to find that out.
                finish(failure::NotAuthentic {});
            } else {
                download(*release);
            }
        },
        [run](QNetworkReply* reply) {
            run->reply = reply;
            // Cancelled while the trusted roots were still being read.
            if (run->cancelled)
                reply->abort();
        });
}

void Updater::cancel()
{
    const std::shared_ptr<Installation> run = installation_;
    if (!run)
        return;
    run->cancelled = true;
    // The transfer's end reports the cancel; a verification sees the flag.
    if (QNetworkReply* reply = run->reply) {
        // A transfer that has ended and waits only for the disk ends from
        // the event loop, as a transfer does.
        if (run->transferEnded) {
            const auto end = [this, run] { pull(run); };
            QMetaObject::invokeMethod(this, end, Qt::QueuedConnection);
        } else {
            reply->abort();
        }
    }
}

Updater::~Updater()
{
    if (const std::shared_ptr<Installation> run = installation_) {
        run->cancelled = true;
        run->progress = nullptr;
        run->completion = nullptr;
        if (run->reply) {
            run->reply->disconnect(this);
            run->reply->abort();
        }
        // The installation cleans up after itself once nothing holds it,
        // a running verification included.
    }
}

void Updater::finish(const Failure& failure)
{
    const std::shared_ptr<Installation> run = std::move(installation_);
    installation_.reset();
    busy_ = false;
    if (run && run->completion)
        run->completion(failure);
}

void Updater::download(const Release& release)
{
    const std::shared_ptr<Installation> run = installation_;
    run->release = release;
    const int folder = run->folder.get();
    run->work.reset(Folders::makePrivate(folder, workPrefix, &run->workName));
    if (!run->work) {
        finish(failure::ReadOnly {});
        return;
    }
    run->workPath = QFileInfo(run->package).absolutePath() + u'/' + QFile::decodeName(run->workName);
    // Working folders that installations left behind when their process
    // died. Those still in use, this one's included, are locked by their
    // makers and stay.
    if (const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0); copy >= 0) {
        QThreadPool::globalInstance()->start([copy] {
            const Descriptor parent(copy);
            const BackgroundPriority background;
            Folders::removeStale(parent.get(), workPrefix);
        });
    }
    run->archive.reset(
        ::openat(run->work.get(), archiveName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!run->archive) {
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        run->removeWork();
        finish(failure::Other { error });
        return;
    }
    // The writer calls from its own thread, and the installation or the
    // updater may be gone by the time the call arrives.
    const std::weak_ptr<Installation> weak = run;
    const QPointer<Updater> self(this);
    const auto drained = [weak, self] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, self] {
                if (const std::shared_ptr<Installation> run = weak.lock(); run && self)
                    self->pull(run);
            },
            Qt::QueuedConnection);
    };
    run->spool = std::make_unique<Spool>(run->archive.get(), maxQueuedDownload, drained, config_.beforeWrite);

    QNetworkReply* reply = get(release.url);
    run->reply = reply;
    // Small pieces: each one is copied on the GUI thread. While the disk
    // lags, this buffer fills and Qt stops reading from the connection.
    reply->setReadBufferSize(512 << 10);
    // Data that keeps trickling in under the usual wait could hold the
    // banner for ever: ten minutes plus the time at 100 kB/s is enough for
    // any connection worth waiting for.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply] { reply->abort(); });
    deadline->start(std::chrono::milliseconds(600000 + release.bytes / 100));
    connect(reply, &QNetworkReply::metaDataChanged, reply, [run, reply] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (status.toInt() == 200 && length.isValid() && length.toLongLong() != run->release.bytes) {
            // More or fewer bytes than the signed size: not the release.
            run->transferFailure = failure::NotAuthentic {};
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, run] { pull(run); });
    connect(reply, &QNetworkReply::finished, this, [this, run, reply] {
        if (run != installation_) {
            reply->deleteLater();
            run->reply = nullptr;
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        run->transferEnded = true;
        run->transferOk = reply->error() == QNetworkReply::NoError && (!status.isValid() || status.toInt() == 200);
        // What the reply still holds goes to the disk first, as the queue
        // makes room for it.
        if (run->transferOk)
            pull(run);
        else
            downloaded(run);
    });
    run->reached(Stage::Downloading);
}

void Updater::pull(const std::shared_ptr<Installation>& run)
{
    QNetworkReply* reply = run->reply;
    if (run != installation_ || !reply)
        return;
    while (!run->transferFailure && !run->cancelled) {
        const qint64 room = run->spool->room();
        // The spool calls back once it has caught up.
        if (room == 0)
            return;
        // Never more than the reply holds: read() would make every piece
        // as large as the room, however little it filled.
        const QByteArray piece = reply->read(std::min(room, reply->bytesAvailable()));
        if (piece.isEmpty())
            break;
        run->received += piece.size();
        if (run->received > run->release.bytes) {
            // More bytes than the signed size: not the release.
            run->transferFailure = failure::NotAuthentic {};
            break;
        }
        run->spool->push(piece);
        const int permille = int(run->received * 1000 / run->release.bytes);
        if (permille != run->reported) {
            run->reported = permille;
            if (run->progress)
                run->progress(permille / 1000.0);
            // Whoever was told may have cancelled, and the transfer's end
            // has then been dealt with already.
            if (run != installation_)
                return;
        }
    }
    if (run->transferEnded)
        downloaded(run);
    else if (run->transferFailure)
        reply->abort(); // its end reports the failure
}

void Updater::downloaded(const std::shared_ptr<Installation>& run)
{
    if (QNetworkReply* reply = run->reply)
        reply->deleteLater();
    run->reply = nullptr;
    // The updater's own flag decides a cancel: Qt reports a time-out with
    // the same error as an abort.
    std::optional<Failure> failure;
    if (run->cancelled)
        failure = failure::Cancelled {};
    else if (run->transferFailure)
        failure = run->transferFailure;
    else if (!run->transferOk)
        failure = failure::Offline {};
    if (failure) {
        run->spool->close(true);
        run->removeWork();
        finish(*failure);
        return;
    }
    run->reached(Stage::Downloaded);
    QThreadPool::globalInstance()->start(
        [run, key = publicKey_, limits = config_.limits, self = QPointer<Updater>(this)]() mutable {
            const BackgroundPriority background;
            const std::optional<Failure> failure = verify(*run, key, limits);
            // What a refused archive expanded to goes here, not on the GUI
            // thread.
            if (failure)
                run->removeWork();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [run, failure, self = std::move(self)] {
                    if (self)
                        self->verified(run, failure);
                },
                Qt::QueuedConnection);
        });
}

void Updater::verified(const std::shared_ptr<Installation>& run, std::optional<Failure> failure)
{
    if (run != installation_) {
        run->removeWork();
        return;
    }
    if (failure) {
        run->removeWork();
        finish(*failure);
        return;
    }
    replace();
}

void Updater::replace()
{
    const std::shared_ptr<Installation> run = installation_;
    // The last moment to refuse: never swap under a talk that has begun.
    if (run->cancelled || (mayReplace && !mayReplace())) {
        run->removeWork();
        finish(failure::Cancelled {});
        return;
    }
    // Something else where the working folder was made means that somebody
    // else writes in the package's folder after all: nothing is put there
    // while they can.
    if (!Folders::isStillAt(run->folder.get(), run->workName, run->work.get())) {
        run->removeWork();
        finish(failure::ReadOnly {});
        return;
    }
    const int folder = run->folder.get();
    // The swap goes by names: each must still lead to what was checked.
    // Another folder in the package's place is somebody else's doing, like
    // the working folder's above; another in the new package's place never
    // passed verification.
    if (!Folders::isStillAt(folder, run->packageName, run->installed.get())) {
        run->removeWork();
        finish(failure::ReadOnly {});
        return;
    }
    if (!Folders::isStillAt(run->expansion.get(), archivedPackage, run->verified.get())) {
        run->removeWork();
        finish(failure::NotAuthentic {});
        return;
    }
    const int error = config_.exchange
        ? config_.exchange(folder, run->packageName, run->expansion.get(), archivedPackage)
        : exchangeEntries(folder, run->packageName, run->expansion.get(), archivedPackage);
    if (error != 0) {
        run->removeWork();
        finish(failure::Other { QString::fromLocal8Bit(std::strerror(error)) });
        return;
    }
    // The exchange reaches the disk before the old package, now in the
    // working folder, is removed. Its failure leaves nothing to undo: the
    // exchange stands in either case.
    ::fsync(folder);
    // The old package now sits in the working folder and goes with it.
    run->removeWork();
    settings_.updateFound.reset();
    settings_.save();
    if (config_.relaunch)
        config_.relaunch(run->package);
    else
        relaunchPackage(run->package);
    // exit() cannot be vetoed by a window, and aboutToQuit still saves.
    if (config_.terminate)
        config_.terminate();
    else
        QCoreApplication::exit(0);
}

std::optional<Failure> Updater::verify(
    Installation& run, const std::optional<Crypto::PublicKey>& key, const Archive::Limits& limits)
{
    const Spool::Outcome written = run.spool->close();
    if (!written.error.isEmpty())
        return failure::Other { written.error };
    struct stat status { };
    if (written.size != run.release.bytes || ::fstat(run.archive.get(), &status) != 0
        || status.st_size != run.release.bytes)
        return failure::NotAuthentic {};
    if (run.cancelled)
        return failure::Cancelled {};

    std::optional<Archive::Extracted> extracted;
    {
        // The spooled file through its own descriptor, never reopened by
        // name, and its writer done: what the digest covers is what the
        // expansion reads.
        const Mapping archive(run.archive.get(), status.st_size);
        if (!archive.isValid())
            return failure::Offline {};
        const std::optional<QByteArray> digest = digestOf(archive.bytes(), run.cancelled);
        if (!digest)
            return failure::Cancelled {};
        if (QString::fromLatin1(*digest) != run.release.sha256)
            return failure::NotAuthentic {};
        run.reached(Stage::Expanding);
        extracted = Archive::extractAt(archive.bytes(), run.work.get(), expansionName, limits, &run.cancelled);
    }
    if (run.cancelled)
        return failure::Cancelled {};
    if (!extracted)
        return failure::Other { QStringLiteral("ditto") };
    run.reached(Stage::Expanded);

    run.expansion.reset(Folders::open(run.work.get(), expansionName.constData()));
    run.verified.reset(run.expansion ? Folders::open(run.expansion.get(), archivedPackage.constData()) : -1);
    const int package = run.verified.get();
    if (package < 0)
        return failure::NotAuthentic {};
    const std::optional<QJsonObject> info = readInfo(package);
    if (!info)
        return failure::NotAuthentic {};
    // A package without its program would leave nothing to relaunch.
    if (::fstatat(package, "pellora", &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)
        || (status.st_mode & 0777) != 0755)
        return failure::NotAuthentic {};
    // Two packages without an identifier are not the same application.
    const QJsonValue identifier = info->value(QStringLiteral("CFBundleIdentifier"));
    if (run.identifier.isEmpty() || !identifier.isString() || identifier.toString() != run.identifier)
        return failure::NotAuthentic {};
    const QJsonValue version = info->value(QStringLiteral("CFBundleShortVersionString"));
    if (!version.isString() || version.toString() != run.release.version)
        return failure::NotAuthentic {};
    if (run.cancelled)
        return failure::Cancelled {};

    // The files were written by the extraction itself, into a folder only
    // this user can enter: their digests need not be computed twice.
    QHash<QByteArray, QByteArray> digests;
    const QByteArray prefix = archivedPackage + '/';
    for (auto it = extracted->digests.cbegin(); it != extracted->digests.cend(); ++it)
        if (it.key().startsWith(prefix))
            digests.insert(it.key().mid(prefix.size()), it.value());
    if (!key || !CodeSignature::verifyAt(package, *key, &digests))
        return failure::Other { QStringLiteral("codesign") };
    if (run.cancelled)
        return failure::Cancelled {};
    // Written back before its name is exchanged: otherwise a crash soon
    // after the swap could leave the package's name leading to files the
    // disk never received. One call for the whole file system, rather than
    // one for each of thousands of files and folders.
    if (::syncfs(package) != 0)
        return failure::Other { QString::fromLocal8Bit(std::strerror(errno)) };
    if (run.cancelled)
        return failure::Cancelled {};
    run.reached(Stage::Verified);
    return std::nullopt;
}
