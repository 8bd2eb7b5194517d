#include "Archive.h"
#include "Descriptor.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One entry for libarchive's writer; types it cannot write into a ZIP are
// written as plain files and get their mode rewritten afterwards.
struct Entry {
    QByteArray path;
    mode_t mode = AE_IFREG | 0644;
    QByteArray data;
    QByteArray symlink;
    QByteArray hardlink;
};

Entry file(const QByteArray& path, const QByteArray& data = "data", mode_t perm = 0644)
{
    return { path, AE_IFREG | perm, data, {}, {} };
}

Entry folder(const QByteArray& path, mode_t perm = 0755)
{
    return { path, AE_IFDIR | perm, {}, {}, {} };
}

Entry linkEntry(const QByteArray& path, const QByteArray& target)
{
    return { path, AE_IFLNK | 0777, {}, target, {} };
}

Entry special(const QByteArray& path, mode_t type)
{
    return { path, type | 0644, {}, {}, {} };
}

enum class Format { Zip, StoredZip, EncryptedZip, Tar };

void require(bool ok, const char* what)
{
    if (!ok)
        qFatal("building a test archive failed: %s", what);
}

la_ssize_t appendTo(archive*, void* bytes, const void* data, size_t length)
{
    static_cast<QByteArray*>(bytes)->append(static_cast<const char*>(data), qsizetype(length));
    return la_ssize_t(length);
}

// Rewrites a 32-bit field of the header of `path` that starts with
// `signature`, whose name length and name are at the offsets given.
void patchHeader(QByteArray& zip, const char* signature, int lengthAt, int nameAt, const QByteArray& path, int offset,
    quint32 value, quint32 keep = 0)
{
    const QByteArray magic(signature, 4);
    for (qsizetype at = zip.indexOf(magic); at >= 0; at = zip.indexOf(magic, at + 4)) {
        const quint16 nameLength = qFromLittleEndian<quint16>(zip.constData() + at + lengthAt);
        if (zip.mid(at + nameAt, nameLength) != path)
            continue;
        char* field = zip.data() + at + offset;
        qToLittleEndian<quint32>((qFromLittleEndian<quint32>(field) & keep) | value, field);
        return;
    }
    qFatal("no header for %s", path.constData());
}

// The reader takes the mode from the central directory only.
void setMode(QByteArray& zip, const QByteArray& path, mode_t mode)
{
    patchHeader(zip, "PK\x01\x02", 28, 46, path, 38, quint32(mode) << 16, 0xffff);
}

// The reader compares both copies of the size, so both must lie.
void setSize(QByteArray& zip, const QByteArray& path, quint32 size)
{
    patchHeader(zip, "PK\x01\x02", 28, 46, path, 24, size);
    patchHeader(zip, "PK\x03\x04", 26, 30, path, 22, size);
}

QByteArray archiveOf(const QList<Entry>& entries, Format format = Format::Zip)
{
    QByteArray bytes;
    archive* a = archive_write_new();
    if (format == Format::Tar) {
        require(archive_write_set_format_pax_restricted(a) == ARCHIVE_OK, "tar format");
    } else {
        require(archive_write_set_format_zip(a) == ARCHIVE_OK, "zip format");
        if (format == Format::StoredZip)
            require(archive_write_zip_set_compression_store(a) == ARCHIVE_OK, "store");
        if (format == Format::EncryptedZip)
            require(archive_write_set_options(a, "zip:encryption=zipcrypt") == ARCHIVE_OK
                    && archive_write_set_passphrase(a, "secret") == ARCHIVE_OK,
                "encryption");
    }
    require(archive_write_set_bytes_in_last_block(a, 1) == ARCHIVE_OK, "last block");
    require(archive_write_open2(a, &bytes, nullptr, appendTo, nullptr, nullptr) == ARCHIVE_OK, "open");
    QList<Entry> patched;
    for (const Entry& entry : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, entry.path.constData());
        const mode_t type = entry.mode & AE_IFMT;
        const bool writable = format == Format::Tar || type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK;
        archive_entry_set_mode(e, writable ? entry.mode : (AE_IFREG | (entry.mode & 07777)));
        if (!writable)
            patched.append(entry);
        archive_entry_set_size(e, entry.data.size());
        if (!entry.symlink.isEmpty())
            archive_entry_set_symlink(e, entry.symlink.constData());
        if (!entry.hardlink.isEmpty())
            archive_entry_set_hardlink(e, entry.hardlink.constData());
        require(archive_write_header(a, e) == ARCHIVE_OK, entry.path.constData());
        if (!entry.data.isEmpty())
            require(
                archive_write_data(a, entry.data.constData(), size_t(entry.data.size())) == entry.data.size(), "data");
        archive_entry_free(e);
    }
    require(archive_write_close(a) == ARCHIVE_OK, "close");
    archive_write_free(a);
    for (const Entry& entry : patched)
        setMode(bytes, entry.path, entry.mode);
    return bytes;
}

