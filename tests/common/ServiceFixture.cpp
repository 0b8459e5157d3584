/*
 * Starts or attaches to a service for a test and gives it REST and push clients that share the
 * fixture. REST calls build a request with the fixture's TLS settings, then block in a nested
 * event loop until the reply ends, so a test reads as straight-line code. Logging in yields a
 * session whose token and keys the push client needs. That client collects incoming frames in a
 * list as the event loop runs, and its waits search the list from a movable start index. The
 * clients hold the fixture by reference, so it must outlive them.
 */
#include "ServiceFixture.h"
#include "TestTimes.h"

#include "core/Config.h"
#include "crypto/Envelope.h"
#include "core/VymEncrypt.h"

#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTest>

#include <exception>

QString ServiceFixture::demoSeedPath()
{
    // The macro has to expand to a string literal, because QStringLiteral builds its data at
    // compile time.
    return QStringLiteral(KAVREL_DEMO_SEED);
}

bool ServiceFixture::start(LocalService::Options options)
{
    // Replaces whatever the caller put in the options: the fixture's own withSeedMessages member
    // decides, so set it before calling start().
    options.seedMessages = withSeedMessages;
    if (options.dataDir.isEmpty())
        options.dataDir = dir.path();
    if (options.seedFile.isEmpty())
        options.seedFile = demoSeedPath();
    // From here on the values are forced rather than defaulted, so a caller cannot choose address,
    // port, quiet or reset through the options.
    options.address = QHostAddress::LocalHost;
    options.port = 0;
    options.quiet = true;
    options.reset = true;
    // Saved after the defaults are filled in, so restart() gets the same data folder and seed
    // file.
    m_options = options;
    return service.start(options);
}

bool ServiceFixture::restart()
{
    service.stop();
    LocalService::Options options = m_options;
    // Changed on a copy, so the saved options keep reset on. With reset left on, the restart would
    // ask for a fresh state instead of the kept one. The port is again 0, so read the URLs anew
    // and call useForClient() again afterwards.
    options.reset = false;
    return service.start(options);
}

void ServiceFixture::useForClient() const
{
    // The variables are set before Config::reload(), as a reload done earlier could not see them.
    // They belong to the whole process and stay set after the fixture is gone.
    qputenv("KAVREL_SERVICE_URL", baseUrl().toUtf8());
    qputenv("KAVREL_CA_FILE",
            QFile::encodeName(isRemote() ? m_remote.value(QStringLiteral("ca_file")).toString() : service.caFile()));
    qputenv("KAVREL_PUBLIC_KEY", QFile::encodeName(isRemote() ? m_remote.value(QStringLiteral("public_key")).toString()
                                                              : service.publicKeyPath()));
    Config::reload();
    VymEncrypt::resetForTest();
}

QSslConfiguration ServiceFixture::sslConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(caCertificate());
    return config;
}

// Picks log entries that are incoming, of kind "frame", from this user and with this flag, in log
// order. It reads the in-process service's log even when the fixture is attached to another one.
QList<QJsonObject> ServiceFixture::framesIn(const QString &userId, const QString &flag) const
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

QString ServiceFixture::encryptField(const QString &plain) const
{
    return QString::fromLatin1(Crypto::rsaEncrypt(publicKeyPem(), plain.toUtf8()).toBase64());
}

// A file that cannot be opened, or that holds no JSON object, leaves the remote data empty. The
// call then returns false and the fixture answers from its in-process service. In the endpoint
// file, base_url and socket_url are used as they stand, while ca_file and public_key are paths of
// files read on demand.
bool ServiceFixture::attach(const QString &endpointFile)
{
    QFile f(endpointFile);
    m_remote = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    return isRemote();
}

QString ServiceFixture::baseUrl() const
{
    return isRemote() ? m_remote.value(QStringLiteral("base_url")).toString() : service.baseUrl();
}

QString ServiceFixture::socketUrl() const
{
    return isRemote() ? m_remote.value(QStringLiteral("socket_url")).toString() : service.socketUrl();
}

