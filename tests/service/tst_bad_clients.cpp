// Clients that stall, flood or stop reading, and a crowd of well-behaved ones, against
// the kavrel-service program in its own process: each is answered or closed, others are
// still answered while it goes on, and the process returns to near its idle size once
// it stops.
#include "Crowd.h"
#include "RawHttps.h"
#include "ServiceFixture.h"
#include "TestTimes.h"
#include "core/VymEncrypt.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Generous: the service answers in milliseconds; this only catches a stalled loop.
constexpr int kLivenessMs = 2000;
constexpr qint64 kMemorySlackKb = 20 * 1024;
// The service's limit on a handshake, a header section and a stalled body. Never below the
// liveness bound: a probe answered within that bound must not be cut off mid-handshake
// (under the sanitizers a probe among eight refused uploads takes several seconds).
constexpr int kClientTimeoutMs = kLivenessMs;
// AddressSanitizer's allocator keeps freed memory in quarantine and pads every block, so
// the service's resident size says nothing about what it holds: the memory bounds are
// checked in ordinary builds only; the rest of each row still runs.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryBoundsHold = false;
#else
constexpr bool kMemoryBoundsHold = true;
#endif

qint64 statusField(qint64 pid, const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

QByteArray multipart(const QByteArray &boundary, const QList<QPair<QByteArray, QByteArray>> &fields)
{
    QByteArray body;
    for (const auto &f : fields)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + f.first + "\"\r\n\r\n" + f.second
                + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

} // namespace

class TestBadClients : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void badClients_data();
    void badClients();
    void socketThatDoesNotRead();
    void silentSocketThatDoesNotRead();
    void aCrowdIsAnswered_data();
    void aCrowdIsAnswered();

private:
    // Alice signs in; her socket completes the upgrade and then reads nothing more.
    void openSocketThatDoesNotRead(RawHttps &ws);
    int socketsOfAlice()
    {
        return admin("/admin/push", {{QStringLiteral("user_id"), QStringLiteral("1")},
                                     {QStringLiteral("text"), QStringLiteral("probe")}})
            .value(QStringLiteral("sockets"))
            .toInt();
    }
    // The answer to one request on a fresh connection: status and body.
    QPair<int, QByteArray> request(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                                   const QList<QPair<QByteArray, QByteArray>> &headers = {});
    QJsonObject admin(const QByteArray &path, const QJsonObject &in);
    qint64 rssKb() const { return statusField(process.processId(), "VmRSS:"); }
    qint64 peakKb() const { return statusField(process.processId(), "VmHWM:"); }
    void resetPeak() const
    {
        QFile f(QStringLiteral("/proc/%1/clear_refs").arg(process.processId()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("5");
    }
    // Others are answered while the abuse goes on.
    void checkLive(const char *when)
    {
        const qint64 ms = RawHttps::probe(port, ca, testtime::ms(10000));
        qInfo("%s: answered in %lld ms", when, ms);
        QVERIFY2(ms >= 0 && ms < testtime::ms(kLivenessMs), when);
    }
    void checkBackToIdle()
    {
        if (!kMemoryBoundsHold)
            QSKIP("the resident size is not measured under AddressSanitizer");
        const bool back = QTest::qWaitFor([&] { return rssKb() <= idleKb + kMemorySlackKb; }, testtime::ms(30000));
        qInfo("resident %lld KB, idle %lld KB", rssKb(), idleKb);
        QVERIFY(back);
    }

    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;
    QSslCertificate ca;
    QByteArray publicPem;
    QByteArray adminToken;
    qint64 idleKb = 0;
};

void TestBadClients::initTestCase()
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral(KAVREL_SERVICE_EXE),
                  {QStringLiteral("--data"), dir.path(), QStringLiteral("--seed"), ServiceFixture::demoSeedPath(),
                   QStringLiteral("--admin"), QStringLiteral("--client-timeout"),
                   QString::number(testtime::ms(kClientTimeoutMs))});
    const QString endpointPath = dir.filePath(QStringLiteral("endpoint.json"));
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(endpointPath) || process.state() == QProcess::NotRunning; },
                            testtime::ms(30000)));
    QFile endpointFile(endpointPath);
    QVERIFY(endpointFile.open(QIODevice::ReadOnly));
    const QJsonObject endpoint = QJsonDocument::fromJson(endpointFile.readAll()).object();
    port = quint16(QUrl(endpoint.value(QStringLiteral("base_url")).toString()).port());
    ca = QSslCertificate::fromPath(endpoint.value(QStringLiteral("ca_file")).toString()).value(0);
    QFile key(endpoint.value(QStringLiteral("public_key")).toString());
    QVERIFY(key.open(QIODevice::ReadOnly));
    publicPem = key.readAll();
    QFile token(dir.filePath(QStringLiteral("admin.token")));
    QVERIFY(token.open(QIODevice::ReadOnly));
    adminToken = token.readAll();
    QVERIFY(port > 0 && !ca.isNull());

    // Idle: after a few ordinary requests, so first-use allocations are in the figure.
    for (int i = 0; i < 5; ++i)
        checkLive("warm-up");
    QTest::qWait(1500);
    idleKb = rssKb();
    QVERIFY(idleKb > 0);
}

