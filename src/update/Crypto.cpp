#include "Crypto.h"

#include <QFile>
#include <QtGlobal>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <cerrno>
#include <climits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <auto Free> struct Deleter {
    template <typename T> void operator()(T* object) const { Free(object); }
};

using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using MdContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using Bignum = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using EcdsaSig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
using Pkcs8 = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Deleter<PKCS8_PRIV_KEY_INFO_free>>;

void freeOpenSsl(unsigned char* data)
{
    OPENSSL_free(data);
}
void freeOpenSslText(char* text)
{
    OPENSSL_free(text);
}
using OpenSslBytes = std::unique_ptr<unsigned char, Deleter<freeOpenSsl>>;
using OpenSslText = std::unique_ptr<char, Deleter<freeOpenSslText>>;

constexpr int coordinateSize = 32;
constexpr int pointSize = 1 + 2 * coordinateSize;
constexpr int signatureSize = 2 * coordinateSize;
constexpr char curveName[] = "prime256v1";

// The process shares libcrypto with Qt's TLS backend, which reads the error
// queue after its own calls: whatever a refused key or signature leaves
// there must not outlive the call that caused it.
class ErrorScope final {
public:
    ErrorScope() { ERR_set_mark(); }
    ~ErrorScope() { ERR_pop_to_mark(); }
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;
};

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isBase64Letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool isP256(EVP_PKEY* pkey)
{
    if (EVP_PKEY_is_a(pkey, "EC") != 1)
        return false;
    std::array<char, 64> group {};
    size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, group.data(), group.size(), &length) != 1)
        return false;
    return qstrcmp(group.data(), curveName) == 0;
}

// Built from the affine coordinates rather than the key's encoded form,
// which follows whatever conversion form the key was loaded with.
std::optional<QByteArray> uncompressedPoint(EVP_PKEY* pkey)
{
    BIGNUM* x = nullptr;
    BIGNUM* y = nullptr;
    const bool ok = EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_EC_PUB_X, &x) == 1
        && EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_EC_PUB_Y, &y) == 1;
    const Bignum ownX(x);
    const Bignum ownY(y);
    if (!ok)
        return std::nullopt;
    QByteArray point(pointSize, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(point.data());
    bytes[0] = 0x04;
    if (BN_bn2binpad(x, bytes + 1, coordinateSize) != coordinateSize
        || BN_bn2binpad(y, bytes + 1 + coordinateSize, coordinateSize) != coordinateSize)
        return std::nullopt;
    return point;
}

QByteArray finishHex(EVP_MD_CTX* context)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1)
        qFatal("SHA-256 failed");
    return QByteArray(reinterpret_cast<const char*>(digest.data()), int(length)).toHex();
}

MdContext newSha256()
{
    MdContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        qFatal("SHA-256 is not available");
    return context;
}

} // namespace

namespace Crypto {

std::optional<QByteArray> strictBase64(QByteArrayView text)
{
    if (text.isEmpty() || text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    if (padding > 2)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size() - padding; ++i) {
        if (!isBase64Letter(text[i]))
            return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    // Unused low bits in the last group would let several texts stand for
    // the same bytes.
    if (!decoded || decoded.decoded.toBase64() != text)
        return std::nullopt;
    return std::move(decoded.decoded);
}

QByteArray sha256Hex(QByteArrayView data)
{
    Sha256 hash;
    hash.add(data);
    return hash.hex();
}

struct Sha256::State {
    MdContext context = newSha256();
};

Sha256::Sha256()
    : state_(std::make_unique<State>())
{
}

Sha256::~Sha256() = default;

void Sha256::add(QByteArrayView data)
{
    if (!data.isEmpty() && EVP_DigestUpdate(state_->context.get(), data.data(), size_t(data.size())) != 1)
        qFatal("SHA-256 failed");
}

QByteArray Sha256::hex()
{
    QByteArray result = finishHex(state_->context.get());
    // Starting afresh keeps a stray later call well defined.
    state_->context = newSha256();
    return result;
}

std::optional<QByteArray> sha256HexOfFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat status { };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Large reads keep the system calls few; the hashing itself dominates.
    constexpr size_t blockSize = 1 << 20;
    const std::unique_ptr<char[]> block(new char[blockSize]);
    const MdContext context = newSha256();
    for (;;) {
        const ssize_t got = ::read(fd, block.get(), blockSize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        if (EVP_DigestUpdate(context.get(), block.get(), size_t(got)) != 1)
            qFatal("SHA-256 failed");
    }
    ::close(fd);
    return finishHex(context.get());
}

struct PublicKey::Key {
    Pkey pkey;
    QByteArray point;
};

std::optional<PublicKey> PublicKey::fromPoint(QByteArrayView point)
{
    // OpenSSL also takes compressed and hybrid encodings; only one form
    // of a key may be valid, so anything but 0x04 ‖ X ‖ Y is refused first.
    if (point.size() != pointSize || point[0] != 0x04)
        return std::nullopt;
    const ErrorScope errors;
    QByteArray copy = point.toByteArray();
    std::array<OSSL_PARAM, 3> params = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(curveName), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, copy.data(), size_t(copy.size())),
        OSSL_PARAM_construct_end(),
    };
    const PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1)
        return std::nullopt;
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.data()) != 1)
        return std::nullopt;
    Pkey pkey(raw);
    const PkeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1)
        return std::nullopt;
    return PublicKey(std::make_shared<Key>(Key { std::move(pkey), std::move(copy) }));
}

