#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

// The few cryptographic operations the self-update and its release tool
// need, on OpenSSL: strict Base64, SHA-256 and ECDSA over P-256 with
// signatures in their raw 64-byte r‖s form.
namespace Crypto {

// Standard alphabet, length a multiple of 4, at most two trailing '=', and
// canonical (re-encoding gives the same text): Qt's own decoder accepts
// missing padding and stray bits. The empty text is refused.
std::optional<QByteArray> strictBase64(QByteArrayView text);

// SHA-256 as 64 lower-case hexadecimal digits.
QByteArray sha256Hex(QByteArrayView data);

// SHA-256 fed piece by piece, for data that arrives in chunks or is too
// large to hold twice.
class Sha256 final {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(QByteArrayView data);
    // Lower-case hexadecimal; the object then starts a new digest.
    QByteArray hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// SHA-256 of a file's bytes, read in large blocks; nullopt when unreadable.
std::optional<QByteArray> sha256HexOfFile(const QString& path);

class PublicKey final {
public:
    // Exactly 65 bytes: 0x04, X and Y, a point on P-256.
    static std::optional<PublicKey> fromPoint(QByteArrayView point);
    // The published form: Base64 of the point, white space around it allowed.
    static std::optional<PublicKey> fromText(QByteArrayView text);

    // ECDSA with SHA-256 over `message`; `signature` must be exactly 64
    // bytes (r then s, big-endian). Anything malformed is simply false.
    bool verify(QByteArrayView message, QByteArrayView signature) const;

    // The 65-byte uncompressed point, and its 88-character Base64 form.
    QByteArray point() const;
    QByteArray text() const;

    struct Key;

private:
    explicit PublicKey(std::shared_ptr<Key> key)
        : key_(std::move(key))
    {
    }
    std::shared_ptr<Key> key_;
    friend class PrivateKey;
};

class PrivateKey final {
public:
    static PrivateKey generate();
    // PKCS#8 PEM, as written by pem() or by `openssl genpkey`; only P-256.
    static std::optional<PrivateKey> fromPem(QByteArrayView pem);

    QByteArray pem() const;
    PublicKey publicKey() const;
    // The raw 64-byte r‖s signature of SHA-256(message).
    QByteArray sign(QByteArrayView message) const;

private:
    explicit PrivateKey(std::shared_ptr<PublicKey::Key> key)
        : key_(std::move(key))
    {
    }
    std::shared_ptr<PublicKey::Key> key_;
};

} // namespace Crypto
