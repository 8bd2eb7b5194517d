#include "Updater.h"

#include "AppSettings.h"
#include "Deployment.h"
#include "Manifest.h"
#include "Package.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>

#include <future>

namespace {

const QString timeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ssZ");
constexpr qint64 day = 86400;

// Exactly the form check() writes; Qt's ISO parser also takes bare dates,
// fractions and missing zones, which would make a damaged value look fresh.
std::optional<QDateTime> parseTime(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})Z$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

Updater::Updater(AppSettings& settings)
    : Updater(settings, Config())
{
}

Updater::Updater(AppSettings& settings, Config config)
    : settings_(settings)
    , config_(std::move(config))
{
    QByteArray keyText;
    if (config_.keyText) {
        keyText = *config_.keyText;
    } else {
        QFile file(packagePath() + QStringLiteral("/Resources/update-key.pub"));
        // A key is 88 characters; a large file is not one.
        if (file.open(QIODevice::ReadOnly))
            keyText = file.read(4096);
    }
    publicKey_ = Crypto::PublicKey::fromText(keyText);

    session_ = new QNetworkAccessManager(this);
    session_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    session_->setTransferTimeout(config_.transferTimeoutMs);
    session_->setStrictTransportSecurityEnabled(false);
}

QString Updater::currentVersion()
{
    const QJsonValue value = Package::info(QStringLiteral("CFBundleShortVersionString"));
    return value.isString() ? value.toString() : QStringLiteral("0");
}

bool Updater::isDevBuild()
{
    const QJsonValue value = Package::info(QStringLiteral("PelloraDevBuild"));
    return value.isBool() && value.toBool();
}

bool Updater::isNewer(const QString& a, const QString& than)
{
    return Manifest::isNewer(a, than);
}

QUrl Updater::siteURL()
{
    static const QUrl url(QStringLiteral(PELLORA_SITE_URL), QUrl::StrictMode);
    return url;
}

bool Updater::hasOverride()
{
    return qEnvironmentVariableIsSet("PELLORA_UPDATE_URL");
}

QUrl Updater::defaultManifestUrl()
{
    // Fixed at first use for the rest of the process. An override that is
    // not an absolute address gives an invalid one: every check is offline,
    // rather than the built-in address with the https rule relaxed.
    static const QUrl url = [] {
        const QString text = hasOverride() ? qEnvironmentVariable("PELLORA_UPDATE_URL")
                                           : QStringLiteral(PELLORA_UPDATE_ENDPOINT);
        const QUrl parsed(text, QUrl::StrictMode);
        return parsed.isValid() && !parsed.isRelative() ? parsed : QUrl();
    }();
    return url;
}

QByteArray Updater::defaultTag()
{
    return QByteArrayLiteral(PELLORA_UPDATE_TAG);
}

QString Updater::defaultMember()
{
    return QStringLiteral(PELLORA_UPDATE_MEMBER);
}

QList<QSslCertificate> Updater::defaultExtraCaCertificates()
{
#if PELLORA_RELEASE_BUILD
    return {};
#else
    // Lets a test of the real program trust its own local server; a release
    // build trusts the system's roots alone.
    const QString path = qEnvironmentVariable("PELLORA_TEST_CA");
    return path.isEmpty() ? QList<QSslCertificate>() : QSslCertificate::fromPath(path, QSsl::Pem);
#endif
}

QString Updater::packagePath() const
{
    return config_.packagePath.isEmpty() ? Package::root() : config_.packagePath;
}

namespace {

// Qt reads and parses every system root each time it is asked for them,
// which takes most of a second: once per process, and never on the GUI
// thread.
std::shared_future<QList<QSslCertificate>> systemRoots()
{
    static const std::shared_future<QList<QSslCertificate>> roots
        = std::async(std::launch::async, [] { return QSslConfiguration::systemCaCertificates(); }).share();
    return roots;
}

} // namespace

