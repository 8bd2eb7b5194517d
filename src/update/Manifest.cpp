#include "Manifest.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <limits>
#include <vector>

namespace Manifest {
namespace {

// An optional sign and ASCII digits within 64 bits; anything else, spaces
// and suffixes included, is 0.
qint64 component(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return 0;
    // Accumulated as a negative number, whose range holds the minimum too.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        const int digit = c - u'0';
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return 0;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min())
            return 0;
        return -value;
    }
    return value;
}

std::vector<qint64> components(const QString& version)
{
    std::vector<qint64> numbers;
    for (const QStringView part : QStringView(version).split(u'.', Qt::SkipEmptyParts))
        numbers.push_back(component(part));
    return numbers;
}

QUrl archiveUrl(const QJsonObject& entry, const QString& file, const QUrl& manifestUrl)
{
    const QJsonValue url = entry.value(QStringLiteral("url"));
    if (url.isString()) {
        const QUrl given(url.toString(), QUrl::StrictMode);
        if (given.isValid() && !given.isRelative())
            return given;
    }
    QUrl folder = manifestUrl;
    QString path = folder.path();
    path.truncate(path.lastIndexOf(u'/') + 1);
    folder.setPath(path + file);
    folder.setQuery(QString());
    folder.setFragment(QString());
    return folder;
}

} // namespace

bool isNewer(const QString& a, const QString& than)
{
    // No real version is this long; splitting one that is would cost more
    // memory than the whole manifest may hold.
    constexpr qsizetype longest = 1024;
    if (a.size() > longest || than.size() > longest)
        return false;
    const std::vector<qint64> left = components(a);
    const std::vector<qint64> right = components(than);
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 x = i < left.size() ? left[i] : 0;
        const qint64 y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

QByteArray signedMessage(const QByteArray& tag, const QString& version, const QString& sha256)
{
    return tag + version.toUtf8() + ' ' + sha256.toLower().toUtf8();
}

CheckResult parse(const QByteArray& data, const Context& context)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return failure::Offline {};

    const QJsonValue member = document.object().value(context.member);
    if (!member.isObject())
        return std::optional<Release>();
    const QJsonObject entry = member.toObject();
    const QJsonValue version = entry.value(QStringLiteral("version"));
    if (!version.isString())
        return std::optional<Release>();
    if (!isNewer(version.toString(), context.currentVersion))
        return std::optional<Release>();

    const QJsonValue file = entry.value(QStringLiteral("file"));
    const QJsonValue bytes = entry.value(QStringLiteral("bytes"));
    const QJsonValue sha256 = entry.value(QStringLiteral("sha256"));
    const QJsonValue signature = entry.value(QStringLiteral("signature"));
    // A size out of range is refused before anything is downloaded.
    const qint64 size = bytes.isDouble() ? bytes.toInteger(-1) : -1;
    if (!file.isString() || size < 1 || size > maxArchiveBytes || !sha256.isString() || !signature.isString())
        return failure::NotAuthentic {};

    const QString digest = sha256.toString().toLower();
    const QByteArray message = signedMessage(context.tag, version.toString(), digest);
    if (!context.key)
        return failure::NotAuthentic {};
    const std::optional<QByteArray> raw = Crypto::strictBase64(signature.toString().toLatin1());
    if (!raw || raw->size() != 64)
        return failure::NotAuthentic {};
    if (!context.key->verify(message, *raw))
        return failure::NotAuthentic {};

    const QUrl url = archiveUrl(entry, file.toString(), context.manifestUrl);
    if (url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0 && !context.allowInsecure)
        return failure::NotAuthentic {};
    return std::optional<Release>(Release { version.toString(), url, size, digest });
}

} // namespace Manifest
