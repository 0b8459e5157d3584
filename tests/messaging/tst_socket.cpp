// The push channel against the local service: connect and subscriptions, the envelope
// both ways, unreadable frames, the heartbeat and the silence rule (on a fake clock),
// reconnects after a loss, network changes, close by request, and the end of a
// session by the service.

#include "crypto/Envelope.h"
#include "ServiceFixture.h"

#include "core/AppRouter.h"
#include "core/Clock.h"
#include "core/Global.h"
#include "core/LocalStorage.h"
#include "core/Request.h"
#include "messaging/SocketService.h"
#include "messaging/SubscribeAction_p.h"
#include "messaging/SystemAction.h"
#include "core/VymEncrypt.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

namespace {

// User ids as the service reports them in its frame log and socket counts; signIn takes the
// account name instead, "alice" for "1" and "bob" for "2".
const QString kAlice = QStringLiteral("1");
const QString kBob = QStringLiteral("2");

// An empty time leaves the "time" key out altogether rather than sending it as an empty string.
QJsonObject frame(const QString &flag, const QJsonValue &data, const QString &time = {})
{
    QJsonObject f{{QStringLiteral("flag"), flag}, {QStringLiteral("data"), data}};
    if (!time.isEmpty())
        f.insert(QStringLiteral("time"), time);
    return f;
}

} // namespace

// One service, one fake clock and the static state of SocketService are shared by all the tests,
// so init and cleanup carry the isolation. Timers such as the reconnect delay run in real time,
// while silence is measured on the fake clock, which moves only when a test advances it.
class TestSocket : public QObject
{
    Q_OBJECT

private:
    ServiceFixture f;
    FakeClock clock;
    // Filled by the listeners that init registers. A test reads these lists to learn what passed
    // decryption, parsing and dispatch by flag.
    QList<SocketMessage> chatFrames;
    QList<SocketMessage> probeFrames;
    // Grows once per confirmed "chat" subscription, not once per test: after one reconnect it
    // stands at 2, which is how the tests see that the new socket subscribed again.
    int chatConfirmations = 0;
    QList<Global::AppStatus> statuses;

    // Real-time delays, short enough that a test proving "nothing happens" can wait ten periods,
    // 10 * 50 = 500 ms, and still be quick.
    static SocketService::Timings fastTimings()
    {
        SocketService::Timings t;
        t.liveCheckMs = 50;
        t.reconnectDelayMs = 50;
        t.connectTimeoutMs = 5000;
        t.closeTimeoutMs = 1000;
        return t; // the silence limit stays 11 s: the fake clock crosses it
    }

    // Logs in through a separate REST client and puts the token, keys and user where the client
    // under test reads them, so no login page is involved. Calling it again replaces the earlier
    // user, as the relogin test does.
    ServiceSession signIn(const QString &user)
    {
        ServiceClient rest(f);
        const ServiceSession s = rest.login(user, QStringLiteral("demo1234"));
        // Must come before the saves below: once the user's keys are cleared a frame can no longer
        // be sealed, so clearing last would undo the sign-in.
        VymEncrypt::clearUserPem();
        LocalStorage::save(QStringLiteral("token"), s.token);
        LocalStorage::save(QStringLiteral("public_pem"), QString::fromLatin1(s.publicPem));
        LocalStorage::save(QStringLiteral("private_pem"), QString::fromLatin1(s.privatePem));
        Global::instance()->setUserInfo(UserInfo::fromJson(s.user.toVariantMap()));
        return s;
    }

    // Returns false if the socket is not both open and subscribed within 10 s. An open socket
    // alone is not enough, because the confirmation arrives later as a frame of its own.
    bool startAndSubscribe()
    {
        // Comparing with the count at entry, not with zero, keeps the wait honest if the test has
        // already subscribed once.
        const int before = chatConfirmations;
        SocketService::startSocket();
        return QTest::qWaitFor([&] { return SocketService::isOpen() && chatConfirmations > before; }, 10000);
    }