void Updater::whenTrusted(std::function<void()> next)
{
    if (tls_) {
        next();
        return;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (config_.extraCaCertificates.isEmpty()) {
        // The system's roots, which OpenSSL looks up as it needs them.
        tls_ = tls;
        next();
        return;
    }
    // Naming extra roots replaces the system's: they are read in the
    // background, and the requests wait for them.
    waiting_.push_back(std::move(next));
    if (waiting_.size() > 1)
        return;
    const std::shared_future<QList<QSslCertificate>> roots = systemRoots();
    auto* poll = new QTimer(this);
    poll->setInterval(5);
    connect(poll, &QTimer::timeout, this, [this, poll, roots, tls]() mutable {
        if (roots.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        poll->deleteLater();
        tls.setCaCertificates(roots.get() + config_.extraCaCertificates);
        tls_ = tls;
        for (const std::function<void()>& next : std::exchange(waiting_, {}))
            next();
    });
    poll->start();
}

QNetworkReply* Updater::get(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // HTTP/1.1 only: over HTTP/2 the reply's read buffer size does not hold
    // back the stream, and a download could outrun the bounded writer.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // One configuration for every request of this manager, which reuses
    // connections whatever a request's configuration says.
    request.setSslConfiguration(*tls_);
    return session_->get(request);
}

void Updater::fetchRelease(
    std::function<void(const CheckResult&)> completion, std::function<void(QNetworkReply*)> started)
{
    const QUrl url = config_.manifestUrl;
    if (!url.isValid() || url.isRelative()) {
        QTimer::singleShot(0, this, [completion] { completion(failure::Offline {}); });
        return;
    }
    whenTrusted([this, url, completion, started] {
        QNetworkReply* reply = get(url);
        // A manifest is small: a larger body is cut off at once, and one
        // that trickles in is not waited for beyond a few of the usual waits.
        auto tooLarge = std::make_shared<bool>(false);
        const auto guard = [reply, tooLarge](qint64 size) {
            if (size > Manifest::maxBody && !*tooLarge) {
                *tooLarge = true;
                reply->abort();
            }
        };
        connect(reply, &QNetworkReply::metaDataChanged, reply,
            [reply, guard] { guard(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()); });
        connect(reply, &QNetworkReply::readyRead, reply, [reply, guard] { guard(reply->bytesAvailable()); });
        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, reply, [reply] { reply->abort(); });
        deadline->start(3 * config_.transferTimeoutMs);

        const Manifest::Context context { config_.member, config_.tag, publicKey_ ? &*publicKey_ : nullptr, url,
            hasOverride(), currentVersion() };
        connect(reply, &QNetworkReply::finished, this, [reply, tooLarge, context, completion] {
            reply->deleteLater();
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // A file address given in the override has no status and counts.
            const bool ok = reply->error() == QNetworkReply::NoError && !*tooLarge
                && (!status.isValid() || status.toInt() == 200);
            const QByteArray body = ok ? reply->readAll() : QByteArray();
            if (body.isEmpty() || body.size() > Manifest::maxBody) {
                completion(failure::Offline {});
                return;
            }
            completion(Manifest::parse(body, context));
        });
        if (started)
            started(reply);
    });
}

void Updater::check(std::function<void(const CheckResult&)> completion)
{
    fetchRelease([this, completion](const CheckResult& result) {
        if (const auto* release = std::get_if<std::optional<Release>>(&result)) {
            settings_.lastUpdateCheck = config_.clock().toUTC().toString(timeFormat);
            settings_.updateFound = *release ? std::optional<QString>((*release)->version) : std::nullopt;
            settings_.save();
        }
        if (completion)
            completion(result);
    });
}

void Updater::checkIfDue(std::function<void(const QString&)> callback)
{
    // Not during an installation either: its progress must stay in the banner.
    if (isDevBuild() || busy_)
        return;
    if (const std::optional<QDateTime> last = settings_.lastUpdateCheck ? parseTime(*settings_.lastUpdateCheck) : std::nullopt) {
        const qint64 elapsed = last->secsTo(config_.clock());
        // A moment more than a day ahead comes from a clock that was wrong
        // once; trusting it would stop checks for as long.
        if (elapsed < day && elapsed > -day) {
            if (settings_.updateFound && isNewer(*settings_.updateFound, currentVersion()) && callback)
                callback(*settings_.updateFound);
            return;
        }
    }
    check([callback](const CheckResult& result) {
        const auto* release = std::get_if<std::optional<Release>>(&result);
        if (release && *release && callback)
            callback((*release)->version);
    });
}
