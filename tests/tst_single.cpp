#include "SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <deque>
#include <future>
#include <optional>

#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t otherUser = 65534;

sockaddr_un addressOf(const QString& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::strncpy(address.sun_path, name.constData(), sizeof(address.sun_path) - 1);
    return address;
}

// A client that is no second start of Pellora. Its waits are bounded so that
// a server that never lets go fails the test instead of hanging it.
int connectRaw(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const timeval limit { 10, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return fd;
}

struct Outcome {
    QByteArray answer;
    bool closedByServer = false;
};

// Sends what it has, then listens until the server closes the connection.
Outcome misbehave(int fd, const QByteArray& payload)
{
    Outcome outcome;
    qsizetype sent = 0;
    while (sent < payload.size()) {
        const ssize_t written = ::send(fd, payload.constData() + sent, size_t(payload.size() - sent), MSG_NOSIGNAL);
        if (written <= 0)
            break;
        sent += written;
    }
    for (;;) {
        char buffer[256];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            outcome.answer.append(buffer, got);
            continue;
        }
        outcome.closedByServer = got == 0 || errno == ECONNRESET;
        break;
    }
    ::close(fd);
    return outcome;
}

struct stat statOf(const QString& path)
{
    struct stat info { };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

template <typename T> bool isReady(const std::future<T>& future)
{
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { originalTemp = qEnvironmentVariableIsSet("TMPDIR") ? qgetenv("TMPDIR") : QByteArray(); }

    void init()
    {
        if (originalTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", originalTemp);
        runtime = std::make_unique<QTemporaryDir>();
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(runtime->isValid() && temp->isValid());
        qputenv("XDG_RUNTIME_DIR", runtime->path().toUtf8());
        // The fallback folder is made inside the test's own temporary folder.
        qputenv("TMPDIR", temp->path().toUtf8());
    }

    void cleanup()
    {
        // Whatever a test closed up, its temporary folders can go.
        for (const QString& folder : { runtime->path(), fallback() })
            ::chmod(QFile::encodeName(folder).constData(), 0700);
    }

    void socketFolder_data()
    {
        QTest::addColumn<QString>("runtimeSetting"); // "@" stands for a private runtime folder
        QTest::addColumn<int>("runtimeMode");
        QTest::addColumn<bool>("inRuntime");
        QTest::newRow("private runtime folder") << "@" << 0700 << true;
        QTest::newRow("no runtime folder") << "" << 0700 << false;
        QTest::newRow("runtime folder others may enter") << "@" << 0711 << false;
        QTest::newRow("runtime folder others may list") << "@" << 0755 << false;
        QTest::newRow("missing runtime folder") << "@/missing" << 0700 << false;
        QTest::newRow("relative runtime folder") << "runtime" << 0700 << false;
    }

    void socketFolder()
    {
        QFETCH(QString, runtimeSetting);
        QFETCH(int, runtimeMode);
        QFETCH(bool, inRuntime);
        QVERIFY(QDir::setCurrent(runtime->path()));
        QVERIFY(QDir().mkpath("runtime"));
        qputenv("XDG_RUNTIME_DIR", QString(runtimeSetting).replace("@", runtime->path()).toUtf8());
        QCOMPARE(::chmod(QFile::encodeName(runtime->path()).constData(), mode_t(runtimeMode)), 0);
        const QString expected = (inRuntime ? runtime->path() : fallback()) + "/pellora.socket";
        QCOMPARE(SingleInstance::socketPath(), expected);

        SingleInstance running;
        QVERIFY(running.listen());
        QVERIFY(QFileInfo::exists(expected));
        QVERIFY(QFileInfo::exists(fallback()) != inRuntime);
        if (!inRuntime)
            QCOMPARE(statOf(fallback()).st_mode & 07777, mode_t(0700));
    }

    void fallbackFolderMustBePrivate_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("usable");
        QTest::newRow("missing: made private") << "missing" << true;
        QTest::newRow("private") << "private" << true;
        QTest::newRow("open to the group") << "0750" << false;
        QTest::newRow("others may enter") << "0701" << false;
        QTest::newRow("open to all, sticky") << "1777" << false;
        QTest::newRow("link to a private folder") << "link" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("another user's") << "other owner" << false;
    }

    void fallbackFolderMustBePrivate()
    {
        QFETCH(QString, what);
        QFETCH(bool, usable);
        qputenv("XDG_RUNTIME_DIR", "");
        const QByteArray folder = QFile::encodeName(fallback());
        if (what == "private" || what.startsWith("0") || what.startsWith("1") || what == "other owner") {
            QCOMPARE(::mkdir(folder.constData(), 0700), 0);
            QCOMPARE(::chmod(folder.constData(), what.front().isDigit() ? mode_t(what.toUInt(nullptr, 8)) : 0700), 0);
        }
        if (what == "other owner") {
            if (::geteuid() != 0)
                QSKIP("only root can give a folder away");
            QCOMPARE(::chown(folder.constData(), otherUser, otherUser), 0);
        } else if (what == "link") {
            QVERIFY(QDir(temp->path()).mkdir("elsewhere"));
            QCOMPARE(::chmod(QFile::encodeName(temp->filePath("elsewhere")).constData(), 0700), 0);
            QCOMPARE(::symlink("elsewhere", folder.constData()), 0);
        } else if (what == "file") {
            QFile file(fallback());
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const struct stat before = statOf(fallback());

        SingleInstance running;
        if (!usable)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not a folder that only this user can enter"));
        QCOMPARE(running.listen(), usable);
        if (usable) {
            QCOMPARE(statOf(fallback()).st_mode & 07777, mode_t(0700));
            auto sent = std::async(std::launch::async, [] { return SingleInstance::handOver({ "/talks/a.pdf" }); });
            QTRY_VERIFY(isReady(sent));
            QVERIFY(sent.get());
            return;
        }
        // Refused: nothing is sent there, nothing made in it, nothing changed.
        QVERIFY(!SingleInstance::handOver({ "/talks/a.pdf" }));
        const struct stat after = statOf(fallback());
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(QDir(fallback()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList {});
        if (what == "link")
            QCOMPARE(
                QDir(temp->filePath("elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {});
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

    // The running instance has another working directory: files are made
    // absolute, the values of options are not files.
    void argumentsHandedOverKeepTheirValues_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("handedOver");
        QTest::newRow("file") << QStringList { "talk.pdf" } << QStringList { "/work/talk.pdf" };
        QTest::newRow("absolute file") << QStringList { "/tmp/talk.pdf" } << QStringList { "/tmp/talk.pdf" };
        QTest::newRow("values")
            << QStringList { "talk.pdf", "-p", "5", "--duration", "20", "--notes", "right", "--overlays", "pages",
                   "--last-minutes", "3", "--end-slide", "12", "--END-TIME", "14:30" }
            << QStringList { "/work/talk.pdf", "-p", "5", "--duration", "20", "--notes", "right", "--overlays",
                   "pages", "--last-minutes", "3", "--end-slide", "12", "--END-TIME", "14:30" };
        QTest::newRow("report") << QStringList { "--report", "times.csv", "-s" }
                                << QStringList { "--report", "/work/times.csv", "-s" };
        QTest::newRow("value missing at the end") << QStringList { "talk.pdf", "--duration" }
                                                  << QStringList { "/work/talk.pdf", "--duration" };
    }

    void argumentsHandedOverKeepTheirValues()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, handedOver);
        QCOMPARE(SingleInstance::absoluteArguments(arguments, QDir("/work")), handedOver);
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
        QTRY_VERIFY(isReady(sent));
        QVERIFY(sent.get());
        QTRY_VERIFY(got);
        QCOMPARE(*got, received);
    }

    void crashedInstanceLeavesNoBlock()
    {
        // A socket file nobody listens on, as a crashed instance leaves it.
        const sockaddr_un address = addressOf(SingleInstance::socketPath());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
        QVERIFY(QFile::exists(SingleInstance::socketPath()));

        QVERIFY(!SingleInstance::handOver({ "/talks/a.pdf" }));
        SingleInstance fresh;
        QVERIFY(fresh.listen());
        int reopens = 0;
        fresh.onArguments = [&](const QStringList& handed) { reopens += handed.isEmpty(); };
        auto reopen = std::async(std::launch::async, [] { return SingleInstance::handOver({}); });
        QTRY_VERIFY(isReady(reopen));
        QVERIFY(reopen.get());
        QTRY_COMPARE(reopens, 1);
    }

    void busyInstanceKeepsItsSocket()
    {
        SingleInstance running;
        QVERIFY(running.listen());
        QList<QStringList> got;
        running.onArguments = [&](const QStringList& handed) { got.append(handed); };
        const ino_t socket = statOf(SingleInstance::socketPath()).st_ino;

        // Sent from the running instance's own thread: it cannot answer until
        // the second start has finished, as during a long open.
        QVERIFY(SingleInstance::handOver({ "/talks/a.pdf" }));
        SingleInstance second;
        QVERIFY(!second.listen());
        QCOMPARE(statOf(SingleInstance::socketPath()).st_ino, socket);
        // Once free, it takes what waited.
        QTRY_COMPARE(got, QList<QStringList> { { "/talks/a.pdf" } });
    }

    void whatIsNoLeftoverIsLeftAlone_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("a file") << "file";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("another program's socket") << "listener";
    }

    void whatIsNoLeftoverIsLeftAlone()
    {
        QFETCH(QString, what);
        const QString path = SingleInstance::socketPath();
        int listener = -1;
        if (what == "file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("mine") == 4);
        } else if (what == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else {
            const sockaddr_un address = addressOf(path);
            listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            QCOMPARE(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
            QCOMPARE(::listen(listener, 4), 0);
        }
        const struct stat before = statOf(path);

        SingleInstance running;
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(what == "listener" ? "another program answers at" : "is not a socket of this user"));
        QVERIFY(!running.listen());
        const struct stat after = statOf(path);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        if (listener >= 0)
            ::close(listener);
    }

    void misbehavingClientDoesNotHoldUpAHandOver_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("silent") << QByteArray();
        QTest::newRow("half a line") << QByteArray(R"({"arguments": ["/talks/x.pdf")");
        QTest::newRow("garbage") << QByteArray("\x00\x01garbage\xff\xfe\n", 12);
        QTest::newRow("no arguments") << QByteArray(R"({"files": ["/talks/x.pdf"]})"
                                                    "\n");
        QTest::newRow("arguments not a list") << QByteArray(R"({"arguments": "/talks/x.pdf"})"
                                                            "\n");
        QTest::newRow("a list at the top") << QByteArray(R"(["/talks/x.pdf"])"
                                                         "\n");
        QTest::newRow("megabytes without a line end") << QByteArray(SingleInstance::maxMessageBytes + (1 << 20), 'x');
        QTest::newRow("megabytes in one line")
            << QByteArray("{\"arguments\": [\"" + QByteArray(SingleInstance::maxMessageBytes, 'x') + "\"]}\n");
    }

    void misbehavingClientDoesNotHoldUpAHandOver()
    {
        QFETCH(QByteArray, payload);
        SingleInstance running;
        QVERIFY(running.listen());
        QList<QStringList> got;
        running.onArguments = [&](const QStringList& handed) { got.append(handed); };

        const int fd = connectRaw(SingleInstance::socketPath());
        QVERIFY(fd >= 0);
        auto bad = std::async(std::launch::async, [fd, payload] { return misbehave(fd, payload); });
        auto sent = std::async(std::launch::async, [] { return SingleInstance::handOver({ "/talks/real.pdf" }); });
        QTRY_VERIFY(isReady(sent));
        QVERIFY(sent.get());
        QTRY_COMPARE(got, QList<QStringList> { { "/talks/real.pdf" } });

        // The server ends it: at once, or when its time is up.
        QTRY_VERIFY_WITH_TIMEOUT(isReady(bad), 15000);
        const Outcome outcome = bad.get();
        QVERIFY(outcome.closedByServer);
        QCOMPARE(outcome.answer, QByteArray());
        QCOMPARE(got.size(), 1);
    }

    void crowdOfConnectionsDoesNotHoldUpAHandOver()
    {
        SingleInstance running;
        QVERIFY(running.listen());
        QList<QStringList> got;
        running.onArguments = [&](const QStringList& handed) { got.append(handed); };

        // Thousands of connections that say nothing, a few hundred of them
        // open at any moment.
        std::atomic<bool> stop = false;
        const QString path = SingleInstance::socketPath();
        auto crowd = std::async(std::launch::async, [&stop, path] {
            std::deque<int> open;
            int made = 0;
            while (!stop && made < 5000) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                const sockaddr_un address = addressOf(path);
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                    open.push_back(fd);
                    ++made;
                } else {
                    ::close(fd);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                while (open.size() > 300) {
                    ::close(open.front());
                    open.pop_front();
                }
            }
            for (const int fd : open)
                ::close(fd);
            return made;
        });
        auto sent = std::async(std::launch::async, [] { return SingleInstance::handOver({ "/talks/real.pdf" }); });
        QTRY_VERIFY_WITH_TIMEOUT(isReady(sent), 15000);
        stop = true;
        QVERIFY(sent.get());
        QTRY_COMPARE(got, QList<QStringList> { { "/talks/real.pdf" } });
        QTRY_VERIFY(isReady(crowd));
        QVERIFY(crowd.get() > SingleInstance::maxConnections);
    }

    void burstDuringADeliveryIsAppliedOnce()
    {
        SingleInstance running;
        QVERIFY(running.listen());
        QList<QStringList> got;
        running.onArguments = [&](const QStringList& handed) {
            got.append(handed);
            if (got.size() > 1)
                return;
            // As a modal alert does: the event loop runs on inside the call.
            auto burst = std::async(std::launch::async, [] {
                return SingleInstance::handOver({ "/talks/b.pdf" }) && SingleInstance::handOver({ "/talks/c.pdf" })
                    && SingleInstance::handOver({});
            });
            QTRY_VERIFY(isReady(burst));
            QVERIFY(burst.get());
        };
        auto sent = std::async(std::launch::async, [] { return SingleInstance::handOver({ "/talks/a.pdf" }); });
        QTRY_VERIFY(isReady(sent));
        QVERIFY(sent.get());
        // The last file stands; the bare request to show adds nothing to it.
        QTRY_COMPARE(got.size(), 2);
        QCOMPARE(got, (QList<QStringList> { { "/talks/a.pdf" }, { "/talks/c.pdf" } }));
    }

    void clientOfAnotherUserIsRefused()
    {
        if (::geteuid() != 0)
            QSKIP("only root can connect as another user");
        SingleInstance running;
        QVERIFY(running.listen());
        QList<QStringList> got;
        running.onArguments = [&](const QStringList& handed) { got.append(handed); };
        const sockaddr_un address = addressOf(SingleInstance::socketPath());
        const QByteArray line = R"({"arguments": ["/talks/intruder.pdf"]})"
                                "\n";

        const pid_t child = ::fork();
        if (child == 0) {
            // System calls only: this is one thread of a threaded process.
            // The folder is still entered as root, the connection made as
            // the other user, who is what the peer check sees.
            if (::setresgid(otherUser, otherUser, otherUser) != 0 || ::setresuid(0, otherUser, 0) != 0)
                ::_exit(2);
            ::setfsuid(0);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                ::_exit(3);
            const timeval limit { 10, 0 };
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
            char answer[8];
            const ssize_t received = ::recv(fd, answer, sizeof answer, 0);
            ::_exit(received == 0 || (received < 0 && errno == ECONNRESET) ? 0 : 4);
        }
        QVERIFY(child > 0);
        int status = 0;
        bool exited = false;
        const auto reap = [&] { return exited = exited || ::waitpid(child, &status, WNOHANG) == child; };
        QTRY_VERIFY_WITH_TIMEOUT(reap(), 15000);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0); // connected, and closed without an answer
        QTest::qWait(50);
        QCOMPARE(got, QList<QStringList> {});
    }

    void listenerOfAnotherUserIsSentNothing()
    {
        if (::geteuid() != 0)
            QSKIP("only root can listen as another user");
        const QString path = SingleInstance::socketPath();
        const sockaddr_un address = addressOf(path);
        int ready[2];
        int hold[2];
        QVERIFY(::pipe(ready) == 0 && ::pipe(hold) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            // Bound as root in the private folder, listening as the other
            // user: the peer check sees who listens.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                ::_exit(2);
            if (::setresgid(otherUser, otherUser, otherUser) != 0 || ::setresuid(otherUser, otherUser, otherUser) != 0)
                ::_exit(3);
            if (::listen(fd, 8) != 0)
                ::_exit(4);
            char signal = 'x';
            if (::write(ready[1], &signal, 1) != 1)
                ::_exit(5);
            // Until the test lets go.
            ::_exit(::read(hold[0], &signal, 1) == 0 ? 0 : 6);
        }
        QVERIFY(child > 0);
        ::close(ready[1]);
        ::close(hold[0]);
        char signal = 0;
        QCOMPARE(::read(ready[0], &signal, 1), ssize_t(1));
        const ino_t socket = statOf(path).st_ino;

        QVERIFY(!SingleInstance::handOver({ "/talks/a.pdf" }));
        SingleInstance second;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("another program answers at"));
        QVERIFY(!second.listen());
        QCOMPARE(statOf(path).st_ino, socket);

        ::close(hold[1]);
        ::close(ready[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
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
    QString fallback() const { return temp->path() + QStringLiteral("/pellora-%1").arg(::getuid()); }

    QByteArray originalTemp;
    std::unique_ptr<QTemporaryDir> runtime;
    std::unique_ptr<QTemporaryDir> temp;
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_single.moc"
