// Relation changes against the local service: blocking stops a user's messages and
// unblocking lets them through again; blocking a stranger does not make them a contact;
// a refused or expired call changes neither the record nor the open chat's info, and runs
// no success callback; the account search keeps a found user for the profile page only.

#include "EngineFixture.h"

#include "messaging/ChatLogic.h"
#include "contacts/Contacts.h"
#include "contacts/FriendAction.h"
#include "core/Global.h"

#include <QtTest>

using namespace enginetest;

namespace {

// The profile written out, so each case reads the flags as the cache would.
std::optional<QVariantMap> change(const QVariantMap &record, Contacts::Relation relation)
{
    const auto changed = dbtest::run(Contacts::changeRelation(Profile::fromJson(record), relation));
    if (!changed)
        return std::nullopt;
    return changed->toJson();
}

} // namespace

class TestRelations : public QObject
{
    Q_OBJECT

private:
    EngineFixture e;

    // bob's text to alice, and the service's answer to bob for it.
    QString bobSendsText(const QString &text)
    {
        const QString uuid = newUuid();
        e.bobSends({{"type", "text"}, {"data", text}, {"uuid", uuid}, {"user_id", kAlice}, {"group_id", ""}});
        QString answer;
        QTest::qWaitFor(
            [&] {
                for (const QJsonObject &frame : std::as_const(e.bobPush->frames)) {
                    const QJsonObject data = frame.value(QStringLiteral("data")).toObject();
                    // "chat-arrived" only says the frame reached the service; the verdict follows it.
                    if (data.value(QStringLiteral("type")).toString() == QLatin1String("response")
                        && data.value(QStringLiteral("uuid")).toString() == uuid
                        && data.value(QStringLiteral("data")).toString() != QLatin1String("chat-arrived"))
                        answer = data.value(QStringLiteral("data")).toString();
                }
                return !answer.isEmpty();
            },
            5000);
        return answer;
    }

    void scriptFailure(const QString &path, int status)
    {
        LocalService::ScriptedReply r;
        r.path = path;
        r.method = QStringLiteral("PUT");
        r.status = status;
        r.body = {{"status", "error"}, {"message", "refused"}};
        e.f.service.scriptReply(r);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(e.startService(), qPrintable(e.f.service.errorString()));
        QVERIFY(e.signInAlice());
        QVERIFY(e.startEngine());
        QVERIFY(e.connectBob());
    }

    void cleanupTestCase() { e.stopEngine(); }

    void init() { FriendAction::resetForTest(); }

    // A blocked contact's messages fail and never reach alice; unblocked, they arrive.
    void blockAndUnblock()
    {
        const QVariantMap bob{{"user_id", kBob}, {"name", "Bob Li"}, {"is_friend", true}, {"is_black", false}};
        QCOMPARE(bobSendsText(QStringLiteral("before")), QStringLiteral("send"));

        const auto blocked = change(bob, Contacts::Relation::Block);
        QVERIFY(blocked);
        QCOMPARE(blocked->value("is_black"), QVariant(true));
        QCOMPARE(blocked->value("is_friend"), QVariant(true));
        QCOMPARE(bobSendsText(QStringLiteral("while blocked")), QStringLiteral("fail"));

        const auto unblocked = change(*blocked, Contacts::Relation::Unblock);
        QVERIFY(unblocked);
        QCOMPARE(unblocked->value("is_black"), QVariant(false));
        QCOMPARE(bobSendsText(QStringLiteral("after")), QStringLiteral("send"));
        QTRY_COMPARE(
            rows(QStringLiteral("SELECT content FROM message_list WHERE user_id=? AND content='after'"), {kBob}).size(),
            1);
        QVERIFY(rows(QStringLiteral("SELECT * FROM message_list WHERE content='while blocked'")).isEmpty());
    }

    // Blocking someone who is not a contact keeps "is_friend" false.
    void blockingAStrangerKeepsIsFriend()
    {
        const QVariantMap erin{{"user_id", "5"}, {"name", "Erin Liu"}, {"is_friend", false}, {"is_black", false}};
        const auto blocked = change(erin, Contacts::Relation::Block);
        QVERIFY(blocked);
        QCOMPARE(blocked->value("is_black"), QVariant(true));
        QCOMPARE(blocked->value("is_friend"), QVariant(false));
        QVERIFY(change(*blocked, Contacts::Relation::Unblock));
    }

    // A found account becomes Global.searchUser (the profile page opened without parameters
    // shows it); a miss or an empty keyword leaves the last record there.
    void accountSearch_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<bool>("found");
        QTest::newRow("account name") << "erin" << true;
        QTest::newRow("phone") << "13800000005" << true;
        QTest::newRow("nobody") << "nobody" << false;
        QTest::newRow("empty keyword") << "" << false;
    }
    void accountSearch()
    {
        QFETCH(QString, keyword);
        QFETCH(bool, found);
        const Profile last = Profile::fromJson({{"id", "earlier"}, {"username", "earlier"}});
        Global::instance()->setSearchUser(last);
        QCOMPARE(dbtest::run(Contacts::searchUser(keyword)), found);
        const Profile shown = Global::instance()->searchUser();
        if (found) {
            QCOMPARE(shown.username, QStringLiteral("erin"));
            QCOMPARE(shown.id, QStringLiteral("5"));
        } else {
            QCOMPARE(shown, last);
        }
    }

    // A refusal or an expired session changes nothing: no flags, no chat info, no callback.
    void failedCallsChangeNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("refused") << 500;
        QTest::newRow("session ended") << 401;
    }
    void failedCallsChangeNothing()
    {
        QFETCH(int, status);
        if (LocalStorage::get(QStringLiteral("token")).toString().isEmpty())
            QVERIFY(e.signInAlice());
        ChatLogic::init(QStringLiteral("relations"), {.userId = kBob, .groupId = QString(), .title = "Bob Li"});
        ChatLogic::setInfo({.uuid = "_2", .isFriend = true, .isBlack = false});
        const ChatFacts before = ChatLogic::getInfo(QStringLiteral("_2"))->facts();

        scriptFailure(QStringLiteral("/api/v1/user/friend/black/2"), status);
        const QVariantMap bob{{"user_id", kBob}, {"is_friend", true}, {"is_black", false}};
        QVERIFY(!change(bob, Contacts::Relation::Block));
        QVERIFY(ChatLogic::getInfo(QStringLiteral("_2"))->facts() == before);

        scriptFailure(QStringLiteral("/api/v1/user/friend/black/2"), status);
        bool ran = false;
        QVERIFY(!dbtest::run(FriendAction::addToBlack(kBob, [&ran] { ran = true; })));
        QVERIFY(!ran);
        ChatLogic::dispose(QStringLiteral("relations"));
        e.f.service.clearScriptedReplies();
    }
};

QTEST_MAIN(TestRelations)
#include "tst_relations.moc"
