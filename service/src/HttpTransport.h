#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QSslSocket;
class QWebSocket;
class QWebSocketServer;

namespace Service {

// One request as the transport read it: the header section checked and the body
// read in full (never more than the route's limit).
class HttpRequest
{
public:
    enum class Method {
        Unknown = 0x0,
        Get = 0x1,
        Put = 0x2,
        Delete = 0x4,
        Post = 0x8,
        Head = 0x10,
        Options = 0x20,
        Patch = 0x40,
        Other = 0x80
    };
    Q_DECLARE_FLAGS(Methods, Method)

    Method method() const { return m_method; }
    QByteArray methodText() const { return m_methodText; }
    QUrl url() const { return m_url; }
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return m_headers; }
    // The first header of the name (case-insensitive), empty when there is none.
    QByteArray value(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QByteArray body() const { return m_body; }
    QHostAddress remoteAddress() const { return m_remote; }

    // Reads one header section (without its blank line) into *request: 0 when it is
    // sound, else the status to answer. *bodyLength is the Content-Length (0 without
    // one), *keepAlive whether the connection stays open after the answer.
    static int parseHead(const QByteArray &section, HttpRequest *request, qint64 *bodyLength, bool *keepAlive);

private:
    friend class HttpConnection;
    Method m_method = Method::Unknown;
    QByteArray m_methodText;
    QUrl m_url;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    QHostAddress m_remote;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(HttpRequest::Methods)

struct HttpResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers; // Content-Length is added by the transport
    QByteArray body;
    qint64 headLength = -1; // HEAD: the length a GET would send
};

class HttpConnection;

// Where the answer to one request goes: now or later, exactly once. An answer to a
// connection that closed meanwhile is dropped.
class HttpResponder
{
public:
    void send(const HttpResponse &response) const;
    bool isHead() const { return m_head; }

private:
    friend class HttpConnection;
    QPointer<QObject> m_connection;
    bool m_head = false;
};

// HTTP/1.1 over TLS on one port, built so that a client that stalls or sends too
// much costs a bounded amount of memory and time: handshakes and header sections
// have deadlines, the body limit is checked against Content-Length before a byte of
// the body is read, and an upgrade to WebSocket is handed to a QWebSocketServer.
class HttpTransport : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        // Beyond it new connections wait in the listen backlog until one finishes.
        int maxPendingHandshakes = 64;
        int handshakeTimeoutMs = 5000;
        int headerTimeoutMs = 10000; // from the first byte of a request to its blank line
        int bodyTimeoutMs = 15000;   // without progress while a body is read
        int idleTimeoutMs = 60000;   // a kept-alive connection between requests
        int maxHeaderBytes = 32 * 1024;
        qint64 maxSendBufferBytes = 16LL * 1024 * 1024; // a WebSocket that does not read is closed
    };

    // The largest body the request may carry, judged from its headers; < 0: none at all.
    using BodyLimit = std::function<qint64(const HttpRequest &)>;
    using Handler = std::function<void(const HttpRequest &, const HttpResponder &)>;

    explicit HttpTransport(QObject *parent = nullptr);
    ~HttpTransport() override;

    void setTls(const QSslCertificate &certificate, const QSslKey &key);
    void setLimits(const Limits &limits) { m_limits = limits; }
    const Limits &limits() const { return m_limits; }
    void setBodyLimit(BodyLimit limit) { m_bodyLimit = std::move(limit); }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // While off, upgrade requests are dropped before the handshake is answered.
    void setWebSocketsEnabled(bool on) { m_webSockets = on; }

    quint16 listen(const QHostAddress &address, quint16 port);
    void close();

    // Bytes written to the socket but not yet taken by the peer; -1 when it is not ours.
    qint64 pendingBytes(const QWebSocket *ws) const;
    // Closes the socket when more than maxSendBufferBytes wait for its peer; true when closed.
    bool enforceSendLimit(QWebSocket *ws);

    // Soon returns freed heap pages to the system (after a burst of closed connections).
    void scheduleTrim()
    {
        if (!m_trimTimer.isActive())
            m_trimTimer.start();
    }

    // Connections still in their TLS handshake / open HTTP connections (tests, logs).
    int pendingHandshakes() const;
    int openConnections() const { return int(m_connections.size()); }

Q_SIGNALS:
    void newWebSocket(QWebSocket *ws);
    // A connection closed for breaking a limit: "handshake timeout", "header timeout", ...
    void dropped(const QString &why, const QHostAddress &peer);

private:
    friend class HttpConnection;
    class Server;

    void incoming(qintptr descriptor);
    void startHandshake(qintptr descriptor);
    void admitWaiting();
    void handshakeDone(HttpConnection *c);
    void forget(HttpConnection *c);
    void upgrade(HttpConnection *c, QSslSocket *socket);

    std::unique_ptr<Server> m_server;
    std::unique_ptr<QWebSocketServer> m_wsServer;
    QSslCertificate m_certificate;
    QSslKey m_key;
    Limits m_limits;
    BodyLimit m_bodyLimit;
    Handler m_handler;
    bool m_webSockets = true;
    QList<HttpConnection *> m_connections;
    QList<HttpConnection *> m_handshaking;
    // Accepted in the same pass that reached the bound; their handshakes start in turn.
    QList<qintptr> m_waiting;
    QHash<QString, QPointer<QSslSocket>> m_upgraded;       // "address|port" of the peer
    QTimer m_trimTimer;
};

} // namespace Service
