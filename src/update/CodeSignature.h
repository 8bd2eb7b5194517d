#pragma once

#include "Crypto.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

// CodeSignature.json at a package's root: every regular file's mode, size,
// SHA-256 and relative path, one line each and sorted by path bytes, signed
// with the release key over the tag "Pellora-package " and that text.
namespace CodeSignature {

inline constexpr char fileName[] = "CodeSignature.json";
inline constexpr char tag[] = "Pellora-package ";

struct Entry {
    int mode = 0; // 0644 or 0755
    qint64 size = 0;
    QByteArray sha256; // 64 lower-case hex digits
    QByteArray path; // relative, '/'-separated UTF-8
    bool operator==(const Entry&) const = default;
};

// "0644 1234 <sha256> path\n" per entry.
QByteArray formatFiles(const std::vector<Entry>& entries);

// The strict reading of a "files" text: every line well formed (4 octal
// digits 0644 or 0755, a decimal size without sign or leading zeros, 64
// lower-case hex digits, a path with no empty, "." or ".." component), each
// line ending in '\n', paths strictly increasing by bytes.
std::optional<std::vector<Entry>> parseFiles(const QByteArray& files);

// Walks `package` without following links. Only directories and regular
// files of mode 0644 or 0755 are accepted; CodeSignature.json at the root is
// left out. Digests are computed when `withDigests`, else left empty.
// On refusal returns nullopt and says why in `error`.
std::optional<std::vector<Entry>> scan(const QString& package, bool withDigests, QString* error = nullptr);

// Writes CodeSignature.json into `package` and verifies it again.
bool sign(const QString& package, const Crypto::PrivateKey& key, QString* error = nullptr);

// The check an update makes of a new package, against the running package's
// key. `knownDigests` (relative path to hex digest) may hold digests the
// caller computed while writing those very files; the rest are hashed here.
bool verify(const QString& package, const Crypto::PublicKey& key,
    const QHash<QByteArray, QByteArray>* knownDigests = nullptr, QString* error = nullptr);
// The same for the package open as the folder `package`, read through that
// descriptor alone.
bool verifyAt(int package, const Crypto::PublicKey& key, const QHash<QByteArray, QByteArray>* knownDigests = nullptr,
    QString* error = nullptr);

} // namespace CodeSignature
