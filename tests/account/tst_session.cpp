// The user session against the local service: the login order, the teardown after a
// logout and after a 401, the init retry, and quick logout-login sequences.
#include "SignInFixture.h"

#include "core/AppRouter.h"
#include "core/Global.h"
#include "messaging/db/ImDb.h"
#include "core/LocalStorage.h"
#include "messaging/SocketService.h"
#include "messaging/SystemAction.h"
#include "account/UserAction.h"
#include "core/WidgetNotify.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace signin;

namespace {

struct ChannelStart
{
    bool dbOpen = false;
    QString dbPath;
};

} // namespace

class TstSession : public QObject
{
    Q_OBJECT

private:
    SignInWorld w;
    QList<ChannelStart> m_starts;

    // Every channel start, with the database state at that moment; then the real start.
    void recordChannelStarts()
    {
        m_starts.clear();
        UserAction::setSocketStarter([this] {
            m_starts << ChannelStart{ImDb::isOpen(), QFileInfo(ImDb::openPath()).fileName()};
            SocketService::startSocket();
        });
    }

    void failUserInfo(int times, int status = 500)
    {
        LocalService::ScriptedReply s;
        s.path = QStringLiteral("/api/v1/user/user/info");
        s.status = status;
        s.body = {{QStringLiteral("message"),
                   status == 401 ? QStringLiteral("Please log in again") : QStringLiteral("Busy")}};
        s.times = times;
        w.fixture.service.scriptReply(s);
    }

    // The channel of that user is connected, as the service sees it.
    bool connected(const QString &userId)
    {
        return QTest::qWaitFor([&] { return w.fixture.service.socketCount(userId) == 1 && SocketService::isOpen(); },
                               10000);
    }

    void loginAs(const QString &username) { QCoro::waitFor(UserAction::login(w.loginReply(username))); }

private slots:
    void initTestCase() { QVERIFY(w.start()); }
    void cleanupTestCase() { w.stop(); }

    void init()
    {
        w.reset();
        w.fixture.service.clearLogs();
        recordChannelStarts();
    }

    void coldStartHasNoSession()
    {
        QCoro::waitFor(UserAction::init(true));
        QVERIFY(Global::instance()->userInfo().isEmpty());
        QVERIFY(!UserAction::inited());
        QVERIFY(!UserAction::retryPending());
        QVERIFY(m_starts.isEmpty());
    }

    // The new user's database is open before the channel starts, and it is that user's.
    void loginOpensDatabaseBeforeChannel()
    {
        AppRouter::setTabPageName(QStringLiteral("my"));
        const QVariantMap reply = w.loginReply(QStringLiteral("alice"));
        QCoro::waitFor(UserAction::login(reply));

        QVERIFY(Global::instance()->isLogin());
        QVERIFY(UserAction::inited());
        for (const QString &key : LocalStorage::keys())
            QVERIFY2(!LocalStorage::get(key).toString().isEmpty(), qPrintable(key));
        QCOMPARE(UserAction::token().toString(), reply.value(QStringLiteral("token")).toString());
        QCOMPARE(UserAction::info().username, QStringLiteral("alice"));

        QCOMPARE(m_starts.size(), 1);
        QVERIFY(m_starts[0].dbOpen);
        QCOMPARE(m_starts[0].dbPath, ImDb::fileNameFor(SignInWorld::userId(reply)));
        QVERIFY(connected(SignInWorld::userId(reply)));
        // The home frame is asked for on the first tab.
        QCOMPARE(AppRouter::tabPageName(), QStringLiteral("index"));
        QCOMPARE(AppRouter::pathList(), QStringList{QStringLiteral("/")});
    }

    void teardown_data()
    {
        QTest::addColumn<bool>("viaLogout");
        QTest::newRow("logout") << true;
        QTest::newRow("401") << false;
    }