    // Directions are the service's: a ping it sends is "out" and the client's pong is "in". Only
    // Alice's entries are counted.
    int logCount(const QString &direction, const QString &kind) const
    {
        int n = 0;
        for (const QJsonValue &v : f.service.frameLog()) {
            const QJsonObject e = v.toObject();
            if (e.value(QStringLiteral("direction")).toString() == direction
                && e.value(QStringLiteral("kind")).toString() == kind
                && e.value(QStringLiteral("user_id")).toString() == kAlice)
                ++n;
        }
        return n;
    }

private slots:
    void initTestCase()
    {
        // Comes first so that whatever the tests save lands in Qt's test locations and not in the
        // real user's data.
        QStandardPaths::setTestModeEnabled(true);
        LocalService::Options o;
        // A ping each 100 ms lets the heartbeat test collect its two pongs in a fraction of a
        // second.
        o.pingIntervalMs = 100;
        QVERIFY2(f.start(o), qPrintable(f.service.errorString()));
        // Needs the running service, so it follows the start.
        f.useForClient();
        MyHttpOverrides::install();
        Clock::setInstance(&clock);
        // The device name holds a space and a non-ASCII letter, so it survives the trip in a
        // header only if it is encoded; connectsAndSubscribes compares the decoded form.
        Global::instance()->setSystemInfo(SystemInfo::fromMap({{QStringLiteral("app_version"), QStringLiteral("1.0.0")},
                                           {QStringLiteral("app_build"), QStringLiteral("1")},
                                           {QStringLiteral("system"), QStringLiteral("windows")},
                                           {QStringLiteral("device_name"), QStringLiteral("Test Desk é")}}));
        // A plain monitor instead of one chosen for the platform: the tests emit changed()
        // themselves, and a real network event on the machine cannot disturb the counts.
        SocketService::setNetworkMonitorFactory([] { return std::make_unique<NetworkMonitor>(); });
        // Records each status at the moment of the signal, so short-lived states such as
        // Connecting are caught even if they pass between two polls.
        connect(Global::instance(), &Global::appStatusChanged, this,
                [this] { statuses << Global::instance()->appStatus(); });
    }

    // The clock is a member of this object, so the global pointer to it has to be dropped before
    // the object is destroyed.
    void cleanupTestCase() { Clock::setInstance(nullptr); }

    void init()
    {
        // The resets come first, so that the timings, listeners and subscription set below are the
        // ones the test runs with.
        SocketService::resetForTest();
        SocketService::setTimings(fastTimings());
        SubscribeAction::resetForTest();
        SystemAction::setSessionEndedHandler(nullptr);
        // The heartbeat test pauses pings and two others refuse handshakes. Undoing that here, not
        // at the end of those tests, also covers a test that stopped early on a failed check.
        f.service.setPingsPaused(false);
        f.service.setRefuseHandshakes(false);
        f.service.clearLogs();
        chatFrames.clear();
        probeFrames.clear();
        chatConfirmations = 0;
        SocketService::addMessageListener(QStringLiteral("chat"), [this](SocketMessage m) { chatFrames << m; });
        SocketService::addMessageListener(QStringLiteral("probe"), [this](SocketMessage m) { probeFrames << m; });
        SubscribeAction::init();
        // Added once per test and before any socket exists. Later sockets subscribe from this
        // registration, which is why a reconnect needs no second add.
        SubscribeAction::add(QStringLiteral("chat"), [this] { ++chatConfirmations; });
        // Setting the status may itself be recorded, so the list is cleared afterwards; tests then
        // compare exact lists that start with their own first change.
        Global::instance()->setAppStatus(Global::Normal);
        statuses.clear();
    }

