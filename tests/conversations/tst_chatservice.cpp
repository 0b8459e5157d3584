// The conversation views' operations against the local service: recalls (confirmed,
// refused, by the group owner and by an administrator), the list menu's top and mute surviving a reopen
// of the chat, which reloads the chat's details from the service, and forwarding.

#include "EngineFixture.h"

#include "messaging/ChatListModel.h"
#include "conversations/Conversations.h"
#include "conversations/Forwarding_p.h"
#include "contacts/FriendAction.h"
#include "messaging/model/MessageEnums.h"

#include <QtTest>

using namespace enginetest;

class TestChatService : public QObject
{
    Q_OBJECT

private:
    EngineFixture e;
    int refusals = 0;

    QString aliceSends(const QVariantMap &chat, const QString &text)
    {
        const Message message = Message::fromJson(QVariantMap{{QStringLiteral("type"), QStringLiteral("text")},
                                                              {QStringLiteral("data"), text},
                                                              {QStringLiteral("action"), QStringLiteral("send")}});
        const std::optional<Conversation> to = Conversation::named(chat);
        const QString uuid = dbtest::run(ImMessageAction::send(message, to)).value_or(Message()).uuid;
        [&] { QTRY_COMPARE(statusOf(uuid), 2); }(); // the service took it
        return uuid;
    }

    QString bobSendsText(const QString &groupId, const QString &text)
    {
        const QString uuid = newUuid();
        QJsonObject m = textMessage(uuid, text, groupId.isEmpty() ? kAlice : QString());
        m.insert(QStringLiteral("group_id"), groupId);
        e.bobSends(m);
        [&] { QTRY_VERIFY(messageRow(uuid).has_value()); }();
        return uuid;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(e.startService(), qPrintable(e.f.service.errorString()));
        QVERIFY(e.signInAlice());
        QVERIFY(e.startEngine());
        QVERIFY(e.connectBob());
        ImMessageAction::hooks().recallRefused = [this] { ++refusals; };
    }

    void cleanupTestCase()
    {
        ImMessageAction::hooks().recallRefused = {};
        e.stopEngine();
    }

    // Recall as a table: the copy goes only when the service confirms; a refusal leaves
    // the message as it was (not marked failed) and is told to the user.
    void recall_data()
    {
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("gone");
        QTest::newRow("one-to-one, own") << false << true << true;
        QTest::newRow("one-to-one, received: refused") << false << false << false;
        QTest::newRow("group, own") << true << true << true;
        QTest::newRow("group, received, owner") << true << false << true;
    }

    void recall()
    {
        QFETCH(bool, group);
        QFETCH(bool, own);
        QFETCH(bool, gone);
        const QVariantMap chat = group ? QVariantMap{{QStringLiteral("group_id"), kGroup},
                                                     {QStringLiteral("user_id"), QString()}}
                                       : QVariantMap{{QStringLiteral("user_id"), kBob},
                                                     {QStringLiteral("group_id"), QString()}};
        const QString uuid = own ? aliceSends(chat, QStringLiteral("to recall"))
                                 : bobSendsText(group ? kGroup : QString(), QStringLiteral("his"));
        const int statusBefore = statusOf(uuid);
        const int refusedBefore = refusals;
        const auto row = messageRow(uuid);
        QVERIFY(dbtest::run(ImMessageAction::reCallMessage(uuid, row->value(QStringLiteral("group_id")).toString(),
                                                           row->value(QStringLiteral("user_id")).toString())));
        if (gone) {
            QTRY_VERIFY(!messageRow(uuid));
            QCOMPARE(refusals, refusedBefore);
        } else {
            QTRY_COMPARE(refusals, refusedBefore + 1);
            QVERIFY(messageRow(uuid).has_value());
            QCOMPARE(statusOf(uuid), statusBefore);
            // Nothing sends the refused recall again.
            QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM fail_message WHERE uuid=?"), {uuid}), 0);
            // A copy sent before the answer came (the outbox resends) is refused as well: the
            // message still does not turn failed, and the user is not told twice.
            dbtest::run(ImMessageAction::sendSocketMessage(
                Message::fromJson(QVariantMap{{QStringLiteral("action"), QStringLiteral("recall")},
                                              {QStringLiteral("uuid"), uuid},
                                              {QStringLiteral("user_id"), row->value(QStringLiteral("user_id"))},
                                              {QStringLiteral("group_id"), row->value(QStringLiteral("group_id"))}})));
            QTRY_COMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM fail_message WHERE uuid=?"), {uuid}), 0);
            QCOMPARE(statusOf(uuid), statusBefore);
            QCOMPARE(refusals, refusedBefore + 1);
        }
    }

