#include "CodeSignature.h"
#include "Crypto.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using Crypto::PrivateKey;
using Crypto::PublicKey;

namespace {

// The generator of P-256: the public key of the private number 1.
const QByteArray generatorPoint
    = QByteArray::fromHex("04"
                          "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
                          "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
const QByteArray curveOrder = QByteArray::fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");

QByteArray readFixture(const char* name)
{
    QFile file(QStringLiteral(PELLORA_UPDATE_FIXTURES_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray withBitFlipped(QByteArray bytes, qsizetype index, int bit = 0)
{
    bytes[index] = char(bytes[index] ^ (1 << bit));
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& content, mode_t mode = 0644)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small package that has what a real one has: an executable, nested
// folders, an empty file, a hidden file, a name with a space and a nested
// file that happens to share the signature's name.
bool makePackage(const QString& root)
{
    return writeFile(root + "/Info.json", R"({"CFBundleShortVersionString": "1.0"})")
        && writeFile(root + "/pellora", "#!/bin/sh\nexit 0\n", 0755)
        && writeFile(root + "/Resources/update-key.pub", "key\n") && writeFile(root + "/Resources/empty", "")
        && writeFile(root + "/Resources/icons/app icon.svg", "<svg/>")
        && writeFile(root + "/lib/libpellora.so.1", QByteArray(5000, 'x'), 0755) && writeFile(root + "/.hidden", "h")
        && writeFile(root + "/lib/CodeSignature.json", "{}");
}

bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

bool makeSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (size_t(name.size()) >= sizeof(address.sun_path)) {
        ::close(fd);
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

bool makeLink(const QString& target, const QString& path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QJsonObject readSignature(const QString& package)
{
    return QJsonDocument::fromJson(readFile(package + "/CodeSignature.json")).object();
}

bool writeSignature(const QString& package, const QJsonObject& object)
{
    return writeFile(package + "/CodeSignature.json", QJsonDocument(object).toJson());
}

QByteArray digestLine(const char* mode, int size, const QByteArray& path)
{
    return QByteArray(mode) + ' ' + QByteArray::number(size) + ' ' + QByteArray(64, 'a') + ' ' + path + '\n';
}

// Runs the OpenSSL command line; empty when it is missing or fails.
QByteArray openssl(const QStringList& arguments, const QByteArray& input = {})
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (program.isEmpty())
        return {};
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

} // namespace

using SignatureChange = std::function<void(QByteArray& message, QByteArray& signature)>;
using Tamper = std::function<bool(const QString& package, const PrivateKey& key)>;
using Setup = std::function<bool(const QString& package)>;
Q_DECLARE_METATYPE(SignatureChange)
Q_DECLARE_METATYPE(Tamper)
Q_DECLARE_METATYPE(Setup)

class UpdateCryptoTest : public QObject {
    Q_OBJECT

private slots:
    void strictBase64_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("decoded");

        QTest::newRow("no padding") << QByteArray("QUJD") << true << QByteArray("ABC");
        QTest::newRow("one '='") << QByteArray("QUI=") << true << QByteArray("AB");
        QTest::newRow("two '='") << QByteArray("QQ==") << true << QByteArray("A");
        QTest::newRow("two groups") << QByteArray("QUJDRA==") << true << QByteArray("ABCD");
        QTest::newRow("all letters") << QByteArray("+/+/") << true << QByteArray::fromHex("fbffbf");
        QTest::newRow("empty") << QByteArray() << false << QByteArray();
        QTest::newRow("missing padding") << QByteArray("QQ") << false << QByteArray();
        QTest::newRow("missing one '='") << QByteArray("QUJDRA=") << false << QByteArray();
        QTest::newRow("three '='") << QByteArray("Q===") << false << QByteArray();
        QTest::newRow("only '='") << QByteArray("====") << false << QByteArray();
        QTest::newRow("'=' in the middle") << QByteArray("QQ=A") << false << QByteArray();
        QTest::newRow("'=' ends a group inside") << QByteArray("QUI=QUJD") << false << QByteArray();
        QTest::newRow("stray bits after one byte") << QByteArray("QR==") << false << QByteArray();
        QTest::newRow("stray bits after two bytes") << QByteArray("QUJ=") << false << QByteArray();
        QTest::newRow("URL-safe '-'") << QByteArray("QUJ-") << false << QByteArray();
        QTest::newRow("URL-safe '_'") << QByteArray("QU_D") << false << QByteArray();
        QTest::newRow("space inside") << QByteArray("QUJD QUJ") << false << QByteArray();
        QTest::newRow("newline inside") << QByteArray("QUJD\nQUJ") << false << QByteArray();
        QTest::newRow("trailing newline") << QByteArray("QUI=\n\n\n\n") << false << QByteArray();
        QTest::newRow("zero byte") << QByteArray("QUJ\0", 4) << false << QByteArray();
    }

    void strictBase64()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, decoded);

        const auto result = Crypto::strictBase64(text);
        QCOMPARE(result.has_value(), valid);
        if (valid)
            QCOMPARE(*result, decoded);
    }

    void sha256_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("digest");

        QTest::newRow("empty") << QByteArray()
                               << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        QTest::newRow("abc") << QByteArray("abc")
                             << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                    << QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
        QTest::newRow("a million 'a'") << QByteArray(
            1000000, 'a') << QByteArray("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    }

    void sha256()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, digest);

        QCOMPARE(Crypto::sha256Hex(data), digest);

        // Uneven pieces, so that no piece lines up with the 64-byte blocks.
        Crypto::Sha256 pieces;
        for (qsizetype at = 0, step = 1; at < data.size(); at += step, step = step * 3 + 1)
            pieces.add(QByteArrayView(data).sliced(at, std::min(step, data.size() - at)));
        QCOMPARE(pieces.hex(), digest);

        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("data"), data));
        QCOMPARE(Crypto::sha256HexOfFile(dir.filePath("data")), digest);
    }

