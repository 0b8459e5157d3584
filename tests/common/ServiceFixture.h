#pragma once

// The local service started in-process for a test, and small clients that speak to
// it the way the application does: REST with the standard headers and multipart
// bodies, RSA-encrypted fields, and the sealed frames of the push channel. The CA
// of the service is added to the TLS configuration; verification stays on.

#include "LocalService.h"

#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <functional>

class QNetworkRequest;

using Service::LocalService;

class ServiceFixture
{
public:
    QTemporaryDir dir;
    LocalService service;

    // The seed's messages fill the queues; most tests count queue items from empty.
    bool withSeedMessages = false;

    static QString demoSeedPath();

    // Starts afresh on 127.0.0.1, port 0, with the demo seed unless options name another.
    bool start(LocalService::Options options = {});

    // Stops and starts again on the state kept in the data folder (a new port).
    bool restart();

    // Points the application's settings (Config) at this service: its address, the CA
    // to trust and the public key of the field encryption.
    void useForClient() const;

    QSslConfiguration sslConfiguration() const;

    // The inner frames the service opened from a user's sockets, of one flag.
    QList<QJsonObject> framesIn(const QString &userId, const QString &flag) const;

    // A form field as the client encrypts it: Base64 of RSA under the service key.
    QString encryptField(const QString &plain) const;

    // Talks to a service in another process instead, as its endpoint file names it.
    bool attach(const QString &endpointFile);
    bool isRemote() const { return !m_remote.isEmpty(); }
    QString baseUrl() const;
    QString socketUrl() const;
    QSslCertificate caCertificate() const;
    QByteArray publicKeyPem() const;

private:
    LocalService::Options m_options;
    QJsonObject m_remote;
};

struct ServiceReply
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QJsonObject json;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(const QByteArray &name) const;
    QJsonValue data() const { return json.value(QStringLiteral("data")); }
};

struct ServiceSession
{
    QString token;
    QString userId;
    QByteArray publicPem;
    QByteArray privatePem;
    QJsonObject user;
    bool isValid() const { return !token.isEmpty(); }
};

class ServiceClient
{
public:
    struct FilePart
    {
        QString field;
        QString fileName;
        QByteArray data;
        QByteArray contentType = "application/octet-stream";
    };
    using Fields = QList<QPair<QString, QString>>;

    explicit ServiceClient(ServiceFixture &fixture);

    QString token;
    bool sendStandardHeaders = true;
    QByteArray lang = "en"; // the "Lang" header

    QUrl url(const QString &path) const { return QUrl(m_fixture.baseUrl() + path); }

    // Every call carries a multipart body, GET included, as the application sends it.
    ServiceReply call(const QByteArray &method, const QString &path, const Fields &fields = {},
                      const QList<FilePart> &files = {}, const QUrlQuery &query = {});

    ServiceReply get(const QString &path, const QUrlQuery &query = {}) { return call("GET", path, {}, {}, query); }
    ServiceReply post(const QString &path, const Fields &fields, const QList<FilePart> &files = {})
    {
        return call("POST", path, fields, files);
    }

    // A request with a body of the caller's own making (malformed input).
    ServiceReply raw(const QByteArray &method, const QString &path, const QByteArray &contentType,
                     const QByteArray &body);

    // A plain request without the REST headers, as downloads and HEAD checks are made.
    ServiceReply plain(const QByteArray &method, const QUrl &address, const QByteArray &range = {});

    ServiceSession login(const QString &username, const QString &password, const QString &deviceId = {});

private:
    QNetworkRequest makeRequest(const QUrl &u) const;
    static ServiceReply finish(QNetworkReply *reply);

    ServiceFixture &m_fixture;
    QNetworkAccessManager m_nam;
};

// The push channel as the application uses it.
class PushClient
{
public:
    PushClient(ServiceFixture &fixture, const ServiceSession &session);

    QWebSocket socket;
    QStringList texts;
    QList<QJsonObject> frames;
    int pings = 0;
    int unreadable = 0;
    int disconnects = 0;
    bool answerPings = true;

    bool open(const QString &tokenOverride = {}, const QString &path = QStringLiteral("/service"));

    // Seals {"flag","data","time"} with the user's public key and adds "token" and "lang".
    void send(const QString &flag, const QJsonValue &data);

    // The first frame received from index `from` on that matches; waits for it (the
    // deadline grows with the build, see TestTimes.h).
    QJsonObject waitFor(const std::function<bool(const QJsonObject &)> &match, int timeoutMs = 10000);

    // A "chat" response {"type":"response","uuid","data"} for the uuid.
    QJsonObject waitForResponse(const QString &uuid, const QString &what, int timeoutMs = 10000);

    // A "chat" message (not a response) with the uuid; its data.
    QJsonObject waitForMessage(const QString &uuid, int timeoutMs = 10000);

    bool subscribe();

    // A round trip on the socket: afterwards every frame the service sent before it is
    // in `frames`, so the absence of one is known without waiting on a clock.
    bool sync();

    // Later waits only look at frames received from now on.
    void skipReceived() { m_seen = frames.size(); }

private:
    ServiceFixture &m_fixture;
    ServiceSession m_session;
    qsizetype m_seen = 0;
};