QByteArrayList namesIn(const QByteArray& zip)
{
    QByteArrayList names;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    archive_entry* e = nullptr;
    if (archive_read_open_memory(a, zip.constData(), size_t(zip.size())) == ARCHIVE_OK) {
        while (archive_read_next_header(a, &e) == ARCHIVE_OK)
            names.append(archive_entry_pathname_utf8(e));
    }
    archive_read_free(a);
    return names;
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Path inside `root` to "folder 755", "file 644 <sha256>", "link" or
// "special": what a package is made of, and what must come back.
QMap<QString, QString> snapshot(const QString& root)
{
    QMap<QString, QString> result;
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st { };
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            result.insert(path, "unreadable");
            continue;
        }
        const QString mode = QString::number(st.st_mode & 07777, 8);
        QString description;
        if (S_ISDIR(st.st_mode)) {
            description = "folder " + mode;
        } else if (S_ISREG(st.st_mode)) {
            QFile file(path);
            const bool opened = file.open(QIODevice::ReadOnly);
            description = "file " + mode + ' '
                + (opened ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex() : "?");
        } else {
            description = S_ISLNK(st.st_mode) ? "link" : "special";
        }
        result.insert(QDir(root).relativeFilePath(path), description);
    }
    return result;
}

struct TreeItem {
    QString path;
    int mode;
    QByteArray data; // a folder when null
};

bool makeTree(const QString& root, const QList<TreeItem>& items)
{
    if (!QDir().mkpath(root))
        return false;
    for (const TreeItem& item : items) {
        const QByteArray path = QFile::encodeName(root + '/' + item.path);
        if (item.data.isNull()) {
            if (::mkdir(path.constData(), 0700) != 0)
                return false;
        } else {
            QFile file(root + '/' + item.path);
            if (!file.open(QIODevice::WriteOnly) || file.write(item.data) != item.data.size())
                return false;
        }
        if (::chmod(path.constData(), mode_t(item.mode)) != 0)
            return false;
    }
    return ::chmod(QFile::encodeName(root).constData(), 0755) == 0;
}

QList<TreeItem> packageTree()
{
    return {
        { "pellora", 0755, randomBytes(300 * 1024, 1) },
        { "Info.json", 0644, R"({"CFBundleIdentifier": "org.pellora.Pellora"})" },
        { ".hidden", 0644, "hidden" },
        { "Resources", 0755, {} },
        { "Resources/empty", 0644, "" },
        { "Resources/a.b", 0644, "sorted before a/ by its byte" },
        { "Resources/a", 0755, {} },
        { "Resources/a/c", 0644, "c" },
        { "Resources/a/tool", 0755, "#!/bin/sh\n" },
        { QString::fromUtf8("Resources/R\xC3\xA9sum\xC3\xA9.txt"), 0644, "UTF-8 name" },
        { "lib", 0755, {} },
    };
}

int modeOf(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

const QByteArray sentinel = "a sentinel that appears once in the stored archive";

// A path under Pellora.app of exactly `bytes` bytes, in components no file
// system refuses.
QByteArray longPath(qsizetype bytes)
{
    QByteArray path = "Pellora.app";
    while (path.size() < bytes) {
        const qsizetype left = bytes - path.size();
        qsizetype component = std::min<qsizetype>(200, left - 1);
        // A last piece of one byte would be a slash alone.
        if (left - (component + 1) == 1)
            --component;
        path += '/' + QByteArray(component, 'x');
    }
    return path;
}

// A path under Pellora.app of `components` components in all.
QByteArray deepPath(int components, char letter)
{
    QByteArray path = "Pellora.app";
    for (int i = 1; i < components; ++i)
        path += '/' + QByteArray(1, letter);
    return path;
}

// QDir goes by path and cannot remove what lies beyond PATH_MAX; rm walks
// through descriptors.
struct RemovedWithRm {
    QString path;
    ~RemovedWithRm() { QProcess::execute(QStringLiteral("rm"), { QStringLiteral("-rf"), QStringLiteral("--"), path }); }
};

} // namespace

