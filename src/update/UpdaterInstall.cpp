// The installing half of Updater: download, verification, swap, relaunch.

#include "Updater.h"

#include "AppSettings.h"
#include "Background.h"
#include "CodeSignature.h"
#include "Descriptor.h"
#include "Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString workPrefix = QStringLiteral(".pellora-update-");
const QString packageName = QStringLiteral("Pellora.app");

// Writes the archive and hashes it as it arrives, on a thread of its own:
// neither the disk nor SHA-256 may cost the GUI thread a frame.
class Spool final {
public:
    struct Outcome {
        QString error;
        qint64 size = 0;
        QByteArray sha256;
    };

    explicit Spool(int fd)
        : fd_(fd)
        , thread_([this] { run(); })
    {
    }
    ~Spool() { close(); }
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    void push(QByteArray chunk)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(chunk));
        }
        wake_.notify_one();
    }

    // Waits until everything pushed is on disk, then closes the file.
    // `discard` drops what is still queued.
    Outcome close(bool discard = false)
    {
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return outcome_;
            closing_ = true;
            if (discard)
                queue_.clear();
        }
        wake_.notify_one();
        if (thread_.joinable())
            thread_.join();
        std::lock_guard lock(mutex_);
        if (::close(fd_) != 0 && outcome_.error.isEmpty())
            outcome_.error = QString::fromLocal8Bit(std::strerror(errno));
        outcome_.sha256 = hash_.hex();
        closed_ = true;
        return outcome_;
    }

private:
    void run()
    {
        const BackgroundPriority background;
        for (;;) {
            QByteArray chunk;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                chunk = std::move(queue_.front());
                queue_.pop_front();
            }
            hash_.add(chunk);
            outcome_.size += chunk.size();
            const char* data = chunk.constData();
            qint64 left = chunk.size();
            while (left > 0 && outcome_.error.isEmpty()) {
                const ssize_t written = ::write(fd_, data, size_t(left));
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0) {
                    std::lock_guard lock(mutex_);
                    outcome_.error = QString::fromLocal8Bit(std::strerror(written < 0 ? errno : ENOSPC));
                    break;
                }
                data += written;
                left -= written;
            }
        }
    }

    int fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<QByteArray> queue_;
    bool closing_ = false;
    bool closed_ = false;
    Crypto::Sha256 hash_;
    Outcome outcome_;
    std::thread thread_; // last: starts once everything above exists
};

// A package's Info.json as an object; nullopt when it is not a plain,
// readable, reasonably small JSON object.
std::optional<QJsonObject> readInfo(const QString& package)
{
    const QString path = package + QStringLiteral("/Info.json");
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_size > (1 << 20))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

void removeFolder(const QString& path)
{
    if (!path.isEmpty())
        QDir(path).removeRecursively(); // follows no links
}

// Working folders that an installation left behind when the process died,
// listed before this installation makes its own, so that a removal started
// late can never reach a later installation's folder. Only where nobody else
// could have put a link in their place between the check and the removal.
QStringList staleWorkFolders(const QString& parent)
{
    struct stat folder { };
    if (::stat(QFile::encodeName(parent).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)
        || folder.st_uid != ::geteuid() || (folder.st_mode & (S_IWGRP | S_IWOTH)))
        return {};
    QStringList paths;
    const QStringList names = QDir(parent).entryList(
        { workPrefix + u'*' }, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names)
        paths.append(parent + u'/' + name);
    return paths;
}

void removeStaleWorkFolders(const QStringList& paths)
{
    for (const QString& path : paths) {
        struct stat status { };
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
            && status.st_uid == ::geteuid())
            removeFolder(path);
    }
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