void TestBadClients::cleanupTestCase()
{
    process.terminate();
    if (!process.waitForFinished(testtime::ms(10000)))
        process.kill();
}

QPair<int, QByteArray> TestBadClients::request(const QByteArray &method, const QByteArray &path, const QByteArray &body,
                                               const QList<QPair<QByteArray, QByteArray>> &headers)
{
    RawHttps c(port, ca);
    if (!c.open())
        return {0, {}};
    QByteArray out = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    c.send(out);
    c.waitClosed(testtime::ms(20000));
    return {RawHttps::statusOf(c.received), c.body()};
}

QJsonObject TestBadClients::admin(const QByteArray &path, const QJsonObject &in)
{
    const auto reply = request("POST", path, QJsonDocument(in).toJson(QJsonDocument::Compact),
                               {{"X-Admin-Token", adminToken}, {"Content-Type", "application/json"}});
    return QJsonDocument::fromJson(reply.second).object().value(QStringLiteral("data")).toObject();
}

void TestBadClients::badClients_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::newRow("TCP that never starts TLS") << "silent" << 60;
    QTest::newRow("handshake that stops") << "half hello" << 60;
    QTest::newRow("TLS and then nothing") << "no request" << 300;
    QTest::newRow("header section that never ends") << "partial header" << 600;
    QTest::newRow("body that stops") << "partial body" << 100;
    QTest::newRow("body over the limit") << "large body" << 1;
    QTest::newRow("parallel uploads over the limit") << "large uploads" << 8;
}

void TestBadClients::badClients()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    resetPeak();

    std::vector<std::unique_ptr<QTcpSocket>> plain;
    std::vector<std::unique_ptr<RawHttps>> tls;
    if (kind == QLatin1String("silent") || kind == QLatin1String("half hello")) {
        for (int i = 0; i < count; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            s->connectToHost(QHostAddress::LocalHost, port);
            plain.push_back(std::move(s));
        }
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const auto &s : plain)
                    if (s->state() == QAbstractSocket::ConnectingState)
                        return false;
                return true;
            },
            testtime::ms(10000)));
        if (kind == QLatin1String("half hello"))
            for (const auto &s : plain)
                s->write(QByteArray::fromHex("160301020001")); // a record header and little else
        checkLive("while they hold their connections");
        // The service gives up on every one of them.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const auto &s : plain)
                    if (s->state() == QAbstractSocket::ConnectedState)
                        return false;
                return true;
            },
            testtime::ms(30000)));
    } else {
        QByteArray head;
        QByteArray start;
        if (kind == QLatin1String("no request")) {
        } else if (kind == QLatin1String("partial header")) {
            start = "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        } else if (kind == QLatin1String("partial body")) {
            start = "POST /api/v1/user/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\nusername=";
        } else if (kind == QLatin1String("large body")) {
            start = "POST /api/v1/user/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 400000000\r\n\r\n";
        } else {
            start =
                "POST /api/v1/user/chat/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000000\r\n"
                "Content-Type: multipart/form-data; boundary=b\r\n\r\n";
        }
        for (int i = 0; i < count; ++i) {
            auto c = std::make_unique<RawHttps>(port, ca);
            QVERIFY(c->open());
            if (!start.isEmpty())
                c->send(start);
            tls.push_back(std::move(c));
        }
        const bool large = kind.startsWith(QLatin1String("large"));
        if (large) {
            // The client goes on sending what it announced; the service refused it already.
            const QByteArray chunk(1024 * 1024, 'x');
            for (int round = 0; round < 16; ++round)
                for (const auto &c : tls)
                    if (c->socket.state() == QAbstractSocket::ConnectedState
                        && c->socket.bytesToWrite() < 4 * chunk.size())
                        c->send(chunk);
        }
        checkLive("while they hold their connections");
        for (const auto &c : tls) {
            QVERIFY(c->waitClosed(testtime::ms(30000)));
            const int status = RawHttps::statusOf(c->received);
            // Closed without a word when it never began a request.
            const int expected = large ? 413 : kind == QLatin1String("no request") ? 0 : 408;
            QVERIFY2(status == expected, qPrintable(QString::number(status)));
        }
        if (large && kMemoryBoundsHold) {
            // Refused from its headers: the body was never held.
            qInfo("peak resident %lld KB, idle %lld KB", peakKb(), idleKb);
            QVERIFY(peakKb() <= idleKb + kMemorySlackKb);
        }
    }
    plain.clear();
    tls.clear();
    checkLive("after");
    checkBackToIdle();
}

