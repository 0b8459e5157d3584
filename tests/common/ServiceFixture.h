#pragma once

// The local service started in-process for a test, and small clients that speak to
// it the way the application does: REST with the standard headers and multipart
// bodies, RSA-encrypted fields, and the sealed frames of the push channel. The CA
// of the service is added to the TLS configuration; verification stays on.

#include "Config.h"
#include "Envelope.h"
#include "LocalService.h"
#include "VymEncrypt.h"

#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

#include <functional>
#include <memory>

using Service::LocalService;

class ServiceFixture
{
public:
    QTemporaryDir dir;
    LocalService service;

    // The seed's messages fill the queues; most tests count queue items from empty.
    bool withSeedMessages = false;

    static QString demoSeedPath() { return QStringLiteral(KAVREL_DEMO_SEED); }

    // Starts afresh on 127.0.0.1, port 0, with the demo seed unless options name another.
    bool start(LocalService::Options options = {})
    {
        options.seedMessages = withSeedMessages;
        if (options.dataDir.isEmpty())
            options.dataDir = dir.path();
        if (options.seedFile.isEmpty())
            options.seedFile = demoSeedPath();
        options.address = QHostAddress::LocalHost;
        options.port = 0;
        options.quiet = true;
        options.reset = true;
        m_options = options;
        return service.start(options);
    }

    // Stops and starts again on the state kept in the data folder (a new port).
    bool restart()
    {
        service.stop();
        LocalService::Options options = m_options;
        options.reset = false;
        return service.start(options);
    }

private:
    LocalService::Options m_options;

public:
    // Points the application's settings (Config) at this service: its address, the CA
    // to trust and the public key of the field encryption.
    void useForClient() const
    {
        qputenv("KAVREL_SERVICE_URL", baseUrl().toUtf8());
        qputenv("KAVREL_CA_FILE", QFile::encodeName(isRemote() ? m_remote.value(QStringLiteral("ca_file")).toString()
                                                               : service.caFile()));
        qputenv("KAVREL_PUBLIC_KEY", QFile::encodeName(isRemote() ? m_remote.value(QStringLiteral("public_key")).toString()
                                                                  : service.publicKeyPath()));
        Config::reload();
        VymEncrypt::resetForTest();
    }