class ArchiveTest : public QObject {
    Q_OBJECT

    // Where an escaping absolute path or link would land.
    QTemporaryDir outside_;

private slots:
    void packedPackageExtractsUnchanged()
    {
        QTemporaryDir work;
        const QString package = work.filePath("Some.app");
        QVERIFY(makeTree(package, packageTree()));
        QString error;
        QVERIFY2(Archive::pack(package + '/', work.filePath("out.zip"), &error), qPrintable(error));
        QFile zipFile(work.filePath("out.zip"));
        QVERIFY(zipFile.open(QIODevice::ReadOnly));
        const QByteArray zip = zipFile.readAll();

        const QString destination = work.filePath("extracted");
        const std::optional<Archive::Extracted> extracted = Archive::extract(zip, destination, {}, nullptr, &error);
        QVERIFY2(extracted, qPrintable(error));

        QCOMPARE(entriesOf(destination), QStringList { "Pellora.app" });
        QCOMPARE(snapshot(destination + "/Pellora.app"), snapshot(package));
        QCOMPARE(modeOf(destination), 0755);

        QHash<QByteArray, QByteArray> digests;
        for (const TreeItem& item : packageTree()) {
            if (!item.data.isNull())
                digests.insert("Pellora.app/" + item.path.toUtf8(),
                    QCryptographicHash::hash(item.data, QCryptographicHash::Sha256).toHex());
        }
        QCOMPARE(extracted->digests, digests);
    }