    // After the end of a session the keys are gone, the channel stays closed, and the
    // next login connects again.
    void teardown()
    {
        QFETCH(bool, viaLogout);
        const QVariantMap alice = w.loginReply(QStringLiteral("alice"));
        const QString aliceId = SignInWorld::userId(alice);
        QCoro::waitFor(UserAction::login(alice));
        QVERIFY(connected(aliceId));
        AppRouter::setTabPageName(QStringLiteral("my"));

        QSignalSpy opened(&w.fixture.service, &LocalService::socketOpened);
        if (viaLogout) {
            QVERIFY(QCoro::waitFor(UserAction::logout()));
        } else {
            failUserInfo(1, 401);
            QVERIFY(!QCoro::waitFor(UserAction::loadInfo()));
        }

        QVERIFY(SignInWorld::sessionKeysGone());
        QVERIFY(Global::instance()->userInfo().isEmpty());
        QVERIFY(!UserAction::inited());
        QCOMPARE(AppRouter::tabPageName(), QStringLiteral("index"));
        QVERIFY(SocketService::closedByUser);
        QTRY_COMPARE(w.fixture.service.socketCount(aliceId), 0);
        // The login page, alone on the root navigator.
        QTRY_COMPARE(AppRouter::pathList(), QStringList{QStringLiteral("/pages/login")});

        // Liveness checks and network changes find the channel closed by request.
        for (int i = 0; i < 5; ++i) {
            SocketService::liveManager();
            QTest::qWait(20);
        }
        QCOMPARE(opened.count(), 0);
        QVERIFY(!SocketService::isOpen());

        // Signing in again connects.
        const QVariantMap bob = w.loginReply(QStringLiteral("bob"));
        QCoro::waitFor(UserAction::login(bob));
        QVERIFY(connected(SignInWorld::userId(bob)));
        QCOMPARE(w.fixture.service.socketCount(aliceId), 0);
        QCOMPARE(QFileInfo(ImDb::openPath()).fileName(), ImDb::fileNameFor(SignInWorld::userId(bob)));
    }

    // A failed logout request keeps the session as it was.
    void failedLogoutKeepsSession()
    {
        loginAs(QStringLiteral("carol"));
        LocalService::ScriptedReply s;
        s.path = QStringLiteral("/api/v1/user/user/logout");
        s.status = 500;
        s.body = {{QStringLiteral("message"), QStringLiteral("Busy")}};
        w.fixture.service.scriptReply(s);
        QVERIFY(!QCoro::waitFor(UserAction::logout()));
        QVERIFY(Global::instance()->isLogin());
        QVERIFY(UserAction::inited());
        QVERIFY(!UserAction::token().toString().isEmpty());
    }

    // The first load fails: the login still ends on the home frame, the load is retried
    // on one timer, and only its success starts the channel.
    void initRetriesFailedFirstLoad()
    {
        failUserInfo(3);
        const QVariantMap reply = w.loginReply(QStringLiteral("dave"));
        QCoro::waitFor(UserAction::login(reply));
        QVERIFY(Global::instance()->isLogin());
        QCOMPARE(AppRouter::pathList(), QStringList{QStringLiteral("/")});

        QTRY_VERIFY(UserAction::inited());
        QVERIFY(!UserAction::retryPending());
        QCOMPARE(m_starts.size(), 1);
        QCOMPARE(w.requestCount(QStringLiteral("/user/info")), 4);
        QVERIFY(connected(SignInWorld::userId(reply)));
    }

    // Two calls during one load make one request and one channel.
    void initTwiceStartsOnce()
    {
        QCoro::waitFor(UserAction::update(w.loginReply(QStringLiteral("erin"))));
        auto first = UserAction::init();
        auto second = UserAction::init();
        QVERIFY(UserAction::initRunning());
        QCoro::waitFor(std::move(second));
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(UserAction::init());
        QCOMPARE(w.requestCount(QStringLiteral("/user/info")), 1);
        QCOMPARE(m_starts.size(), 1);
    }

