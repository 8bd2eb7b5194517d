// The folders an installation works in: whose they are, and which of them
// a later installation may take for leftovers.

#include "Descriptor.h"
#include "Folders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray prefix = ".pellora-update-";

// A folder `name` in `parent` with one file in it, as an installation
// leaves it; its mode as given, whatever the umask.
bool makeLeftover(int parent, const QByteArray& name, mode_t mode)
{
    if (::mkdirat(parent, name.constData(), 0700) != 0)
        return false;
    const Descriptor folder(Folders::open(parent, name.constData()));
    const Descriptor file(::openat(folder.get(), "update.zip", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    return folder && file && ::fchmod(folder.get(), mode) == 0;
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

Q_DECLARE_METATYPE(Folders::Account)
Q_DECLARE_METATYPE(Folders::Group)
Q_DECLARE_METATYPE(std::vector<Folders::Account>)

class FoldersTest : public QObject {
    Q_OBJECT

private slots:
    // A folder group-writable is as good as private only when nobody but
    // its owner can be in its group.
    void privateGroups_data()
    {
        QTest::addColumn<Folders::Account>("owner");
        QTest::addColumn<Folders::Group>("group");
        QTest::addColumn<std::vector<Folders::Account>>("accounts");
        QTest::addColumn<bool>("isPrivate");

        const Folders::Account alice { "alice", 1000, 1000 };
        const Folders::Account bob { "bob", 1001, 1001 };
        const Folders::Group alices { "alice", 1000, {} };
        // clang-format off
        QTest::newRow("Debian's group of the user's own") << alice << alices << std::vector { alice, bob } << true;
        QTest::newRow("named like another user")
            << alice << Folders::Group { "bob", 1000, {} } << std::vector { alice, bob } << false;
        QTest::newRow("not the owner's primary group")
            << Folders::Account { "alice", 1000, 100 } << alices << std::vector { alice } << false;
        QTest::newRow("lists a member")
            << alice << Folders::Group { "alice", 1000, { "bob" } } << std::vector { alice, bob } << false;
        QTest::newRow("another account's primary group too")
            << alice << alices << std::vector { alice, Folders::Account { "mallory", 1002, 1000 } } << false;
        QTest::newRow("the owner's second name shares it")
            << alice << alices << std::vector { alice, Folders::Account { "alice2", 1000, 1000 } } << true;
        // clang-format on
    }

    void privateGroups()
    {
        QFETCH(Folders::Account, owner);
        QFETCH(Folders::Group, group);
        QFETCH(std::vector<Folders::Account>, accounts);
        QFETCH(bool, isPrivate);
        QCOMPARE(Folders::isPrivateGroup(owner, group, accounts), isPrivate);
    }

    // Only what an installation that has ended left behind goes: anything
    // else of that name may be somebody's, or still in use.
    void staleFolders_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("locked"); // by the installation working in it
        QTest::addColumn<bool>("removed");
        // clang-format off
        QTest::newRow("left behind") << prefix + "OLD123" << 0700 << false << true;
        QTest::newRow("in use by another installation") << prefix + "Busy12" << 0700 << true << false;
        QTest::newRow("a mode makePrivate never gives") << prefix + "Wide12" << 0755 << false << false;
        QTest::newRow("five characters") << prefix + "Short" << 0700 << false << false;
        QTest::newRow("seven characters") << prefix + "TooLong" << 0700 << false << false;
        QTest::newRow("a character never drawn") << prefix + "OLD-12" << 0700 << false << false;
        QTest::newRow("another prefix") << QByteArray("pellora-update-OLD123") << 0700 << false << false;
        // clang-format on
    }

    void staleFolders()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, mode);
        QFETCH(bool, locked);
        QFETCH(bool, removed);

        QTemporaryDir root;
        const Descriptor parent(::open(QFile::encodeName(root.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(parent);
        QVERIFY(makeLeftover(parent.get(), name, mode_t(mode)));
        const Descriptor user(Folders::open(parent.get(), name.constData()));
        QVERIFY(user);
        if (locked)
            QCOMPARE(::flock(user.get(), LOCK_EX | LOCK_NB), 0);

        Folders::removeStale(parent.get(), prefix);
        const QString path = root.filePath(QString::fromUtf8(name));
        QCOMPARE(entriesOf(root.path()), removed ? QStringList() : QStringList { QString::fromUtf8(name) });
        if (!removed)
            QCOMPARE(entriesOf(path), QStringList { "update.zip" });
    }

    // An installation's own folder, in use from its making, stays through
    // any other installation's pass, and becomes a leftover once closed.
    void madeFolderIsNoLeftoverWhileOpen()
    {
        QTemporaryDir root;
        const Descriptor parent(::open(QFile::encodeName(root.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(parent);
        QByteArray name;
        Descriptor made(Folders::makePrivate(parent.get(), prefix, &name));
        QVERIFY(made);
        QVERIFY(Descriptor(::openat(made.get(), "update.zip", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)));

        Folders::removeStale(parent.get(), prefix);
        QCOMPARE(entriesOf(root.path()), QStringList { QString::fromUtf8(name) });
        QCOMPARE(entriesOf(root.filePath(QString::fromUtf8(name))), QStringList { "update.zip" });

        made.reset(-1);
        Folders::removeStale(parent.get(), prefix);
        QCOMPARE(entriesOf(root.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(FoldersTest)
#include "tst_folders.moc"
