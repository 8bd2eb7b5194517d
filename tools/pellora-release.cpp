// pellora-release: makes the signed pieces of a Pellora release.
//
//   pellora-release keygen PRIVATE.pem PUBLIC.pub
//   pellora-release sign-package Pellora.app PRIVATE.pem
//   pellora-release verify Pellora.app PUBLIC.pub
//   pellora-release pack Pellora.app OUT.zip
//   pellora-release manifest --member M --version V --zip OUT.zip --file NAME [--url URL]
//                            --key PRIVATE.pem --tag TAG [--into downloads.json]
//
// Exit status: 0 done, 1 refused or not verified, 2 wrong command line.

#include "Archive.h"
#include "CodeSignature.h"
#include "Crypto.h"
#include "Manifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace {

constexpr int done = 0;
constexpr int refused = 1;
constexpr int misused = 2;

constexpr char usageText[]
    = "usage: pellora-release keygen PRIVATE.pem PUBLIC.pub\n"
      "       pellora-release sign-package Pellora.app PRIVATE.pem\n"
      "       pellora-release verify Pellora.app PUBLIC.pub\n"
      "       pellora-release pack Pellora.app OUT.zip\n"
      "       pellora-release manifest --member M --version V --zip OUT.zip --file NAME\n"
      "                                [--url URL] --key PRIVATE.pem --tag TAG [--into downloads.json]\n";

// Key files are a few hundred bytes; anything much larger is the wrong file.
constexpr qint64 maxKeyFile = 64 * 1024;

void say(FILE* stream, const QString& line)
{
    std::fprintf(stream, "pellora-release: %s\n", line.toLocal8Bit().constData());
}

int refuse(const QString& why)
{
    say(stderr, why);
    return refused;
}

void note(const QString& what)
{
    say(stderr, QStringLiteral("note: ") + what);
}

int usage(const QString& why)
{
    say(stderr, why);
    std::fputs(usageText, stderr);
    return misused;
}

// Uses lstat, so a dangling symbolic link counts as present. Any failure other than ENOENT also
// counts as present. For example, EACCES on a folder that cannot be searched makes keygen refuse
// rather than risk writing over something it could not see.
bool exists(const QString& path)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 || errno != ENOENT;
}

// Returns the whole file, or nullopt with `error` set. Directories, devices and missing paths are
// refused before reading. An empty file comes back as an empty array, not as a failure; callers
// such as the key parsers then reject it themselves.
std::optional<QByteArray> readSmallFile(const QString& path, qint64 limit, QString* error)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2")
                     .arg(path, file.exists() ? file.errorString() : QStringLiteral("no such file"));
        return std::nullopt;
    }
    // Asks for one byte more than allowed, so an oversized file is caught without reading all of
    // it. With a limit of 65536, a 70000-byte file yields 65537 bytes and is refused.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit) {
        *error = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(limit);
        return std::nullopt;
    }
    return bytes;
}

// Returns the parsed key or a message. The mode is checked before the contents are read, so a key
// that is too open is refused even when it is valid.
std::variant<Crypto::PrivateKey, QString> loadPrivateKey(const QString& path)
{
    // As ssh does: a key others can read may have been copied already.
    struct stat status {};
    // stat follows links, so the mode checked is that of the file actually read. Mask 077 covers
    // the group and other bits: 0640 & 077 = 040, which refuses, while 0600 passes. If stat fails,
    // this check is skipped and readSmallFile reports the problem. The mode is shown as four octal
    // digits, such as 0644.
    if (::stat(QFile::encodeName(path).constData(), &status) == 0 && (status.st_mode & 077))
        return QStringLiteral("%1 can be read by others (mode %2); make it 0600").arg(path).arg(status.st_mode & 0777, 4, 8, QLatin1Char('0'));
    QString error;
    std::optional<QByteArray> pem = readSmallFile(path, maxKeyFile, &error);
    if (!pem)
        return error;
    std::optional<Crypto::PrivateKey> key = Crypto::PrivateKey::fromPem(*pem);
    // Wipes this copy of the PEM text before the result is tested, so it is cleared whether or not
    // parsing succeeded.
    pem->fill('\0');
    if (!key)
        return QStringLiteral("%1 holds no P-256 private key in PKCS#8 PEM").arg(path);
    return *key;
}