    // bob administers the demo group: his recall of alice's group message removes her copy.
    void anAdministratorRecallsAMembersMessage()
    {
        const QString uuid = aliceSends({{QStringLiteral("group_id"), kGroup}, {QStringLiteral("user_id"), QString()}},
                                        QStringLiteral("mine in the group"));
        e.bobPush->send(QStringLiteral("chat"), QJsonObject{{QStringLiteral("action"), QStringLiteral("recall")},
                                                            {QStringLiteral("uuid"), uuid},
                                                            {QStringLiteral("user_id"), kAlice},
                                                            {QStringLiteral("group_id"), kGroup}});
        QTRY_VERIFY(!messageRow(uuid));
    }

    // The list menu's top and mute go through the service, so opening the chat (which
    // reloads the peer's record and writes "is_top" and "remind" from it) keeps them.
    void topAndMuteSurviveReopening()
    {
        bobSendsText(QString(), QStringLiteral("make a row"));
        dbtest::run(ImMessageAction::queryChatList());
        const Conversation row = ImMessageAction::chatData().value(QStringLiteral("_2"));
        QCOMPARE(row->uuid, QStringLiteral("_2"));
        QVERIFY(dbtest::run(Conversations::setTop(row, true)));
        QVERIFY(dbtest::run(Conversations::setRemind(row, false)));
        const auto stored = [] {
            return rows(QStringLiteral("SELECT is_top, remind FROM chat_list WHERE uuid='_2'")).value(0);
        };
        QCOMPARE(stored().value(QStringLiteral("is_top")).toInt(), 1);
        QCOMPARE(stored().value(QStringLiteral("remind")).toInt(), 0);

        // Reopen with the details fetched from the service.
        int cached = 0;
        ChatLogic::hooks().fetchDetails = true;
        ChatLogic::hooks().updateUserInfo = [&cached](QVariantMap record) {
            ++cached;
            auto run = [](QVariantMap r) -> QCoro::Task<> { co_await FriendAction::updateUserInfo(r); };
            run(record);
        };
        ChatLogic::init(QStringLiteral("reopen"), {.userId = kBob});
        QTRY_COMPARE(cached, 1);
        QTRY_VERIFY(ChatLogic::getInfo(QStringLiteral("_2"))->facts().isFriend.has_value());
        dbtest::run(ImMessageAction::queryChatList());
        QCOMPARE(stored().value(QStringLiteral("is_top")).toInt(), 1);
        QCOMPARE(stored().value(QStringLiteral("remind")).toInt(), 0);
        ChatLogic::dispose(QStringLiteral("reopen"));
        ChatLogic::hooks().fetchDetails = false;
        ChatLogic::hooks().updateUserInfo = {};

        QVERIFY(dbtest::run(Conversations::setTop(row, false)));
        QCOMPARE(stored().value(QStringLiteral("is_top")).toInt(), 0);
    }

    // bob has blocked alice: the service refuses her message. In the open chat the row
    // turns failed like the conversation row, however the refusal and the chat's reload
    // of the sent message interleave.
    void refusedMessageShowsFailedInTheOpenChat()
    {
        QCOMPARE(e.bobRest->call("PUT", QStringLiteral("/api/v1/user/friend/black/") + kAlice).status, 200);
        const QVariantMap chat{{QStringLiteral("user_id"), kBob}, {QStringLiteral("group_id"), QString()}};
        ChatLogic::init(QStringLiteral("refused"), ChatFacts::fromJson(chat));
        const auto unblock = qScopeGuard([this] {
            ChatLogic::dispose(QStringLiteral("refused"));
            e.bobRest->call("PUT", QStringLiteral("/api/v1/user/friend/black_out/") + kAlice);
        });
        MessageListModel *list = ChatLogic::getMessageList(QStringLiteral("_2"));
        dbtest::run(ChatLogic::queryMessage(Conversation::named(chat)));
        QStringList sent;
        for (int i = 0; i < 5; ++i) {
            // As the chat page sends: the send, then the reload of the newer rows.
            const Message m = Message::fromJson(QVariantMap{{QStringLiteral("type"), QStringLiteral("text")},
                                                            {QStringLiteral("data"), QStringLiteral("refused %1").arg(i)},
                                                            {QStringLiteral("action"), QStringLiteral("send")}});
            const std::optional<Conversation> to = Conversation::named(chat);
            sent << dbtest::run(ImMessageAction::send(m, to)).value_or(Message()).uuid;
            dbtest::run(ChatLogic::queryLastMessage(Conversation::named(chat), true));
        }
        for (const QString &uuid : std::as_const(sent)) {
            QTRY_COMPARE(statusOf(uuid), int(MessageStatus::error));
            QTRY_VERIFY(list->indexOf(uuid) >= 0);
            QTRY_COMPARE(list->get(list->indexOf(uuid)).status, MessageStatus::error);
        }
    }

