#pragma once

#include "Crypto.h"
#include "Release.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The release manifest: one JSON object with an entry per build kind
// ("linux-x86_64", ...), each signed over its member's tag, the version, a
// space and the lower-case digest of the archive.
namespace Manifest {

inline constexpr qint64 maxBody = qint64(1) << 20;
inline constexpr qint64 maxArchiveBytes = qint64(1) << 30;

struct Context {
    QString member;
    QByteArray tag; // 16 ASCII characters, the last a space
    const Crypto::PublicKey* key = nullptr; // absent: nothing newer is authentic
    QUrl manifestUrl; // the archive's folder when the entry names no absolute url
    bool allowInsecure = false; // PELLORA_UPDATE_URL is set: http addresses pass
    QString currentVersion;
};

// Split at '.', empty components dropped; a component is an optional sign
// and ASCII digits within 64 bits, anything else counts as 0.
bool isNewer(const QString& a, const QString& than);

// The message a manifest signature covers.
QByteArray signedMessage(const QByteArray& tag, const QString& version, const QString& sha256);

CheckResult parse(const QByteArray& data, const Context& context);

} // namespace Manifest