void TestBadClients::openSocketThatDoesNotRead(RawHttps &ws)
{
    // Alice signs in; her socket completes the upgrade and then reads nothing more.
    const QByteArray boundary = "kavrelboundary";
    auto field = [&](const char *plain) { return Crypto::rsaEncrypt(publicPem, plain).toBase64(); };
    const auto login = request("POST", "/api/v1/user/login",
                               multipart(boundary, {{"username", "alice"},
                                                    {"password", field("demo1234")},
                                                    {"device_id", field("dev-1")},
                                                    {"push_token", field("")}}),
                               {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                                {"X-Requested-With", "XMLHttpRequest"},
                                {"version", "1.0.0"},
                                {"build", "1"},
                                {"system", "linux"}});
    QCOMPARE(login.first, 200);
    const QByteArray token = QJsonDocument::fromJson(login.second)
                                 .object()
                                 .value(QStringLiteral("data"))
                                 .toObject()
                                 .value(QStringLiteral("token"))
                                 .toString()
                                 .toUtf8();
    QVERIFY(!token.isEmpty());

    QVERIFY(ws.open());
    ws.send(
        "GET /service HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\ntoken: "
        + token + "\r\n\r\n");
    QCOMPARE(ws.status(), 101);
    ws.reading = false;
    ws.socket.setReadBufferSize(4096);
    QVERIFY(QTest::qWaitFor([&] { return socketsOfAlice() == 1; }, testtime::ms(10000)));
}

void TestBadClients::socketThatDoesNotRead()
{
    RawHttps ws(port, ca);
    openSocketThatDoesNotRead(ws);
    if (QTest::currentTestFailed())
        return;

    // The send limit is under test, not the silence limit, which a slow build reaches first.
    admin("/admin/pings", {{QStringLiteral("paused"), true}});
    resetPeak();
    const QString marker = QStringLiteral("never-logged-body-");
    const QString big = marker + QString(900 * 1024, QLatin1Char('z'));
    int pushed = 0;
    int reached = 1;
    // Every frame waits at the service for a peer that does not read, until the limit.
    for (; pushed < 120 && reached > 0; ++pushed)
        reached = admin("/admin/push",
                        {{QStringLiteral("user_id"), QStringLiteral("1")}, {QStringLiteral("text"), big}})
                      .value(QStringLiteral("sockets"))
                      .toInt();
    qInfo("closed after %d frames of 900 KB; peak resident %lld KB, idle %lld KB", pushed, peakKb(), idleKb);
    QVERIFY(QTest::qWaitFor([&] { return socketsOfAlice() == 0; }, testtime::ms(10000)));
    admin("/admin/pings", {{QStringLiteral("paused"), false}});
    QVERIFY(pushed < 120);
    checkLive("after the overflow");

    // The log holds what was sent and how much, never the text.
    RawHttps logReader(port, ca);
    QVERIFY(logReader.open());
    logReader.send("GET /admin/log HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nX-Admin-Token: " + adminToken
                   + "\r\n\r\n");
    QVERIFY(logReader.waitClosed());
    QCOMPARE(RawHttps::statusOf(logReader.received), 200);
    QVERIFY(logReader.received.contains("\"overflow\""));
    QVERIFY(!logReader.received.contains(marker.toUtf8()));
    checkBackToIdle();
}

void TestBadClients::silentSocketThatDoesNotRead()
{
    // Frames below the send limit wait for her; she neither reads them nor answers a ping.
    // The service closes a silent peer, and the close cannot complete behind those
    // frames: it ends the connection anyway.
    admin("/admin/pings", {{QStringLiteral("paused"), false}});
    RawHttps ws(port, ca);
    openSocketThatDoesNotRead(ws);
    if (QTest::currentTestFailed())
        return;
    const QString big(900 * 1024, QLatin1Char('y'));
    for (int i = 0; i < 8; ++i)
        QCOMPARE(admin("/admin/push", {{QStringLiteral("user_id"), QStringLiteral("1")}, {QStringLiteral("text"), big}})
                     .value(QStringLiteral("sockets"))
                     .toInt(),
                 1);
    // The silence limit (30 s), then the close's grace.
    QVERIFY(QTest::qWaitFor([&] { return socketsOfAlice() == 0; }, testtime::ms(50000)));
    checkLive("after the silent peer");
}

void TestBadClients::aCrowdIsAnswered_data()
{
    QTest::addColumn<int>("clients");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("keepAlive");
    // More handshakes at once than the service runs at once: the rest wait their turn.
    QTest::newRow("200 clients, a connection per request") << 200 << 3 << false;
    QTest::newRow("200 clients, kept alive") << 200 << 20 << true;
}

void TestBadClients::aCrowdIsAnswered()
{
    QFETCH(int, clients);
    QFETCH(int, requests);
    QFETCH(bool, keepAlive);
    const crowd::Result r = crowd::run(port, ca, clients, requests, keepAlive, testtime::ms(30000));
    qInfo("%d answered, %d failed", r.answered, r.failed);
    QCOMPARE(r.failed, 0);
    QCOMPARE(r.answered, clients * requests);
    checkLive("after the crowd");
    checkBackToIdle();
}

QTEST_GUILESS_MAIN(TestBadClients)
#include "tst_bad_clients.moc"