int exchangePaths(const QString& package, const QString& newPackage)
{
    // One atomic step: at every moment a complete package sits at its path.
    if (::renameat2(AT_FDCWD, QFile::encodeName(newPackage).constData(), AT_FDCWD,
            QFile::encodeName(package).constData(), RENAME_EXCHANGE)
        != 0)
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
    std::atomic<bool> cancelled = false;
    QPointer<QNetworkReply> reply; // the manifest's, then the archive's
    QString package;
    QString identifier;
    QString workFolder;
    Release release;
    std::unique_ptr<Spool> spool;
    qint64 received = 0;
    int reported = -1; // per mille
    std::optional<Failure> transferFailure;
    bool swapped = false;
    QString newPackage;

    // However the installation ends, even with the event loop gone before
    // its last step, nothing it downloaded or expanded stays behind.
    ~Installation()
    {
        if (spool)
            spool->close(true);
        if (!swapped)
            removeFolder(workFolder);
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
    if (!canReplace(package)) {
        if (completion)
            completion(failure::ReadOnly {});
        return;
    }
    busy_ = true;
    auto run = std::make_shared<Installation>();
    run->progress = std::move(progress);
    run->completion = std::move(completion);
    run->package = package;
    if (const std::optional<QJsonObject> info = readInfo(package))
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
    if (!installation_)
        return;
    installation_->cancelled = true;
    // The transfer's end reports the cancel; a verification sees the flag.
    if (QNetworkReply* reply = installation_->reply)
        reply->abort();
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
    const QString parent = QFileInfo(run->package).absolutePath();
    const QStringList stale = staleWorkFolders(parent);
    QByteArray folder = QFile::encodeName(parent + u'/' + workPrefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(folder.data())) {
        finish(failure::ReadOnly {});
        return;
    }
    run->workFolder = QFile::decodeName(folder);
    if (!stale.isEmpty()) {
        QThreadPool::globalInstance()->start([stale] {
            const BackgroundPriority background;
            removeStaleWorkFolders(stale);
        });
    }
    const int fd = ::open(QFile::encodeName(run->workFolder + QStringLiteral("/update.zip")).constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        removeFolder(run->workFolder);
        finish(failure::Other { error });
        return;
    }
    run->spool = std::make_unique<Spool>(fd);

    QNetworkReply* reply = get(release.url);
    run->reply = reply;
    // Small pieces: each one is copied on the GUI thread.
    reply->setReadBufferSize(512 << 10);
    // Data that keeps trickling in under the usual wait could hold the
    // banner for ever: ten minutes plus the time at 100 kB/s is enough for
    // any connection worth waiting for.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply] { reply->abort(); });
    deadline->start(std::chrono::milliseconds(600000 + release.bytes / 100));
    const auto refuse = [run, reply] {
        // More or fewer bytes than the signed size: not the release.
        run->transferFailure = failure::NotAuthentic {};
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [run, reply, refuse] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (status.toInt() == 200 && length.isValid() && length.toLongLong() != run->release.bytes)
            refuse();
    });
    const auto take = [run, reply, refuse] {
        if (run->transferFailure || run->cancelled)
            return;
        QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        run->received += chunk.size();
        if (run->received > run->release.bytes) {
            refuse();
            return;
        }
        run->spool->push(std::move(chunk));
        const int permille = int(run->received * 1000 / run->release.bytes);
        if (permille != run->reported) {
            run->reported = permille;
            if (run->progress)
                run->progress(permille / 1000.0);
        }
    };
    connect(reply, &QNetworkReply::readyRead, this, take);
    connect(reply, &QNetworkReply::finished, this, [this, run, reply, take] {
        reply->deleteLater();
        run->reply = nullptr;
        if (run != installation_)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool ok = reply->error() == QNetworkReply::NoError && (!status.isValid() || status.toInt() == 200);
        if (ok)
            take();
        // The updater's own flag decides a cancel: Qt reports a time-out
        // with the same error as an abort.
        std::optional<Failure> failure;
        if (run->cancelled)
            failure = failure::Cancelled {};
        else if (run->transferFailure)
            failure = run->transferFailure;
        else if (!ok)
            failure = failure::Offline {};
        if (failure) {
            run->spool->close(true);
            removeFolder(run->workFolder);
            finish(*failure);
            return;
        }
        QThreadPool::globalInstance()->start(
            [run, key = publicKey_, limits = config_.limits, self = QPointer<Updater>(this)]() mutable {
                const BackgroundPriority background;
                const std::optional<Failure> failure = verify(*run, key, limits);
                // What a refused archive expanded to goes here, not on the
                // GUI thread.
                if (failure)
                    removeFolder(run->workFolder);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [run, failure, self = std::move(self)] {
                        if (self)
                            self->verified(run, failure);
                    },
                    Qt::QueuedConnection);
            });
    });
}

void Updater::verified(const std::shared_ptr<Installation>& run, std::optional<Failure> failure)
{
    if (run != installation_) {
        removeFolder(run->workFolder);
        return;
    }
    if (failure) {
        removeFolder(run->workFolder);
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
        removeFolder(run->workFolder);
        finish(failure::Cancelled {});
        return;
    }
    const int error = config_.exchange ? config_.exchange(run->package, run->newPackage)
                                       : exchangePaths(run->package, run->newPackage);
    if (error != 0) {
        removeFolder(run->workFolder);
        finish(failure::Other { QString::fromLocal8Bit(std::strerror(error)) });
        return;
    }
    // The old package now sits in the working folder and goes with it.
    run->swapped = true;
    removeFolder(run->workFolder);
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
    if (written.size != run.release.bytes || QString::fromLatin1(written.sha256) != run.release.sha256)
        return failure::NotAuthentic {};
    if (run.cancelled)
        return failure::Cancelled {};

    QFile archive(run.workFolder + QStringLiteral("/update.zip"));
    if (!archive.open(QIODevice::ReadOnly))
        return failure::Offline {};
    const uchar* bytes = archive.map(0, archive.size());
    if (!bytes)
        return failure::Offline {};
    const QString expansion = run.workFolder + QStringLiteral("/app");
    const std::optional<Archive::Extracted> extracted = Archive::extract(
        QByteArrayView(reinterpret_cast<const char*>(bytes), archive.size()), expansion, limits, &run.cancelled);
    archive.unmap(const_cast<uchar*>(bytes));
    if (run.cancelled)
        return failure::Cancelled {};
    if (!extracted)
        return failure::Other { QStringLiteral("ditto") };

    const QString newPackage = expansion + u'/' + packageName;
    struct stat status { };
    if (::lstat(QFile::encodeName(newPackage).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return failure::NotAuthentic {};
    const std::optional<QJsonObject> info = readInfo(newPackage);
    if (!info)
        return failure::NotAuthentic {};
    // A package without its program would leave nothing to relaunch.
    if (::lstat(QFile::encodeName(newPackage + QStringLiteral("/pellora")).constData(), &status) != 0
        || !S_ISREG(status.st_mode) || (status.st_mode & 0777) != 0755)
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
    const QByteArray prefix = packageName.toUtf8() + '/';
    for (auto it = extracted->digests.cbegin(); it != extracted->digests.cend(); ++it)
        if (it.key().startsWith(prefix))
            digests.insert(it.key().mid(prefix.size()), it.value());
    if (!key || !CodeSignature::verify(newPackage, *key, &digests))
        return failure::Other { QStringLiteral("codesign") };
    if (run.cancelled)
        return failure::Cancelled {};
    run.newPackage = newPackage;
    return std::nullopt;
}
