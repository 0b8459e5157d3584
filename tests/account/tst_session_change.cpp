// One user signs out and the next signs in, through the real UserAction.login and
// logout with the message engine running: nothing the first session kept or still had in
// flight reaches the second user's file, and nothing at all is written after a logout.
#include "SignInFixture.h"

#include "../messaging/DbTestUtil.h"

#include "account/Account.h"
#include "messaging/ChatLogic.h"
#include "crypto/Envelope.h"
#include "core/Global.h"
#include "messaging/db/ImDb.h"
#include "messaging/ImMessageAction.h"
#include "messaging/SocketMessage.h"
#include "messaging/SocketService.h"
#include "messaging/SubscribeAction_p.h"
#include "messaging/SystemAction.h"
#include "account/UserAction.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

using namespace signin;

namespace {

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString dataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString dbPath(const QString &userId)
{
    return QDir(dataDir()).filePath(ImDb::fileNameFor(userId));
}

// A one-to-one message of the peer, as the service delivers it.
QJsonObject messageFrom(const QString &peer, const QString &uuid)
{
    return {{QStringLiteral("uuid"), uuid},
            {QStringLiteral("type"), QStringLiteral("text")},
            {QStringLiteral("data"), QStringLiteral("hello")},
            {QStringLiteral("user_id"), peer},
            {QStringLiteral("group_id"), QString()},
            {QStringLiteral("send_user_id"), peer},
            {QStringLiteral("time"), QStringLiteral("2024-05-01 12:00:00")},
            {QStringLiteral("user"),
             QJsonObject{{QStringLiteral("name"), QStringLiteral("Carol")},
                         {QStringLiteral("avatar"), QStringLiteral("https://example.invalid/c.png")}}},
            {QStringLiteral("remind"), true}};
}

// Rows of a file read beside the client's own connection.
int count(const QString &path, const QString &sql)
{
    if (!QFileInfo::exists(path))
        return 0;
    dbtest::RawDb raw(path);
    sqlite3_busy_timeout(raw.handle(), 10000);
    const QStringList rows = raw.rows(sql.toUtf8());
    return rows.isEmpty() ? 0 : rows.first().toInt();
}

// Every database file of the data folder that holds the message.
QStringList filesHolding(const QString &uuid)
{
    QStringList found;
    for (const QString &name : QDir(dataDir()).entryList({QStringLiteral("im_user_*.db")}, QDir::Files)) {
        const QString path = QDir(dataDir()).filePath(name);
        if (count(path, QStringLiteral("SELECT COUNT(*) FROM message_list WHERE uuid='%1'").arg(uuid)) > 0)
            found << name;
    }
    return found;
}

} // namespace

class TstSessionChange : public QObject
{
    Q_OBJECT

private:
    SignInWorld w;
    QString m_alice, m_bob, m_carol;
    QString m_alicePem, m_bobPem;

    // Signed in with the channel online: "chat" subscribed and its first catch-up done.
    void loginAs(const QString &username)
    {
        QCoro::waitFor(UserAction::login(w.loginReply(username)));
        QVERIFY(
            QTest::qWaitFor([] { return SocketService::isOpen() && Global::instance()->appStatus() == Global::Normal; },
                            10000));
    }

    void logout()
    {
        QVERIFY(QCoro::waitFor(UserAction::logout()));
        QVERIFY(!Global::instance()->isLogin());
    }

    // The next catch-up of that user (sealed under their key) holds these items.
    void scriptCatchUp(const QString &publicPem, const QJsonArray &items, bool hold = false)
    {
        LocalService::ScriptedReply r;
        r.path = QStringLiteral("/api/v1/user/chat/message");
        r.method = QStringLiteral("GET");
        r.body = {{QStringLiteral("status"), QStringLiteral("success")},
                  {QStringLiteral("message"), QString()},
                  {QStringLiteral("data"),
                   Envelope::seal(QJsonDocument(items).toJson(QJsonDocument::Compact), publicPem.toLatin1())}};
        r.hold = hold;
        w.fixture.service.scriptReply(r);
    }

    void receives(const QString &userId, const QString &uuid)
    {
        QCOMPARE(w.fixture.service.pushFrame(userId, {{QStringLiteral("flag"), QStringLiteral("chat")},
                                                      {QStringLiteral("data"), messageFrom(m_carol, uuid)}}),
                 1);
        QTRY_COMPARE_WITH_TIMEOUT(filesHolding(uuid), QStringList{ImDb::fileNameFor(userId)}, 10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(w.start());
        // The engine as start-up wires it: the system and chat subscriptions.
        QCoro::waitFor(SystemAction::init());
        ImMessageAction::resetEngineForTest();
        ImMessageAction::setTimings({.retryMs = 600000, .resendAfterSec = 5}); // only the catch-ups a row starts
        QCoro::waitFor(ImMessageAction::init());
        ChatLogic::hooks().fetchDetails = false;
        const QVariantMap alice = w.loginReply(QStringLiteral("alice"));
        const QVariantMap bob = w.loginReply(QStringLiteral("bob"));
        m_alice = SignInWorld::userId(alice);
        m_bob = SignInWorld::userId(bob);
        m_carol = SignInWorld::userId(w.loginReply(QStringLiteral("carol")));
        m_alicePem = alice.value(QStringLiteral("public_key")).toString();
        m_bobPem = bob.value(QStringLiteral("public_key")).toString();
    }

    void cleanupTestCase() { w.quit(); }

    void init()
    {
        w.reset();
        QVERIFY(ImDb::openPath().isEmpty());
        for (const QString &name : QDir(dataDir()).entryList({QStringLiteral("im_user_*")}, QDir::Files))
            QFile::remove(QDir(dataDir()).filePath(name));
    }

    void nothingOfOneSessionReachesTheNext_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("the next user stores the same sender") << "sender";
        QTest::newRow("a kept catch-up batch stays with its user") << "kept batch";
        QTest::newRow("a catch-up reply after logout writes nothing") << "late reply";
    }

