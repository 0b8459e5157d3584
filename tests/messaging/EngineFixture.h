#pragma once

// The message engine signed in as alice against the local service in-process, with bob
// (and carol) as raw push clients. Timers are shrunk; nothing waits on a clock.

#include "ServiceFixture.h"
#include "TestTimes.h"
#include "ViewSupport.h"

#include "messaging/ChatLogic.h"
#include "DbTestUtil.h"
#include "crypto/Envelope.h"
#include "core/Global.h"
#include "messaging/ImMessageAction.h"
#include "core/LocalStorage.h"
#include "core/Request.h"
#include "messaging/SocketService.h"
#include "messaging/SubscribeAction_p.h"
#include "messaging/SystemAction.h"
#include "core/VymEncrypt.h"

#include <QJsonArray>
#include <QNetworkReply>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <memory>

namespace enginetest {

inline const QString kAlice = QStringLiteral("1");
inline const QString kBob = QStringLiteral("2");
inline const QString kCarol = QStringLiteral("3");
inline const QString kGroup = QStringLiteral("1001");

inline QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

class EngineFixture
{
public:
    ServiceFixture f;
    ServiceSession alice;
    std::unique_ptr<ServiceClient> bobRest;
    ServiceSession bob;
    std::unique_ptr<PushClient> bobPush;

    bool startService(LocalService::Options options = {})
    {
        QStandardPaths::setTestModeEnabled(true);
        if (!f.start(options))
            return false;
        f.useForClient();
        MyHttpOverrides::install();
        dbtest::useGlobalUserId();
        Global::instance()->setSystemInfo(SystemInfo::fromMap({{QStringLiteral("app_version"), QStringLiteral("1.0.0")},
                                           {QStringLiteral("app_build"), QStringLiteral("1")},
                                           {QStringLiteral("system"), QStringLiteral("windows")},
                                           {QStringLiteral("device_name"), QStringLiteral("engine test")}}));
        SocketService::setNetworkMonitorFactory([] { return std::make_unique<NetworkMonitor>(); });
        return true;
    }

    // Signs alice in locally (session keys and user record) with an empty database.
    bool signInAlice()
    {
        ServiceClient rest(f);
        alice = rest.login(QStringLiteral("alice"), QStringLiteral("demo1234"));
        if (!alice.isValid())
            return false;
        VymEncrypt::clearUserPem();
        LocalStorage::save(QStringLiteral("token"), alice.token);
        LocalStorage::save(QStringLiteral("public_pem"), QString::fromLatin1(alice.publicPem));
        LocalStorage::save(QStringLiteral("private_pem"), QString::fromLatin1(alice.privatePem));
        Global::instance()->setUserInfo(UserInfo::fromJson(alice.user.toVariantMap()));
        dbtest::run(ImDb::remove());
        dbtest::run(ImDb::open());
        return true;
    }

    // A fresh engine: the channel connected, "chat" confirmed and the first catch-up done.
    bool startEngine(ImMessageAction::Timings timings = fastTimings())
    {
        SocketService::resetForTest();
        SocketService::Timings st;
        st.liveCheckMs = 50;
        st.reconnectDelayMs = 50;
        // The service answers pings in this thread: a long step of either side (a slow
        // build, a loaded machine) is no silence of the channel.
        st.silenceLimitMs = testtime::ms(int(st.silenceLimitMs));
        SocketService::setTimings(st);
        SubscribeAction::resetForTest();
        SubscribeAction::init();
        ImMessageAction::resetEngineForTest();
        ImMessageAction::setTimings(timings);
        ChatLogic::resetForTest();
        ChatLogic::hooks().fetchDetails = false;
        dbtest::run(ImMessageAction::init());
        Global::instance()->setAppStatus(Global::Connecting);
        SocketService::startSocket();
        return QTest::qWaitFor(
            [] { return SocketService::isOpen() && Global::instance()->appStatus() == Global::Normal; },
            testtime::ms(10000));
    }

