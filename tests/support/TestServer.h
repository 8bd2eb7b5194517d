#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks. It answers
// GET requests from a table of canned responses that can also misbehave
// (stall, trickle, lie about their length), and serves TLS with a
// certificate made for this server alone, so a client trusts it only when
// told to. Its sockets live on a thread of their own: a benchmark that times
// the caller's thread sees none of the server's work.
class TestServer final {
public:
    enum class Mode { Https, Http };

    struct Response {
        int status = 200;
        QByteArray body;
        // Sent after the server's own headers; a Content-Type given here
        // replaces the default one.
        QList<QPair<QByteArray, QByteArray>> headers;
        // The Content-Length sent, right or wrong; unset: the body's length.
        std::optional<QByteArray> contentLength;
        // Transfer-Encoding: chunked and no Content-Length.
        bool chunked = false;
        // Headers and this many body bytes, then silence on an open connection.
        int stallAfterBytes = -1;
        // Accepts the request and never answers it.
        bool stallBeforeHeaders = false;
        // When positive, the body goes out trickleBytes at a time, one batch
        // per interval.
        int trickleIntervalMs = 0;
        int trickleBytes = 1;
        // A 302 to this address (or the 3xx status given above).
        QByteArray redirectTo;
        // Served from disk in pieces instead of `body`, as fast as the client
        // reads, so a large body is never held in memory.
        std::optional<QString> bodyFile;
    };

    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Listens on a free port of 127.0.0.1; false if already running or if
    // listening failed.
    bool start(Mode mode = Mode::Https);
    // Closes the listener and every connection, stalled ones included, and
    // joins the server's thread.
    void stop();
    bool isRunning() const;

    quint16 port() const;
    // `path` may carry a query; a missing leading slash is added.
    QUrl url(const QString& path) const;

    // Self-signed and a CA, so a client can take it as its own root.
    QSslCertificate certificate() const;
    QByteArray certificatePem() const;
    bool writeCertificate(const QString& path) const;

    // Safe to call from any thread, also while running. Paths are matched as
    // sent on the wire, without query.
    void setRoute(const QString& path, Response response);
    void removeRoute(const QString& path);
    int requestCount(const QString& path) const;
    int totalRequests() const;

    // From the next connection on, the TLS handshake offers HTTP/2 ahead of
    // HTTP/1.1, as public servers do. The server still speaks HTTP/1.1
    // alone: a client that takes the offer gets no answer it can read.
    void setOffersHttp2(bool offers);
    // Connections whose handshake settled on HTTP/2.
    int http2Connections() const;

private:
    struct State;
    std::unique_ptr<State> d;
};