    // The picker lists a contact that has a one-to-one chat once, as the chat; a forward
    // with an extra text to two chats makes four messages, the copy before the text in
    // each chat, and bob receives his in that order.
    void forwardingToTwoChats()
    {
        bobSendsText(QString(), QStringLiteral("a chat with bob"));
        dbtest::run(FriendAction::updateList());
        QVERIFY(countRows(QStringLiteral("SELECT COUNT(*) FROM contact WHERE user_id=?"), {kBob}) == 1);
        std::optional<Conversation> bobChat;
        std::optional<Conversation> group;
        for (const Conversation &t : dbtest::run(Forwarding::candidates(QString()))) {
            if (t->uuid == QStringLiteral("_2")) {
                QVERIFY(!bobChat);
                bobChat = t;
            }
            if (t->uuid == kGroup + QStringLiteral("_"))
                group = t;
        }
        QVERIFY(bobChat && group);
        QCOMPARE((*bobChat)->userId + QLatin1Char('|') + (*bobChat)->groupId, kBob + QLatin1Char('|'));
        QCOMPARE((*group)->groupId, kGroup);
        // The chat row takes the friend's name, so a search finds both rows and lists one.
        QTRY_COMPARE(rows(QStringLiteral("SELECT title FROM chat_list WHERE uuid='_2'"))
                         .value(0)
                         .value(QStringLiteral("title"))
                         .toString(),
                     QStringLiteral("Bob Li"));
        const QList<Conversation> found = dbtest::run(Forwarding::candidates(QStringLiteral("Bob Li")));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first()->uuid, QStringLiteral("_2"));
        QCOMPARE(found.first()->title, QStringLiteral("Bob Li"));

        const QString copy = QStringLiteral("worth passing on ") + newUuid();
        const QString extra = QStringLiteral("see above ") + newUuid();
        Message forwarded;
        forwarded.uuid = newUuid();
        forwarded.content = copy;
        forwarded.status = MessageStatus::read;
        QVERIFY(dbtest::run(Forwarding::send({*bobChat, *group}, forwarded, extra)));
        const DbRows made = rows(QStringLiteral("SELECT group_id, user_id, content FROM message_list "
                                                "WHERE content IN (?, ?) ORDER BY id"),
                                 {copy, extra});
        QCOMPARE(made.size(), 4);
        const QStringList expected{QStringLiteral("|2|") + copy, QStringLiteral("|2|") + extra,
                                   kGroup + QStringLiteral("||") + copy, kGroup + QStringLiteral("||") + extra};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(made[i].value(QStringLiteral("group_id")).toString() + QLatin1Char('|')
                         + made[i].value(QStringLiteral("user_id")).toString() + QLatin1Char('|')
                         + made[i].value(QStringLiteral("content")).toString(),
                     expected[i]);

        const auto bobGot = [this, &copy, &extra] {
            QStringList got;
            for (const QJsonObject &f : std::as_const(e.bobPush->frames)) {
                const QJsonObject d = f.value(QStringLiteral("data")).toObject();
                const QString text = d.value(QStringLiteral("data")).toString();
                if (text == copy || text == extra)
                    got << d.value(QStringLiteral("group_id")).toString() + QLatin1Char('|') + text;
            }
            return got;
        };
        QTRY_COMPARE(bobGot().size(), 4);
        const QStringList got = bobGot();
        QVERIFY(got.indexOf(QLatin1Char('|') + copy) < got.indexOf(QLatin1Char('|') + extra));
        QVERIFY(got.indexOf(kGroup + QLatin1Char('|') + copy) < got.indexOf(kGroup + QLatin1Char('|') + extra));
    }
};

QTEST_MAIN(TestChatService)
#include "tst_chatservice.moc"