    void stopEngine()
    {
        ImMessageAction::dispose();
        SocketService::closedByUser = true;
        dbtest::run(SocketService::close());
        SocketService::resetForTest();
        // A call still running as the process ends leaves the network thread's objects behind.
        QTest::qWaitFor(
            [] {
                const auto replies = Request::httpClient()->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
                return std::none_of(replies.begin(), replies.end(), [](QNetworkReply *r) { return r->isRunning(); });
            },
            testtime::ms(10000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Work that was still under way (a catch-up of the retry timer) may wait for the
        // database; quitting as the application does ends it, instead of leaving it
        // suspended past exit. No database work succeeds after this.
        viewtest::quitAsTheApplication();
    }

    static ImMessageAction::Timings fastTimings()
    {
        ImMessageAction::Timings t;
        t.retryMs = 100;
        return t;
    }

    bool connectBob()
    {
        if (bobPush)
            return true;
        bobRest = std::make_unique<ServiceClient>(f);
        bob = bobRest->login(QStringLiteral("bob"), QStringLiteral("demo1234"));
        if (!bob.isValid())
            return false;
        bobPush = std::make_unique<PushClient>(f, bob);
        return bobPush->open() && bobPush->subscribe();
    }

    // bob sends a chat message ({"action": "send"} plus the fields).
    void bobSends(const QJsonObject &fields)
    {
        QJsonObject data = fields;
        data.insert(QStringLiteral("action"), QStringLiteral("send"));
        bobPush->send(QStringLiteral("chat"), data);
    }

    // The inner frames the service received from a user, of flag "chat".
    QList<QJsonObject> chatFramesFrom(const QString &userId) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &inner : f.framesIn(userId, QStringLiteral("chat")))
            out << inner.value(QStringLiteral("data")).toObject();
        return out;
    }

    int framesFrom(const QString &userId, const QString &action, const QString &uuid) const
    {
        int n = 0;
        for (const QJsonObject &d : chatFramesFrom(userId))
            if (d.value(QStringLiteral("action")).toString() == action
                && d.value(QStringLiteral("uuid")).toString() == uuid)
                ++n;
        return n;
    }

    // A catch-up reply sealed for alice holding these items, served for the next request.
    void scriptCatchUp(const QJsonArray &items, int times = 1)
    {
        LocalService::ScriptedReply r;
        r.path = QStringLiteral("/api/v1/user/chat/message");
        r.method = QStringLiteral("GET");
        r.body = {{QStringLiteral("status"), QStringLiteral("success")},
                  {QStringLiteral("message"), QString()},
                  {QStringLiteral("data"),
                   Envelope::seal(QJsonDocument(items).toJson(QJsonDocument::Compact), alice.publicPem)}};
        r.times = times;
        f.service.scriptReply(r);
    }

    int catchUpRequests() const
    {
        int n = 0;
        for (const QJsonValue &v : f.service.requestLog())
            if (v.toObject().value(QStringLiteral("path")).toString() == QLatin1String("/api/v1/user/chat/message"))
                ++n;
        return n;
    }
};

// Rows of the open database as maps.
inline DbRows rows(const QString &sql, const QVariantList &args = {})
{
    return dbtest::run(ImDb::query(sql, args));
}

inline std::optional<QVariantMap> messageRow(const QString &uuid)
{
    const DbRows r = rows(QStringLiteral("SELECT * FROM message_list WHERE uuid=?"), {uuid});
    if (r.isEmpty())
        return std::nullopt;
    return r.first();
}

inline int statusOf(const QString &uuid)
{
    const auto r = messageRow(uuid);
    return r ? r->value(QStringLiteral("status")).toInt() : -1;
}

inline int countRows(const QString &sql, const QVariantList &args = {})
{
    const DbRows r = rows(sql, args);
    return r.isEmpty() ? 0 : r.first().first().toInt();
}

inline QJsonObject textMessage(const QString &uuid, const QString &text, const QString &peer = kAlice)
{
    return {{QStringLiteral("uuid"), uuid},
            {QStringLiteral("type"), QStringLiteral("text")},
            {QStringLiteral("data"), text},
            {QStringLiteral("user_id"), peer}};
}

// One of alice's own messages to bob, written straight into the database.
inline bool insertOwnRow(const QString &uuid, int status, const QString &createdAt,
                         const QString &content = QStringLiteral("mine"))
{
    return dbtest::run(
               ImDb::insert(QStringLiteral("message_list"), {{QStringLiteral("uuid"), uuid},
                                                             {QStringLiteral("user_id"), kBob},
                                                             {QStringLiteral("group_id"), QString()},
                                                             {QStringLiteral("send_user_id"), QString()},
                                                             {QStringLiteral("content"), content},
                                                             {QStringLiteral("msg_type"), QStringLiteral("text")},
                                                             {QStringLiteral("action"), QStringLiteral("send")},
                                                             {QStringLiteral("status"), status},
                                                             {QStringLiteral("time"), createdAt},
                                                             {QStringLiteral("created_at"), createdAt}}))
        .has_value();
}

} // namespace enginetest