    // Neither the order files were made in, nor their times, nor the name
    // of the folder, nor the packer's time zone may show in the bytes.
    void packingGivesTheSameBytes()
    {
        QTemporaryDir work;
        QVERIFY(makeTree(work.filePath("A.app"), packageTree()));
        QList<TreeItem> reversed = packageTree();
        std::reverse(reversed.begin(), reversed.end());
        const auto files = std::stable_partition(
            reversed.begin(), reversed.end(), [](const TreeItem& item) { return item.data.isNull(); });
        std::sort(reversed.begin(), files, [](const TreeItem& a, const TreeItem& b) { return a.path < b.path; });
        QVERIFY(makeTree(work.filePath("B"), reversed));
        QFile pellora(work.filePath("B/pellora"));
        QVERIFY(pellora.open(QIODevice::ReadWrite));
        QVERIFY(pellora.setFileTime(QDateTime::currentDateTimeUtc().addDays(-400), QFileDevice::FileModificationTime));
        pellora.close();

        QString error;
        QVERIFY2(Archive::pack(work.filePath("A.app"), work.filePath("a.zip"), &error), qPrintable(error));
        QVERIFY2(Archive::pack(work.filePath("A.app"), work.filePath("a2.zip"), &error), qPrintable(error));
        QVERIFY2(Archive::pack(work.filePath("B"), work.filePath("b.zip"), &error), qPrintable(error));

        const auto bytes = [&](const char* name) {
            QFile file(work.filePath(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QVERIFY(!bytes("a.zip").isEmpty());
        QCOMPARE(bytes("a2.zip"), bytes("a.zip"));
        QCOMPARE(bytes("b.zip"), bytes("a.zip"));

        // The file system's order is the same for both trees; only a sort
        // makes it the same on every file system.
        const QByteArrayList names = namesIn(bytes("a.zip"));
        QByteArrayList sorted = names;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(names, sorted);
        QCOMPARE(names.value(0), QByteArray("Pellora.app/"));
        QCOMPARE(names.size(), packageTree().size() + 1);
    }

    void packRefuses_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("link to a file") << "file link";
        QTest::newRow("link to a folder") << "folder link";
        QTest::newRow("dangling link") << "dangling link";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("package is a link") << "package link";
        QTest::newRow("package is missing") << "missing";
        QTest::newRow("package is a file") << "file";
    }

    void packRefuses()
    {
        QFETCH(QString, what);
        QTemporaryDir work;
        QString package = work.filePath("Pellora.app");
        QVERIFY(makeTree(package, packageTree()));
        if (what == "file link")
            QVERIFY(QFile::link("../pellora", package + "/Resources/alias"));
        else if (what == "folder link")
            QVERIFY(QFile::link("..", package + "/Resources/up"));
        else if (what == "dangling link")
            QVERIFY(QFile::link("nowhere", package + "/lib/gone"));
        else if (what == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(package + "/lib/pipe").constData(), 0644), 0);
        else if (what == "package link") {
            QVERIFY(QFile::link(package, work.filePath("Link.app")));
            package = work.filePath("Link.app");
        } else if (what == "missing")
            package = work.filePath("Missing.app");
        else if (what == "file")
            package += "/pellora";

        QTemporaryDir out;
        QString error;
        QVERIFY(!Archive::pack(package, out.filePath("out.zip"), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(entriesOf(out.path()), QStringList());
    }

    void hostileArchivesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<int>("maxEntries");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<QString>("reason"); // empty: libarchive's own words
        QTest::addColumn<bool>("whileWriting"); // else refused before anything is written

        const Archive::Limits defaults;
        const auto row = [&](const char* name, const QByteArray& zip, const QString& reason, int maxEntries = -1,
                             qint64 maxBytes = -1, bool whileWriting = false) {
            QTest::newRow(name) << zip << (maxEntries < 0 ? defaults.maxEntries : maxEntries)
                                << (maxBytes < 0 ? defaults.maxBytes : maxBytes) << reason << whileWriting;
        };
        const QByteArray outside = QFile::encodeName(outside_.path());
        const Entry app = folder("Pellora.app/");

        row("parent component", archiveOf({ app, file("Pellora.app/../../escaped") }), "unsafe path");
        row("leading parent", archiveOf({ file("../escaped") }), "unsafe path");
        row("absolute path", archiveOf({ file(outside + "/escaped") }), "absolute path");
        row("dot component", archiveOf({ app, file("Pellora.app/./pellora") }), "unsafe path");
        row("empty component", archiveOf({ app, file("Pellora.app//pellora") }), "unsafe path");
        row("control character", archiveOf({ app, file("Pellora.app/a\nb") }), "control character");
        row("path longer than 4096 bytes", archiveOf({ app, file(longPath(4097)) }), "longer than 4096");
        row("file deeper than 64 components", archiveOf({ app, file(deepPath(65, 'd')) }), "deeper than 64");
        row("folder deeper than 64 components", archiveOf({ app, folder(deepPath(65, 'd') + '/') }), "deeper than 64");
        row("name not UTF-8", archiveOf({ app, file("Pellora.app/\xff") }), {});
        row("link pointing outside",
            archiveOf({ app, linkEntry("Pellora.app/Resources", outside), file("Pellora.app/Resources/escaped") }),
            "link");
        row("link pointing inside",
            archiveOf({ app, file("Pellora.app/pellora"), linkEntry("Pellora.app/alias", "pellora") }), "link");
        row("character device", archiveOf({ app, special("Pellora.app/tty", AE_IFCHR) }), "not a file or folder");
        row("block device", archiveOf({ app, special("Pellora.app/disk", AE_IFBLK) }), "not a file or folder");
        row("socket", archiveOf({ app, special("Pellora.app/socket", AE_IFSOCK) }), "not a file or folder");
        row("setuid file", archiveOf({ app, file("Pellora.app/pellora", "x", 04755) }), "setuid");
        row("setgid file", archiveOf({ app, file("Pellora.app/pellora", "x", 02755) }), "setgid");
        row("sticky file", archiveOf({ app, file("Pellora.app/pellora", "x", 01644) }), "sticky");
        row("setgid folder", archiveOf({ folder("Pellora.app/", 02755) }), "setgid");
        row("sticky folder", archiveOf({ folder("Pellora.app/", 01755) }), "sticky");
        row("group-writable file", archiveOf({ app, file("Pellora.app/Info.json", "x", 0664) }), "writable");
        row("other-writable file", archiveOf({ app, file("Pellora.app/Info.json", "x", 0646) }), "writable");
        row("group-writable folder", archiveOf({ folder("Pellora.app/", 0775) }), "writable");
        row("other-writable folder", archiveOf({ folder("Pellora.app/", 0757) }), "writable");
        row("duplicate file",
            archiveOf({ app, file("Pellora.app/pellora", "one"), file("Pellora.app/pellora", "two") }), "duplicate");
        row("duplicate folder", archiveOf({ app, folder("Pellora.app/lib/"), folder("Pellora.app/lib/") }),
            "duplicate");
        row("file, then folder of its name", archiveOf({ app, file("Pellora.app/lib"), folder("Pellora.app/lib/") }),
            "duplicate");
        row("folder, then file of its name", archiveOf({ app, folder("Pellora.app/lib/"), file("Pellora.app/lib") }),
            "duplicate");
        row("implied folder, then file of its name", archiveOf({ file("Pellora.app/lib/x"), file("Pellora.app/lib") }),
            "in place of a folder");
        row("parent is a file", archiveOf({ app, file("Pellora.app/lib"), file("Pellora.app/lib/x") }), "not a folder");
        row("grandparent is a file", archiveOf({ app, file("Pellora.app/lib"), folder("Pellora.app/lib/x/y/") }),
            "not a folder");
        row("more entries than allowed",
            archiveOf({ app, file("Pellora.app/a"), file("Pellora.app/b"), file("Pellora.app/c") }), "entries", 3);
        row("more bytes declared than allowed",
            archiveOf({ app, file("Pellora.app/a", QByteArray(6 << 20, 'a')),
                file("Pellora.app/b", QByteArray(6 << 20, 'b')) }),
            "bytes", -1, 10 << 20);
        row("zip bomb", archiveOf({ app, file("Pellora.app/zeros", QByteArray(50 << 20, '\0')) }), "bytes", -1,
            10 << 20);
        QByteArray understated = archiveOf({ app, file("Pellora.app/zeros", QByteArray(50 << 20, '\0')) });
        setSize(understated, "Pellora.app/zeros", 1000);
        row("zip bomb declaring a small size", understated, "more data than declared", -1, -1, true);
        const QByteArray valid = archiveOf(
            { app, file("Pellora.app/pellora", randomBytes(64 * 1024, 2), 0755), file("Pellora.app/Info.json", "{}") });
        row("truncated", valid.left(valid.size() / 2), {});
        row("truncated central directory", valid.chopped(10), {});
        QByteArray damagedHeader = valid;
        damagedHeader[damagedHeader.lastIndexOf(QByteArray("PK\x03\x04", 4)) + 2] = 'X';
        row("damaged local header", damagedHeader, {});
        row("random bytes", randomBytes(4096, 3), {});
        row("empty", QByteArray(), {});
        row("tar", archiveOf({ app, file("Pellora.app/pellora") }, Format::Tar), {});
        QByteArray damaged = archiveOf({ app, file("Pellora.app/Info.json", sentinel) }, Format::StoredZip);
        QCOMPARE(damaged.count(sentinel), 1);
        damaged[damaged.indexOf(sentinel) + 3] = 'X';
        row("wrong CRC", damaged, "CRC", -1, -1, true);
        row("encrypted", archiveOf({ app, file("Pellora.app/Info.json", sentinel) }, Format::EncryptedZip), {}, -1, -1,
            true);
    }

    void hostileArchivesAreRefused()
    {
        QFETCH(QByteArray, zip);
        QFETCH(int, maxEntries);
        QFETCH(qint64, maxBytes);
        QFETCH(QString, reason);
        QFETCH(bool, whileWriting);

        QTemporaryDir parent;
        // An archive wrongly expanded may reach beyond PATH_MAX.
        const RemovedWithRm removed { parent.path() };
        const QString destination = parent.filePath("out");
        QString error;
        const Archive::Limits limits { maxEntries, maxBytes };
        QVERIFY(!Archive::extract(zip, destination, limits, nullptr, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(reason), qPrintable(error));

        QCOMPARE(entriesOf(parent.path()), whileWriting ? QStringList { "out" } : QStringList());
        QCOMPARE(entriesOf(outside_.path()), QStringList());
        // The file being written when the data turned out bad is gone too.
        QMap<QString, QString> written;
        if (whileWriting)
            written.insert("Pellora.app", "folder 755");
        QCOMPARE(snapshot(destination), written);
    }

    void limitsAreInclusive()
    {
        const QByteArray zip
            = archiveOf({ folder("Pellora.app/"), file("Pellora.app/a", "12345"), file("Pellora.app/b", "67890") });
        QTemporaryDir parent;
        QString error;
        QVERIFY2(Archive::extract(zip, parent.filePath("out"), { 3, 10 }, nullptr, &error), qPrintable(error));

        // A folder's trailing slash counts for neither limit.
        const QByteArray longest = longPath(4096);
        const QByteArray deepest = deepPath(64, 'd');
        const QByteArray atTheLimits
            = archiveOf({ folder("Pellora.app/"), file(longest), file(deepest), folder(deepPath(64, 'f') + '/') });
        QTemporaryDir deep;
        const RemovedWithRm removed { deep.path() };
        const std::optional<Archive::Extracted> extracted
            = Archive::extract(atTheLimits, deep.filePath("out"), {}, nullptr, &error);
        QVERIFY2(extracted, qPrintable(error));
        QVERIFY(extracted->digests.contains(longest));
        QVERIFY(extracted->digests.contains(deepest));
    }

    void defaultEntryLimit()
    {
        QList<Entry> entries { folder("Pellora.app/") };
        for (int i = 1; i <= Archive::Limits().maxEntries; ++i)
            entries.append(file("Pellora.app/" + QByteArray::number(i), {}));
        const QByteArray zip = archiveOf(entries, Format::StoredZip);
        QTemporaryDir parent;
        QString error;
        QVERIFY(!Archive::extract(zip, parent.filePath("out"), {}, nullptr, &error));
        QVERIFY(error.contains("20000"));
    }

    void modesAreNormalised_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("written");
        QTest::newRow("file 0644") << int(AE_IFREG | 0644) << 0644;
        QTest::newRow("file 0755") << int(AE_IFREG | 0755) << 0755;
        QTest::newRow("file 0600") << int(AE_IFREG | 0600) << 0644;
        QTest::newRow("file 0444") << int(AE_IFREG | 0444) << 0644;
        QTest::newRow("file 0700") << int(AE_IFREG | 0700) << 0755;
        QTest::newRow("file 0544") << int(AE_IFREG | 0544) << 0755;
        QTest::newRow("file 0655, executable by others only") << int(AE_IFREG | 0655) << 0644;
        QTest::newRow("folder 0700") << int(AE_IFDIR | 0700) << 0755;
        QTest::newRow("folder 0555") << int(AE_IFDIR | 0555) << 0755;
    }

    // Under a strict umask too: a package is installed for every user.
    void modesAreNormalised()
    {
        QFETCH(int, mode);
        QFETCH(int, written);

        const mode_t type = mode_t(mode) & AE_IFMT;
        const Entry entry
            = type == AE_IFDIR ? folder("Pellora.app/x/", mode & 07777) : file("Pellora.app/x", "x", mode & 07777);
        const QByteArray zip = archiveOf({ entry });
        QTemporaryDir parent;
        const mode_t umask = ::umask(077);
        QString error;
        const std::optional<Archive::Extracted> extracted
            = Archive::extract(zip, parent.filePath("out"), {}, nullptr, &error);
        ::umask(umask);
        QVERIFY2(extracted, qPrintable(error));
        const QMap<QString, QString> tree = snapshot(parent.filePath("out"));
        QCOMPARE(tree.value("Pellora.app"), QString("folder 755"));
        QCOMPARE(tree.value("Pellora.app/x").section(' ', 0, 1),
            QString(type == AE_IFDIR ? "folder " : "file ") + QString::number(written, 8));
        QCOMPARE(modeOf(parent.filePath("out")), 0755);
    }

    // ZIP has no hard links, and libarchive reads a FIFO entry as a plain
    // file (Info-ZIP stored piped input that way): neither may reach the disk.
    void linksAndFifosZipCannotCarryArriveAsFiles()
    {
        Entry hardlink = file("Pellora.app/second", {});
        hardlink.hardlink = "Pellora.app/first";
        const QByteArray zip = archiveOf({ folder("Pellora.app/"), file("Pellora.app/first", "first"), hardlink,
            special("Pellora.app/pipe", AE_IFIFO) });
        QTemporaryDir parent;
        QString error;
        QVERIFY2(Archive::extract(zip, parent.filePath("out"), {}, nullptr, &error), qPrintable(error));
        for (const char* name : { "first", "second", "pipe" }) {
            struct stat st { };
            QCOMPARE(::lstat(QFile::encodeName(parent.filePath("out/Pellora.app/") + name).constData(), &st), 0);
            QVERIFY2(S_ISREG(st.st_mode) && st.st_nlink == 1, name);
        }
    }

    void existingDestinationIsRefused_data()
    {
        QTest::addColumn<QString>("existing"); // what "out" already is
        QTest::addColumn<bool>("throughDescriptor");
        for (const bool descriptor : { false, true }) {
            const char* how = descriptor ? "descriptor" : "path";
            QTest::addRow("folder, %s", how) << "folder" << descriptor;
            QTest::addRow("link to a folder, %s", how) << "link" << descriptor;
            QTest::addRow("dangling link, %s", how) << "dangling" << descriptor;
        }
    }

    // Nothing is written into whatever the name already leads to.
    void existingDestinationIsRefused()
    {
        QFETCH(QString, existing);
        QFETCH(bool, throughDescriptor);
        QTemporaryDir parent;
        const QString target = parent.filePath(existing == "folder" ? "out" : "elsewhere");
        QFile kept(target + "/kept");
        if (existing != "dangling") {
            QVERIFY(QDir().mkpath(target));
            QVERIFY(kept.open(QIODevice::WriteOnly));
            kept.write("kept");
            kept.close();
        }
        if (existing != "folder")
            QVERIFY(QFile::link(target, parent.filePath("out")));
        const QByteArray zip = archiveOf({ file("kept", "replaced"), file("added", "added") });
        QString error;
        if (throughDescriptor) {
            const Descriptor folder(::open(QFile::encodeName(parent.path()).constData(), O_RDONLY | O_DIRECTORY));
            QVERIFY(folder);
            QVERIFY(!Archive::extractAt(zip, folder.get(), "out", {}, nullptr, &error));
        } else {
            QVERIFY(!Archive::extract(zip, parent.filePath("out"), {}, nullptr, &error));
        }
        QVERIFY(!error.isEmpty());
        if (existing == "dangling") {
            QVERIFY(!QFileInfo::exists(target));
        } else {
            QCOMPARE(entriesOf(target), QStringList { "kept" });
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), QByteArray("kept"));
        }
    }