QSslCertificate ServiceFixture::caCertificate() const
{
    if (!isRemote())
        return service.caCertificate();
    QFile f(m_remote.value(QStringLiteral("ca_file")).toString());
    // An unreadable file gives a null certificate rather than an error here, so the failure shows
    // up later, in the TLS handshake.
    return QSslCertificate(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
}

QByteArray ServiceFixture::publicKeyPem() const
{
    if (!isRemote())
        return service.publicKeyPem();
    QFile f(m_remote.value(QStringLiteral("public_key")).toString());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray ServiceReply::header(const QByteArray &name) const
{
    // Names match without regard to case and the first match wins. An absent header and one with
    // an empty value both come back empty.
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

ServiceClient::ServiceClient(ServiceFixture &fixture) : m_fixture(fixture)
{
    // finish() has no deadline of its own, so this timeout is what ends a call on which no data
    // moves any more.
    m_nam.setTransferTimeout(testtime::ms(20000));
}

ServiceReply ServiceClient::call(const QByteArray &method, const QString &path, const Fields &fields,
                                 const QList<FilePart> &files, const QUrlQuery &query)
{
    // A full https address is taken as it is, which lets a test follow a URL the service handed
    // out; anything else is appended to the base URL.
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
    // The network manager reads the multipart while sending, so it must live as long as the reply.
    // As the reply's child it is deleted together with it.
    multi->setParent(reply);
    return finish(reply);
}

ServiceReply ServiceClient::raw(const QByteArray &method, const QString &path, const QByteArray &contentType,
                                const QByteArray &body)
{
    QNetworkRequest request = makeRequest(url(path));
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    return finish(m_nam.sendCustomRequest(request, method, body));
}

ServiceReply ServiceClient::plain(const QByteArray &method, const QUrl &address, const QByteArray &range)
{
    QNetworkRequest request(address);
    request.setSslConfiguration(m_fixture.sslConfiguration());
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    // QNetworkAccessManager knows HEAD has no body only through head().
    return finish(method == "HEAD" ? m_nam.head(request) : m_nam.sendCustomRequest(request, method));
}

// On any status but 200 the session comes back invalid and the client keeps its previous token. On
// success the new token is also stored in the client, so later calls are made as this user.
ServiceSession ServiceClient::login(const QString &username, const QString &password, const QString &deviceId)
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

QNetworkRequest ServiceClient::makeRequest(const QUrl &u) const
{
    QNetworkRequest request(u);
    request.setSslConfiguration(m_fixture.sslConfiguration());
    if (sendStandardHeaders) {
        request.setRawHeader("X-Requested-With", "XMLHttpRequest");
        request.setRawHeader("version", "1.0.0");
        request.setRawHeader("build", "1");
        request.setRawHeader("system", "windows");
        request.setRawHeader("DeviceName", "test%20machine");
        request.setRawHeader("Lang", lang);
        // Sent even without a login; the value is then just "Bearer " with nothing after it. Clear
        // sendStandardHeaders to leave the header out.
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    }
    return request;
}

ServiceReply ServiceClient::finish(QNetworkReply *reply)
{
    // A reply that has already finished will not emit the signal again, so entering the loop then
    // would block for good.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ServiceReply out;
    out.error = reply->error();
    // Without an HTTP response the attribute is missing and the status is 0; the error field then
    // tells what happened.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    // A body that is not a JSON object, such as an array or plain text, leaves this empty; the raw
    // bytes remain in the body field.
    out.json = QJsonDocument::fromJson(out.body).object();
    // Everything is copied out before this, since the reply is deleted once control returns to the
    // event loop.
    reply->deleteLater();
    return out;
}

PushClient::PushClient(ServiceFixture &fixture, const ServiceSession &session) : m_fixture(fixture), m_session(session)
{
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString &text) {
        texts.append(text);
        // Pings are counted and kept in texts but never reach frames, so the waits do not see
        // them. Clearing answerPings lets a test play a silent client.
        if (text == QLatin1String("ping")) {
            ++pings;
            if (answerPings)
                socket.sendTextMessage(QStringLiteral("pong"));
            return;
        }
        const QJsonObject outer = QJsonDocument::fromJson(text.toUtf8()).object();
        // Text that is not a JSON object also lands here: it parses to an empty object, has no
        // key, and is appended as an empty frame.
        if (outer.value(QStringLiteral("key")).toString().isEmpty()) {
            frames.append(outer); // an unsealed frame is the frame itself
            return;
        }
        try {
            frames.append(QJsonDocument::fromJson(Envelope::open(outer, m_session.privatePem)).object());
        } catch (const std::exception &) {
            // A sealed frame that cannot be opened is only counted, as an exception must not
            // escape into Qt's event handling.
            ++unreadable;
        }
    });
    QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { ++disconnects; });
}

