// Sending against the local service: alice (the engine) and bob and carol (raw push
// clients) exchange text one-to-one and in the group with delivered and read marks; call
// signals are never stored; the retry check's rules; the outbox; a reconnect after an
// abort loses and doubles nothing.

#include "EngineFixture.h"

#include "messaging/ChatListModel.h"
#include "messaging/model/MessageEnums.h"
#include "messaging/model/MessageModel_p.h"

#include <QtTest>

using namespace enginetest;

// Calls the engine's ImMessageAction directly, with dbtest::run handing back each call's result,
// and checks the outcome in the local database, in the service's frame log and at the raw push
// clients. The tests share one fixture, database and signed-in connection, set up once in
// initTestCase, so rows and chats left by one test are there for the next. They therefore find
// their own messages by fresh uuids or compare counts taken before and after. Marks and
// acknowledgements arrive asynchronously, so they are polled with QTRY macros. Before checking
// that something was not sent, a test first waits for a frame or syncs bob's client.
class TestSend : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration. The fixture comes first so that it
    // outlives carol's two clients, which are built on its e.f.
    EngineFixture e;
    // Pointers, because carol's clients can be built only once the service is running, in
    // initTestCase.
    std::unique_ptr<ServiceClient> carolRest;
    std::unique_ptr<PushClient> carolPush;

    // A chat map as a contact gives it: "name" and no "title". The conversation stored for it
    // takes the name as its title; where a map has both, the title wins, as a row of
    // storedRowsOfACreatedMessage_data shows.
    QVariantMap bobChat() const
    {
        return {{QStringLiteral("user_id"), kBob}, {QStringLiteral("name"), QStringLiteral("Bob Li")}};
    }

    // The message as it went out, or nothing when it was not stored.
    std::optional<Message> send(const QVariantMap &message, const QVariantMap &chat = {})
    {
        const Message m = Message::fromJson(message);
        std::optional<Conversation> c;
        // An empty map stands for no conversation, and the message must then carry its own user or
        // group id, as the call signals do.
        if (!chat.isEmpty())
            c = Conversation::named(chat);
        // A call signal also comes back as a message here, although no row is written for it.
        return dbtest::run(ImMessageAction::send(m, c));
    }

    // Has no uuid and no ids: send makes the uuid and takes the ids from the chat. A test that
    // needs a known uuid, or a resend of an existing row, inserts one into the map.
    static QVariantMap text(const QString &body)
    {
        return {{QStringLiteral("type"), QStringLiteral("text")},
                {QStringLiteral("data"), body},
                {QStringLiteral("action"), QStringLiteral("send")}};
    }

    // A row of alice's written straight into the database.
    void storeOwnRow(const QString &uuid, int status, const QString &createdAt)
    {
        // A failed insert marks the test as failed, but QVERIFY returns from this helper only, so
        // the caller's next lines still run.
        QVERIFY(insertOwnRow(uuid, status, createdAt, QStringLiteral("stored")));
    }

    // Local time in whole seconds, with the fraction dropped. At 12:00:10.9, secondsAgo(4) gives
    // 12:00:06, so the row already counts as 4.9 seconds old.
    static QString secondsAgo(int s)
    {
        return QDateTime::currentDateTime().addSecs(-s).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }

private slots:
    // The order matters: the sign-in needs the running service, and the clients need it to log in.
    // A failure here makes Qt Test skip the test functions, which could not work without these
    // connections.
    void initTestCase()
    {
        QVERIFY2(e.startService(), qPrintable(e.f.service.errorString()));
        QVERIFY(e.signInAlice());
        QVERIFY(e.startEngine());
        QVERIFY(e.connectBob());
        carolRest = std::make_unique<ServiceClient>(e.f);
        const ServiceSession carol = carolRest->login(QStringLiteral("carol"), QStringLiteral("demo1234"));
        carolPush = std::make_unique<PushClient>(e.f, carol);
        // The && keeps subscribe from being tried on a connection that did not open.
        QVERIFY(carolPush->open() && carolPush->subscribe());
    }

    void cleanupTestCase() { e.stopEngine(); }

    // Qt Test calls this before each test function and each data row. Several tests change the
    // timings and leave them so; the reset is here and not at their ends because a failing
    // QCOMPARE returns early and would skip it.
    void init()
    {
        ImMessageAction::setTimings(EngineFixture::fastTimings());
        e.bobPush->skipReceived();
        carolPush->skipReceived();
    }

    // Follows one message from sending through delivered to read, then one reply the other way.
    // The steps build on each other: the receipts need the uuid of the message before them.
    void oneToOneWithDeliveredAndReadMarks()
    {
        const std::optional<Message> sent = send(text(QStringLiteral("hi bob")), bobChat());
        QVERIFY(sent);
        const QString uuid = sent->uuid;
        // The text had no uuid, so this one was made by send. A malformed string would parse to a
        // null QUuid with an unknown version, so the check covers the format too.
        QCOMPARE(QUuid(uuid).version(), QUuid::Random);
        QCOMPARE(sent->userId, kBob);
        // QCOMPARE takes a null and an empty QString as equal. Whether the database got NULL or ''
        // is checked with typeof() in other tests.
        QCOMPARE(sent->groupId, QString());

        const QJsonObject atBob = e.bobPush->waitForMessage(uuid);
        QCOMPARE(atBob.value(QStringLiteral("data")).toString(), QStringLiteral("hi bob"));
        QCOMPARE(atBob.value(QStringLiteral("send_user_id")).toString(), kAlice);
        QTRY_COMPARE(statusOf(uuid), int(MessageStatus::unread)); // delivered

        // The conversation's key is the group id, an underscore and the user id. A chat with user
        // 2 has no group, which gives '_2'; group 1001 has no user, which gives '1001_'.
        const DbRows chat = rows(QStringLiteral("SELECT chat_type, title FROM chat_list WHERE uuid='_2'"));
        QCOMPARE(chat.size(), 1);
        QCOMPARE(chat.first().value(QStringLiteral("chat_type")).toString(), QStringLiteral("chat"));
        QCOMPARE(chat.first().value(QStringLiteral("title")).toString(), QStringLiteral("Bob Li"));

        // bob reads it: alice's mark becomes read and she acknowledges the receipt.
        e.bobPush->send(QStringLiteral("chat"), QJsonObject{{QStringLiteral("action"), QStringLiteral("read")},
                                                            {QStringLiteral("uuid"), uuid + QStringLiteral(":read")},
                                                            {QStringLiteral("user_id"), kAlice},
                                                            {QStringLiteral("group_id"), QString()}});
        // The receipt has a uuid of its own, the message's with ":read" added, yet the status that
        // must change is that of the message's row.
        QTRY_COMPARE(statusOf(uuid), int(MessageStatus::read));
        // The acknowledgement names the message's uuid without the suffix. At least one is asked
        // for, not exactly one, since a receipt handed out again is acknowledged again.
        QTRY_VERIFY(e.framesFrom(kAlice, QStringLiteral("received"), uuid) >= 1);

        // bob answers: stored as received, acknowledged, then marked read by alice.
        const QString reply = newUuid();
        e.bobSends(textMessage(reply, QStringLiteral("hello alice")));
        QTRY_VERIFY(messageRow(reply).has_value());
        const QVariantMap row = *messageRow(reply);
        // The action tells the direction: "receive" for a message that came in, "send" for alice's
        // own rows.
        QCOMPARE(row.value(QStringLiteral("action")).toString(), QStringLiteral("receive"));
        QCOMPARE(row.value(QStringLiteral("send_user_id")).toString(), kBob);
        QCOMPARE(row.value(QStringLiteral("status")).toInt(), int(MessageStatus::unread));
        // Once live; a catch-up that ran before that acknowledgement arrived serves it and acknowledges it again.
        QTRY_VERIFY(e.framesFrom(kAlice, QStringLiteral("received"), reply) >= 1);

        // From here only the receipts this test makes: no retry check sends the outbox again.
        ImMessageAction::Timings quiet = EngineFixture::fastTimings();
        // 600000 ms is ten minutes, well past the time this test takes, so the timer does not fire
        // between the counts below.
        quiet.retryMs = 600000;
        ImMessageAction::setTimings(quiet);
        const DbRows formatted = dbtest::run(
            MessageModel().getData({.where = QStringLiteral("uuid=?"), .whereArgs = {reply}}));
        const Message unread = Message::fromJson(formatted.first());
        dbtest::run(ImMessageAction::sendReadMsg(unread));
        // Compared without polling: the row must already be read when sendReadMsg is done,
        // whatever the service answers later.
        QCOMPARE(statusOf(reply), int(MessageStatus::read));
        QVERIFY(!e.bobPush->waitForResponse(reply, QStringLiteral("read")).isEmpty());
        // Only while unread: a second call sends nothing.
        QTRY_COMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM fail_message WHERE uuid=?"),
                               {reply + QStringLiteral(":read")}),
                     0);
        // Taken only after the outbox has let go of the first receipt. A copy still waiting there
        // could go out later and look like one sent by the second call.
        const int receipts = e.framesFrom(kAlice, QStringLiteral("read"), reply + QStringLiteral(":read"));
        Message readAlready = unread;
        readAlready.status = MessageStatus::read;
        dbtest::run(ImMessageAction::sendReadMsg(readAlready));
        // That nothing was sent cannot be polled for, as the count is right from the start. The
        // sync gives a wrongly sent receipt time to show before the comparison.
        QVERIFY(e.bobPush->sync());
        QCOMPARE(e.framesFrom(kAlice, QStringLiteral("read"), reply + QStringLiteral(":read")), receipts);
    }

    // Covers both directions in a group. The group's conversation first comes from bob's incoming
    // message, so its title has to come from the group and not from a chat map passed by alice.
    void groupWithDeliveredMarks()
    {
        // bob writes in the group: the conversation is the group's, named after it.
        const QString fromBob = newUuid();
        e.bobSends({{QStringLiteral("uuid"), fromBob},
                    {QStringLiteral("type"), QStringLiteral("text")},
                    {QStringLiteral("data"), QStringLiteral("team, hello")},
                    {QStringLiteral("group_id"), kGroup}});
        QTRY_VERIFY(messageRow(fromBob).has_value());
        QCOMPARE(messageRow(fromBob)->value(QStringLiteral("group_id")).toString(), kGroup);
        const DbRows chat = rows(QStringLiteral("SELECT chat_type, title FROM chat_list WHERE uuid='1001_'"));
        QCOMPARE(chat.size(), 1);
        QCOMPARE(chat.first().value(QStringLiteral("chat_type")).toString(), QStringLiteral("group"));
        QCOMPARE(chat.first().value(QStringLiteral("title")).toString(), QStringLiteral("Kavrel Team"));
        // The flag is the group id, an underscore and the user id, here bob as a member of group
        // 1001. One row is expected, and it is polled for because it may come later than the
        // message.
        QTRY_COMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM group_chat_user WHERE flag='1001_2'")), 1);

        // alice writes in the group: bob and carol get it, alice sees it delivered.
        const std::optional<Message> sent = send(text(QStringLiteral("hi team")),
                                                 {{QStringLiteral("group_id"), kGroup},
                                                  {QStringLiteral("title"), QStringLiteral("Kavrel Team")}});
        QVERIFY(sent);
        const QString uuid = sent->uuid;
        QCOMPARE(e.bobPush->waitForMessage(uuid).value(QStringLiteral("group_id")).toString(), kGroup);
        QCOMPARE(carolPush->waitForMessage(uuid).value(QStringLiteral("data")).toString(), QStringLiteral("hi team"));
        QTRY_COMPARE(statusOf(uuid), int(MessageStatus::unread));
    }

    // The rows a created message and its new conversation are stored as, column by column;
    // typeof() tells NULL from ''. The chat names users no other test talks to.
    void storedRowsOfACreatedMessage_data()
    {
        QTest::addColumn<QVariantMap>("message");
        QTest::addColumn<QVariantMap>("chat");
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QVariantMap>("chatStored");
        const QVariantMap sent{{"type", "text"}, {"data", "hi"}, {"action", "send"}};
        // What a plain text to user 901 is stored as; the data rows below change only what
        // differs. user_type, group_type, sender_type, quote_type and stamped are not table
        // columns but aliases made by the test's SELECT, so both places must change together.
        const QVariantMap row{{"user_id", "901"},       {"group_id", ""},       {"group_type", "text"},
                              {"user_type", "text"},    {"send_user_id", ""},
                              {"sender_type", "text"},  {"quote_id", ""},       {"quote_type", "text"},
                              {"content", "hi"},        {"msg_type", "text"},   {"action", "send"},
                              {"status", 0},            {"stamped", 1}};
        // The defaults of a new one-to-one conversation: reminders on, the other flags and
        // counters 0, and an empty avatar rather than NULL. avatar_type and dated are again
        // aliases from the SELECT.
        const QVariantMap chatRow{{"uuid", "_901"},  {"user_id", "901"}, {"group_id", ""},     {"title", "Bob Li"},
                                  {"avatar", ""},    {"avatar_type", "text"}, {"chat_type", "chat"},
                                  {"unread", 0},     {"remind", 1},      {"show_nick", 0},     {"is_top", 0},
                                  {"count", 0},      {"dated", 1}};
        // The map is taken by value, so the shared expectation stays as it is. With {"user_id",
        // "909"}, for instance, the user id becomes 909 and the other entries keep the values for
        // 901.
        const auto with = [](QVariantMap m, const QVariantMap &changes) {
            for (auto it = changes.cbegin(); it != changes.cend(); ++it)
                m.insert(it.key(), it.value());
            return m;
        };
        QTest::newRow("text to a new chat named by a contact")
            << sent << QVariantMap{{"user_id", "901"}, {"name", "Bob Li"}} << 0 << row << chatRow;
        // As a chat page's map has it: a null text for the group.
        QTest::newRow("a null id in the chat")
            << sent << QVariantMap{{"user_id", "909"}, {"group_id", QString()}, {"name", "Bob Li"}} << 0
            << with(row, {{"user_id", "909"}}) << with(chatRow, {{"uuid", "_909"}, {"user_id", "909"}});
        // The integer 902 and the double 902.0 both have to end up as the text "902", so the key
        // is "_902". The title "Page" beats the name "Contact", and the object is stored as
        // compact JSON.
        QTest::newRow("ids as numbers, content an object, a quote")
            << QVariantMap{{"type", "image"}, {"data", QVariantMap{{"url", "u.png"}}}, {"action", "send"},
                           {"quote_id", "q1"}, {"user_id", 902}}
            << QVariantMap{{"user_id", 902.0}, {"title", "Page"}, {"name", "Contact"}, {"avatar", "a.png"}}
            << 0
            << with(row, {{"user_id", "902"}, {"quote_id", "q1"}, {"msg_type", "image"},
                          {"content", R"({"url":"u.png"})"}})
            << with(chatRow, {{"uuid", "_902"}, {"user_id", "902"}, {"title", "Page"}, {"avatar", "a.png"}});
        // Booleans become 0 and 1. With neither title nor name in the map the title is an empty
        // text. is_top is given as 1 but stays at the default 0: it is not taken from the map.
        QTest::newRow("the page's flags, a given time")
            << sent
            << QVariantMap{{"user_id", "903"}, {"remind", false}, {"unread", 1}, {"show_nick", true}, {"is_top", 1},
                           {"time", "2020-01-02 03:04:05"}}
            << 0 << with(row, {{"user_id", "903"}})
            << with(chatRow, {{"uuid", "_903"}, {"user_id", "903"}, {"title", ""}, {"unread", 1}, {"remind", 0},
                              {"show_nick", 1}});
        // The status passed to createMessage is stored as given, here 3. A type that has no name
        // in this build is kept as text, and a chat with only a group id gets the key "904_" and
        // the type "group".
        QTest::newRow("a group, a status, a type of a later build")
            << QVariantMap{{"type", "poll"}, {"data", "x"}, {"action", "send"}, {"send_user_id", "1"}}
            << QVariantMap{{"group_id", "904"}, {"title", "Team"}} << 3
            << with(row, {{"user_id", ""}, {"group_id", "904"}, {"send_user_id", "1"}, {"msg_type", "poll"},
                          {"content", "x"}, {"status", 3}})
            << with(chatRow, {{"uuid", "904_"}, {"user_id", ""}, {"group_id", "904"}, {"title", "Team"},
                              {"chat_type", "group"}});
        // The empty chat map becomes std::nullopt in the test, and the empty expectation means
        // that no conversation may be found.
        QTest::newRow("no chat: ids of the message, no conversation")
            << QVariantMap{{"type", "text"}, {"data", "hi"}, {"action", "send"}, {"user_id", "905"}}
            << QVariantMap{} << 0 << with(row, {{"user_id", "905"}}) << QVariantMap{};
    }

    void storedRowsOfACreatedMessage()
    {
        QFETCH(QVariantMap, message);
        QFETCH(QVariantMap, chat);
        QFETCH(int, status);
        QFETCH(QVariantMap, stored);
        QFETCH(QVariantMap, chatStored);
        const Message created = dbtest::run(ImMessageAction::createMessage(
            Message::fromJson(message), chat.isEmpty() ? std::nullopt : std::optional(Conversation::named(chat)),
            status));
        const QString uuid = created.uuid;
        QCOMPARE(QUuid(uuid).version(), QUuid::Random);
        // typeof() is asked in SQL because a NULL and an empty text both read back as an empty
        // string here. stamped is 1 only when time and created_at are equal; if either is NULL it
        // is NULL and the comparison with "1" fails.
        const DbRows row = rows(
            QStringLiteral("SELECT id, user_id, typeof(user_id) AS user_type, group_id, typeof(group_id) AS group_type, "
                           "send_user_id, typeof(send_user_id) AS sender_type, quote_id, "
                           "typeof(quote_id) AS quote_type, content, msg_type, action, status, "
                           "time = created_at AS stamped FROM message_list WHERE uuid=?"),
            {uuid});
        QCOMPARE(row.size(), 1);
        // The id handed back must be the row's own, since aSentMessageIsInItsChat queries by it.
        QCOMPARE(created.id, row.first().value(QStringLiteral("id")).toLongLong());
        // Values are compared as text, and the column name is put in front so that a failure tells
        // which column is wrong, such as "status=0" against "status=3". Only columns listed in the
        // expectation are checked.
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            QCOMPARE(it.key() + u'=' + row.first().value(it.key()).toString(), it.key() + u'=' + it.value().toString());
        const QString key = chatStored.value(QStringLiteral("uuid")).toString();
        const DbRows chats = rows(QStringLiteral("SELECT *, typeof(avatar) AS avatar_type, updated_at IS NOT NULL AS "
                                                 "dated FROM chat_list WHERE uuid=?"),
                                  {key});
        // An empty key stands for no expected conversation. The size is checked before the loop
        // calls first(), and with an empty expectation the loop does not run, so first() is not
        // called on an empty list.
        QCOMPARE(chats.size(), key.isEmpty() ? 0 : 1);
        for (auto it = chatStored.cbegin(); it != chatStored.cend(); ++it)
            QCOMPARE(it.key() + u'=' + chats.first().value(it.key()).toString(),
                     it.key() + u'=' + it.value().toString());
    }

    // Each kind of frame alice sends, as the service gets it: exactly the fields it
    // always had, ids as texts, a type of a later build and an action this build does not
    // name kept, and a resend under the row's own uuid. The service's log keeps no
    // content ("data"): what reaches bob shows it.
    void framesCarryTheirFields_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("action");
        // The names must stay in alphabetical order: QJsonObject::keys() returns them sorted, and
        // the test compares the joined lists.
        const QStringList message{"action", "group_id", "type", "user_id", "uuid"};
        // Receipts and recalls carry no type at all. Reading the absent field gives an empty
        // string, which is why their rows expect "" as the type.
        const QStringList bare{"action", "group_id", "user_id", "uuid"};
        QTest::newRow("text") << "text" << message << "text" << "send";
        QTest::newRow("numeric ids, a quote")
            << "quote" << QStringList{"action", "group_id", "quote_id", "type", "user_id", "uuid"} << "text" << "send";
        QTest::newRow("resend of a later type") << "resend" << message << "poll" << "send";
        QTest::newRow("call signal") << "call" << message << "call" << "call";
        QTest::newRow("read receipt") << "read" << bare << "" << "read";
        QTest::newRow("recall") << "recall" << bare << "" << "recall";
    }

    void framesCarryTheirFields()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, keys);
        QFETCH(QString, type);
        QFETCH(QString, action);
        QString uuid = newUuid();
        // The uuid to look for in the log. It is the message's own, except for a read receipt,
        // whose frame has the suffix.
        QString frameUuid = uuid;
        if (kind == QLatin1String("text") || kind == QLatin1String("quote") || kind == QLatin1String("call")) {
            QVariantMap m = text(QStringLiteral("fields"));
            m.insert(QStringLiteral("uuid"), uuid);
            if (kind == QLatin1String("quote")) {
                m.insert(QStringLiteral("quote_id"), QStringLiteral("q1"));
                // Put in as a number on purpose: the frame must still carry the id as text.
                m.insert(QStringLiteral("user_id"), kBob.toInt());
            }
            if (kind == QLatin1String("call")) {
                m.insert(QStringLiteral("type"), QStringLiteral("call"));
                m.insert(QStringLiteral("action"), QStringLiteral("call"));
                m.insert(QStringLiteral("user_id"), kBob);
            }
            // A call goes without a chat, so its user id has to come from the message itself.
            QVERIFY(send(m, kind == QLatin1String("call") ? QVariantMap() : bobChat()));
        } else if (kind == QLatin1String("resend")) {
            storeOwnRow(uuid, MessageStatus::error, secondsAgo(60));
            // The helper has no parameter for the type, so it is changed afterwards. An UPDATE
            // returns no rows, hence the empty result.
            QVERIFY(dbtest::run(ImDb::query(QStringLiteral("UPDATE message_list SET msg_type='poll' WHERE uuid=?"),
                                            {uuid}))
                        .isEmpty());
            // Only the uuid is filled in. The type and the ids expected in the frame must
            // therefore come from the stored row.
            Message tapped;
            tapped.uuid = uuid;
            dbtest::run(ImMessageAction::reSendMessage(tapped));
            QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM message_list WHERE uuid=?"), {uuid}), 1);
        } else if (kind == QLatin1String("read")) {
            // sendReadMsg sends only for an unread message, so the row is written as one received
            // from bob and not yet read.
            QVERIFY(dbtest::run(ImDb::insert(QStringLiteral("message_list"),
                                             {{QStringLiteral("uuid"), uuid},
                                              {QStringLiteral("user_id"), kBob},
                                              {QStringLiteral("group_id"), QString()},
                                              {QStringLiteral("send_user_id"), kBob},
                                              {QStringLiteral("content"), QStringLiteral("yours")},
                                              {QStringLiteral("msg_type"), QStringLiteral("text")},
                                              {QStringLiteral("action"), QStringLiteral("receive")},
                                              {QStringLiteral("status"), int(MessageStatus::unread)}})));
            const Message shown = Message::fromRow(*messageRow(uuid));
            dbtest::run(ImMessageAction::sendReadMsg(shown));
            frameUuid = uuid + QStringLiteral(":read");
        } else {
            // No row has this uuid; the recall must go out all the same, under the plain uuid with
            // no suffix.
            QVERIFY(dbtest::run(ImMessageAction::reCallMessage(uuid, QString(), kBob)));
        }
        QJsonObject frame;
        // The lambda runs again at each poll and searches the whole log. If the same uuid went out
        // more than once, the last frame is the one examined.
        QTRY_VERIFY([&] {
            for (const QJsonObject &f : e.chatFramesFrom(kAlice))
                if (f.value(QStringLiteral("uuid")).toString() == frameUuid)
                    frame = f;
            return !frame.isEmpty();
        }());
        // The whole list is compared, so a field too many fails just like one too few.
        QCOMPARE(frame.keys().join(u','), keys.join(u','));
        QCOMPARE(frame.value(QStringLiteral("action")).toString(), action);
        QCOMPARE(frame.value(QStringLiteral("type")).toString(), type);
        // Comparing QJsonValue objects checks the type as well: the number 2 does not equal the
        // text "2". In the same way the group id below must be an empty text, not null and not
        // absent.
        QCOMPARE(frame.value(QStringLiteral("user_id")), QJsonValue(kBob));
        QCOMPARE(frame.value(QStringLiteral("group_id")), QJsonValue(QString()));
        if (keys.contains(QStringLiteral("quote_id")))
            QCOMPARE(frame.value(QStringLiteral("quote_id")).toString(), QStringLiteral("q1"));
        if (kind == QLatin1String("text"))
            QCOMPARE(e.bobPush->waitForMessage(uuid).value(QStringLiteral("data")).toString(), QStringLiteral("fields"));
    }

    // What send stores is found again by the chat it went to, whatever form the chat's
    // ids came in (a page's null group, a number): a NULL id would hide it from the chat.
    void aSentMessageIsInItsChat_data()
    {
        QTest::addColumn<QVariantMap>("chat");
        QTest::newRow("a null group") << QVariantMap{{"user_id", kBob}, {"group_id", QString()}};
        QTest::newRow("no group") << QVariantMap{{"user_id", kBob}};
        QTest::newRow("a numeric user") << QVariantMap{{"user_id", kBob.toInt()}, {"group_id", ""}};
    }

    void aSentMessageIsInItsChat()
    {
        QFETCH(QVariantMap, chat);
        const std::optional<Message> sent = send(text(QStringLiteral("found")), chat);
        QVERIFY(sent);
        // Joins both types into one text, group first: a NULL group would give "nulltext". If no
        // row was found, value(0) yields an empty row, and the comparison fails instead of reading
        // past the end.
        QCOMPARE(rows(QStringLiteral("SELECT typeof(group_id) || typeof(user_id) AS t FROM message_list WHERE uuid=?"),
                      {sent->uuid})
                     .value(0)
                     .value(QStringLiteral("t"))
                     .toString(),
                 QStringLiteral("texttext"));
        const Conversation to = Conversation::named(chat);
        // Asks from one id below the sent one so that the new message falls within the result: for
        // id 12 the query gets 11.
        const QList<Message> shown = dbtest::run(ImMessageAction::queryLastMessage(to, sent->id - 1));
        QVERIFY(std::any_of(shown.cbegin(), shown.cend(), [&](const Message &m) { return m.uuid == sent->uuid; }));
    }

    void callSignalsAreNeverStored()
    {
        // Counted before and after rather than looked up, because earlier tests may already have
        // left a conversation with bob.
        const int chatsBefore = countRows(QStringLiteral("SELECT COUNT(*) FROM chat_list"));
        const std::optional<Message> sent = send({{QStringLiteral("type"), QStringLiteral("call")},
                                                  {QStringLiteral("action"), QStringLiteral("call")},
                                                  {QStringLiteral("data"), QStringLiteral("{\"action\":\"ring\"}")},
                                                  {QStringLiteral("user_id"), kBob}});
        QVERIFY(sent);
        const QString uuid = sent->uuid;
        // Waits until the signal has reached bob. Checked any sooner, the absence of a row would
        // prove little.
        QVERIFY(!e.bobPush->waitForMessage(uuid).isEmpty());
        QVERIFY(!messageRow(uuid));
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM fail_message WHERE uuid=?"), {uuid}), 0);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM chat_list")), chatsBefore);
    }

    void aResendResetsTheRowInsteadOfAddingOne()
    {
        const QString uuid = newUuid();
        // Failed and a minute old, with the same uuid and content as the message sent below. The
        // send must find this row by its uuid and move it on from error to unread.
        storeOwnRow(uuid, MessageStatus::error, secondsAgo(60));
        QVariantMap again = text(QStringLiteral("stored"));
        again.insert(QStringLiteral("uuid"), uuid);
        send(again, bobChat());
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM message_list WHERE uuid=?"), {uuid}), 1);
        QVERIFY(!e.bobPush->waitForMessage(uuid).isEmpty());
        QTRY_COMPARE(statusOf(uuid), int(MessageStatus::unread));
    }

    // The retry check reads a row still sending and resends it; the service's answer
    // may have landed in between. The mark it gave is never taken back.
    void aResendKeepsTheMarkTheServiceGave_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("delivered") << int(MessageStatus::unread);
        QTest::newRow("read") << int(MessageStatus::read);
    }

    void aResendKeepsTheMarkTheServiceGave()
    {
        QFETCH(int, status);
        const QString uuid = newUuid();
        storeOwnRow(uuid, status, secondsAgo(60));
        QVariantMap again = text(QStringLiteral("stored"));
        again.insert(QStringLiteral("uuid"), uuid);
        send(again, bobChat());
        // First check, right after the send: it must not have put the row back to sending.
        QCOMPARE(statusOf(uuid), status);
        QVERIFY(!e.bobPush->waitForMessage(uuid).isEmpty());
        // Once nothing is queued for alice, the mark is compared a second time. For the "read" row
        // this also shows that a late delivered mark does not lower read to unread.
        QTRY_COMPARE(e.f.service.queuedCount(kAlice), 0);
        QCOMPARE(statusOf(uuid), status);
    }

    void theRetryCheckResendsOnlyWhatIsStuck()
    {
        ImMessageAction::Timings slow = EngineFixture::fastTimings();
        slow.retryMs = 600000; // only the explicit check below runs
        ImMessageAction::setTimings(slow);
        // Three rows around the rule: young and old are both sending, on either side of the age
        // limit, and delivered is old enough but no longer sending. With the fraction dropped,
        // young starts out between 4 and 5 seconds old, so the check has to follow at once.
        const QString young = newUuid(), old = newUuid(), delivered = newUuid();
        storeOwnRow(young, MessageStatus::sending, secondsAgo(4));
        storeOwnRow(old, MessageStatus::sending, secondsAgo(6));
        storeOwnRow(delivered, MessageStatus::unread, secondsAgo(60));
        dbtest::run(ImMessageAction::checkTimeoutMessage());
        // Waiting for the old message shows that the check has done its work; only then do the two
        // zero counts below mean something.
        QVERIFY(!e.bobPush->waitForMessage(old).isEmpty());
        QVERIFY(e.bobPush->sync());
        QCOMPARE(e.framesFrom(kAlice, QStringLiteral("send"), young), 0);
        QCOMPARE(e.framesFrom(kAlice, QStringLiteral("send"), delivered), 0);
        QTRY_COMPARE(statusOf(old), int(MessageStatus::unread));
    }

    void theOutboxHoldsOnlyFramesWithoutAnotherWayBack()
    {
        ImMessageAction::Timings slow = EngineFixture::fastTimings();
        slow.retryMs = 600000;
        ImMessageAction::setTimings(slow);
        // One uuid for each of the four actions handed to saveFailMessage. Only the read receipt
        // may be kept.
        const QString receipt = newUuid() + QStringLiteral(":read"), ack = newUuid(), own = newUuid(), call = newUuid();
        dbtest::run(ImMessageAction::saveFailMessage(Message::fromJson(QVariantMap{{QStringLiteral("action"), QStringLiteral("read")},
                                                      {QStringLiteral("uuid"), receipt},
                                                      {QStringLiteral("user_id"), kBob},
                                                      {QStringLiteral("group_id"), QString()}})));
        // A lost acknowledgement needs no copy: the service hands the message out again.
        dbtest::run(ImMessageAction::saveFailMessage(Message::fromJson(QVariantMap{{QStringLiteral("action"), QStringLiteral("received")},
                                                      {QStringLiteral("uuid"), ack},
                                                      {QStringLiteral("type"), QStringLiteral("text")}})));
        // An own message has its row in message_list, and the retry check resends it from there. A
        // second copy in the outbox would send it twice.
        dbtest::run(ImMessageAction::saveFailMessage(Message::fromJson(QVariantMap{{QStringLiteral("action"), QStringLiteral("send")},
                                                      {QStringLiteral("uuid"), own},
                                                      {QStringLiteral("type"), QStringLiteral("text")}})));
        dbtest::run(ImMessageAction::saveFailMessage(Message::fromJson(QVariantMap{{QStringLiteral("action"), QStringLiteral("call")},
                                                      {QStringLiteral("uuid"), call},
                                                      {QStringLiteral("type"), QStringLiteral("call")}})));
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM fail_message WHERE uuid=?"), {receipt}), 1);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM fail_message WHERE uuid IN (?, ?, ?)"),
                           {ack, own, call}),
                 0);

        // Written again at the check; "chat-arrived" takes it out.
        dbtest::run(ImMessageAction::checkTimeoutMessage());
        // Exactly one, since the timer is set to ten minutes and just the explicit check above
        // writes the outbox again.
        QTRY_COMPARE(e.framesFrom(kAlice, QStringLiteral("read"), receipt), 1);
        QTRY_COMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM fail_message WHERE uuid=?"), {receipt}), 0);
    }

    void reconnectAfterAnAbortLosesAndDoublesNothing()
    {
        // CTest ends the test at its own limit (300 s, more in a sanitizer build).
        constexpr int kUntilTheTestsLimitMs = 280000;
        ImMessageAction::Timings t = EngineFixture::fastTimings();
        t.resendAfterSec = -1; // every message still sending is sent again at each check
        ImMessageAction::setTimings(t);

        // Refusing comes before aborting; the other way round, the engine could reconnect in
        // between and the test would not be offline.
        e.f.service.setRefuseHandshakes(true);
        e.f.service.abortSockets(kAlice);
        // Sending may start only when the engine itself has noticed the loss, or a message could
        // still be written to the old socket.
        QTRY_VERIFY(!SocketService::isOpen());

        QStringList fromBob;
        for (int i = 0; i < 5; ++i) {
            fromBob << newUuid();
            e.bobSends(textMessage(fromBob.last(), QStringLiteral("while you were away %1").arg(i)));
        }
        QStringList fromAlice;
        for (int i = 0; i < 3; ++i)
            fromAlice
                << send(text(QStringLiteral("offline %1").arg(i)), bobChat()).value_or(Message()).uuid;
        QVERIFY(e.bobPush->sync());
        // With no connection the messages are stored but must remain sending, which is the state
        // the later retries pick up.
        for (const QString &uuid : std::as_const(fromAlice))
            QCOMPARE(statusOf(uuid), int(MessageStatus::sending));

        e.f.service.setRefuseHandshakes(false);
        // The reconnect's back-off and the catch-up take as long as the build needs: the
        // wait is for the condition, bounded only by the test's own time limit.
        const auto allStored = [&] {
            // The two sides need different proof: bob's messages must have a row at alice, while
            // alice's already have one and must reach the delivered mark.
            for (const QString &uuid : std::as_const(fromBob))
                if (!messageRow(uuid).has_value())
                    return false;
            for (const QString &uuid : std::as_const(fromAlice))
                if (statusOf(uuid) != MessageStatus::unread)
                    return false;
            return true;
        };
        // 280 seconds stays under CTest's 300, so a wait that runs out is reported here as a
        // failed condition before the whole program is stopped.
        QTRY_VERIFY_WITH_TIMEOUT(allStored(), kUntilTheTestsLimitMs);
        // Let the retry timer and the catch-up run a few more rounds over the same messages.
        const int requests = e.catchUpRequests();
        // Three more catch-up requests mean the engine has gone over the same messages again, so a
        // message stored or sent twice would show in the counts below.
        QTRY_VERIFY(e.catchUpRequests() >= requests + 3);
        QVERIFY(e.bobPush->sync());

        for (const QString &uuid : std::as_const(fromBob))
            QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM message_list WHERE uuid=?"), {uuid}), 1);
        for (const QString &uuid : std::as_const(fromAlice)) {
            int delivered = 0;
            // Counts frames at bob, not at the service. Alice may have written the same uuid
            // several times because of the forced resends, but bob must have received it once. The
            // message sits inside the frame's "data" object.
            for (const QJsonObject &f : std::as_const(e.bobPush->frames))
                if (f.value(QStringLiteral("data")).toObject().value(QStringLiteral("uuid")).toString() == uuid)
                    ++delivered;
            QCOMPARE(delivered, 1);
        }
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output has to be included after
// it.
QTEST_MAIN(TestSend)
#include "tst_send.moc"