// Unlike the private key, no mode check is made: the public half may be readable by anyone.
std::variant<Crypto::PublicKey, QString> loadPublicKey(const QString& path)
{
    QString error;
    const std::optional<QByteArray> text = readSmallFile(path, maxKeyFile, &error);
    if (!text)
        return error;
    const std::optional<Crypto::PublicKey> key = Crypto::PublicKey::fromText(*text);
    if (!key)
        return QStringLiteral("%1 holds no P-256 public key (Base64 of the 65-byte uncompressed point)").arg(path);
    return *key;
}

// Creates `path`, which must not exist yet, with exactly `mode`: the file
// never exists with wider rights, not even for a moment, and the umask does
// not narrow them either.
bool writeNewFile(const QString& path, QByteArrayView bytes, mode_t mode, QString* error)
{
    // O_CREAT with O_EXCL fails with EEXIST when anything is at the path, including a dangling
    // link, so an existing file is never written over.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        *error = errno == EEXIST
            ? QStringLiteral("%1 already exists; it is not overwritten").arg(path)
            : QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // open() applies the umask to `mode`; fchmod sets it exactly. With umask 077, for example,
    // open would give 0600 where 0644 was asked.
    bool ok = ::fchmod(fd, mode) == 0;
    // Short writes continue from `written`, and EINTR retries. A write that returns 0 or fails
    // with any other error ends the loop as a failure.
    for (qsizetype written = 0; ok && written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        written += ok ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    // Kept before close() so the message names the write or fsync error rather than whatever close
    // leaves in errno.
    const int savedErrno = errno;
    ok = ::close(fd) == 0 && ok;
    // A file that could not be fully written and synced is removed, so a failure leaves nothing
    // behind.
    if (!ok) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(savedErrno)));
        ::unlink(name.constData());
    }
    return ok;
}

int keygen(const QString& privatePath, const QString& publicPath)
{
    // Plain absolute paths are compared, so two spellings of one file such as "a.pem" and
    // "./a.pem" are caught here.
    if (QFileInfo(privatePath).absoluteFilePath() == QFileInfo(publicPath).absoluteFilePath())
        return refuse(QStringLiteral("the private and the public key need two different files"));
    // Both are looked at before anything is written, so a refusal never
    // leaves half a pair behind.
    for (const QString& path : { privatePath, publicPath })
        if (exists(path))
            return refuse(QStringLiteral("%1 already exists; it is not overwritten").arg(path));

    const Crypto::PrivateKey key = Crypto::PrivateKey::generate();
    const QByteArray publicText = key.publicKey().text();
    const QByteArray probe("pellora-release keygen");
    // A 65-byte point in Base64 is 22 groups of four characters, 88 in all. The length check, the
    // reparse and a signature made and checked with the new pair must all pass before any file is
    // created.
    if (publicText.size() != 88 || !Crypto::PublicKey::fromText(publicText)
        || !Crypto::PublicKey::fromText(publicText)->verify(probe, key.sign(probe)))
        return refuse(QStringLiteral("the new key pair does not sign and verify; nothing written"));

    QString error;
    QByteArray pem = key.pem();
    // Mode 0600 is the mode loadPrivateKey accepts later; any group or other bit would make it
    // refuse this key.
    const bool wrote = writeNewFile(privatePath, pem, 0600, &error);
    // The PEM text is wiped whether or not the write succeeded.
    pem.fill('\0');
    if (!wrote)
        return refuse(error);
    // The public key gets mode 0644 and a trailing newline.
    if (!writeNewFile(publicPath, publicText + '\n', 0644, &error)) {
        // A private key whose public half was never written is of no use.
        ::unlink(QFile::encodeName(privatePath).constData());
        return refuse(error);
    }
    return done;
}

int signPackage(const QString& package, const QString& keyPath)
{
    // The private key passes the same mode and size checks as in manifest before the package is
    // signed in place.
    const auto key = loadPrivateKey(keyPath);
    if (const QString* error = std::get_if<QString>(&key))
        return refuse(*error);
    QString why;
    if (!CodeSignature::sign(package, std::get<Crypto::PrivateKey>(key), &why))
        return refuse(QStringLiteral("cannot sign %1: %2").arg(package, why));
    return done;
}

int verify(const QString& package, const QString& keyPath)
{
    const auto key = loadPublicKey(keyPath);
    if (const QString* error = std::get_if<QString>(&key))
        return refuse(*error);
    QString why;
    // nullptr is passed where checkArchive passes the digests taken from an archive, so this
    // checks the package as it lies on disk. Success prints "verified" on the standard output; any
    // failure goes to stderr with exit status 1.
    if (!CodeSignature::verify(package, std::get<Crypto::PublicKey>(key), nullptr, &why))
        return refuse(QStringLiteral("%1 does not verify: %2").arg(package, why));
    std::puts("verified");
    return done;
}