bool PushClient::open(const QString &tokenOverride, const QString &path)
{
    QString url = m_fixture.socketUrl();
    // Removes the last 8 characters, so the socket URL must end in "/service"; the path argument
    // then takes that place.
    url.chop(QStringLiteral("/service").size());
    QNetworkRequest request(QUrl(url + path));
    // Only a null override means the session's token. An empty but non-null string is sent as an
    // empty token, so a test can try that case.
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
    (void)QTest::qWaitFor([&] { return failed || socket.state() == QAbstractSocket::ConnectedState; },
                          testtime::ms(10000));
    // Both hooks write to a local variable, so they must be gone before this method returns; a
    // later disconnect would otherwise write to a dead stack slot.
    QObject::disconnect(errorHook);
    QObject::disconnect(closeHook);
    return socket.state() == QAbstractSocket::ConnectedState;
}

void PushClient::send(const QString &flag, const QJsonValue &data)
{
    const QJsonObject inner{{QStringLiteral("flag"), flag},
                            {QStringLiteral("data"), data},
                            {QStringLiteral("time"), QStringLiteral("2024-01-01 00:00:00")}};
    // The envelope carries the session's own token, even when open() presented a different one.
    const QJsonObject envelope = Envelope::seal(QJsonDocument(inner).toJson(QJsonDocument::Compact),
                                                m_session.publicPem,
                                                {{QStringLiteral("token"), m_session.token},
                                                 {QStringLiteral("lang"), QStringLiteral("en")}});
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact)));
}

// Frames already received are checked too, and a timeout gives an empty object. A match does not
// move the start index: if frame 1 of 3 matches, the same call again returns frame 1 again until
// skipReceived() is called. The predicate may run many times on one frame, so it should have no
// side effects. Pass an unscaled timeout, as the scaling happens here.
QJsonObject PushClient::waitFor(const std::function<bool(const QJsonObject &)> &match, int timeoutMs)
{
    QJsonObject found;
    (void)QTest::qWaitFor(
        [&] {
            for (qsizetype i = m_seen; i < frames.size(); ++i) {
                if (match(frames[i])) {
                    found = frames[i];
                    return true;
                }
            }
            return false;
        },
        testtime::ms(timeoutMs));
    return found;
}

QJsonObject PushClient::waitForResponse(const QString &uuid, const QString &what, int timeoutMs)
{
    return waitFor(
        [&](const QJsonObject &f) {
            const QJsonObject d = f.value(QStringLiteral("data")).toObject();
            return f.value(QStringLiteral("flag")).toString() == QLatin1String("chat")
                   && d.value(QStringLiteral("type")).toString() == QLatin1String("response")
                   && d.value(QStringLiteral("uuid")).toString() == uuid
                   && d.value(QStringLiteral("data")).toString() == what;
        },
        timeoutMs);
}

QJsonObject PushClient::waitForMessage(const QString &uuid, int timeoutMs)
{
    return waitFor(
               [&](const QJsonObject &f) {
                   const QJsonObject d = f.value(QStringLiteral("data")).toObject();
                   // A message without any type counts as well, because only "response" is
                   // excluded.
                   return f.value(QStringLiteral("flag")).toString() == QLatin1String("chat")
                          && d.value(QStringLiteral("type")).toString() != QLatin1String("response")
                          && d.value(QStringLiteral("uuid")).toString() == uuid;
               },
               timeoutMs)
        .value(QStringLiteral("data"))
        .toObject();
}

bool PushClient::subscribe()
{
    send(QStringLiteral("subscribe"), QStringLiteral("chat"));
    // Searches from the start index, so a confirmation received earlier and not skipped also
    // satisfies this wait.
    const QJsonObject confirm = waitFor(
        [](const QJsonObject &f) { return f.value(QStringLiteral("flag")).toString() == QLatin1String("subscribe"); });
    return confirm.value(QStringLiteral("data")).toObject().value(QStringLiteral("name")).toString()
           == QLatin1String("chat");
}

bool PushClient::sync()
{
    // Taken before sending, so only a new confirmation counts: with 5 frames present, the search
    // starts at index 5. Messages on one socket arrive in order, so once the confirmation is
    // there, frames sent before it are too. The start index of the other waits stays unchanged.
    const qsizetype from = frames.size();
    send(QStringLiteral("subscribe"), QStringLiteral("chat"));
    return QTest::qWaitFor(
        [&] {
            for (qsizetype i = from; i < frames.size(); ++i)
                if (frames[i].value(QStringLiteral("flag")).toString() == QLatin1String("subscribe"))
                    return true;
            return false;
        },
        testtime::ms(10000));
}