    void sha256OfFileAroundReadBlocks_data()
    {
        QTest::addColumn<qsizetype>("size");

        QTest::newRow("one byte short of a MiB") << qsizetype((1 << 20) - 1);
        QTest::newRow("one MiB") << qsizetype(1 << 20);
        QTest::newRow("one byte past a MiB") << qsizetype((1 << 20) + 1);
        QTest::newRow("three MiB and a bit") << qsizetype((3 << 20) + 7);
    }

    void sha256OfFileAroundReadBlocks()
    {
        QFETCH(qsizetype, size);

        QByteArray data(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            data[i] = char((i * 7919) >> 3);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("data"), data));
        QCOMPARE(Crypto::sha256HexOfFile(dir.filePath("data")), Crypto::sha256Hex(data));
    }

    void sha256OfWhatIsNoFile()
    {
        QTemporaryDir dir;
        QVERIFY(!Crypto::sha256HexOfFile(dir.filePath("missing")));
        QVERIFY(!Crypto::sha256HexOfFile(dir.path()));
        // Opening a FIFO for reading would wait for a writer for ever.
        QVERIFY(makeFifo(dir.filePath("fifo")));
        QVERIFY(!Crypto::sha256HexOfFile(dir.filePath("fifo")));
    }

    void publicKeyText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");

        const QByteArray x = generatorPoint.mid(1, 32);
        const QByteArray y = generatorPoint.mid(33);
        const QByteArray good = generatorPoint.toBase64();
        QTest::newRow("the point") << good << true;
        QTest::newRow("white space around") << " \t\r\n" + good + "\n\r\n " << true;
        QTest::newRow("as written to a .pub file") << good + '\n' << true;
        QTest::newRow("space inside") << good.left(40) + ' ' + good.mid(40) << false;
        QTest::newRow("newline inside") << good.left(40) + '\n' + good.mid(40) << false;
        QTest::newRow("padding dropped") << good.chopped(1) << false;
        // Y of the generator is odd.
        QTest::newRow("compressed, 33 bytes") << ("\x03" + x).toBase64() << false;
        QTest::newRow("hybrid form") << ("\x07" + x + y).toBase64() << false;
        QTest::newRow("first byte 2") << ("\x02" + x + y).toBase64() << false;
        QTest::newRow("64 bytes, no prefix") << (x + y).toBase64() << false;
        QTest::newRow("66 bytes") << (generatorPoint + '\0').toBase64() << false;
        QTest::newRow("not on the curve") << withBitFlipped(generatorPoint, 64).toBase64() << false;
        QTest::newRow("X beyond the field") << ("\x04" + QByteArray(32, '\xff') + y).toBase64() << false;
        QTest::newRow("origin") << ("\x04" + QByteArray(64, '\0')).toBase64() << false;
        QTest::newRow("point at infinity") << QByteArray("AA==") << false;
        QTest::newRow("garbage") << QByteArray("not a key at all") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("only white space") << QByteArray(" \n") << false;
    }

    void publicKeyText()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);

        const auto key = PublicKey::fromText(text);
        QCOMPARE(key.has_value(), valid);
        if (valid) {
            QCOMPARE(key->point(), generatorPoint);
            QCOMPARE(key->text(), generatorPoint.toBase64());
            QCOMPARE(key->text().size(), 88);
        }
    }

    void signAndVerify_data()
    {
        QTest::addColumn<SignatureChange>("change");
        QTest::addColumn<bool>("otherKey");
        QTest::addColumn<bool>("valid");

        const auto none = [](QByteArray&, QByteArray&) {};
        QTest::newRow("as signed") << SignatureChange(none) << false << true;
        QTest::newRow("other key") << SignatureChange(none) << true << false;
        QTest::newRow("message altered") << SignatureChange([](QByteArray& message, QByteArray&) {
            message = withBitFlipped(message, 3);
        }) << false << false;
        QTest::newRow("message extended")
            << SignatureChange([](QByteArray& message, QByteArray&) { message += '\0'; }) << false << false;
        QTest::newRow("r altered") << SignatureChange([](QByteArray&, QByteArray& signature) {
            signature = withBitFlipped(signature, 5);
        }) << false << false;
        QTest::newRow("s altered") << SignatureChange([](QByteArray&, QByteArray& signature) {
            signature = withBitFlipped(signature, 63);
        }) << false << false;
        QTest::newRow("63 bytes") << SignatureChange([](QByteArray&, QByteArray& signature) { signature.chop(1); })
                                  << false << false;
        QTest::newRow("65 bytes") << SignatureChange([](QByteArray&, QByteArray& signature) { signature += '\0'; })
                                  << false << false;
        QTest::newRow("leading zero added")
            << SignatureChange([](QByteArray&, QByteArray& signature) { signature.prepend('\0'); }) << false << false;
        QTest::newRow("as DER") << SignatureChange([](QByteArray&, QByteArray& signature) {
            signature = "\x30\x44\x02\x20" + signature.left(32) + "\x02\x20" + signature.mid(32);
        }) << false << false;
        QTest::newRow("empty") << SignatureChange([](QByteArray&, QByteArray& signature) { signature.clear(); })
                               << false << false;
        QTest::newRow("r zero") << SignatureChange([](QByteArray&, QByteArray& signature) {
            signature = QByteArray(32, '\0') + signature.mid(32);
        }) << false << false;
        QTest::newRow("s zero") << SignatureChange([](QByteArray&, QByteArray& signature) {
            signature = signature.left(32) + QByteArray(32, '\0');
        }) << false << false;
        QTest::newRow("all zero") << SignatureChange([](QByteArray&, QByteArray& signature) {
            signature = QByteArray(64, '\0');
        }) << false << false;
        QTest::newRow("r = n") << SignatureChange([](QByteArray&, QByteArray& signature) {
            signature = curveOrder + signature.mid(32);
        }) << false << false;
        QTest::newRow("s = n") << SignatureChange([](QByteArray&, QByteArray& signature) {
            signature = signature.left(32) + curveOrder;
        }) << false << false;
        QTest::newRow("s all ones") << SignatureChange([](QByteArray&, QByteArray& signature) {
            signature = signature.left(32) + QByteArray(32, '\xff');
        }) << false << false;
    }

    void signAndVerify()
    {
        QFETCH(SignatureChange, change);
        QFETCH(bool, otherKey);
        QFETCH(bool, valid);

        const PrivateKey key = PrivateKey::generate();
        QByteArray message = "Pellora-package 0644 1 abc Info.json\n";
        QByteArray signature = key.sign(message);
        QCOMPARE(signature.size(), 64);
        change(message, signature);
        const PublicKey verifier = otherKey ? PrivateKey::generate().publicKey() : key.publicKey();
        QCOMPARE(verifier.verify(message, signature), valid);
    }

    void signsTheEmptyMessage()
    {
        const PrivateKey key = PrivateKey::generate();
        const QByteArray signature = key.sign({});
        QVERIFY(key.publicKey().verify({}, signature));
        QVERIFY(!key.publicKey().verify(QByteArray(1, '\0'), signature));
    }

    // About one signature in 128 has an r or s that is shorter than 32 bytes
    // and must be padded on the left, not shifted.
    void signaturesWithShortNumbersVerify()
    {
        const PrivateKey key = PrivateKey::generate();
        const PublicKey publicKey = key.publicKey();
        bool sawShort = false;
        for (int i = 0; i < 4000 && !sawShort; ++i) {
            const QByteArray message = QByteArray::number(i);
            const QByteArray signature = key.sign(message);
            QCOMPARE(signature.size(), 64);
            QVERIFY(publicKey.verify(message, signature));
            sawShort = signature[0] == '\0' || signature[32] == '\0';
        }
        QVERIFY(sawShort);
    }

    void publishedKeyIsTheSigningKey()
    {
        const PrivateKey key = PrivateKey::generate();
        const auto published = PublicKey::fromText(key.publicKey().text() + '\n');
        QVERIFY(published);
        QCOMPARE(published->point(), key.publicKey().point());
        QCOMPARE(published->point().size(), 65);
        QVERIFY(published->verify("release", key.sign("release")));
    }

    // Made with the OpenSSL command line, whose key is not kept: a mistake
    // shared by this signer and this verifier would not pass here.
    void knownAnswer_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<bool>("valid");

        const QByteArray message = readFixture("kat.msg");
        const QByteArray signature = Crypto::strictBase64(readFixture("kat.sig").trimmed()).value_or(QByteArray());
        QTest::newRow("as made") << message << signature << true;
        QTest::newRow("message bit flipped") << withBitFlipped(message, 10, 2) << signature << false;
        QTest::newRow("last message bit flipped")
            << withBitFlipped(message, message.size() - 1, 7) << signature << false;
        QTest::newRow("r bit flipped") << message << withBitFlipped(signature, 0, 7) << false;
        QTest::newRow("s bit flipped") << message << withBitFlipped(signature, 40, 0) << false;
        QTest::newRow("r and s swapped") << message << signature.mid(32) + signature.left(32) << false;
    }

    void knownAnswer()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, signature);
        QFETCH(bool, valid);

        QVERIFY(!message.isEmpty());
        QCOMPARE(signature.size(), 64);
        const auto key = PublicKey::fromText(readFixture("kat.pub"));
        QVERIFY(key);
        QCOMPARE(key->verify(message, signature), valid);
    }

    void privateKeyPemRoundTrip()
    {
        const PrivateKey key = PrivateKey::generate();
        const QByteArray pem = key.pem();
        QVERIFY(pem.startsWith("-----BEGIN PRIVATE KEY-----\n"));
        const auto loaded = PrivateKey::fromPem(pem);
        QVERIFY(loaded);
        QCOMPARE(loaded->publicKey().point(), key.publicKey().point());
        QVERIFY(key.publicKey().verify("text", loaded->sign("text")));
    }

    void privateKeyPem_data()
    {
        QTest::addColumn<QStringList>("make"); // openssl arguments writing the key to stdout
        QTest::addColumn<QByteArray>("pem"); // used when `make` is empty
        QTest::addColumn<bool>("valid");

        const QStringList p256 = { "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256" };
        QTest::newRow("P-256 from openssl genpkey") << p256 << QByteArray() << true;
        QTest::newRow("P-384") << QStringList { "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384" }
                               << QByteArray() << false;
        QTest::newRow("secp256k1") << QStringList { "genpkey", "-algorithm", "EC", "-pkeyopt",
            "ec_paramgen_curve:secp256k1" }
                                   << QByteArray() << false;
        QTest::newRow("Ed25519") << QStringList { "genpkey", "-algorithm", "ed25519" } << QByteArray() << false;
        QTest::newRow("encrypted P-256") << p256 + QStringList { "-aes-256-cbc", "-pass", "pass:secret" }
                                         << QByteArray() << false;
        QTest::newRow("garbage") << QStringList() << QByteArray("not a key") << false;
        QTest::newRow("empty") << QStringList() << QByteArray() << false;
        QTest::newRow("damaged block") << QStringList()
                                       << QByteArray("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n")
                                       << false;
    }

    void privateKeyPem()
    {
        QFETCH(QStringList, make);
        QFETCH(QByteArray, pem);
        QFETCH(bool, valid);

        if (!make.isEmpty()) {
            pem = openssl(make);
            if (pem.isEmpty())
                QSKIP("the openssl command line is not available");
        }
        QCOMPARE(PrivateKey::fromPem(pem).has_value(), valid);
    }

    void traditionalPemIsRefused()
    {
        const QByteArray pkcs8 = openssl({ "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256" });
        if (pkcs8.isEmpty())
            QSKIP("the openssl command line is not available");
        const QByteArray traditional = openssl({ "ec" }, pkcs8);
        QVERIFY(traditional.startsWith("-----BEGIN EC PRIVATE KEY-----"));
        QVERIFY(!PrivateKey::fromPem(traditional));
        QVERIFY(PrivateKey::fromPem(pkcs8));
    }

    void parseFiles_data()
    {
        QTest::addColumn<QByteArray>("files");
        QTest::addColumn<int>("count"); // -1: refused

        const QByteArray digest(64, 'a');
        QTest::newRow("nothing") << QByteArray() << 0;
        QTest::newRow("one file") << digestLine("0644", 12, "Info.json") << 1;
        QTest::newRow("two files") << digestLine("0644", 12, "Info.json") + digestLine("0755", 0, "pellora") << 2;
        QTest::newRow("nested with space") << digestLine("0644", 7, "Resources/icons/app icon.svg") << 1;
        QTest::newRow("bytes order, not folder order")
            << digestLine("0644", 1, "a-b") + digestLine("0644", 1, "a/b") + digestLine("0644", 1, "a0") << 3;
        QTest::newRow("mode 0600") << digestLine("0600", 12, "Info.json") << -1;
        QTest::newRow("mode 0664") << digestLine("0664", 12, "Info.json") << -1;
        QTest::newRow("mode 4755") << digestLine("4755", 12, "Info.json") << -1;
        QTest::newRow("mode in five digits") << digestLine("00644", 12, "Info.json") << -1;
        QTest::newRow("mode in three digits") << digestLine("644", 12, "Info.json") << -1;
        QTest::newRow("size with leading zero") << QByteArray("0644 012 " + digest + " Info.json\n") << -1;
        QTest::newRow("size with sign") << QByteArray("0644 +12 " + digest + " Info.json\n") << -1;
        QTest::newRow("negative size") << QByteArray("0644 -1 " + digest + " Info.json\n") << -1;
        QTest::newRow("size missing") << QByteArray("0644  " + digest + " Info.json\n") << -1;
        QTest::newRow("two spaces") << QByteArray("0644  12 " + digest + " Info.json\n") << -1;
        QTest::newRow("size overflows") << QByteArray("0644 99999999999999999999 " + digest + " Info.json\n") << -1;
        QTest::newRow("tab separator") << QByteArray("0644\t12 " + digest + " Info.json\n") << -1;
        QTest::newRow("upper-case hex") << QByteArray("0644 12 " + QByteArray(64, 'A') + " Info.json\n") << -1;
        QTest::newRow("63 hex digits") << QByteArray("0644 12 " + digest.left(63) + " Info.json\n") << -1;
        QTest::newRow("65 hex digits") << QByteArray("0644 12 " + digest + "a Info.json\n") << -1;
        QTest::newRow("not hex") << QByteArray("0644 12 " + QByteArray(64, 'g') + " Info.json\n") << -1;
        QTest::newRow("no path") << QByteArray("0644 12 " + digest + " \n") << -1;
        QTest::newRow("'..' component") << digestLine("0644", 1, "Resources/../x") << -1;
        QTest::newRow("'..' alone") << digestLine("0644", 1, "..") << -1;
        QTest::newRow("'.' component") << digestLine("0644", 1, "./Info.json") << -1;
        QTest::newRow("empty component") << digestLine("0644", 1, "Resources//x") << -1;
        QTest::newRow("trailing '/'") << digestLine("0644", 1, "Resources/") << -1;
        QTest::newRow("leading '/'") << digestLine("0644", 1, "/etc/passwd") << -1;
        QTest::newRow("the signature itself") << digestLine("0644", 1, "CodeSignature.json") << -1;
        QTest::newRow("control character") << digestLine("0644", 1, "a\tb") << -1;
        QTest::newRow("not UTF-8") << digestLine("0644", 1, "a\xff") << -1;
        QTest::newRow("unsorted") << digestLine("0755", 0, "pellora") + digestLine("0644", 12, "Info.json") << -1;
        QTest::newRow("duplicate") << digestLine("0644", 12, "Info.json") + digestLine("0644", 12, "Info.json") << -1;
        QTest::newRow("no final newline") << digestLine("0644", 12, "Info.json").chopped(1) << -1;
        QTest::newRow("CRLF") << digestLine("0644", 12, "Info.json").chopped(1) + "\r\n" << -1;
        QTest::newRow("empty line") << digestLine("0644", 12, "Info.json") + '\n' << -1;
        QTest::newRow("just a newline") << QByteArray("\n") << -1;
    }

    void parseFiles()
    {
        QFETCH(QByteArray, files);
        QFETCH(int, count);

        const auto entries = CodeSignature::parseFiles(files);
        QCOMPARE(entries ? int(entries->size()) : -1, count);
        if (entries)
            QCOMPARE(CodeSignature::formatFiles(*entries), files);
    }

    void scanListsByPathBytes()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        for (const char* name :
            { "b", "B", "a-c", "a.txt", "a/b", "a/CodeSignature.json", "\xc3\xa9", "CodeSignature.json" })
            QVERIFY(writeFile(root + '/' + QString::fromUtf8(name), name));
        QString error;
        const auto entries = CodeSignature::scan(root, true, &error);
        QVERIFY2(entries, qPrintable(error));
        QList<QByteArray> paths;
        for (const auto& entry : *entries) {
            paths += entry.path;
            QCOMPARE(entry.mode, 0644);
            QCOMPARE(entry.size, entry.path.size());
            QCOMPARE(entry.sha256, Crypto::sha256Hex(entry.path));
        }
        const QList<QByteArray> expected = { "B", "a-c", "a.txt", "a/CodeSignature.json", "a/b", "b", "\xc3\xa9" };
        QCOMPARE(paths, expected);
    }

    void signedPackageVerifies()
    {
        QTemporaryDir dir;
        QVERIFY(makePackage(dir.path()));
        const PrivateKey key = PrivateKey::generate();
        QString error;
        QVERIFY2(CodeSignature::sign(dir.path(), key, &error), qPrintable(error));
        QVERIFY2(CodeSignature::verify(dir.path(), key.publicKey(), nullptr, &error), qPrintable(error));

        struct stat status { };
        QCOMPARE(::lstat(QFile::encodeName(dir.filePath("CodeSignature.json")).constData(), &status), 0);
        QVERIFY(S_ISREG(status.st_mode));
        QCOMPARE(status.st_mode & 07777, 0644u);

        const QJsonObject object = readSignature(dir.path());
        QCOMPARE(object.value("format").toInteger(), 1);
        QCOMPARE(object.value("signature").toString().size(), 88);
        const QByteArray files = object.value("files").toString().toUtf8();
        QVERIFY(files.startsWith("0644 1 " + Crypto::sha256Hex("h") + " .hidden\n0644 "));
        QVERIFY(files.contains("\n0755 17 " + Crypto::sha256Hex("#!/bin/sh\nexit 0\n") + " pellora\n"));
        QVERIFY(files.contains(" Resources/icons/app icon.svg\n"));
        QVERIFY(files.contains(" lib/CodeSignature.json\n"));
        QCOMPARE(CodeSignature::parseFiles(files)->size(), size_t(8));

        // Signing again replaces the old signature rather than listing it.
        QVERIFY2(CodeSignature::sign(dir.path(), key, &error), qPrintable(error));
        QCOMPARE(readSignature(dir.path()).value("files").toString().toUtf8(), files);
    }

    void knownDigestsStandInForHashing()
    {
        QTemporaryDir dir;
        QVERIFY(makePackage(dir.path()));
        const PrivateKey key = PrivateKey::generate();
        QVERIFY(CodeSignature::sign(dir.path(), key));

        QHash<QByteArray, QByteArray> digests { { "Info.json", Crypto::sha256Hex("something else") } };
        QVERIFY(!CodeSignature::verify(dir.path(), key.publicKey(), &digests));
        digests = { { "Info.json", Crypto::sha256Hex(readFile(dir.filePath("Info.json"))) },
            { "not in the package", Crypto::sha256Hex("") } };
        QVERIFY(CodeSignature::verify(dir.path(), key.publicKey(), &digests));
    }

    void tamperedPackageIsRefused_data()
    {
        QTest::addColumn<Tamper>("tamper");

        const auto editSignature = [](const QString& package, const std::function<void(QJsonObject&)>& edit) {
            QJsonObject object = readSignature(package);
            edit(object);
            return writeSignature(package, object);
        };

        QTest::newRow("byte changed") << Tamper([](const QString& package, const PrivateKey&) {
            return writeFile(package + "/Info.json", R"({"CFBundleShortVersionString": "9.0"})");
        });
        QTest::newRow("byte changed in a nested file") << Tamper([](const QString& package, const PrivateKey&) {
            return writeFile(package + "/lib/libpellora.so.1", QByteArray(4999, 'x') + 'y', 0755);
        });
        QTest::newRow("byte appended") << Tamper(
            [](const QString& package, const PrivateKey&) { return writeFile(package + "/Resources/empty", "\n"); });
        QTest::newRow("file added") << Tamper(
            [](const QString& package, const PrivateKey&) { return writeFile(package + "/Resources/extra.qm", ""); });
        QTest::newRow("hidden file added") << Tamper(
            [](const QString& package, const PrivateKey&) { return writeFile(package + "/lib/.preload", "x"); });
        QTest::newRow("file removed") << Tamper(
            [](const QString& package, const PrivateKey&) { return QFile::remove(package + "/Resources/empty"); });
        QTest::newRow("file renamed") << Tamper([](const QString& package, const PrivateKey&) {
            return QFile::rename(package + "/Info.json", package + "/Info.jsom");
        });
        QTest::newRow("nested CodeSignature.json changed") << Tamper([](const QString& package, const PrivateKey&) {
            return writeFile(package + "/lib/CodeSignature.json", "[]");
        });
        QTest::newRow("mode 0644 to 0755")
            << Tamper([](const QString& package, const PrivateKey&) { return setMode(package + "/Info.json", 0755); });
        QTest::newRow("mode 0755 to 0644")
            << Tamper([](const QString& package, const PrivateKey&) { return setMode(package + "/pellora", 0644); });
        QTest::newRow("setuid bit") << Tamper(
            [](const QString& package, const PrivateKey&) { return setMode(package + "/pellora", 04755); });
        QTest::newRow("symlink added") << Tamper([](const QString& package, const PrivateKey&) {
            return makeLink("Info.json", package + "/Resources/link");
        });
        QTest::newRow("file replaced by a link to the same bytes")
            << Tamper([](const QString& package, const PrivateKey&) {
                   return QFile::rename(package + "/Info.json", package + "/../Info.json")
                       && makeLink("../Info.json", package + "/Info.json");
               });
        QTest::newRow("folder replaced by a link to a copy") << Tamper([](const QString& package, const PrivateKey&) {
            return QDir(package).rename("Resources", "../Resources")
                && makeLink("../Resources", package + "/Resources");
        });
        QTest::newRow("fifo added") << Tamper(
            [](const QString& package, const PrivateKey&) { return makeFifo(package + "/Resources/fifo"); });
        QTest::newRow("socket added") << Tamper(
            [](const QString& package, const PrivateKey&) { return makeSocket(package + "/socket"); });
        QTest::newRow("no CodeSignature.json") << Tamper(
            [](const QString& package, const PrivateKey&) { return QFile::remove(package + "/CodeSignature.json"); });
        QTest::newRow("signature file is a link") << Tamper([](const QString& package, const PrivateKey&) {
            return QFile::rename(package + "/CodeSignature.json", package + "/../CodeSignature.json")
                && makeLink("../CodeSignature.json", package + "/CodeSignature.json");
        });
        QTest::newRow("signature file is a folder") << Tamper([](const QString& package, const PrivateKey&) {
            return QFile::remove(package + "/CodeSignature.json") && QDir(package).mkdir("CodeSignature.json");
        });
        QTest::newRow("signature over other files")
            << Tamper([editSignature](const QString& package, const PrivateKey& key) {
                   QTemporaryDir other;
                   if (!makePackage(other.path()) || !writeFile(other.path() + "/more", "more")
                       || !CodeSignature::sign(other.path(), key))
                       return false;
                   const QJsonValue signature = readSignature(other.path()).value("signature");
                   return editSignature(package, [&](QJsonObject& object) { object["signature"] = signature; });
               });
        QTest::newRow("signed with a foreign key") << Tamper([](const QString& package, const PrivateKey&) {
            return CodeSignature::sign(package, PrivateKey::generate());
        });
        QTest::newRow("line appended under the old signature")
            << Tamper([editSignature](const QString& package, const PrivateKey&) {
                   // The file exists, so only the signature can tell.
                   return writeFile(package + "/zz", "") && editSignature(package, [](QJsonObject& object) {
                       object["files"] = object["files"].toString() + "0644 0 " + Crypto::sha256Hex("") + " zz\n";
                   });
               });
        QTest::newRow("format 2") << Tamper([editSignature](const QString& package, const PrivateKey&) {
            return editSignature(package, [](QJsonObject& object) { object["format"] = 2; });
        });
        QTest::newRow("format as text") << Tamper([editSignature](const QString& package, const PrivateKey&) {
            return editSignature(package, [](QJsonObject& object) { object["format"] = "1"; });
        });
        for (const char* member : { "format", "files", "signature" }) {
            QTest::addRow("member %s missing", member)
                << Tamper([editSignature, member](const QString& package, const PrivateKey&) {
                       return editSignature(package, [member](QJsonObject& object) { object.remove(member); });
                   });
        }
        QTest::newRow("signature without padding")
            << Tamper([editSignature](const QString& package, const PrivateKey&) {
                   return editSignature(package,
                       [](QJsonObject& object) { object["signature"] = object["signature"].toString().remove('='); });
               });
        QTest::newRow("signature as DER") << Tamper([editSignature](const QString& package, const PrivateKey&) {
            return editSignature(package, [](QJsonObject& object) {
                const QByteArray raw = QByteArray::fromBase64(object["signature"].toString().toLatin1());
                const QByteArray der = "\x30\x44\x02\x20" + raw.left(32) + "\x02\x20" + raw.mid(32);
                object["signature"] = QString::fromLatin1(der.toBase64());
            });
        });
        QTest::newRow("not an object") << Tamper([](const QString& package, const PrivateKey&) {
            return writeFile(package + "/CodeSignature.json", "[1]");
        });
        QTest::newRow("damaged JSON") << Tamper([](const QString& package, const PrivateKey&) {
            return writeFile(package + "/CodeSignature.json", readFile(package + "/CodeSignature.json").chopped(3));
        });
    }

    void tamperedPackageIsRefused()
    {
        QFETCH(Tamper, tamper);

        // The package sits one level down so that tampering can park files
        // beside it, outside what is signed.
        QTemporaryDir dir;
        const QString package = dir.filePath("Pellora.app");
        QVERIFY(makePackage(package));
        const PrivateKey key = PrivateKey::generate();
        QString error;
        QVERIFY2(CodeSignature::sign(package, key, &error), qPrintable(error));
        QVERIFY(tamper(package, key));
        QVERIFY(!CodeSignature::verify(package, key.publicKey(), nullptr, &error));
        QVERIFY(!error.isEmpty());
    }

    void signRefuses_data()
    {
        QTest::addColumn<Setup>("setup");

        QTest::newRow("symlink") << Setup(
            [](const QString& package) { return makeLink("pellora", package + "/pellora-link"); });
        QTest::newRow("dangling symlink")
            << Setup([](const QString& package) { return makeLink("/nonexistent", package + "/lib/gone"); });
        QTest::newRow("mode 0600") << Setup(
            [](const QString& package) { return setMode(package + "/Info.json", 0600); });
        QTest::newRow("mode 0664") << Setup(
            [](const QString& package) { return setMode(package + "/Info.json", 0664); });
        QTest::newRow("mode 0777") << Setup([](const QString& package) { return setMode(package + "/pellora", 0777); });
        QTest::newRow("setuid") << Setup([](const QString& package) { return setMode(package + "/pellora", 04755); });
        QTest::newRow("fifo") << Setup([](const QString& package) { return makeFifo(package + "/Resources/fifo"); });
        QTest::newRow("newline in a name")
            << Setup([](const QString& package) { return writeFile(package + "/two\nlines", ""); });
        QTest::newRow("name not UTF-8") << Setup([](const QString& package) {
            const QByteArray path = QFile::encodeName(package) + "/bad\xff";
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            return fd >= 0 && ::close(fd) == 0 && ::chmod(path.constData(), 0644) == 0;
        });
    }

    void signRefuses()
    {
        QFETCH(Setup, setup);

        QTemporaryDir dir;
        QVERIFY(makePackage(dir.path()));
        QVERIFY(setup(dir.path()));
        QString error;
        const bool signed_ = CodeSignature::sign(dir.path(), PrivateKey::generate(), &error);
        // Qt cannot name this one to remove it.
        ::unlink(QFile::encodeName(dir.path()) + "/bad\xff");
        QVERIFY(!signed_);
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFileInfo::exists(dir.filePath("CodeSignature.json")));
    }
};

QTEST_GUILESS_MAIN(UpdateCryptoTest)

#include "tst_updatecrypto.moc"
