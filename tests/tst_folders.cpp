// The folders an installation works in: whose they are, and which of them
// a later installation may take for leftovers.

#include "Folders.h"

#include <QTest>

#include <vector>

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
};

QTEST_GUILESS_MAIN(FoldersTest)
#include "tst_folders.moc"