    void cancelledExtractionIsRefused()
    {
        const QByteArray zip = archiveOf({ folder("Pellora.app/"), file("Pellora.app/Info.json", "{}") });
        const std::atomic<bool> cancel = true;
        QTemporaryDir parent;
        QString error;
        QVERIFY(!Archive::extract(zip, parent.filePath("out"), {}, &cancel, &error));
        QCOMPARE(error, QString("cancelled"));
        QVERIFY(!QFile::exists(parent.filePath("out/Pellora.app/Info.json")));
    }

    void cancelReachesAnEntryBeingWritten()
    {
        // Large enough that the entry is still being written when the flag
        // is set from another thread, as a cancel arrives in the updater.
        const QByteArray zip
            = archiveOf({ folder("Pellora.app/"), file("Pellora.app/big", QByteArray(256 << 20, '\0')) });
        std::atomic<bool> cancel = false;
        QTemporaryDir parent;
        QString error;
        bool extracted = true;
        std::thread worker(
            [&] { extracted = Archive::extract(zip, parent.filePath("out"), {}, &cancel, &error).has_value(); });
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(parent.filePath("out/Pellora.app/big")) && waited.elapsed() < 20000)
            QThread::msleep(1);
        cancel = true;
        worker.join();
        QVERIFY(!extracted);
        QCOMPARE(error, QString("cancelled"));
        QVERIFY(!QFile::exists(parent.filePath("out/Pellora.app/big"))); // no half file stays
    }
};

QTEST_GUILESS_MAIN(ArchiveTest)
#include "tst_archive.moc"