    void cleanup()
    {
        // Set before the close so that the loss of the socket is not taken for a failure that
        // calls for a reconnect.
        SocketService::closedByUser = true;
        QCoro::waitFor(SocketService::close());
        SocketService::resetForTest();
        // The service notices a close a little later than the client does. Waiting for both users'
        // counts to reach zero keeps a late close out of the next test's counts and spies.
        QVERIFY(
            QTest::qWaitFor([&] { return f.service.socketCount(kAlice) + f.service.socketCount(kBob) == 0; }, 10000));
    }

    void connectsAndSubscribes()
    {
        signIn(QStringLiteral("alice"));
        QSignalSpy opened(&f.service, &LocalService::socketOpened);
        // The coroutine runs at once up to its first suspension, so the attempt is already in
        // flight when the second call is made on the next statement.
        auto first = SocketService::connect();
        // A connect requested while one runs does nothing.
        auto second = SocketService::connect();
        // Ready without the event loop having run: the second call returned straight away instead
        // of joining or repeating the attempt.
        QVERIFY(second.isReady());
        QVERIFY(QTest::qWaitFor([&] { return first.isReady() && chatConfirmations == 1; }, 10000));
        QVERIFY(SocketService::isOpen());
        QCOMPARE(opened.count(), 1);
        QCOMPARE(f.service.socketCount(kAlice), 1);
        // An exact list, so a second Connecting from the duplicate call would fail here.
        QCOMPARE(statuses, (QList<Global::AppStatus>{Global::Connecting, Global::Receiving}));
        QVERIFY(SocketService::lastPingTime().isValid());

        // The service bound the socket to the session from the "token" header and read
        // the URI-encoded device name.
        bool sawDevice = false;
        // Passes only if one "opened" entry carries both the right user and the decoded device
        // name. With a single socket opened there is just one such entry to judge.
        for (const QJsonValue &v : f.service.frameLog()) {
            const QJsonObject e = v.toObject();
            if (e.value(QStringLiteral("kind")).toString() == QLatin1String("opened"))
                sawDevice = e.value(QStringLiteral("user_id")).toString() == kAlice
                            && e.value(QStringLiteral("device")).toString() == QStringLiteral("Test Desk é");
        }
        QVERIFY(sawDevice);
        const auto subscribes = f.framesIn(kAlice, QStringLiteral("subscribe"));
        QCOMPARE(subscribes.size(), 1);
        QCOMPARE(subscribes.first().value(QStringLiteral("data")).toString(), QStringLiteral("chat"));
    }

