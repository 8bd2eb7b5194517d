#include "TestServer.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(TestServer::Response)
Q_DECLARE_METATYPE(TestServer::Mode)

namespace {

struct Result {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QVariant contentLength;
    QList<QSslError> sslErrors;
};

// Each request gets its own manager: one manager reuses a connection whatever
// the trust of the next request. With `abortAfterBytes`, the client gives up
// once that much has arrived, as one that goes away does.
std::optional<Result> get(const QUrl& url, const std::optional<QSslCertificate>& trusted, int transferTimeoutMs = 0,
    qint64 abortAfterBytes = -1, bool allowHttp2 = true)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    if (!allowHttp2)
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Read once: the system's roots take a while to load.
    static const QList<QSslCertificate> systemRoots = QSslConfiguration::systemCaCertificates();
    QList<QSslCertificate> roots = systemRoots;
    if (trusted)
        roots.append(*trusted);
    tls.setCaCertificates(roots);
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (transferTimeoutMs > 0)
        request.setTransferTimeout(transferTimeoutMs);

    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    Result result;
    QObject::connect(reply.get(), &QNetworkReply::sslErrors,
        [&result](const QList<QSslError>& errors) { result.sslErrors += errors; });
    if (abortAfterBytes >= 0) {
        // Holds the transfer back, so that it is still under way when the
        // client leaves.
        reply->setReadBufferSize(2 * abortAfterBytes);
        // Not downloadProgress: it comes at most every 100 ms.
        QObject::connect(reply.get(), &QNetworkReply::readyRead, [&reply, abortAfterBytes] {
            if (reply->bytesAvailable() > abortAfterBytes)
                reply->abort();
        });
    }
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!finished.wait(20000))
        return std::nullopt;
    result.error = reply->error();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->isOpen())
        result.body = reply->readAll();
    result.contentLength = reply->header(QNetworkRequest::ContentLengthHeader);
    return result;
}

TestServer::Response withBody(const QByteArray& body)
{
    TestServer::Response response;
    response.body = body;
    return response;
}

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + i / 4099) % 251);
    return bytes;
}

// What a plain socket gets back for `request`.
QByteArray rawExchange(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

} // namespace

class TestServerTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_fileBody = pattern(4 * 1024 * 1024 + 17);
        QFile file(m_dir.filePath(QStringLiteral("body.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(m_fileBody), m_fileBody.size());
    }

    void servesTheBodyWhole_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<QByteArray>("expected");

        TestServer::Response response;
        response.body = "hello";
        QTest::newRow("in memory") << response << response.body;
        response.body.clear();
        QTest::newRow("empty") << response << QByteArray();

        response.body = pattern(300 * 1024);
        response.chunked = true;
        QTest::newRow("chunked") << response << response.body;

        response = {};
        response.body = "drip, drip";
        response.trickleIntervalMs = 5;
        response.trickleBytes = 3;
        QTest::newRow("trickled") << response << response.body;
        response.chunked = true;
        QTest::newRow("trickled in chunks") << response << response.body;

        response = {};
        response.body = "not this";
        response.bodyFile = m_dir.filePath(QStringLiteral("body.bin"));
        QTest::newRow("from a file") << response << m_fileBody;
        response.chunked = true;
        QTest::newRow("from a file in chunks") << response << m_fileBody;
    }

    void servesTheBodyWhole()
    {
        QFETCH(TestServer::Response, response);
        QFETCH(QByteArray, expected);
        TestServer server;
        QVERIFY(server.start());
        server.setRoute(QStringLiteral("/file"), response);

        const auto result = get(server.url(QStringLiteral("/file")), server.certificate());
        QVERIFY(result);
        QCOMPARE(result->error, QNetworkReply::NoError);
        QCOMPARE(result->status, 200);
        QCOMPARE(result->body.size(), expected.size());
        QVERIFY(result->body == expected);
        // A chunked reply announces no length, which is what makes a client's
        // progress unknown.
        QCOMPARE(result->contentLength.isValid(), !response.chunked);
        QCOMPARE(server.requestCount(QStringLiteral("/file")), 1);
    }

    void countsRequestsByPath()
    {
        TestServer server;
        QVERIFY(server.start());
        QCOMPARE(server.totalRequests(), 0);
        server.setRoute(QStringLiteral("a"), {});

        for (const char* path : { "/a?x=1", "/a", "/elsewhere" })
            QVERIFY(get(server.url(QString::fromLatin1(path)), server.certificate()));
        QCOMPARE(server.requestCount(QStringLiteral("/a")), 2);
        QCOMPARE(server.requestCount(QStringLiteral("a")), 2);
        QCOMPARE(server.requestCount(QStringLiteral("/elsewhere")), 1);
        QCOMPARE(server.totalRequests(), 3);
    }

    void answersAnUnknownPathWith404()
    {
        TestServer server;
        QVERIFY(server.start());
        server.setRoute(QStringLiteral("/known"), {});
        const auto result = get(server.url(QStringLiteral("/unknown")), server.certificate());
        QVERIFY(result);
        QCOMPARE(result->error, QNetworkReply::ContentNotFoundError);
        QCOMPARE(result->status, 404);
        QVERIFY(!result->body.isEmpty());
    }

    void trustsOnlyItsOwnCertificate_data()
    {
        QTest::addColumn<QString>("trust");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("its own") << "own" << true;
        QTest::newRow("another server's") << "other" << false;
        QTest::newRow("the system's roots only") << "none" << false;
    }

    void trustsOnlyItsOwnCertificate()
    {
        QFETCH(QString, trust);
        QFETCH(bool, accepted);
        TestServer server;
        TestServer other;
        QVERIFY(server.start());
        QVERIFY(server.certificate() != other.certificate());
        server.setRoute(QStringLiteral("/"), withBody("trusted"));

        std::optional<QSslCertificate> trusted;
        if (trust == QLatin1String("own"))
            trusted = server.certificate();
        else if (trust == QLatin1String("other"))
            trusted = other.certificate();
        const auto result = get(server.url(QStringLiteral("/")), trusted);
        QVERIFY(result);
        if (accepted) {
            QCOMPARE(result->error, QNetworkReply::NoError);
            QCOMPARE(result->body, QByteArray("trusted"));
            QVERIFY(result->sslErrors.isEmpty());
        } else {
            QCOMPARE(result->error, QNetworkReply::SslHandshakeFailedError);
            QVERIFY(!result->sslErrors.isEmpty());
            QCOMPARE(server.totalRequests(), 0);
        }
    }

    // A client that never takes the offer is told apart only if one that
    // may take it (Qt's default) does.
    void offersHttp2_data()
    {
        QTest::addColumn<bool>("clientAllows");
        QTest::newRow("client allows HTTP/2") << true;
        QTest::newRow("client refuses HTTP/2") << false;
    }

    void offersHttp2()
    {
        QFETCH(bool, clientAllows);
        TestServer server;
        QVERIFY(server.start());
        server.setOffersHttp2(true);
        server.setRoute(QStringLiteral("/"), withBody("in HTTP/1.1"));
        const auto result = get(server.url(QStringLiteral("/")), server.certificate(), 0, -1, clientAllows);
        QVERIFY(result);
        QCOMPARE(server.http2Connections(), clientAllows ? 1 : 0);
        if (clientAllows) {
            QVERIFY(result->error != QNetworkReply::NoError);
        } else {
            QCOMPARE(result->error, QNetworkReply::NoError);
            QCOMPARE(result->body, QByteArray("in HTTP/1.1"));
        }
    }

    void certificateFileHoldsTheCertificate()
    {
        TestServer server;
        const QString path = m_dir.filePath(QStringLiteral("ca.pem"));
        QVERIFY(server.writeCertificate(path));
        const QList<QSslCertificate> read = QSslCertificate::fromPath(path);
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.first(), server.certificate());
        QCOMPARE(read.first().toPem(), server.certificatePem());
    }

    void endsAStalledTransferByItsTimeout_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        TestServer::Response response;
        response.body = QByteArray(1000, 'x');
        response.stallBeforeHeaders = true;
        QTest::newRow("before the headers") << response;
        response.stallBeforeHeaders = false;
        response.stallAfterBytes = 0;
        QTest::newRow("after the headers") << response;
        response.stallAfterBytes = 10;
        QTest::newRow("after some bytes") << response;
        response.chunked = true;
        QTest::newRow("after some bytes in chunks") << response;
        response.stallAfterBytes = -1;
        response.trickleIntervalMs = 3000;
        QTest::newRow("slower than the timeout") << response;
    }

    void endsAStalledTransferByItsTimeout()
    {
        QFETCH(TestServer::Response, response);
        TestServer server;
        QVERIFY(server.start());
        server.setRoute(QStringLiteral("/stall"), response);
        const auto result = get(server.url(QStringLiteral("/stall")), server.certificate(), 500);
        QVERIFY(result);
        QCOMPARE(result->error, QNetworkReply::OperationCanceledError);
        QCOMPARE(server.requestCount(QStringLiteral("/stall")), 1);
    }

    void stopClosesStalledConnections()
    {
        TestServer server;
        QVERIFY(server.start());
        TestServer::Response stall;
        stall.stallBeforeHeaders = true;
        server.setRoute(QStringLiteral("/stall"), stall);
        QNetworkAccessManager manager;
        QNetworkRequest request(server.url(QStringLiteral("/stall")));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates({ server.certificate() });
        request.setSslConfiguration(tls);
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        QTRY_COMPARE(server.requestCount(QStringLiteral("/stall")), 1);

        server.stop();
        QVERIFY(!server.isRunning());
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE_NE(reply->error(), QNetworkReply::NoError);
    }

    void refusesARedirectToPlainHttp_data()
    {
        QTest::addColumn<bool>("toPlain");
        QTest::newRow("to https") << false;
        QTest::newRow("to http") << true;
    }

    void refusesARedirectToPlainHttp()
    {
        QFETCH(bool, toPlain);
        TestServer server;
        TestServer plain;
        QVERIFY(server.start());
        QVERIFY(plain.start(TestServer::Mode::Http));
        QVERIFY(plain.url(QStringLiteral("/x")).toString().startsWith(QLatin1String("http://127.0.0.1:")));
        TestServer& target = toPlain ? plain : server;
        target.setRoute(QStringLiteral("/target"), withBody("arrived"));
        TestServer::Response moved;
        moved.redirectTo = target.url(QStringLiteral("/target")).toEncoded();
        server.setRoute(QStringLiteral("/moved"), moved);

        const auto result = get(server.url(QStringLiteral("/moved")), server.certificate());
        QVERIFY(result);
        if (toPlain) {
            QCOMPARE(result->error, QNetworkReply::InsecureRedirectError);
            QCOMPARE(plain.totalRequests(), 0);
        } else {
            QCOMPARE(result->error, QNetworkReply::NoError);
            QCOMPARE(result->body, QByteArray("arrived"));
        }
        QCOMPARE(server.requestCount(QStringLiteral("/moved")), 1);
    }

    void sendsAMisstatedLength()
    {
        TestServer server;
        QVERIFY(server.start());
        TestServer::Response misstated = withBody("ten bytes!");
        misstated.contentLength = "1000";
        server.setRoute(QStringLiteral("/short"), misstated);
        const auto result = get(server.url(QStringLiteral("/short")), server.certificate());
        QVERIFY(result);
        QCOMPARE(result->contentLength.toLongLong(), 1000);
        QCOMPARE_NE(result->error, QNetworkReply::NoError);
    }

    void survivesAClientLeavingMidTransfer_data()
    {
        QTest::addColumn<TestServer::Mode>("mode");
        QTest::newRow("https") << TestServer::Mode::Https;
        QTest::newRow("http") << TestServer::Mode::Http;
    }

    void survivesAClientLeavingMidTransfer()
    {
        QFETCH(TestServer::Mode, mode);
        TestServer server;
        QVERIFY(server.start(mode));
        TestServer::Response big;
        big.bodyFile = m_dir.filePath(QStringLiteral("body.bin"));
        server.setRoute(QStringLiteral("/big"), big);
        server.setRoute(QStringLiteral("/small"), withBody("still here"));

        const auto left = get(server.url(QStringLiteral("/big")), server.certificate(), 0, 64 * 1024);
        QVERIFY(left);
        QCOMPARE(left->error, QNetworkReply::OperationCanceledError);
        const auto next = get(server.url(QStringLiteral("/small")), server.certificate());
        QVERIFY(next);
        QCOMPARE(next->body, QByteArray("still here"));
    }

    void refusesMalformedRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("statusLine");
        QTest::newRow("endless head") << QByteArray("GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'a'))
                                      << QByteArray("HTTP/1.1 431 ");
        QTest::newRow("no version") << QByteArray("GET /\r\n\r\n") << QByteArray("HTTP/1.1 400 ");
        QTest::newRow("not a GET") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
                                   << QByteArray("HTTP/1.1 405 ");
    }

    void refusesMalformedRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, statusLine);
        TestServer server;
        QVERIFY(server.start(TestServer::Mode::Http));
        server.setRoute(QStringLiteral("/"), {});
        QVERIFY(rawExchange(server.port(), request).startsWith(statusLine));
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_fileBody;
};

QTEST_GUILESS_MAIN(TestServerTest)
#include "tst_testserver.moc"