    // Logging out while the retry is pending, or while a load is in flight, and in
    // again at once leaves one retry chain and one channel.
    void quickLogoutAndLogin()
    {
        failUserInfo(1000);
        const QVariantMap first = w.loginReply(QStringLiteral("alice"));
        const QString aliceId = SignInWorld::userId(first);
        QCoro::waitFor(UserAction::login(first));
        QVERIFY(UserAction::retryPending());
        // The end of the session ends its retry chain.
        QCoro::waitFor(UserAction::clearLoginInfo());
        QVERIFY(!UserAction::retryPending());
        QCoro::waitFor(UserAction::login(w.loginReply(QStringLiteral("alice"))));
        QVERIFY(UserAction::retryPending());

        // A load in flight when the session ends.
        auto inFlight = UserAction::init();
        QCoro::waitFor(UserAction::clearLoginInfo());
        QVERIFY(!UserAction::retryPending());

        QCoro::waitFor(UserAction::login(w.loginReply(QStringLiteral("alice"))));
        QCoro::waitFor(std::move(inFlight));
        w.fixture.service.clearScriptedReplies();

        QTRY_VERIFY(UserAction::inited());
        QVERIFY(connected(aliceId));
        QCOMPARE(m_starts.size(), 1);
        // Nothing is left to fire: no further loads arrive.
        const int loads = w.requestCount(QStringLiteral("/user/info"));
        QTest::qWait(200);
        QCOMPARE(w.requestCount(QStringLiteral("/user/info")), loads);
        QVERIFY(!UserAction::retryPending());
        QCOMPARE(w.fixture.service.socketCount(aliceId), 1);
    }

    // A login reply without a session is refused, and nothing of it stays.
    void loginRollsBackOnBadReply_data()
    {
        QTest::addColumn<QString>("drop");
        QTest::newRow("no token") << "token";
        QTest::newRow("no key pair") << "private_key";
        QTest::newRow("no user") << "user";
    }

    void loginRollsBackOnBadReply()
    {
        QFETCH(QString, drop);
        QVariantMap reply = w.loginReply(QStringLiteral("bob"));
        reply.remove(drop);
        QVERIFY(fails(UserAction::login(reply)));
        QVERIFY(SignInWorld::sessionKeysGone());
        QVERIFY(!Global::instance()->isLogin());
        QVERIFY(m_starts.isEmpty());
    }

    // A step after the session was stored fails: the session is rolled back.
    void loginRollsBackWhenSessionStepFails()
    {
        // A record whose id cannot name a database file.
        QVariantMap reply = w.loginReply(QStringLiteral("bob"));
        QVariantMap user = reply.value(QStringLiteral("user")).toMap();
        user.insert(QStringLiteral("id"), QStringLiteral("../x"));
        reply.insert(QStringLiteral("user"), user);
        QVERIFY(fails(UserAction::login(reply)));
        QVERIFY(SignInWorld::sessionKeysGone());
        QVERIFY(Global::instance()->userInfo().isEmpty());
        QVERIFY(!UserAction::retryPending());
        QVERIFY(m_starts.isEmpty());
    }

    // Account removal deletes the removed user's own database file.
    void removeDeletesOwnDatabase()
    {
        loginAs(QStringLiteral("carol"));
        const QString path = ImDb::openPath();
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(QFileInfo(path).fileName().contains(UserAction::info().id));
        QCoro::waitFor(UserAction::remove());
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(SignInWorld::sessionKeysGone());
        QVERIFY(Global::instance()->userInfo().isEmpty());
        QVERIFY(SocketService::closedByUser);
    }