int pack(const QString& package, const QString& zipPath)
{
    // An unsigned package would pack fine and then fail every installation.
    struct stat status { };
    const QByteArray signature = QFile::encodeName(package + QLatin1Char('/') + QLatin1String(CodeSignature::fileName));
    // lstat with S_ISREG means a link or a folder named like the signature file does not count as
    // signed.
    if (::lstat(signature.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return refuse(QStringLiteral("%1 has no %2; run sign-package first").arg(package, CodeSignature::fileName));
    const QString root = QFileInfo(package).canonicalFilePath();
    const QString outFolder = QFileInfo(QFileInfo(zipPath).absolutePath()).canonicalFilePath();
    // Canonical paths resolve links before comparing. With root /w/Pellora.app, an OUT.zip of
    // /w/Pellora.app/x.zip or /w/Pellora.app/sub/x.zip is refused. /w/Pellora.app2/x.zip passes,
    // because the prefix includes the slash. An empty canonical path, for a missing package or
    // output folder, skips this check.
    if (!root.isEmpty() && (outFolder == root || outFolder.startsWith(root + QLatin1Char('/'))))
        return refuse(QStringLiteral("%1 lies inside the package it would hold").arg(zipPath));
    QString why;
    if (!Archive::pack(package, zipPath, &why))
        return refuse(QStringLiteral("cannot pack %1: %2").arg(package, why));
    return done;
}

// Every option as text. Empty url or into means the option was not given; parseManifestOptions
// refuses them when given empty.
struct ManifestOptions {
    QString member, version, zip, file, url, key, tag, into;
};

// The command line of `manifest`; an error message when it is malformed.
std::variant<ManifestOptions, QString> parseManifestOptions(const QStringList& arguments)
{
    // Each option name maps to the field it fills, so unknown names are found by a null lookup.
    ManifestOptions options;
    const QHash<QString, QString*> targets {
        { QStringLiteral("member"), &options.member },
        { QStringLiteral("version"), &options.version },
        { QStringLiteral("zip"), &options.zip },
        { QStringLiteral("file"), &options.file },
        { QStringLiteral("url"), &options.url },
        { QStringLiteral("key"), &options.key },
        { QStringLiteral("tag"), &options.tag },
        { QStringLiteral("into"), &options.into },
    };
    QHash<QString, bool> given;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!argument.startsWith(QLatin1String("--")))
            return QStringLiteral("unexpected argument '%1'").arg(argument);
        QString name = argument.mid(2);
        std::optional<QString> value;
        // Both "--tag=abc" and "--tag abc" set tag to "abc". The "=" form allows an empty value
        // such as "--url=".
        if (const qsizetype equals = name.indexOf(QLatin1Char('=')); equals >= 0) {
            value = name.mid(equals + 1);
            name.truncate(equals);
        }
        QString* target = targets.value(name);
        if (!target)
            return QStringLiteral("unknown option '--%1'").arg(name);
        if (given.value(name))
            return QStringLiteral("--%1 given twice").arg(name);
        // The next argument is taken whatever it looks like, so "--member --version" makes
        // "--version" the member name; later checks then reject it.
        if (!value) {
            if (++i == arguments.size())
                return QStringLiteral("--%1 needs a value").arg(name);
            value = arguments[i];
        }
        *target = *value;
        given.insert(name, true);
    }
    // Only url and into may be left out; this loop and the empty checks below report through usage
    // with exit status 2.
    for (const char* required : { "member", "version", "zip", "file", "key", "tag" })
        if (!given.value(QLatin1String(required)))
            return QStringLiteral("--%1 is required").arg(QLatin1String(required));
    if (given.value(QStringLiteral("url")) && options.url.isEmpty())
        return QStringLiteral("--url needs a value");
    if (given.value(QStringLiteral("into")) && options.into.isEmpty())
        return QStringLiteral("--into needs a value");
    return options;
}

