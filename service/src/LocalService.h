#pragma once

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QWebSocketProtocol>

#include <memory>

namespace Service {

class LocalServicePrivate;

// The service side of Kavrel on one TLS port: the REST interface under
// "/api/v1/user/", the push channel at "/service" and the uploaded files under
// "/files/". Runs on the thread and event loop of its creator; tests start it
// in-process on port 0.
class LocalService : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString dataDir;          // keys, certificates, endpoint.json, service.db, uploads
        QString seedFile;         // users, friendships, groups; applied to a new database only
        bool seedMessages = true; // the seed's "messages" too (tests that count queues: off)
        bool reset = false;       // start afresh: the database and uploads of DIR are removed
        bool persist = true;      // false: state in memory only (measurements)
        QHostAddress address = QHostAddress::LocalHost;
        quint16 port = 0;   // 0 picks a free port
        bool admin = false; // the /admin/ endpoints (loopback only)
        int pingIntervalMs = 5000;
        qint64 maxUploadBytes = 64LL * 1024 * 1024;
        qint64 maxFrameBytes = 1024 * 1024;
        bool quiet = false; // no console lines (tests)
        // What a client that stalls or floods may cost.
        int handshakeTimeoutMs = 5000;
        int maxPendingHandshakes = 64;                  // beyond it connections wait their turn
        int headerTimeoutMs = 10000;                    // an incomplete header section
        int bodyTimeoutMs = 15000;                      // a body that stops arriving
        qint64 maxSendBufferBytes = 16LL * 1024 * 1024; // a socket that does not read is closed
    };

    // A reply to hand out instead of the real one, for the next `times` requests
    // of `path` (and `method` when not empty).
    struct ScriptedReply
    {
        QString path;
        QString method;
        int status = 200;
        QJsonObject body;
        QByteArray rawBody; // used instead of body when not empty
        QByteArray contentType = "application/json";
        int times = 1;
        // Answered only by releaseHeldReplies(): a reply that arrives as late as a test needs.
        bool hold = false;
    };

    explicit LocalService(QObject *parent = nullptr);
    ~LocalService() override;

    bool start(const QString &dataDir, const QString &seedFile, const QHostAddress &address = QHostAddress::LocalHost,
               quint16 port = 0);
    bool start(const Options &options);
    void stop();
    bool isRunning() const;
    QString errorString() const;

    quint16 port() const;
    QString baseUrl() const;        // "https://127.0.0.1:PORT"
    QString socketUrl() const;      // "wss://127.0.0.1:PORT/service"
    QString caFile() const;         // PEM of the test CA
    QString publicKeyPath() const;  // PEM of the field-encryption public key
    QString endpointFile() const;   // DIR/endpoint.json
    QString adminTokenFile() const; // DIR/admin.token when the admin endpoints are on
    QSslCertificate caCertificate() const;
    QByteArray publicKeyPem() const;

    // ---- test controls ----
    // Seals the inner frame {"flag","data","time"} for the user and sends it to each of
    // their sockets; returns the number of sockets reached. A missing "time" is filled.
    int pushFrame(const QString &userId, const QJsonObject &innerFrame);
    // Sends a text as it is (no envelope) to each of the user's sockets.
    int pushText(const QString &userId, const QString &text);
    int closeSockets(const QString &userId, QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);
    int abortSockets(const QString &userId);
    void setPingsPaused(bool paused);
    bool pingsPaused() const;
    void setPingInterval(int ms);
    // While set, WebSocket upgrades are dropped before the handshake completes.
    void setRefuseHandshakes(bool refuse);
    void scriptReply(const ScriptedReply &reply);
    void clearScriptedReplies();
    // Sends the held replies; the number sent.
    int releaseHeldReplies();
    int heldReplyCount() const;
    QJsonArray requestLog() const; // secrets redacted
    QJsonArray frameLog() const;   // call payloads and secrets redacted
    void clearLogs();
    // Ends every session of the user; their sockets get the "no-login" frame.
    int revokeSessions(const QString &userId);
    // Handles "chat" data as if the user had sent it on a socket; the reason it was
    // refused, or empty.
    QString deliverAs(const QString &userId, const QJsonObject &chatData);
    void setNoticeCount(const QString &userId, int count, bool showNum = true);
    // The newest release that "app/check_update" offers to clients of an older build:
    // {"version", "build", "text", "file", "update_status"}; empty: none.
    void setAppRelease(const QJsonObject &release);
    int socketCount(const QString &userId) const;
    int queuedCount(const QString &userId) const;
    // Connections still in their TLS handshake, and open HTTP connections.
    int pendingHandshakes() const;
    int openHttpConnections() const;
    QString databaseFile() const; // DIR/service.db
    // The last SMS code issued for the number (also printed to the console).
    QString lastSmsCode(const QString &countryNum, const QString &phone) const;

Q_SIGNALS:
    void requestLogged(const QJsonObject &entry);
    void frameLogged(const QJsonObject &entry);
    void socketOpened(const QString &userId);
    void socketClosed(const QString &userId);
    // A connection closed for breaking a limit ("header timeout", "body over the limit", ...).
    void connectionDropped(const QString &why);

private:
    friend class LocalServicePrivate;
    std::unique_ptr<LocalServicePrivate> d;
};

} // namespace Service