std::optional<PublicKey> PublicKey::fromText(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isAsciiSpace(text[begin]))
        ++begin;
    while (end > begin && isAsciiSpace(text[end - 1]))
        --end;
    const auto point = strictBase64(text.sliced(begin, end - begin));
    if (!point)
        return std::nullopt;
    return fromPoint(*point);
}

bool PublicKey::verify(QByteArrayView message, QByteArrayView signature) const
{
    if (signature.size() != signatureSize)
        return false;
    const ErrorScope errors;
    const auto* bytes = reinterpret_cast<const unsigned char*>(signature.data());
    Bignum r(BN_bin2bn(bytes, coordinateSize, nullptr));
    Bignum s(BN_bin2bn(bytes + coordinateSize, coordinateSize, nullptr));
    const EcdsaSig sig(ECDSA_SIG_new());
    if (!r || !s || !sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1)
        return false;
    // The signature owns both numbers now.
    r.release();
    s.release();
    unsigned char* der = nullptr;
    const int derSize = i2d_ECDSA_SIG(sig.get(), &der);
    const OpenSslBytes ownDer(der);
    if (derSize <= 0)
        return false;
    const MdContext context(EVP_MD_CTX_new());
    if (!context
        || EVP_DigestVerifyInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr, key_->pkey.get(), nullptr) != 1)
        return false;
    return EVP_DigestVerify(context.get(), der, size_t(derSize), reinterpret_cast<const unsigned char*>(message.data()),
               size_t(message.size()))
        == 1;
}

QByteArray PublicKey::point() const
{
    return key_->point;
}

QByteArray PublicKey::text() const
{
    return key_->point.toBase64();
}

PrivateKey PrivateKey::generate()
{
    const ErrorScope errors;
    Pkey pkey(EVP_EC_gen("P-256"));
    if (!pkey)
        qFatal("Could not make a P-256 key");
    auto point = uncompressedPoint(pkey.get());
    if (!point)
        qFatal("Could not read back a new P-256 key");
    return PrivateKey(std::make_shared<PublicKey::Key>(PublicKey::Key { std::move(pkey), std::move(*point) }));
}

std::optional<PrivateKey> PrivateKey::fromPem(QByteArrayView pem)
{
    const ErrorScope errors;
    if (pem.isEmpty() || pem.size() > INT_MAX)
        return std::nullopt;
    const Bio bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    if (!bio)
        return std::nullopt;
    // Read as a bare PEM block so that an encrypted or traditional key is
    // refused outright instead of prompting on the terminal for a passphrase.
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    const int read = PEM_read_bio(bio.get(), &name, &header, &data, &length);
    const OpenSslText ownName(name);
    const OpenSslText ownHeader(header);
    const OpenSslBytes ownData(data);
    if (read != 1 || qstrcmp(name, "PRIVATE KEY") != 0 || (header && *header))
        return std::nullopt;
    const unsigned char* cursor = data;
    const Pkcs8 info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, length));
    if (!info || cursor != data + length)
        return std::nullopt;
    Pkey pkey(EVP_PKCS82PKEY(info.get()));
    if (!pkey || !isP256(pkey.get()))
        return std::nullopt;
    const PkeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    if (!check || EVP_PKEY_check(check.get()) != 1)
        return std::nullopt;
    auto point = uncompressedPoint(pkey.get());
    if (!point)
        return std::nullopt;
    return PrivateKey(std::make_shared<PublicKey::Key>(PublicKey::Key { std::move(pkey), std::move(*point) }));
}

QByteArray PrivateKey::pem() const
{
    const ErrorScope errors;
    const Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key_->pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        qFatal("Could not write a private key");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(length));
}

PublicKey PrivateKey::publicKey() const
{
    // A key of its own, holding no private half, for whoever keeps it.
    auto key = PublicKey::fromPoint(key_->point);
    if (!key)
        qFatal("A private key without a valid public point");
    return *key;
}

QByteArray PrivateKey::sign(QByteArrayView message) const
{
    const ErrorScope errors;
    const MdContext context(EVP_MD_CTX_new());
    if (!context
        || EVP_DigestSignInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr, key_->pkey.get(), nullptr) != 1)
        qFatal("Could not start a signature");
    const auto* data = reinterpret_cast<const unsigned char*>(message.data());
    size_t derSize = 0;
    if (EVP_DigestSign(context.get(), nullptr, &derSize, data, size_t(message.size())) != 1)
        qFatal("Could not sign");
    std::vector<unsigned char> der(derSize);
    if (EVP_DigestSign(context.get(), der.data(), &derSize, data, size_t(message.size())) != 1)
        qFatal("Could not sign");
    const unsigned char* cursor = der.data();
    const EcdsaSig sig(d2i_ECDSA_SIG(nullptr, &cursor, long(derSize)));
    if (!sig)
        qFatal("Could not read back a signature");
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(sig.get(), &r, &s);
    QByteArray raw(signatureSize, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(raw.data());
    if (BN_bn2binpad(r, bytes, coordinateSize) != coordinateSize
        || BN_bn2binpad(s, bytes + coordinateSize, coordinateSize) != coordinateSize)
        qFatal("A signature number out of range");
    return raw;
}

} // namespace Crypto