    // The service's "no-login" for the same session arrives while the removal runs: the
    // removed user's own file still goes, and the frame ends nothing more.
    void removeRacesNoLogin()
    {
        loginAs(QStringLiteral("carol"));
        const QString path = ImDb::openPath();
        QVERIFY(QFileInfo::exists(path));
        QSignalSpy cleared(UserAction::instance(), &UserAction::sessionCleared);
        auto removal = UserAction::remove();
        auto frame = SystemAction::error(
            {{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("data"), QStringLiteral("no-login")}});
        QCoro::waitFor(std::move(frame));
        QCoro::waitFor(std::move(removal));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(QFileInfo(path).dir().filePath(ImDb::fileNameFor(QVariant()))));
        QCOMPARE(cleared.count(), 1);
        QVERIFY(SignInWorld::sessionKeysGone());
        // Only the removal page opens the login page; the frame opened none.
        QVERIFY(!AppRouter::pathList().contains(QStringLiteral("/pages/login")));
    }

    // One stored key changes; the rest of the record, as the service sent it, and the
    // session keys stay.
    void updateUserDataKeepsTheRest()
    {
        loginAs(QStringLiteral("erin"));
        const UserInfo before = UserAction::info();
        const QVariantMap storedBefore = storedUser();
        QVERIFY(storedBefore.contains(QStringLiteral("settings")));
        const QString token = UserAction::token().toString();
        const QString pem = LocalStorage::get(QStringLiteral("private_pem")).toString();
        QCoro::waitFor(UserAction::updateUserData(QStringLiteral("bio"), QStringLiteral("Out of office")));
        UserInfo expected = before;
        expected.bio = QStringLiteral("Out of office");
        QCOMPARE(UserAction::info(), expected);
        QCOMPARE(Global::instance()->userInfo(), expected);
        QVariantMap storedExpected = storedBefore;
        storedExpected.insert(QStringLiteral("bio"), QStringLiteral("Out of office"));
        QCOMPARE(storedUser(), storedExpected);
        QCOMPARE(UserAction::token().toString(), token);
        QCOMPARE(LocalStorage::get(QStringLiteral("private_pem")).toString(), pem);
    }

    static QVariantMap storedUser()
    {
        const QByteArray json = LocalStorage::get(QStringLiteral("info")).toString().toUtf8();
        return QJsonDocument::fromJson(json).object().value(QStringLiteral("user")).toObject().toVariantMap();
    }

    void updateDataNeedsSession()
    {
        QVERIFY(fails(UserAction::updateData({{QStringLiteral("name"), QStringLiteral("x")}})));
        QVERIFY(SignInWorld::sessionKeysGone());
    }

    void setting_data()
    {
        QTest::addColumn<QVariantMap>("user");
        // Option name -> the value read back; a null text for an option nobody holds.
        QTest::addColumn<QVariantMap>("expected");
        const auto option = [](const QString &value) {
            return QVariantMap{{QStringLiteral("type"), QStringLiteral("switch")}, {QStringLiteral("value"), value}};
        };
        QTest::newRow("no settings") << QVariantMap{{QStringLiteral("username"), QStringLiteral("u")}}
                                     << QVariantMap{{QStringLiteral("a"), QString()}};
        QTest::newRow("second group wins")
            << QVariantMap{{QStringLiteral("username"), QStringLiteral("u")},
                           {QStringLiteral("settings"),
                            QVariantList{QVariantMap{{QStringLiteral("options"),
                                                      QVariantMap{{QStringLiteral("a"), option("1")},
                                                                  {QStringLiteral("b"), option("1")}}}},
                                         QVariantMap{{QStringLiteral("options"),
                                                      QVariantMap{{QStringLiteral("a"), option("0")}}}}}}}
            << QVariantMap{{QStringLiteral("a"), QStringLiteral("0")},
                           {QStringLiteral("b"), QStringLiteral("1")},
                           {QStringLiteral("c"), QString()}};
    }

    void setting()
    {
        QFETCH(QVariantMap, user);
        QFETCH(QVariantMap, expected);
        UserAction::updateNotifier(UserInfo::fromJson(user));
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QString value = UserAction::setting(it.key());
            QCOMPARE(value, it.value().toString());
            QCOMPARE(value.isNull(), it.value().toString().isNull());
        }
    }
};

QTEST_MAIN(TstSession)
#include "tst_session.moc"
