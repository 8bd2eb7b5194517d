#include "TestServer.h"

#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>

using Response = TestServer::Response;

namespace {

// A request head larger than this is refused: a client that never sends the
// blank line must not grow the buffer without end.
constexpr qsizetype maxRequestHead = 16 * 1024;
// Body pieces read and queued at a time, and how much may wait unsent on a
// socket before the server waits for the client to read. Together they bound
// the memory a large body costs.
constexpr qint64 bodyPiece = 64 * 1024;
constexpr qint64 unsentLimit = 512 * 1024;

QString normalPath(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

Response plainText(int status, const QByteArray& text)
{
    Response response;
    response.status = status;
    response.body = text + '\n';
    response.headers = { { "Content-Type", "text/plain; charset=utf-8" } };
    return response;
}

// ---------------------------------------------------------------------------
// Certificate

struct Identity {
    QSslCertificate certificate;
    QSslKey key;
};

QByteArray bioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

bool addExtension(X509* certificate, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A fresh key and self-signed certificate per server, so that a client that
// trusts one server still refuses another.
Identity makeIdentity()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    if (!key || !certificate)
        return Identity();
    X509* cert = certificate.get();

    // Random and positive: equal issuer and serial would make two servers'
    // certificates look like one.
    unsigned char serialBytes[16];
    if (RAND_bytes(serialBytes, sizeof serialBytes) != 1)
        return Identity();
    serialBytes[0] &= 0x7f;
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_bin2bn(serialBytes, sizeof serialBytes, nullptr), BN_free);

    X509_NAME* name = X509_get_subject_name(cert);
    const auto* commonName = reinterpret_cast<const unsigned char*>("127.0.0.1");
    const bool made = serial && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert))
        && X509_set_version(cert, X509_VERSION_3) == 1
        // An hour back, for a client whose clock is a little behind.
        && X509_gmtime_adj(X509_getm_notBefore(cert), -60 * 60)
        && X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 60 * 60)
        && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, commonName, -1, -1, 0) == 1
        && X509_set_issuer_name(cert, name) == 1
        && X509_set_pubkey(cert, key.get()) == 1
        // A CA, so that a client can add it to its roots as it is.
        && addExtension(cert, NID_basic_constraints, "critical,CA:TRUE")
        && addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign")
        && addExtension(cert, NID_ext_key_usage, "serverAuth")
        && addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1")
        && addExtension(cert, NID_subject_key_identifier, "hash")
        && addExtension(cert, NID_authority_key_identifier, "keyid:always")
        && X509_sign(cert, key.get(), EVP_sha256()) > 0;
    if (!made)
        return Identity();

    std::unique_ptr<BIO, decltype(&BIO_free)> certificatePem(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyPem(BIO_new(BIO_s_mem()), BIO_free);
    if (!certificatePem || !keyPem || PEM_write_bio_X509(certificatePem.get(), cert) != 1
        || PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return Identity();
    return Identity { QSslCertificate(bioText(certificatePem.get()), QSsl::Pem),
        QSslKey(bioText(keyPem.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey) };
}

// ---------------------------------------------------------------------------
// Routes, shared between the caller's thread and the server's

class RouteTable {
public:
    void set(const QString& path, Response response)
    {
        QMutexLocker lock(&m_mutex);
        m_routes.insert(normalPath(path), std::move(response));
    }

    void remove(const QString& path)
    {
        QMutexLocker lock(&m_mutex);
        m_routes.remove(normalPath(path));
    }

    // Counts a request for `path` and returns its answer, if any.
    std::optional<Response> request(const QString& path)
    {
        QMutexLocker lock(&m_mutex);
        ++m_counts[path];
        ++m_total;
        const auto found = m_routes.constFind(path);
        if (found == m_routes.constEnd())
            return std::nullopt;
        return *found;
    }

    int count(const QString& path) const
    {
        QMutexLocker lock(&m_mutex);
        return m_counts.value(normalPath(path));
    }

    int total() const
    {
        QMutexLocker lock(&m_mutex);
        return m_total;
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, Response> m_routes;
    QHash<QString, int> m_counts;
    int m_total = 0;
};

// ---------------------------------------------------------------------------
// One client connection: reads one request, sends one response, closes.

class Connection final : public QObject {
public:
    Connection(QTcpSocket* socket, RouteTable& routes, std::function<void(Connection*)> onClosed)
        : m_socket(socket)
        , m_ssl(qobject_cast<QSslSocket*>(socket))
        , m_routes(routes)
        , m_onClosed(std::move(onClosed))
    {
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, &Connection::read);
        connect(m_socket, &QTcpSocket::bytesWritten, this, &Connection::pump);
        // A TLS socket reports plain bytes when they are encrypted and
        // encrypted ones when they reach the wire; only the latter frees room.
        if (m_ssl)
            connect(m_ssl, &QSslSocket::encryptedBytesWritten, this, &Connection::pump);
        connect(m_socket, &QTcpSocket::disconnected, this, &Connection::close);
        connect(m_socket, &QTcpSocket::errorOccurred, this, &Connection::close);
    }

    // For shutting down: drops the client without reporting back.
    void abort()
    {
        m_closed = true;
        m_socket->disconnect(this);
        m_socket->abort();
    }

private:
    void read()
    {
        if (m_answered) {
            m_socket->readAll();
            return;
        }
        m_request += m_socket->readAll();
        const qsizetype headEnd = m_request.indexOf("\r\n\r\n");
        if (headEnd < 0 ? m_request.size() > maxRequestHead : headEnd > maxRequestHead) {
            respond(plainText(431, "request head too large"));
            return;
        }
        if (headEnd < 0)
            return;

        const QList<QByteArray> line = m_request.left(m_request.indexOf("\r\n")).split(' ');
        if (line.size() != 3 || line[0].isEmpty() || !line[1].startsWith('/') || !line[2].startsWith("HTTP/1.")) {
            respond(plainText(400, "bad request line"));
            return;
        }
        QByteArray target = line[1];
        for (const char end : { '?', '#' }) {
            if (const qsizetype at = target.indexOf(end); at >= 0)
                target.truncate(at);
        }
        const std::optional<Response> route = m_routes.request(QString::fromLatin1(target));
        if (line[0] != "GET") {
            Response refusal = plainText(405, "only GET");
            refusal.headers.emplaceBack("Allow", "GET");
            respond(std::move(refusal));
        } else if (!route) {
            respond(plainText(404, "no such path"));
        } else {
            respond(*route);
        }
    }

    void respond(Response response)
    {
        m_answered = true;
        m_response = std::move(response);
        if (m_response.stallBeforeHeaders)
            return;
        if (m_response.bodyFile) {
            m_file = std::make_unique<QFile>(*m_response.bodyFile);
            if (!m_file->open(QIODevice::ReadOnly)) {
                m_file.reset();
                respond(plainText(500, "cannot read the body file"));
                return;
            }
            m_size = m_file->size();
        } else {
            m_size = m_response.body.size();
        }
        m_limit = m_response.stallAfterBytes >= 0 ? std::min<qint64>(m_response.stallAfterBytes, m_size) : m_size;

        int status = m_response.status;
        if (!m_response.redirectTo.isEmpty() && (status < 300 || status > 399))
            status = 302;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        const bool typed = std::any_of(m_response.headers.cbegin(), m_response.headers.cend(),
            [](const auto& header) { return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
        if (!typed)
            head += "Content-Type: application/octet-stream\r\n";
        if (!m_response.redirectTo.isEmpty())
            head += "Location: " + m_response.redirectTo + "\r\n";
        if (m_response.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        if (m_response.contentLength)
            head += "Content-Length: " + *m_response.contentLength + "\r\n";
        else if (!m_response.chunked)
            head += "Content-Length: " + QByteArray::number(m_size) + "\r\n";
        head += "Connection: close\r\n";
        for (const auto& [name, value] : std::as_const(m_response.headers))
            head += name + ": " + value + "\r\n";
        head += "\r\n";
        m_socket->write(head);

        if (m_response.trickleIntervalMs > 0) {
            m_trickle = new QTimer(this);
            connect(m_trickle, &QTimer::timeout, this, &Connection::trickle);
            m_trickle->start(m_response.trickleIntervalMs);
        }
        pump();
    }

    // Queues body pieces while the socket has room; called again as the
    // client reads.
    void pump()
    {
        if (m_closed || !m_answered || m_response.stallBeforeHeaders || m_bodyDone)
            return;
        if (!m_trickle) {
            while (m_sent < m_limit && unsentBytes() < unsentLimit) {
                if (!writeBody(std::min(bodyPiece, m_limit - m_sent)))
                    return;
            }
        }
        if (m_sent >= m_limit)
            endBody();
    }

    void trickle()
    {
        if (m_sent < m_limit && !writeBody(std::min<qint64>(std::max(1, m_response.trickleBytes), m_limit - m_sent)))
            return;
        if (m_sent >= m_limit) {
            m_trickle->stop();
            endBody();
        }
    }

    bool writeBody(qint64 size)
    {
        const QByteArray data = m_file ? m_file->read(size) : m_response.body.mid(m_sent, size);
        if (data.isEmpty()) {
            // The file shrank or failed: a short body is all that can be sent.
            close();
            return false;
        }
        if (m_response.chunked)
            m_socket->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
        else
            m_socket->write(data);
        m_sent += data.size();
        return true;
    }

    void endBody()
    {
        if (m_bodyDone)
            return;
        m_bodyDone = true;
        if (m_response.stallAfterBytes >= 0)
            return;
        if (m_response.chunked)
            m_socket->write("0\r\n\r\n");
        // Sends what is queued first, then closes.
        m_socket->disconnectFromHost();
    }

    qint64 unsentBytes() const { return m_socket->bytesToWrite() + (m_ssl ? m_ssl->encryptedBytesToWrite() : 0); }

    void close()
    {
        if (m_closed)
            return;
        m_closed = true;
        if (m_trickle)
            m_trickle->stop();
        m_socket->abort();
        m_onClosed(this);
    }

    QTcpSocket* m_socket = nullptr;
    QSslSocket* m_ssl = nullptr;
    RouteTable& m_routes;
    std::function<void(Connection*)> m_onClosed;
    QByteArray m_request;
    bool m_answered = false;
    bool m_bodyDone = false;
    bool m_closed = false;
    Response m_response;
    std::unique_ptr<QFile> m_file;
    qint64 m_size = 0;
    qint64 m_limit = 0;
    qint64 m_sent = 0;
    QTimer* m_trickle = nullptr;
};

class Listener final : public QTcpServer {
public:
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override { onIncoming(descriptor); }
};

// Lives on the server's thread; everything it makes lives there too.
class Worker final : public QObject {
public:
    Worker(RouteTable& routes, const std::optional<QSslConfiguration>& tls, const std::atomic<bool>& offersHttp2,
        std::atomic<int>& http2Connections)
        : m_routes(routes)
        , m_tls(tls)
        , m_offersHttp2(offersHttp2)
        , m_http2Connections(http2Connections)
    {
    }

    // Returns the port, or 0 if listening failed.
    quint16 listen()
    {
        m_listener = std::make_unique<Listener>();
        m_listener->onIncoming = [this](qintptr descriptor) { accept(descriptor); };
        if (!m_listener->listen(QHostAddress::LocalHost, 0))
            return 0;
        return m_listener->serverPort();
    }

    void shutdown()
    {
        m_listener.reset();
        const QList<Connection*> connections = std::exchange(m_connections, {});
        for (Connection* connection : connections) {
            connection->abort();
            delete connection;
        }
    }

private:
    void accept(qintptr descriptor)
    {
        QTcpSocket* socket = nullptr;
        if (m_tls) {
            auto* ssl = new QSslSocket;
            QSslConfiguration tls = *m_tls;
            if (m_offersHttp2) {
                // The server's order wins: h2 whenever the client lists it.
                tls.setAllowedNextProtocols(
                    { QSslConfiguration::ALPNProtocolHTTP2, QSslConfiguration::NextProtocolHttp1_1 });
            }
            ssl->setSslConfiguration(tls);
            connect(ssl, &QSslSocket::encrypted, this, [this, ssl] {
                if (ssl->sslConfiguration().nextNegotiatedProtocol() == QSslConfiguration::ALPNProtocolHTTP2)
                    ++m_http2Connections;
            });
            socket = ssl;
        } else {
            socket = new QTcpSocket;
        }
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            ::close(static_cast<int>(descriptor));
            return;
        }
        auto* connection = new Connection(socket, m_routes, [this](Connection* closed) {
            m_connections.removeOne(closed);
            closed->deleteLater();
        });
        m_connections.append(connection);
        if (auto* ssl = qobject_cast<QSslSocket*>(socket))
            ssl->startServerEncryption();
    }

    RouteTable& m_routes;
    const std::optional<QSslConfiguration> m_tls;
    const std::atomic<bool>& m_offersHttp2;
    std::atomic<int>& m_http2Connections;
    std::unique_ptr<Listener> m_listener;
    QList<Connection*> m_connections;
};

} // namespace

struct TestServer::State {
    Identity identity = makeIdentity();
    RouteTable routes;
    std::unique_ptr<QThread> thread;
    std::unique_ptr<Worker> worker;
    std::atomic<quint16> port = 0;
    std::atomic<bool> https = true;
    std::atomic<bool> offersHttp2 = false;
    std::atomic<int> http2Connections = 0;
};

TestServer::TestServer()
    : d(std::make_unique<State>())
{
}

TestServer::~TestServer()
{
    stop();
}

bool TestServer::start(Mode mode)
{
    if (d->thread)
        return false;
    std::optional<QSslConfiguration> tls;
    if (mode == Mode::Https) {
        if (d->identity.certificate.isNull() || d->identity.key.isNull() || !QSslSocket::supportsSsl())
            return false;
        tls = QSslConfiguration::defaultConfiguration();
        tls->setLocalCertificate(d->identity.certificate);
        tls->setPrivateKey(d->identity.key);
        tls->setPeerVerifyMode(QSslSocket::VerifyNone);
    }

    d->thread = std::make_unique<QThread>();
    d->thread->setObjectName(QStringLiteral("TestServer"));
    d->worker = std::make_unique<Worker>(d->routes, tls, d->offersHttp2, d->http2Connections);
    d->worker->moveToThread(d->thread.get());
    d->thread->start();
    quint16 port = 0;
    Worker* worker = d->worker.get();
    QMetaObject::invokeMethod(
        worker, [worker, &port] { port = worker->listen(); }, Qt::BlockingQueuedConnection);
    if (!port) {
        stop();
        return false;
    }
    d->https = mode == Mode::Https;
    d->port = port;
    return true;
}

void TestServer::stop()
{
    if (!d->thread)
        return;
    Worker* worker = d->worker.get();
    QMetaObject::invokeMethod(
        worker, [worker] { worker->shutdown(); }, Qt::BlockingQueuedConnection);
    d->thread->quit();
    d->thread->wait();
    d->worker.reset();
    d->thread.reset();
    d->port = 0;
}

bool TestServer::isRunning() const
{
    return d->port != 0;
}

quint16 TestServer::port() const
{
    return d->port;
}

QUrl TestServer::url(const QString& path) const
{
    const QString scheme = d->https ? QStringLiteral("https") : QStringLiteral("http");
    return QUrl(scheme + QStringLiteral("://127.0.0.1:") + QString::number(d->port) + normalPath(path));
}

QSslCertificate TestServer::certificate() const
{
    return d->identity.certificate;
}

QByteArray TestServer::certificatePem() const
{
    return d->identity.certificate.toPem();
}

bool TestServer::writeCertificate(const QString& path) const
{
    QFile file(path);
    const QByteArray pem = certificatePem();
    return !pem.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(pem) == pem.size()
        && file.flush();
}

void TestServer::setRoute(const QString& path, Response response)
{
    d->routes.set(path, std::move(response));
}

void TestServer::removeRoute(const QString& path)
{
    d->routes.remove(path);
}

int TestServer::requestCount(const QString& path) const
{
    return d->routes.count(path);
}

int TestServer::totalRequests() const
{
    return d->routes.total();
}

void TestServer::setOffersHttp2(bool offers)
{
    d->offersHttp2 = offers;
}

int TestServer::http2Connections() const
{
    return d->http2Connections;
}