    void envelopeBothWays()
    {
        signIn(QStringLiteral("alice"));
        QVERIFY(startAndSubscribe());

        // Out: the service opens the frame and answers the message.
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QCoro::waitFor(
            SocketService::send(QStringLiteral("chat"), QVariantMap{{QStringLiteral("type"), QStringLiteral("text")},
                                                                    {QStringLiteral("data"), QStringLiteral("hi Bob")},
                                                                    {QStringLiteral("action"), QStringLiteral("send")},
                                                                    {QStringLiteral("uuid"), uuid},
                                                                    {QStringLiteral("user_id"), kBob},
                                                                    {QStringLiteral("group_id"), QString()}}));
        // Matches on the uuid as well as the type, so that another chat frame cannot stand in for
        // the answer to this message.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const SocketMessage &m : std::as_const(chatFrames))
                    if (m.dataMap().value(QStringLiteral("uuid")).toString() == uuid
                        && m.dataMap().value(QStringLiteral("type")).toString() == QLatin1String("response"))
                        return true;
                return false;
            },
            10000));
        const auto sent = f.framesIn(kAlice, QStringLiteral("chat"));
        QCOMPARE(sent.size(), 1);
        // The log names the message by its uuid and size, never by its text.
        QCOMPARE(sent.first().value(QStringLiteral("data")).toObject().value(QStringLiteral("uuid")).toString(), uuid);
        QVERIFY(sent.first().value(QStringLiteral("size")).toInteger() > 0);
        // Searches the whole log, not just this entry, so the text may not turn up under another
        // kind or direction either.
        QVERIFY(!QJsonDocument(f.service.frameLog()).toJson().contains("hi Bob"));
        QVERIFY(!sent.first().value(QStringLiteral("time")).toString().isEmpty());

        // In: a sealed frame keeps its fields; an unsealed one is the frame itself.
        QCOMPARE(f.service.pushFrame(kAlice, frame(QStringLiteral("probe"), QJsonObject{{QStringLiteral("k"), 1}},
                                                   QStringLiteral("2024-03-04 05:06:07"))),
                 1);
        // pushText sends the string as it stands, without sealing. Both push calls return the
        // number of sockets reached, hence the 1.
        QCOMPARE(f.service.pushText(kAlice, QStringLiteral("{\"flag\":\"probe\",\"data\":\"plain\"}")), 1);
        QVERIFY(QTest::qWaitFor([&] { return probeFrames.size() == 2; }, 10000));
        // Indexing by position relies on one socket delivering frames in the order they were
        // pushed.
        QCOMPARE(probeFrames[0].data, QVariant(QVariantMap{{QStringLiteral("k"), 1}}));
        QCOMPARE(probeFrames[0].time, QStringLiteral("2024-03-04 05:06:07"));
        QCOMPARE(probeFrames[1].data, QVariant(QStringLiteral("plain")));
        // The bare frame had no "time" key, and a missing one reads as an empty string.
        QCOMPARE(probeFrames[1].time, QString());
    }

    // Rows marked "@own:" hold only the inner text. Alice's key is not known until the test body
    // signs her in, so the body seals those rows.
    void unreadableTextsAreDropped_data()
    {
        QTest::addColumn<QString>("text");
        const Crypto::KeyPair other = Crypto::generateKeyPair(2048);
        const auto sealed = [](const QByteArray &inner, const QByteArray &pem) {
            return QString::fromUtf8(QJsonDocument(Envelope::seal(inner, pem)).toJson(QJsonDocument::Compact));
        };
        QTest::newRow("not JSON") << QStringLiteral("hello");
        QTest::newRow("JSON array") << QStringLiteral("[1,2]");
        QTest::newRow("bad envelope") << QStringLiteral("{\"key\":\"AAAA\",\"iv\":\"AAAA\",\"encrypted\":\"AAAA\"}");
        // A well-formed envelope around a valid probe frame; the only thing wrong is the key, so
        // it shows that a failed decryption drops the frame.
        QTest::newRow("sealed for another key")
            << sealed(QJsonDocument(frame(QStringLiteral("probe"), QStringLiteral("x"))).toJson(), other.publicPem);
        QTest::newRow("inner not JSON") << QStringLiteral("@own:not json");
        // Sealed correctly and valid JSON: it gets as far as dispatch and is dropped because no
        // listener is registered for its flag.
        QTest::newRow("flag without handler") << QStringLiteral("@own:{\"flag\":\"nobody\",\"data\":\"x\"}");
        // Chat frames always come sealed: a bare one is not the service's.
        QTest::newRow("unsealed chat frame")
            << QStringLiteral("{\"flag\":\"chat\",\"data\":{\"uuid\":\"forged\",\"user_id\":\"2\",\"data\":\"x\"}}");
        // The outer object has key and iv but no "encrypted", with flag and data beside them. It
        // must not fall back to being read as a bare frame.
        QTest::newRow("chat envelope that opens to nothing")
            << QStringLiteral("{\"key\":\"AAAA\",\"iv\":\"AAAA\",\"flag\":\"chat\",\"data\":{\"uuid\":\"forged\"}}");
    }

    void unreadableTextsAreDropped()
    {
        QFETCH(QString, text);
        const ServiceSession s = signIn(QStringLiteral("alice"));
        // Cuts the five characters of "@own:" and seals the rest with the key from this sign-in.
        if (text.startsWith(QLatin1String("@own:")))
            text = QString::fromUtf8(
                QJsonDocument(Envelope::seal(text.mid(5).toUtf8(), s.publicPem)).toJson(QJsonDocument::Compact));
        QVERIFY(startAndSubscribe());
        QSignalSpy closed(&f.service, &LocalService::socketClosed);

        QCOMPARE(f.service.pushText(kAlice, text), 1);
        // A good frame behind the bad one marks the end of processing: frames arrive in order, so
        // once "after" is here the bad text has been handled and the empty chat list means
        // something. No fixed delay is needed.
        QCOMPARE(f.service.pushFrame(kAlice, frame(QStringLiteral("probe"), QStringLiteral("after"))), 1);
        QVERIFY(QTest::qWaitFor([&] { return !probeFrames.isEmpty(); }, 10000));
        QCOMPARE(probeFrames.size(), 1);
        QCOMPARE(probeFrames.first().data, QVariant(QStringLiteral("after")));
        QVERIFY(chatFrames.isEmpty());
        QVERIFY(SocketService::isOpen());
        QCOMPARE(closed.count(), 0);
    }

    // Each "ping" gets a "pong"; 10.999 s of silence is still healthy, 11 s is not and
    // the next check reconnects and subscribes again.
    void heartbeatAndSilence()
    {
        signIn(QStringLiteral("alice"));
        QVERIFY(startAndSubscribe());
        // Two pongs rather than one show that the answer repeats and is not tied to the first
        // ping.
        QVERIFY(QTest::qWaitFor([&] { return logCount(QStringLiteral("in"), QStringLiteral("pong")) >= 2; }, 10000));

        f.service.setPingsPaused(true);
        // Every ping already sent has been answered, so none is still on its way.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return logCount(QStringLiteral("in"), QStringLiteral("pong"))
                       == logCount(QStringLiteral("out"), QStringLiteral("ping"));
            },
            10000));
        QSignalSpy opened(&f.service, &LocalService::socketOpened);
        statuses.clear();

        // One millisecond short of the limit, then a direct call to the check, so the result can
        // be read at once without waiting for the timer.
        clock.advance(10999);
        SocketService::liveManager();
        QVERIFY(statuses.isEmpty());
        QVERIFY(SocketService::isOpen());

        // 10999 + 1 = 11000 ms reaches the limit. Nobody calls the check this time: the 50 ms
        // timer has to find the silence. The clock then stands still, so the paused pings do not
        // make the new socket look silent as well.
        clock.advance(1);
        // The spy was created after the first connect and so expects 1, while the confirmations
        // run from the start of the test and reach 2.
        QVERIFY(QTest::qWaitFor([&] { return opened.count() == 1 && chatConfirmations == 2; }, 10000));
        QCOMPARE(statuses.value(0), Global::Connecting);
        QCOMPARE(statuses.last(), Global::Receiving);
        QCOMPARE(f.framesIn(kAlice, QStringLiteral("subscribe")).size(), 2);
        QCOMPARE(f.service.socketCount(kAlice), 1);
    }

    void reconnectsAfterLoss_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::newRow("clean close") << false;
        QTest::newRow("abort") << true;
    }

    void reconnectsAfterLoss()
    {
        QFETCH(bool, abort);
        signIn(QStringLiteral("alice"));
        QVERIFY(startAndSubscribe());
        QSignalSpy opened(&f.service, &LocalService::socketOpened);
        statuses.clear();

        // Both calls return how many sockets they ended; 1 shows there was a connection to lose.
        QCOMPARE(abort ? f.service.abortSockets(kAlice) : f.service.closeSockets(kAlice), 1);
        QVERIFY(
            QTest::qWaitFor([&] { return opened.count() == 1 && chatConfirmations == 2 && SocketService::isOpen(); },
                            10000));
        // One Connecting and one Receiving: the loss and the liveness check, which runs all the
        // while, must not both start an attempt.
        QCOMPARE(statuses, (QList<Global::AppStatus>{Global::Connecting, Global::Receiving}));
        // One "subscribe" per connect.
        QCOMPARE(f.framesIn(kAlice, QStringLiteral("subscribe")).size(), 2);
        QVERIFY(!SocketService::closedByUser);
    }

    // A network change runs the check at once: a healthy socket whose state reads
    // connecting becomes normal.
    void networkChangeChecksAtOnce()
    {
        SocketService::Timings t = fastTimings();
        t.liveCheckMs = 600000; // only the network change may run the check
        SocketService::setTimings(t);
        signIn(QStringLiteral("alice"));
        QVERIFY(startAndSubscribe());
        QVERIFY(SocketService::networkMonitor());

        // Sets a state that no longer matches the open socket, which the check should put right.
        SocketService::setAppStatus(Global::Connecting);
        emit SocketService::networkMonitor()->changed();
        // Read without a wait because the signal is emitted directly and the check runs inside the
        // emit.
        QCOMPARE(SocketService::appStatus(), Global::Normal);
    }

    // After close nothing reconnects: not the liveness timer, not a network change.
    void closeStopsReconnects()
    {
        signIn(QStringLiteral("alice"));
        QVERIFY(startAndSubscribe());
        // Fetched while the socket is up, because the signal is emitted after the close.
        NetworkMonitor *monitor = SocketService::networkMonitor();
        QVERIFY(monitor);
        QSignalSpy opened(&f.service, &LocalService::socketOpened);

        QCoro::waitFor(SocketService::close());
        // The test never set the flag, so this shows that close sets it by itself.
        QVERIFY(SocketService::closedByUser);
        QVERIFY(!SocketService::isOpen());
        emit monitor->changed();
        // 60 s is far past the 11 s limit, so a check still running would find silence and
        // reconnect.
        clock.advance(60000);
        QVERIFY(QTest::qWaitFor([&] { return f.service.socketCount(kAlice) == 0; }, 10000));
        QTest::qWait(10 * fastTimings().liveCheckMs);
        QCOMPARE(opened.count(), 0);
        QVERIFY(!SocketService::isOpen());
    }

    // With handshakes refused, startSocket finishes without a socket and leaves a retry due in 50
    // ms. Close has to cancel that retry, although there is no socket to close.
    void closeCancelsPendingReconnect()
    {
        signIn(QStringLiteral("alice"));
        f.service.setRefuseHandshakes(true);
        auto start = SocketService::startSocket();
        QVERIFY(QTest::qWaitFor([&] { return start.isReady(); }, 10000));
        QVERIFY(!SocketService::isOpen());
        QCOMPARE(SocketService::appStatus(), Global::Connecting); // a reconnect is pending

        QCoro::waitFor(SocketService::close());
        QSignalSpy opened(&f.service, &LocalService::socketOpened);
        // Accepting handshakes again makes the check real: a retry that survived the close would
        // now succeed and show up in the spy during the 500 ms wait.
        f.service.setRefuseHandshakes(false);
        QTest::qWait(10 * fastTimings().reconnectDelayMs);
        QCOMPARE(opened.count(), 0);
        QVERIFY(!SocketService::isOpen());
        QVERIFY(SocketService::closedByUser);
    }

    // A close while the connect is in flight: the socket that comes up is dropped and
    // the flag stays set.
    void closeDropsConnectInFlight()
    {
        signIn(QStringLiteral("alice"));
        auto attempt = SocketService::connect();
        // Confirms that the attempt is suspended midway; otherwise the close would meet a finished
        // connect and test something else.
        QVERIFY(!attempt.isReady());
        QCoro::waitFor(SocketService::close());
        QVERIFY(QTest::qWaitFor([&] { return attempt.isReady(); }, 10000));
        QVERIFY(SocketService::closedByUser);
        QVERIFY(!SocketService::isOpen());
        // Receiving marks a completed connect, so it must not appear even briefly for a socket
        // that is dropped.
        QVERIFY(!statuses.contains(Global::Receiving));
        QVERIFY(QTest::qWaitFor([&] { return f.service.socketCount(kAlice) == 0; }, 10000));
        QTest::qWait(10 * fastTimings().reconnectDelayMs);
        QCOMPARE(f.service.socketCount(kAlice), 0);
        QCOMPARE(chatConfirmations, 0);
    }

    // Logout, then a new login whose first attempt fails: the new session still connects.
    void reloginAfterLogout()
    {
        signIn(QStringLiteral("alice"));
        QVERIFY(startAndSubscribe());
        SocketService::closedByUser = true;
        QCoro::waitFor(SocketService::close());

        signIn(QStringLiteral("bob"));
        f.service.setRefuseHandshakes(true);
        // Has to clear closedByUser left over from the logout. If the flag stayed set, the failed
        // first attempt would schedule no retry and the new session would stay offline.
        auto start = SocketService::startSocket();
        QVERIFY(QTest::qWaitFor([&] { return start.isReady(); }, 10000));
        QVERIFY(!SocketService::isOpen());
        f.service.setRefuseHandshakes(false);
        // The first confirmation came from Alice's socket, the second from Bob's. The subscription
        // itself outlived the logout, as nothing adds it again.
        QVERIFY(QTest::qWaitFor([&] { return SocketService::isOpen() && chatConfirmations == 2; }, 10000));
        QCOMPARE(f.service.socketCount(kBob), 1);
        QCOMPARE(f.service.socketCount(kAlice), 0);
        QVERIFY(!SocketService::closedByUser);
    }

    // "no-login": the session ends on this device too, the login page replaces
    // everything, and the dead session never reconnects.
    void noLoginEndsSession()
    {
        AppRouter::resetForTest();
        AppRouter::setUp();
        // Must run before the session is revoked, since it prepares the handling of the service's
        // "system" side that this test depends on.
        QCoro::waitFor(SystemAction::init());
        signIn(QStringLiteral("alice"));
        QVERIFY(startAndSubscribe());
        QVERIFY(Global::instance()->isLogin());
        QSignalSpy opened(&f.service, &LocalService::socketOpened);

        // At least one, not exactly one: each sign-in as Alice opens a session of its own, and
        // those of earlier tests may still exist.
        QVERIFY(f.service.revokeSessions(kAlice) >= 1);
        QVERIFY(QTest::qWaitFor([&] { return !Global::instance()->isLogin() && !SocketService::isOpen(); }, 10000));
        // Waited for separately because the page change may finish after the login state and the
        // socket are gone.
        QVERIFY(QTest::qWaitFor([&] { return AppRouter::pathList() == QStringList{QStringLiteral("/pages/login")}; },
                                10000));
        QVERIFY(SocketService::closedByUser);
        // Null, not empty: the entries have to be removed from storage, or a later start could
        // pick up the dead session.
        QVERIFY(LocalStorage::get(QStringLiteral("token")).isNull());
        QVERIFY(LocalStorage::get(QStringLiteral("info")).isNull());
        QVERIFY(LocalStorage::get(QStringLiteral("private_pem")).isNull());
        QCOMPARE(AppRouter::tabPageName(), QStringLiteral("index"));

        // Gives both ways back a chance, silence on the fake clock and ten periods of the liveness
        // timer, before checking that no socket was opened.
        clock.advance(60000);
        QTest::qWait(10 * fastTimings().liveCheckMs);
        QCOMPARE(opened.count(), 0);
        QCOMPARE(f.service.socketCount(kAlice), 0);
        AppRouter::resetForTest();
    }
};

QTEST_MAIN(TestSocket)
#include "tst_socket.moc"