    void nothingOfOneSessionReachesTheNext()
    {
        QFETCH(QString, step);
        if (step == QLatin1String("sender")) {
            // alice receives from carol and signs out; bob receives from carol, and
            // carol's sender row is in bob's file as well.
            loginAs(QStringLiteral("alice"));
            receives(m_alice, newUuid());
            QTRY_COMPARE(count(dbPath(m_alice),
                               QStringLiteral("SELECT COUNT(*) FROM chat_user WHERE user_id='%1'").arg(m_carol)),
                         1);
            logout();
            loginAs(QStringLiteral("bob"));
            receives(m_bob, newUuid());
            QTRY_COMPARE(count(dbPath(m_bob),
                               QStringLiteral("SELECT COUNT(*) FROM chat_user WHERE user_id='%1'").arg(m_carol)),
                         1);
        } else if (step == QLatin1String("kept batch")) {
            // bob's catch-up cannot be stored and is kept; after bob signs out and alice
            // signs in, alice's catch-ups never store it in her file.
            loginAs(QStringLiteral("bob"));
            {
                dbtest::RawDb raw(dbPath(m_bob));
                sqlite3_busy_timeout(raw.handle(), 10000);
                QVERIFY(
                    raw.exec("CREATE TRIGGER refuse_insert BEFORE INSERT ON message_list "
                             "BEGIN SELECT x FROM no_such_table; END;"));
            }
            const QString kept = newUuid();
            scriptCatchUp(m_bobPem, QJsonArray{messageFrom(m_carol, kept)});
            QCoro::waitFor(ImMessageAction::getOfflineMessage());
            QCOMPARE(ImMessageAction::pendingOfflineCount(), 1);
            logout();
            QCOMPARE(ImMessageAction::pendingOfflineCount(), 0);
            loginAs(QStringLiteral("alice"));
            QCoro::waitFor(ImMessageAction::getOfflineMessage());
            const QString mine = newUuid();
            receives(m_alice, mine);
            QCOMPARE(filesHolding(kept), QStringList());
        } else {
            // alice's catch-up is still waiting for its reply when she signs out: it does
            // not hold up bob's first catch-up, and when it comes at last it lands in no
            // file at all, neither hers nor a file of nobody nor bob's.
            loginAs(QStringLiteral("alice"));
            const QString late = newUuid();
            scriptCatchUp(m_alicePem, QJsonArray{messageFrom(m_carol, late)}, true);
            auto fetch = ImMessageAction::getOfflineMessage();
            QTRY_COMPARE_WITH_TIMEOUT(w.fixture.service.heldReplyCount(), 1, 10000);
            logout();
            QVERIFY(ImDb::openPath().isEmpty());
            const int before = w.requestCount(QStringLiteral("/api/v1/user/chat/message"));
            loginAs(QStringLiteral("bob"));
            QCOMPARE(w.requestCount(QStringLiteral("/api/v1/user/chat/message")), before + 1);
            QCOMPARE(w.fixture.service.releaseHeldReplies(), 1);
            QCoro::waitFor(std::move(fetch));
            receives(m_bob, newUuid());
            QCOMPARE(filesHolding(late), QStringList());
            QVERIFY(!QFileInfo::exists(QDir(dataDir()).filePath(ImDb::fileNameFor(QVariant()))));
            QCOMPARE(QFileInfo(ImDb::openPath()).fileName(), ImDb::fileNameFor(m_bob));
        }
    }

    // Enter pressed three times: one sign-in, and the channel ends online.
    void threeSubmitsSignInOnce()
    {
        w.fixture.service.clearLogs();
        const LoginForm form{.username = QStringLiteral("alice"), .password = kPassword};
        auto first = Account::submitLogin(form);
        QVERIFY(Account::loginRunning());
        auto second = Account::submitLogin(form);
        auto third = Account::submitLogin(form);
        QVERIFY(!QCoro::waitFor(std::move(third)));
        QVERIFY(!QCoro::waitFor(std::move(second)));
        QVERIFY(QCoro::waitFor(std::move(first)));
        QVERIFY(!Account::loginRunning());
        QCOMPARE(w.requestCount(QStringLiteral("/api/v1/user/login")), 1);
        QVERIFY(
            QTest::qWaitFor([] { return SocketService::isOpen() && Global::instance()->appStatus() == Global::Normal; },
                            10000));
        receives(m_alice, newUuid());
    }

    // A newer sign-in replaced the token the open channel speaks for: the channel opens
    // again with the current one instead of sending frames the service drops.
    void aChannelOfAnEarlierTokenOpensAgain()
    {
        loginAs(QStringLiteral("alice"));
        const QVariantMap newer = w.loginReply(QStringLiteral("alice"));
        QCoro::waitFor(UserAction::update(newer));
        QVERIFY(fails(SocketService::send(SocketMessage(QStringLiteral("probe"), QStringLiteral("x")))));
        QVERIFY(
            QTest::qWaitFor([] { return SocketService::isOpen() && Global::instance()->appStatus() == Global::Normal; },
                            10000));
        QTRY_COMPARE(w.fixture.service.socketCount(m_alice), 1);
        receives(m_alice, newUuid());
    }
};

QTEST_MAIN(TstSessionChange)
#include "tst_session_change.moc"