// What is wrong with the values themselves, before any file is read.
std::optional<QString> checkManifestValues(const ManifestOptions& options)
{
    // Anchored, so the whole name must match: "linux-x86_64" passes, "linux/x86" fails.
    static const QRegularExpression memberForm(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.-]+")));
    if (!memberForm.match(options.member).hasMatch())
        return QStringLiteral("--member must be a plain name such as linux-x86_64, not '%1'").arg(options.member);

    // Clients compare versions number by number and count anything else as
    // 0, so only numbers are written: what they compare is what was meant.
    static const QRegularExpression versionForm(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,18}(\\.[0-9]{1,18})*")));
    if (!versionForm.match(options.version).hasMatch())
        return QStringLiteral("--version must be numbers separated by dots (such as 1.2.0), not '%1'")
            .arg(options.version);
    // The check is made against an empty previous version, so a version isNewer does not rank
    // above having none is refused here.
    if (!Manifest::isNewer(options.version, QString()))
        return QStringLiteral("version %1 is not newer than any release").arg(options.version);

    const QString& tag = options.tag;
    // Exactly 16 characters, each from space to tilde, so the toLatin1 conversion in manifest
    // yields 16 bytes.
    bool printable = tag.size() == 16 && tag.endsWith(QLatin1Char(' '));
    for (const QChar c : tag)
        printable = printable && c.unicode() >= 0x20 && c.unicode() <= 0x7e;
    if (!printable)
        return QStringLiteral("--tag must be 16 printable ASCII characters, the last one a space (mind the quotes)");

    // The name must not climb out of or into a folder: ".", "..", and any forward or back slash
    // are refused.
    if (options.file.isEmpty() || options.file == QLatin1String(".") || options.file == QLatin1String("..")
        || options.file.contains(QLatin1Char('/')) || options.file.contains(QLatin1Char('\\')))
        return QStringLiteral("--file must be a plain file name, not '%1'").arg(options.file);
    for (const QChar c : options.file)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("--file holds a control character");

    if (!options.url.isEmpty()) {
        const QUrl url(options.url, QUrl::StrictMode);
        if (!url.isValid() || url.isRelative() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
            return QStringLiteral("--url must be an absolute https address, not '%1'").arg(options.url);
    }
    return std::nullopt;
}

// The checks a client makes of the archive once it has it; a manifest that
// announced an archive failing them would fail every installation.
std::optional<QString> checkArchive(QByteArrayView zip, const QString& version, const Crypto::PublicKey& key)
{
    // QTemporaryDir removes the folder and everything expanded into it when it goes out of scope,
    // on every return path.
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/pellora-release-XXXXXX"));
    if (!temporary.isValid())
        return QStringLiteral("cannot make a temporary folder: %1").arg(temporary.errorString());
    const QString expansion = temporary.filePath(QStringLiteral("expanded"));
    QString why;
    const std::optional<Archive::Extracted> extracted = Archive::extract(zip, expansion, {}, nullptr, &why);
    if (!extracted)
        return QStringLiteral("clients would refuse to expand the archive: %1").arg(why);

    const QString package = expansion + QStringLiteral("/Pellora.app");
    struct stat status { };
    // lstat with S_ISDIR refuses a link named Pellora.app as well as a plain file.
    if (::lstat(QFile::encodeName(package).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return QStringLiteral("the archive holds no Pellora.app folder");

    // Info.json is read with a 1 MiB limit (1 << 20 bytes). A read or parse failure yields a null
    // document and the same message.
    const std::optional<QByteArray> infoText = readSmallFile(package + QStringLiteral("/Info.json"), 1 << 20, &why);
    const QJsonDocument info = infoText ? QJsonDocument::fromJson(*infoText) : QJsonDocument();
    if (!info.isObject())
        return QStringLiteral("the archive's Pellora.app/Info.json is missing or not a JSON object");
    const QJsonValue identifier = info.object().value(QStringLiteral("CFBundleIdentifier"));
    if (!identifier.isString() || identifier.toString().isEmpty())
        return QStringLiteral("the archived package has no CFBundleIdentifier");
    const QJsonValue packaged = info.object().value(QStringLiteral("CFBundleShortVersionString"));
    // Compared as exact text, so a package saying "1.2" does not match a --version of "1.2.0".
    if (!packaged.isString() || packaged.toString() != version)
        return QStringLiteral("the archived package is version '%1', not %2").arg(packaged.toString(), version);

    // Clients check the package against the key they already hold, which is
    // the key that signs their manifest, even when the package brings a new one.
    QHash<QByteArray, QByteArray> digests;
    const QByteArray prefix("Pellora.app/");
    // Archive paths become package-relative: "Pellora.app/Info.json" becomes "Info.json". Entries
    // outside Pellora.app are dropped.
    for (auto it = extracted->digests.cbegin(); it != extracted->digests.cend(); ++it)
        if (it.key().startsWith(prefix))
            digests.insert(it.key().mid(prefix.size()), it.value());
    if (!CodeSignature::verify(package, key, &digests, &why))
        return QStringLiteral("the archived package does not verify with this key: %1").arg(why);

    const std::optional<QByteArray> shippedText
        = readSmallFile(package + QStringLiteral("/Resources/update-key.pub"), maxKeyFile, &why);
    const std::optional<Crypto::PublicKey> shipped
        = shippedText ? Crypto::PublicKey::fromText(*shippedText) : std::nullopt;
    // A missing, oversized or unparsable key file all end here.
    if (!shipped)
        return QStringLiteral("the archived package ships no valid Resources/update-key.pub, so installs of it could "
                              "never verify another update");
    // Only the key points are compared. A different key is reported but not refused, as is a
    // development build below.
    if (shipped->point() != key.point())
        note(QStringLiteral("the package ships a new update key; sign every later release with that key"));
    if (info.object().value(QStringLiteral("PelloraDevBuild")).toBool())
        note(
            QStringLiteral("the package is a development build; installs of it never check for updates by themselves"));
    return std::nullopt;
}

// Steps run from cheap to costly: options, values, the key, the manifest to merge into, the
// archive, then signing. Each refusal happens before any output is written.
int manifest(const QStringList& arguments)
{
    const auto parsed = parseManifestOptions(arguments);
    // Command-line mistakes exit with status 2 and the usage text; every later failure exits with
    // 1.
    if (const QString* error = std::get_if<QString>(&parsed))
        return usage(*error);
    const ManifestOptions& options = std::get<ManifestOptions>(parsed);
    if (const std::optional<QString> problem = checkManifestValues(options))
        return refuse(*problem);
    const QByteArray tag = options.tag.toLatin1();

    const auto loaded = loadPrivateKey(options.key);
    if (const QString* error = std::get_if<QString>(&loaded))
        return refuse(*error);
    const Crypto::PrivateKey& key = std::get<Crypto::PrivateKey>(loaded);
    const Crypto::PublicKey publicKey = key.publicKey();

    // The manifest to merge into is read first: a typing mistake in its name
    // must not cost the time of checking a large archive.
    QJsonObject root;
    // Without --into, root starts empty and the output holds only this member.
    if (!options.into.isEmpty()) {
        QString error;
        const std::optional<QByteArray> text = readSmallFile(options.into, Manifest::maxBody, &error);
        if (!text)
            return refuse(error);
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(*text, &parseError);
        // A parse error or a top level that is an array leaves the file untouched.
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            return refuse(QStringLiteral("%1 is not a JSON object; it is left as it is").arg(options.into));
        root = document.object();
    }

    // The size, the digest and the checks all read one mapping of the file,
    // so they describe the same bytes.
    QFile zipFile(options.zip);
    if (!QFileInfo(options.zip).isFile() || !zipFile.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("cannot read %1").arg(options.zip));
    const qint64 bytes = zipFile.size();
    // An empty file is refused before it is mapped.
    if (bytes < 1)
        return refuse(QStringLiteral("%1 is empty").arg(options.zip));
    if (bytes > Manifest::maxArchiveBytes)
        return refuse(QStringLiteral("%1 has %2 bytes; clients accept at most %3")
                          .arg(options.zip)
                          .arg(bytes)
                          .arg(Manifest::maxArchiveBytes));
    // The whole file is mapped once. The digest and checkArchive read these same bytes, and the
    // mapping lives as long as zipFile.
    const uchar* mapped = zipFile.map(0, bytes);
    if (!mapped)
        return refuse(QStringLiteral("cannot read %1: %2").arg(options.zip, zipFile.errorString()));
    const QByteArrayView zip(reinterpret_cast<const char*>(mapped), bytes);
    const QByteArray sha256 = Crypto::sha256Hex(zip);
    if (const std::optional<QString> problem = checkArchive(zip, options.version, publicKey))
        return refuse(QStringLiteral("%1: %2").arg(options.zip, *problem));

    // The signed message binds the tag, the version and the hex digest, so changing any of them in
    // the manifest breaks the signature.
    const QByteArray message = Manifest::signedMessage(tag, options.version, QString::fromLatin1(sha256));
    const QByteArray signature = key.sign(message);
    // The signature is checked with the public half at once, and nothing is written if it fails.
    if (!publicKey.verify(message, signature))
        return refuse(QStringLiteral("the new signature does not verify; nothing written"));

    QJsonObject entry {
        { QStringLiteral("version"), options.version },
        { QStringLiteral("file"), options.file },
        { QStringLiteral("bytes"), bytes },
        { QStringLiteral("sha256"), QString::fromLatin1(sha256) },
        { QStringLiteral("signature"), QString::fromLatin1(signature.toBase64()) },
    };
    if (!options.url.isEmpty())
        entry.insert(QStringLiteral("url"), options.url);

    // A member not yet listed gives an empty object and an undefined value, so no note is given.
    // Without --into there is never a previous entry.
    const QJsonValue previous = root.value(options.member).toObject().value(QStringLiteral("version"));
    // An older or equal version only draws a note; the entry is still replaced below.
    if (previous.isString() && !Manifest::isNewer(options.version, previous.toString()))
        note(QStringLiteral("%1 is not newer than %2, which %3 lists for %4; clients on %2 will not offer it")
                 .arg(options.version, previous.toString(), options.into, options.member));
    // Replaces this member's entry and keeps all other members as read.
    root.insert(options.member, entry);
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Indented);
    // The limit applies to the whole merged document, not only the new entry.
    if (text.size() > Manifest::maxBody)
        return refuse(QStringLiteral("the manifest would have %1 bytes; clients read at most %2")
                          .arg(text.size())
                          .arg(Manifest::maxBody));

    // Read back as a client that has no version yet would read it.
    const QUrl standIn(QStringLiteral("https://pellora.invalid/download/downloads.json"));
    // The context carries the member, the tag and this key's public half, so the client-side parse
    // also checks the new signature.
    const Manifest::Context context { options.member, tag, &publicKey, standIn, false, QString() };
    const CheckResult result = Manifest::parse(text, context);
    // Null unless the parse produced a release result. An empty optional inside also fails
    // urlHolds, and the || below then returns before `*release` is used.
    const auto* release = std::get_if<std::optional<Release>>(&result);
    // With --url the parsed url must equal it. Without it, only the file name of the url the
    // parser derived must equal --file.
    const bool urlHolds = release && *release
        && (options.url.isEmpty() ? (*release)->url.fileName() == options.file
                                  : (*release)->url == QUrl(options.url, QUrl::StrictMode));
    // The version, byte count and digest as a client reads them must equal what was signed and
    // measured here.
    if (!urlHolds || (*release)->version != options.version || (*release)->bytes != bytes
        || (*release)->sha256 != QString::fromLatin1(sha256))
        return refuse(QStringLiteral("a client would not read the entry as written; nothing written"));

    if (options.into.isEmpty()) {
        // Without --into the manifest goes to the standard output; a short write or failed flush
        // counts as a failure.
        if (std::fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size())
            || std::fflush(stdout) != 0)
            return refuse(QStringLiteral("cannot write the manifest to the standard output"));
        return done;
    }
    // QSaveFile writes a temporary file and renames it on commit, so downloads.json is replaced
    // whole or left as it was.
    QSaveFile out(options.into);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        return refuse(QStringLiteral("cannot write %1: %2").arg(options.into, out.errorString()));
    return done;
}

} // namespace