    QSslConfiguration sslConfiguration() const
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificate(caCertificate());
        return config;
    }

    // The inner frames the service opened from a user's sockets, of one flag.
    QList<QJsonObject> framesIn(const QString &userId, const QString &flag) const
    {
        QList<QJsonObject> out;
        for (const QJsonValue &v : service.frameLog()) {
            const QJsonObject e = v.toObject();
            const QJsonObject inner = e.value(QStringLiteral("frame")).toObject();
            if (e.value(QStringLiteral("direction")).toString() == QLatin1String("in")
                && e.value(QStringLiteral("kind")).toString() == QLatin1String("frame")
                && e.value(QStringLiteral("user_id")).toString() == userId
                && inner.value(QStringLiteral("flag")).toString() == flag)
                out << inner;
        }
        return out;
    }

    // A form field as the client encrypts it: Base64 of RSA under the service key.
    QString encryptField(const QString &plain) const
    {
        return QString::fromLatin1(Crypto::rsaEncrypt(publicKeyPem(), plain.toUtf8()).toBase64());
    }

    // Talks to a service in another process instead, as its endpoint file names it.
    bool attach(const QString &endpointFile)
    {
        QFile f(endpointFile);
        m_remote = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
        return isRemote();
    }
    bool isRemote() const { return !m_remote.isEmpty(); }
    QString baseUrl() const { return isRemote() ? m_remote.value(QStringLiteral("base_url")).toString() : service.baseUrl(); }
    QString socketUrl() const
    {
        return isRemote() ? m_remote.value(QStringLiteral("socket_url")).toString() : service.socketUrl();
    }
    QSslCertificate caCertificate() const
    {
        if (!isRemote())
            return service.caCertificate();
        QFile f(m_remote.value(QStringLiteral("ca_file")).toString());
        return QSslCertificate(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    QByteArray publicKeyPem() const
    {
        if (!isRemote())
            return service.publicKeyPem();
        QFile f(m_remote.value(QStringLiteral("public_key")).toString());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QJsonObject m_remote;

public:
};

struct ServiceReply
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QJsonObject json;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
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

    explicit ServiceClient(ServiceFixture &fixture) : m_fixture(fixture)
    {
        m_nam.setTransferTimeout(20000);
    }

    QString token;
    bool sendStandardHeaders = true;

    QUrl url(const QString &path) const { return QUrl(m_fixture.baseUrl() + path); }

    // Every call carries a multipart body, GET included, as the application sends it.
    ServiceReply call(const QByteArray &method, const QString &path, const Fields &fields = {},
                      const QList<FilePart> &files = {}, const QUrlQuery &query = {})
    {
        QUrl u = path.startsWith(QLatin1String("https://")) ? QUrl(path) : url(path);
        if (!query.isEmpty())
            u.setQuery(query);
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto &f : fields) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"%1\"").arg(f.first));
            part.setBody(f.second.toUtf8());
            multi->append(part);
        }
        for (const FilePart &f : files) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(f.field, f.fileName));
            part.setHeader(QNetworkRequest::ContentTypeHeader, f.contentType);
            part.setBody(f.data);
            multi->append(part);
        }
        QNetworkRequest request = makeRequest(u);
        QNetworkReply *reply = m_nam.sendCustomRequest(request, method, multi);
        multi->setParent(reply);
        return finish(reply);
    }

    ServiceReply get(const QString &path, const QUrlQuery &query = {}) { return call("GET", path, {}, {}, query); }
    ServiceReply post(const QString &path, const Fields &fields, const QList<FilePart> &files = {})
    {
        return call("POST", path, fields, files);
    }

    // A request with a body of the caller's own making (malformed input).
    ServiceReply raw(const QByteArray &method, const QString &path, const QByteArray &contentType,
                     const QByteArray &body)
    {
        QNetworkRequest request = makeRequest(url(path));
        if (!contentType.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        return finish(m_nam.sendCustomRequest(request, method, body));
    }

    // A plain request without the REST headers, as downloads and HEAD checks are made.
    ServiceReply plain(const QByteArray &method, const QUrl &address, const QByteArray &range = {})
    {
        QNetworkRequest request(address);
        request.setSslConfiguration(m_fixture.sslConfiguration());
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        // QNetworkAccessManager knows HEAD has no body only through head().
        return finish(method == "HEAD" ? m_nam.head(request) : m_nam.sendCustomRequest(request, method));
    }

    ServiceSession login(const QString &username, const QString &password, const QString &deviceId = {})
    {
        const ServiceReply reply = post(QStringLiteral("/api/v1/user/login"),
                                        {{QStringLiteral("username"), username},
                                         {QStringLiteral("password"), m_fixture.encryptField(password)},
                                         {QStringLiteral("device_id"), m_fixture.encryptField(deviceId)},
                                         {QStringLiteral("push_token"), m_fixture.encryptField(QString())}});
        ServiceSession s;
        if (reply.status != 200)
            return s;
        const QJsonObject data = reply.data().toObject();
        s.token = data.value(QStringLiteral("token")).toString();
        s.publicPem = data.value(QStringLiteral("public_key")).toString().toLatin1();
        s.privatePem = data.value(QStringLiteral("private_key")).toString().toLatin1();
        s.user = data.value(QStringLiteral("user")).toObject();
        s.userId = s.user.value(QStringLiteral("id")).toString();
        token = s.token;
        return s;
    }

private:
    QNetworkRequest makeRequest(const QUrl &u) const
    {
        QNetworkRequest request(u);
        request.setSslConfiguration(m_fixture.sslConfiguration());
        if (sendStandardHeaders) {
            request.setRawHeader("X-Requested-With", "XMLHttpRequest");
            request.setRawHeader("version", "1.0.0");
            request.setRawHeader("build", "1");
            request.setRawHeader("system", "windows");
            request.setRawHeader("DeviceName", "test%20machine");
            request.setRawHeader("Lang", "en");
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        }
        return request;
    }

    static ServiceReply finish(QNetworkReply *reply)
    {
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
        }
        ServiceReply out;
        out.error = reply->error();
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        out.headers = reply->rawHeaderPairs();
        out.json = QJsonDocument::fromJson(out.body).object();
        reply->deleteLater();
        return out;
    }

    ServiceFixture &m_fixture;
    QNetworkAccessManager m_nam;
};

