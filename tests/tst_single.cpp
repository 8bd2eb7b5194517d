#include "SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <future>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        runtime = std::make_unique<QTemporaryDir>();
        qputenv("XDG_RUNTIME_DIR", runtime->path().toUtf8());
    }

    void socketLivesInTheRuntimeFolder()
    {
        QCOMPARE(SingleInstance::socketPath(), runtime->path() + "/pellora.socket");
        qputenv("XDG_RUNTIME_DIR", "");
        QVERIFY(SingleInstance::socketPath().endsWith(QStringLiteral("/pellora-%1.socket").arg(getuid())));
    }

    void nobodyRunningTakesNothing() { QVERIFY(!SingleInstance::handOver({ "/talks/a.pdf" })); }

    void argumentsReachTheRunningInstance_data()
    {
        // "@" stands for the second start's working directory.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("received");
        QTest::newRow("file and options")
            << QStringList { "talk.pdf", "-s", "-p", "5" } << QStringList { "@/talk.pdf", "-s", "-p", "5" };
        QTest::newRow("options only") << QStringList { "--SWAP", "-P", "3" } << QStringList { "--SWAP", "-P", "3" };
        QTest::newRow("page value is no path") << QStringList { "--page", "x.pdf", "notes/a b.pdf" }
                                               << QStringList { "--page", "x.pdf", "@/notes/a b.pdf" };
        QTest::newRow("absolute and unusual paths") << QStringList { "/talks/Lezione è.pdf", "../up.pdf", "--page=3",
            "" } << QStringList { "/talks/Lezione è.pdf", "@/../up.pdf", "--page=3", "" };
        QStringList many;
        QStringList manyReceived;
        for (int i = 0; i < 1000; ++i) {
            many.append(QStringLiteral("deck %1 with a rather long name to fill the line.pdf").arg(i));
            manyReceived.append("@/" + many.last());
        }
        QTest::newRow("1000 paths") << (many << "-s") << (manyReceived << "-s");
    }

    void argumentsReachTheRunningInstance()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, received);
        QVERIFY(QDir::setCurrent(runtime->path()));
        for (QString& argument : received) {
            if (argument.startsWith('@'))
                argument = QDir::currentPath() + argument.mid(1);
        }
        SingleInstance running;
        QVERIFY(running.listen());
        std::optional<QStringList> got;
        running.onArguments = [&](const QStringList& handed) { got = handed; };

        // The second start runs elsewhere; here, on a thread of its own.
        auto sent = std::async(std::launch::async, [arguments] { return SingleInstance::handOver(arguments); });
        QTRY_VERIFY(sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        QVERIFY(sent.get());
        QTRY_VERIFY(got);
        QCOMPARE(*got, received);
    }

    void crashedInstanceLeavesNoBlock()
    {
        // A socket file nobody listens on, as a crashed instance leaves it.
        const QByteArray path = SingleInstance::socketPath().toUtf8();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
        QVERIFY(QFile::exists(SingleInstance::socketPath()));

        QVERIFY(!SingleInstance::handOver({ "/talks/a.pdf" }));
        SingleInstance fresh;
        QVERIFY(fresh.listen());
        int reopens = 0;
        fresh.onArguments = [&](const QStringList& handed) { reopens += handed.isEmpty(); };
        auto reopen = std::async(std::launch::async, [] { return SingleInstance::handOver({}); });
        QTRY_VERIFY(reopen.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        QVERIFY(reopen.get());
        QTRY_COMPARE(reopens, 1);
    }

    void onlyThisUserMayConnect()
    {
        SingleInstance running;
        QVERIFY(running.listen());
        const QFileInfo socket(SingleInstance::socketPath());
        QVERIFY(socket.exists());
        QCOMPARE(socket.permissions()
                & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup),
            QFileDevice::Permissions());
    }

private:
    std::unique_ptr<QTemporaryDir> runtime;
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_single.moc"
