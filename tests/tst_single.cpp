#include "SingleInstance.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <future>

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

    void filesAndReopenReachTheRunningInstance()
    {
        SingleInstance running;
        QVERIFY(running.listen());
        QStringList received;
        int reopens = 0;
        running.onFiles = [&](const QStringList& files) { received = files; };
        running.onReopen = [&] { ++reopens; };

        // The second start runs elsewhere; here, on a thread of its own.
        auto files = std::async(std::launch::async, [] {
            return SingleInstance::handOver({ "/talks/a b.pdf", "/x.txt" });
        });
        QTRY_VERIFY(files.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        QVERIFY(files.get());
        QTRY_COMPARE(received, (QStringList { "/talks/a b.pdf", "/x.txt" }));

        auto none = std::async(std::launch::async, [] { return SingleInstance::handOver({}); });
        QTRY_VERIFY(none.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        QVERIFY(none.get());
        QTRY_COMPARE(reopens, 1);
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
        fresh.onReopen = [&] { ++reopens; };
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