// The push channel as the application uses it.
class PushClient
{
public:
    PushClient(ServiceFixture &fixture, const ServiceSession &session) : m_fixture(fixture), m_session(session)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString &text) {
            texts.append(text);
            if (text == QLatin1String("ping")) {
                ++pings;
                if (answerPings)
                    socket.sendTextMessage(QStringLiteral("pong"));
                return;
            }
            const QJsonObject outer = QJsonDocument::fromJson(text.toUtf8()).object();
            if (outer.value(QStringLiteral("key")).toString().isEmpty()) {
                frames.append(outer); // an unsealed frame is the frame itself
                return;
            }
            try {
                frames.append(QJsonDocument::fromJson(Envelope::open(outer, m_session.privatePem)).object());
            } catch (const std::exception &) {
                ++unreadable;
            }
        });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { ++disconnects; });
    }

    QWebSocket socket;
    QStringList texts;
    QList<QJsonObject> frames;
    int pings = 0;
    int unreadable = 0;
    int disconnects = 0;
    bool answerPings = true;

    bool open(const QString &tokenOverride = {}, const QString &path = QStringLiteral("/service"))
    {
        QString url = m_fixture.socketUrl();
        url.chop(QStringLiteral("/service").size());
        QNetworkRequest request(QUrl(url + path));
        request.setRawHeader("token", (tokenOverride.isNull() ? m_session.token : tokenOverride).toUtf8());
        request.setRawHeader("version", "1.0.0");
        request.setRawHeader("build", "1");
        request.setRawHeader("system", "windows");
        request.setRawHeader("DeviceName", "test%20machine");
        request.setRawHeader("lang", "en");
        socket.setSslConfiguration(m_fixture.sslConfiguration());
        bool failed = false;
        auto errorHook = QObject::connect(&socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), &socket,
                                          [&failed](QAbstractSocket::SocketError) { failed = true; });
        auto closeHook = QObject::connect(&socket, &QWebSocket::disconnected, &socket, [&failed] { failed = true; });
        socket.open(request);
        (void)QTest::qWaitFor([&] { return failed || socket.state() == QAbstractSocket::ConnectedState; }, 10000);
        QObject::disconnect(errorHook);
        QObject::disconnect(closeHook);
        return socket.state() == QAbstractSocket::ConnectedState;
    }

    // Seals {"flag","data","time"} with the user's public key and adds "token" and "lang".
    void send(const QString &flag, const QJsonValue &data)
    {
        const QJsonObject inner{{QStringLiteral("flag"), flag}, {QStringLiteral("data"), data},
                                {QStringLiteral("time"), QStringLiteral("2024-01-01 00:00:00")}};
        const QJsonObject envelope = Envelope::seal(QJsonDocument(inner).toJson(QJsonDocument::Compact),
                                                    m_session.publicPem,
                                                    {{QStringLiteral("token"), m_session.token},
                                                     {QStringLiteral("lang"), QStringLiteral("en")}});
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact)));
    }

    // The first frame received from index `from` on that matches; waits for it.
    QJsonObject waitFor(const std::function<bool(const QJsonObject &)> &match, int timeoutMs = 10000)
    {
        QJsonObject found;
        (void)QTest::qWaitFor([&] {
            for (qsizetype i = m_seen; i < frames.size(); ++i) {
                if (match(frames[i])) {
                    found = frames[i];
                    return true;
                }
            }
            return false;
        }, timeoutMs);
        return found;
    }

    // A "chat" response {"type":"response","uuid","data"} for the uuid.
    QJsonObject waitForResponse(const QString &uuid, const QString &what, int timeoutMs = 10000)
    {
        return waitFor([&](const QJsonObject &f) {
            const QJsonObject d = f.value(QStringLiteral("data")).toObject();
            return f.value(QStringLiteral("flag")).toString() == QLatin1String("chat")
                && d.value(QStringLiteral("type")).toString() == QLatin1String("response")
                && d.value(QStringLiteral("uuid")).toString() == uuid && d.value(QStringLiteral("data")).toString() == what;
        }, timeoutMs);
    }

    // A "chat" message (not a response) with the uuid; its data.
    QJsonObject waitForMessage(const QString &uuid, int timeoutMs = 10000)
    {
        return waitFor([&](const QJsonObject &f) {
            const QJsonObject d = f.value(QStringLiteral("data")).toObject();
            return f.value(QStringLiteral("flag")).toString() == QLatin1String("chat")
                && d.value(QStringLiteral("type")).toString() != QLatin1String("response")
                && d.value(QStringLiteral("uuid")).toString() == uuid;
        }, timeoutMs).value(QStringLiteral("data")).toObject();
    }

    bool subscribe()
    {
        send(QStringLiteral("subscribe"), QStringLiteral("chat"));
        const QJsonObject confirm = waitFor([](const QJsonObject &f) {
            return f.value(QStringLiteral("flag")).toString() == QLatin1String("subscribe");
        });
        return confirm.value(QStringLiteral("data")).toObject().value(QStringLiteral("name")).toString()
            == QLatin1String("chat");
    }

    // A round trip on the socket: afterwards every frame the service sent before it is
    // in `frames`, so the absence of one is known without waiting on a clock.
    bool sync()
    {
        const qsizetype from = frames.size();
        send(QStringLiteral("subscribe"), QStringLiteral("chat"));
        return QTest::qWaitFor([&] {
            for (qsizetype i = from; i < frames.size(); ++i)
                if (frames[i].value(QStringLiteral("flag")).toString() == QLatin1String("subscribe"))
                    return true;
            return false;
        }, 10000);
    }

    // Later waits only look at frames received from now on.
    void skipReceived() { m_seen = frames.size(); }

private:
    ServiceFixture &m_fixture;
    ServiceSession m_session;
    qsizetype m_seen = 0;
};