int main(int argc, char** argv)
{
    // Archives carry local times: UTC makes the same package the same bytes
    // wherever it is packed. Set before anything could read the environment
    // from another thread.
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // Arguments are decoded from the local 8-bit encoding, the same one say() uses for output.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (arguments.isEmpty())
        return usage(QStringLiteral("no command given"));

    const QString command = arguments.takeFirst();
    // Help goes to the standard output with status 0; misuse sends the usage text to stderr with
    // status 2.
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        std::fputs(usageText, stdout);
        return done;
    }
    // manifest parses its own options, so it is matched before the two-argument commands.
    if (command == QLatin1String("manifest"))
        return manifest(arguments);

    using Operation = int (*)(const QString&, const QString&);
    const QHash<QString, Operation> twoArguments {
        { QStringLiteral("keygen"), keygen },
        { QStringLiteral("sign-package"), signPackage },
        { QStringLiteral("verify"), verify },
        { QStringLiteral("pack"), pack },
    };
    // An unknown command gives a null pointer, and is reported before the argument count is
    // checked.
    const Operation operation = twoArguments.value(command);
    if (!operation)
        return usage(QStringLiteral("unknown command '%1'").arg(command));
    // Each of these commands takes exactly two paths, in the order the usage text shows.
    if (arguments.size() != 2)
        return usage(QStringLiteral("%1 takes two arguments").arg(command));
    return operation(arguments[0], arguments[1]);
}
