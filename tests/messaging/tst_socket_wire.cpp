// What the push channel writes: the upgrade request's headers as they reach a TLS
// server byte for byte, the refusal of a certificate nobody trusts, and the text form
// of frames and envelopes.

#include "core/Clock.h"
#include "core/Config.h"
#include "crypto/Envelope.h"
#include "core/Global.h"
#include "core/LocalStorage.h"
#include "core/Request.h"
#include "messaging/SocketService.h"
#include "core/VymEncrypt.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSslKey>
#include <QSslServer>
#include <QStandardPaths>
#include <QTest>

namespace {

// Without KAVREL_SOURCE_DIR the path starts at "/tests", and the files are simply not found.
QString dataFile(const QString &name)
{
    return qEnvironmentVariable("KAVREL_SOURCE_DIR") + QStringLiteral("/tests/core/data/") + name;
}

// A file that cannot be opened yields an empty array, so a wrong path shows up later as a failed
// handshake and not here.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A TLS server that keeps the first request head each client sends, then hangs up.
class HeadServer : public QObject
{
public:
    // The name picks a certificate and key pair from the test data. The configuration is set
    // before listen, so the first connection already uses it.
    explicit HeadServer(const QString &certName)
    {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(QSslCertificate(readAll(dataFile(QStringLiteral("tls/%1.pem").arg(certName)))));
        conf.setPrivateKey(QSslKey(readAll(dataFile(QStringLiteral("tls/%1.key").arg(certName))), QSsl::Rsa));
        server.setSslConfiguration(conf);
        // QSslServer offers a connection as pending only once its TLS handshake is complete, so a
        // client that refuses the certificate never reaches this code and leaves heads empty.
        connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (server.hasPendingConnections()) {
                auto *socket = static_cast<QSslSocket *>(server.nextPendingConnection());
                // The socket is also the context object, so the connection ends with the socket.
                connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
                    // A request head may arrive in several pieces. They are gathered per socket
                    // until the blank line shows up, and the head is stored without it.
                    buffer[socket] += socket->readAll();
                    const qsizetype end = buffer[socket].indexOf("\r\n\r\n");
                    if (end >= 0) {
                        heads.append(buffer[socket].left(end));
                        // Hanging up without an answer makes the client's attempt fail, which lets
                        // the test wait for its end.
                        socket->disconnectFromHost();
                    }
                });
                connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Counts handshakes that start, including those the client breaks off. That is how a
        // refused certificate is told apart from a client that never called.
        connect(&server, &QSslServer::startedEncryptionHandshake, this, [this](QSslSocket *) { ++handshakes; });
    }

    // Port 0 lets the system pick a free one, so baseUrl is meaningful only after this has
    // succeeded.
    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort()); }

    QSslServer server;
    QHash<QObject *, QByteArray> buffer;
    QList<QByteArray> heads;
    int handshakes = 0;
};

// The header lines of a request head, without the request line.
QList<QPair<QByteArray, QByteArray>> headerLines(const QByteArray &head)
{
    QList<QPair<QByteArray, QByteArray>> out;
    const QList<QByteArray> lines = head.split('\n');
    // Starts at 1 to skip the request line; the trim removes the '\r' that splitting at '\n'
    // leaves behind.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            out.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return out;
}

// Listed in the order they are expected on the wire, since upgradeHeaders compares the order as
// well as the names.
const QList<QByteArray> kOwnHeaders{"token", "version", "build", "system", "DeviceName", "lang"};

// Call it after listen, because the URL contains the port. The variables are set before the reload
// so that the new configuration picks them up, and ca.pem becomes the authority the client trusts.
void pointClientAt(const QString &baseUrl)
{
    qputenv("KAVREL_SERVICE_URL", baseUrl.toUtf8());
    qputenv("KAVREL_CA_FILE", QFile::encodeName(dataFile(QStringLiteral("tls/ca.pem"))));
    Config::reload();
    MyHttpOverrides::install();
}

// QCoro::waitFor loses exceptions: catch them inside the awaited coroutine.
QCoro::Task<bool> sendFails(SocketMessage m)
{
    try {
        // The exception surfaces at the co_await, so awaiting inside the try block is what makes
        // it catchable. Only CryptoError counts as the expected failure.
        co_await SocketService::send(std::move(m));
    } catch (const CryptoError &) {
        co_return true;
    }
    co_return false;
}

} // namespace

// Works against a bare TLS server or none at all, so no WebSocket ever opens here. The checks
// concern the bytes and text the client produces, and how an attempt ends.
class TestSocketWire : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        SocketService::setNetworkMonitorFactory([] { return std::make_unique<NetworkMonitor>(); });
        SocketService::Timings t;
        t.reconnectDelayMs = 60000; // one attempt per test
        // As long as the reconnect delay, so that the liveness check does not start an extra
        // attempt while a test counts handshakes.
        t.liveCheckMs = 60000;
        t.connectTimeoutMs = 5000;
        SocketService::setTimings(t);
    }

    void cleanup()
    {
        // A failed attempt leaves a reconnect pending for 60 s. Setting the flag and closing ends
        // it before the next test points the client at another server.
        SocketService::closedByUser = true;
        QCoro::waitFor(SocketService::close());
        SocketService::resetForTest();
    }

    // The names and values columns run in parallel: the value at a position belongs to the name at
    // the same position.
    void upgradeHeaders_data()
    {
        QTest::addColumn<QVariantMap>("systemInfo");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::addColumn<QList<QByteArray>>("values");

        const QVariantMap full{{QStringLiteral("app_version"), QStringLiteral("1.2.3")},
                               {QStringLiteral("app_build"), QStringLiteral("42")},
                               {QStringLiteral("system"), QStringLiteral("windows")},
                               {QStringLiteral("device_name"), QStringLiteral("Desk PC/é")}};
        // Depends on the machine running the test, so it is asked for rather than written down.
        const QByteArray lang = Global::getSystemLanguage().toUtf8();
        // In the device name the space becomes %20, the slash %2F, and "é" its two UTF-8 bytes,
        // %C3%A9.
        QTest::newRow("all values") << full << QStringLiteral("tok-1") << kOwnHeaders
                                    << QList<QByteArray>{"tok-1", "1.2.3", "42", "windows", "Desk%20PC%2F%C3%A9", lang};
        QVariantMap noDevice = full;
        noDevice.remove(QStringLiteral("device_name"));
        // Without a device name the language header goes too, although a language is known: four
        // of the six headers remain.
        QTest::newRow("no device name") << noDevice << QStringLiteral("tok-2")
                                        << QList<QByteArray>{"token", "version", "build", "system"}
                                        << QList<QByteArray>{"tok-2", "1.2.3", "42", "windows"};
        QVariantMap noVersion = full;
        noVersion.remove(QStringLiteral("app_version"));
        // A missing version drops all the headers after the token, even though build, system and
        // device name are still set.
        QTest::newRow("no version") << noVersion << QStringLiteral("tok-3") << QList<QByteArray>{"token"}
                                    << QList<QByteArray>{"tok-3"};
        // Line breaks in a value never start a header of their own.
        QVariantMap injected = full;
        injected.insert(QStringLiteral("app_build"), QStringLiteral("42\r\nX-Evil: 1"));
        // The build "42\r\nX-Evil: 1" loses its CR and LF and stays one value, "42X-Evil: 1". The
        // other headers keep their places.
        QTest::newRow("control characters")
            << injected << QStringLiteral("tok-4") << kOwnHeaders
            << QList<QByteArray>{"tok-4", "1.2.3", "42X-Evil: 1", "windows", "Desk%20PC%2F%C3%A9", lang};
    }

    void upgradeHeaders()
    {
        QFETCH(QVariantMap, systemInfo);
        QFETCH(QString, token);
        QFETCH(QList<QByteArray>, names);
        QFETCH(QList<QByteArray>, values);

        HeadServer server(QStringLiteral("server"));
        QVERIFY(server.listen());
        pointClientAt(server.baseUrl());
        Global::instance()->setSystemInfo(SystemInfo::fromMap(systemInfo));
        LocalStorage::save(QStringLiteral("token"), token);

        // The task is kept so that the test can wait for the attempt to end before the local
        // server goes out of scope.
        auto attempt = SocketService::startSocket();
        QVERIFY(QTest::qWaitFor([&] { return !server.heads.isEmpty(); }, 10000));
        const QByteArray head = server.heads.first();
        QVERIFY2(head.startsWith("GET /service HTTP/1.1"), head.constData());

        QList<QByteArray> gotNames;
        QList<QByteArray> gotValues;
        // Collects our headers in the order of arrival and ignores the rest, such as Host. Names
        // match without regard to case but are stored in the spelling of kOwnHeaders; a header
        // sent twice would be listed twice and fail the comparison.
        for (const auto &[name, value] : headerLines(head)) {
            for (const QByteArray &own : kOwnHeaders) {
                if (name.compare(own, Qt::CaseInsensitive) == 0) {
                    gotNames << own;
                    gotValues << value;
                }
            }
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotValues, values);
        QVERIFY(QTest::qWaitFor([&] { return attempt.isReady(); }, 10000));
        // The server took the request but never answered the upgrade, so the attempt must not
        // count as open.
        QVERIFY(!SocketService::isOpen());
    }

    // Verification stays on: a certificate that no trusted CA signed ends the attempt
    // before a single byte of the request, and the token, is written.
    void untrustedCertificateIsRefused()
    {
        HeadServer server(QStringLiteral("untrusted"));
        QVERIFY(server.listen());
        pointClientAt(server.baseUrl());
        // With a token in place there is something to send, so the empty list of heads below is
        // not just the result of a missing session.
        LocalStorage::save(QStringLiteral("token"), QStringLiteral("tok-secret"));

        auto attempt = SocketService::startSocket();
        QVERIFY(QTest::qWaitFor([&] { return attempt.isReady(); }, 10000));
        QVERIFY(!SocketService::isOpen());
        // Shows that the client did reach the server and began TLS. Without this, a client that
        // never connected would pass the test too.
        QCOMPARE(server.handshakes, 1);
        QVERIFY(server.heads.isEmpty());
        // The failure schedules the next attempt.
        QCOMPARE(SocketService::appStatus(), Global::Connecting);
    }

    // The expected strings fix the exact text: flag, data, time in that order and no white space.
    void frameText_data()
    {
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QVariant(QStringLiteral(
            "chat")) << QStringLiteral("{\"flag\":\"subscribe\",\"data\":\"chat\",\"time\":\"2024-05-06 07:08:09\"}");
        // "b" is given first but "a" is written first, because a QVariantMap is sorted by key. The
        // quote inside the value is escaped.
        QTest::newRow("map")
            << QVariant(QVariantMap{{QStringLiteral("b"), 1}, {QStringLiteral("a"), QStringLiteral("x\"y")}})
            << QStringLiteral(
                   "{\"flag\":\"subscribe\",\"data\":{\"a\":\"x\\\"y\",\"b\":1},\"time\":\"2024-05-06 07:08:09\"}");
        // An invalid QVariant is written as an empty string, not as null.
        QTest::newRow("nothing") << QVariant()
                                 << QStringLiteral(
                                        "{\"flag\":\"subscribe\",\"data\":\"\",\"time\":\"2024-05-06 07:08:09\"}");
    }

    void frameText()
    {
        QFETCH(QVariant, data);
        QFETCH(QString, expected);
        QCOMPARE(SocketMessage(QStringLiteral("subscribe"), data, QStringLiteral("2024-05-06 07:08:09")).toString(),
                 expected);
    }

    void incomingFrameFields_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<QString>("time");
        QTest::newRow("complete") << QByteArray("{\"flag\":\"system\",\"data\":{\"type\":\"error\"},\"time\":\"t\"}")
                                  << QStringLiteral("system")
                                  << QVariant(QVariantMap{{QStringLiteral("type"), QStringLiteral("error")}})
                                  << QStringLiteral("t");
        // Missing fields read as empty strings, and that includes data, which becomes a QString
        // and not an invalid QVariant.
        QTest::newRow("empty") << QByteArray("{}") << QString() << QVariant(QString()) << QString();
        QTest::newRow("text data") << QByteArray("{\"flag\":\"x\",\"data\":\"d\"}") << QStringLiteral("x")
                                   << QVariant(QStringLiteral("d")) << QString();
    }

    void incomingFrameFields()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, flag);
        QFETCH(QVariant, data);
        QFETCH(QString, time);
        const SocketMessage m = SocketMessage::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(m.flag, flag);
        QCOMPARE(m.data, data);
        QCOMPARE(m.time, time);
        // Anything but a map reads as an empty map.
        QCOMPARE(m.dataMap().isEmpty(), data.typeId() != QMetaType::QVariantMap);
    }

    // The envelope: keys in their order, a fresh AES key per frame, opened by the holder
    // of the private key; without a session the token is null.
    void envelope()
    {
        const Crypto::KeyPair pair = Crypto::generateKeyPair(2048);
        // Clear first, then save the new pair; the other way round no key would be left to seal
        // with.
        VymEncrypt::clearUserPem();
        LocalStorage::save(QStringLiteral("public_pem"), QString::fromLatin1(pair.publicPem));
        LocalStorage::save(QStringLiteral("private_pem"), QString::fromLatin1(pair.privatePem));
        const SocketMessage m(QStringLiteral("chat"), QVariantMap{{QStringLiteral("type"), QStringLiteral("text")}},
                              QStringLiteral("2024-01-02 03:04:05"));

        // The second, empty token stands for no session: the entry is removed rather than saved
        // empty, and the envelope must then carry null.
        for (const QString &token : {QStringLiteral("tok-9"), QString()}) {
            if (token.isEmpty())
                LocalStorage::remove(QStringLiteral("token"));
            else
                LocalStorage::save(QStringLiteral("token"), token);
            const QString text = SocketService::sealFrame(m);
            // The order has to be checked on the raw text, because a parsed QJsonObject does not
            // keep the order in which the keys were written.
            static const QRegularExpression order(QStringLiteral(
                "^\\{\"key\":\"[^\"]+\",\"iv\":\"[^\"]+\",\"encrypted\":\"[^\"]+\",\"token\":(null|\"[^\"]*\"),\"lang\":\"[^\"]*\"\\}$"));
            QVERIFY2(order.match(text).hasMatch(), "keys out of order");
            const QJsonObject outer = QJsonDocument::fromJson(text.toUtf8()).object();
            QCOMPARE(outer.value(QStringLiteral("token")).isNull(), token.isEmpty());
            if (!token.isEmpty())
                QCOMPARE(outer.value(QStringLiteral("token")).toString(), token);
            QCOMPARE(outer.value(QStringLiteral("lang")).toString(), Global::getSystemLanguage());
            // Opening with the private key must give back the very text of toString, so sealing
            // neither adds nor reorders anything inside.
            QCOMPARE(QString::fromUtf8(Envelope::open(outer, pair.privatePem)), m.toString());
            // Same message, same token, different text: a key or iv reused from frame to frame
            // would show up here.
            QVERIFY(SocketService::sealFrame(m) != text);
        }

        // Without the user's key the frame cannot be sealed, and send says so.
        VymEncrypt::clearUserPem();
        // Checked twice: here as a direct throw from sealing, and below through the coroutine,
        // where send must pass the same error on to its caller.
        QVERIFY_THROWS_EXCEPTION(CryptoError, SocketService::sealFrame(m));
        QVERIFY(QCoro::waitFor(sendFails(m)));
    }
};

// A QCoreApplication is enough: these tests need an event loop but no windows.
QTEST_GUILESS_MAIN(TestSocketWire)
#include "tst_socket_wire.moc"
