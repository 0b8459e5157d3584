// The offline catch-up against the local service: chaining at 1000 items, what one batch
// does to messages, statuses, recalls, conversations and senders, and a batch whose
// storing fails being applied again at the next catch-up.

#include "EngineFixture.h"

#include "messaging/ImMessageEngine_p.h"
#include "messaging/model/MessageEnums.h"

#include <QtTest>

using namespace enginetest;

namespace {

// Builds one chat item as a catch-up reply carries it. The ids are put in as given, so an empty
// peer or group still travels as an empty text under its key. A private message to alice has the
// other side as both sender and peer, and a group message has an empty peer and the group's id.
QJsonObject message(const QString &uuid, const QString &sender, const QString &peer, const QString &group = {},
                    const QString &name = QStringLiteral("Someone"))
{
    QJsonObject m{{QStringLiteral("uuid"), uuid},
                  {QStringLiteral("type"), QStringLiteral("text")},
                  {QStringLiteral("data"), QStringLiteral("missed")},
                  {QStringLiteral("user_id"), peer},
                  {QStringLiteral("group_id"), group},
                  {QStringLiteral("send_user_id"), sender},
                  {QStringLiteral("time"), QStringLiteral("2024-05-01 12:00:00")},
                  {QStringLiteral("remind"), true},
                  {QStringLiteral("user"),
                   QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("avatar"), QString()}}}};
    // The group's name and avatar travel only with a group item. oneBatch relies on them for the
    // title of the conversation '1001_'.
    if (!group.isEmpty())
        m.insert(QStringLiteral("group"),
                 QJsonObject{{QStringLiteral("name"), QStringLiteral("Kavrel Team")},
                             {QStringLiteral("avatar"), QStringLiteral("https://example.invalid/g.png")}});
    return m;
}

// A status item instead of a message: uuid names a message that is already stored, and data says
// what became of it ("send", "read", "recall" or "fail"). It has no sender, peer or time.
QJsonObject response(const QString &uuid, const QString &what)
{
    return {{QStringLiteral("type"), QStringLiteral("response")},
            {QStringLiteral("uuid"), uuid},
            {QStringLiteral("data"), what}};
}

} // namespace

// Most tests here script a sealed reply, run one catch-up to its end and then read the result back
// from the database, the conversations in memory or the frames the service logged.
// messageRowsOfItems is the exception: it calls the batch builder directly.
class TestCatchUp : public QObject
{
    Q_OBJECT

private:
    // One service, engine and database serve all the tests in turn, and rows are not cleared
    // between them. A new test therefore needs fresh uuids, and a peer of its own wherever it
    // counts rows or conversations.
    EngineFixture e;
    // Counts calls of the in-app presenter over the whole run, so the zero that oneBatch expects
    // also covers the tests run before it.
    int banners = 0;

    // Stores one of alice's own messages to bob with the text "mine", dated later than the 2024
    // items of message(). A failing QVERIFY leaves only this helper; the calling test is marked as
    // failed but carries on.
    void storeOwnRow(const QString &uuid, int status)
    {
        QVERIFY(insertOwnRow(uuid, status, QStringLiteral("2030-01-01 00:00:00")));
    }

    // Starts one catch-up and waits until fetching is over, so that callers can check stored rows
    // at once. Like any QTRY macro in a helper, a timeout here fails the test without ending the
    // caller.
    void runCatchUp()
    {
        dbtest::run(ImMessageAction::getOfflineMessage());
        QTRY_VERIFY(!ImMessageAction::isOfflineFetching());
    }

private slots:
    void initTestCase()
    {
        // The steps build on each other: alice signs in against the running service, and the
        // engine connects with the token and keys that sign-in saved. A failure here makes Qt Test
        // skip all the test functions.
        QVERIFY2(e.startService(), qPrintable(e.f.service.errorString()));
        QVERIFY(e.signInAlice());
        // Ten minutes instead of the 100 ms of fastTimings(). A catch-up started by the retry
        // timer would add to the request counts of chainsAtOneThousand, or store the kept batch
        // before its test has looked at it.
        ImMessageAction::Timings t;
        t.retryMs = 600000; // only the catch-ups a test starts
        QVERIFY(e.startEngine(t));
        // Replaces the display of a banner with a counter. The co_return makes the lambda a
        // coroutine, as the Task return type requires.
        SystemAction::setInAppMessagePresenter([this](Conversation, Message, int) -> QCoro::Task<void> {
            ++banners;
            co_return;
        });
    }

    void cleanupTestCase()
    {
        // Taken out before the engine stops, because the lambda holds this and must not be called
        // once the test object is gone.
        SystemAction::setInAppMessagePresenter(nullptr);
        e.stopEngine();
    }

    // The message row each item becomes, column for column (uuid, user, group, quote,
    // sender, content, type, action, status, time): a missing id is the empty text, never
    // NULL; the item's own status is kept; a notice keeps its action; an item without a
    // time is stamped when it is stored.
    void messageRowsOfItems_data()
    {
        const QString at = QStringLiteral("2024-05-01 12:00:00");
        QTest::addColumn<QVariantMap>("item");
        QTest::addColumn<QVariantList>("row");
        // The ids 2 and 2.0 must both become the text "2", not "2.0". A sender makes the row
        // "receive", and a missing status becomes unread.
        QTest::newRow("ids as numbers, no status")
            << QVariantMap{{"uuid", "cu1"}, {"type", "text"}, {"data", "hi"}, {"user_id", 2}, {"send_user_id", 2.0},
                           {"time", at}}
            << QVariantList{"cu1", "2", "", "", "2", "hi", "text", "receive", int(MessageStatus::unread), at};
        // An empty sender marks alice's own message, sent from elsewhere or not, so the action is
        // "send". Object content is stored as its compact JSON text.
        QTest::newRow("own copy with its status, content an object")
            << QVariantMap{{"uuid", "cu2"},      {"type", "image"}, {"data", QVariantMap{{"url", "u"}}},
                           {"user_id", "2"},     {"group_id", ""},  {"send_user_id", ""},
                           {"quote_id", "q"},    {"status", 3},     {"time", at}}
            << QVariantList{"cu2", "2", "", "q", "", R"({"url":"u"})", "image", "send", int(MessageStatus::read), at};
        // Without a sender this would be "send" if it were a chat message; a notice keeps the
        // empty action instead. The null time in the last column tells the test to expect the
        // stamp of storing.
        QTest::newRow("notice without an action or a time")
            << QVariantMap{{"uuid", "cu3"}, {"type", "waring"}, {"data", "note"}}
            << QVariantList{"cu3", "", "", "", "", "note", "waring", "", int(MessageStatus::unread), QString()};
        QTest::newRow("notice with its action")
            << QVariantMap{{"uuid", "cu4"}, {"type", "error"}, {"data", "x"}, {"action", "notice"}, {"time", at}}
            << QVariantList{"cu4", "", "", "", "", "x", "error", "notice", int(MessageStatus::unread), at};
    }

    void messageRowsOfItems()
    {
        QFETCH(QVariantMap, item);
        QFETCH(QVariantList, row);
        // Builds the rows without touching the database, so only the conversion of the item is
        // tested here.
        const engine::CatchUpBatch b = engine::buildCatchUp({item});
        QCOMPARE(b.messages.size(), 1);
        const QVariantList &got = b.messages.first();
        // Eleven values against the ten expected ones: the last is the stamp of storing. The loop
        // compares columns 0 to 8 and leaves the time, column 9, to the check after it.
        QCOMPARE(got.size(), 11);
        for (qsizetype i = 0; i + 1 < row.size(); ++i)
            QCOMPARE(got.at(i), row.at(i));
        // The time as it came, or the stamp of storing.
        QCOMPARE(got.at(9), row.last().toString().isEmpty() ? got.at(10) : row.last());
        QVERIFY(!got.at(10).toString().isEmpty());
    }

    void chainsAtOneThousand_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("requests");
        // A page of 1000 items counts as full, so another may follow and is asked for at once; 999
        // items end the catch-up.
        QTest::newRow("999: one fetch") << 999 << 1;
        QTest::newRow("1000: the next page at once") << 1000 << 2;
    }

    void chainsAtOneThousand()
    {
        QFETCH(int, items);
        QFETCH(int, requests);
        QJsonArray batch;
        QStringList uuids;
        for (int i = 0; i < items; ++i) {
            uuids << newUuid();
            batch.append(message(uuids.last(), kBob, kBob));
        }
        // Scripted for one request only. In the 1000 row the second request gets the service's own
        // answer, which is not a full page, so the chain stops at two.
        e.scriptCatchUp(batch);
        // The request log runs from the start of the service, so only the difference belongs to
        // this test.
        const int before = e.catchUpRequests();
        runCatchUp();
        QCOMPARE(e.catchUpRequests() - before, requests);
        // The first and last items stand for the whole page; a batch cut short at either end would
        // give less than 2.
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM message_list WHERE uuid IN (?, ?)"),
                           {uuids.first(), uuids.last()}),
                 2);
    }

    // Sends eleven items of every kind in a single reply and checks each effect on its own. The
    // order within the reply matters where two items concern the same message or the same sender.
    void oneBatch()
    {
        const QString delivered = newUuid(), read = newUuid(), recalled = newUuid(), failed = newUuid(),
                      stored = newUuid();
        // The starting statuses make the effects visible: "send" has to lift this row from sending
        // to unread, while the others start at unread and are read, removed or left as they are.
        storeOwnRow(delivered, MessageStatus::sending);
        storeOwnRow(read, MessageStatus::unread);
        storeOwnRow(recalled, MessageStatus::unread);
        storeOwnRow(failed, MessageStatus::unread);
        storeOwnRow(stored, MessageStatus::unread);
        dbtest::run(ImMessageAction::queryChatList());
        const QString fromDave = newUuid(), inGroup = newUuid(), call = newUuid(), notice = newUuid(),
                      blank = newUuid();
        // Uses the uuid of a stored row with another text. The row must keep "mine", which shows
        // that a repeated item does not overwrite it.
        QJsonObject repeat = message(stored, kBob, kBob);
        repeat.insert(QStringLiteral("data"), QStringLiteral("changed"));
        QJsonObject callItem = message(call, kBob, kBob);
        callItem.insert(QStringLiteral("type"), QStringLiteral("call"));
        // A notice with a peer but no sender. It is stored as a message, yet must not open the
        // conversation '_3'.
        QJsonObject noticeItem = message(notice, QString(), QStringLiteral("3"));
        noticeItem.insert(QStringLiteral("type"), QStringLiteral("error"));
        noticeItem.insert(QStringLiteral("action"), QStringLiteral("notice"));
        // The late "send" has to follow "read", and the item with the blank name has to follow
        // Dave's first one; in the other order neither would show that the earlier value survives.
        e.scriptCatchUp(
            QJsonArray{message(fromDave, QStringLiteral("4"), QStringLiteral("4"), {}, QStringLiteral("Dave Zhang")),
                       message(inGroup, kCarol, QString(), kGroup, QStringLiteral("Carol Wang")),
                       response(delivered, QStringLiteral("send")), response(read, QStringLiteral("read")),
                       response(read, QStringLiteral("send")), // late: read stays
                       response(recalled, QStringLiteral("recall")), response(failed, QStringLiteral("fail")), repeat,
                       callItem, noticeItem, message(blank, QStringLiteral("4"), QStringLiteral("4"), {}, QString())});
        runCatchUp();

        QCOMPARE(statusOf(delivered), int(MessageStatus::unread));
        QCOMPARE(statusOf(read), int(MessageStatus::read));
        QVERIFY(!messageRow(recalled));
        QCOMPARE(statusOf(failed), int(MessageStatus::unread)); // "fail" changes nothing here
        QCOMPARE(messageRow(stored)->value(QStringLiteral("content")).toString(), QStringLiteral("mine"));
        // A call leaves no message row, but it is still acknowledged like the stored items below.
        QVERIFY(!messageRow(call));
        QCOMPARE(messageRow(notice)->value(QStringLiteral("action")).toString(), QStringLiteral("notice"));
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM chat_list WHERE uuid='_3'")), 0);

        QCOMPARE(messageRow(fromDave)->value(QStringLiteral("action")).toString(), QStringLiteral("receive"));
        // Conversations are keyed by group id, underscore, user id: '_4' is the private chat with
        // user 4, and '1001_' is the group.
        const DbRows dave = rows(QStringLiteral("SELECT chat_type, title FROM chat_list WHERE uuid='_4'"));
        QCOMPARE(dave.size(), 1);
        QCOMPARE(dave.first().value(QStringLiteral("chat_type")).toString(), QStringLiteral("chat"));
        QCOMPARE(dave.first().value(QStringLiteral("title")).toString(), QStringLiteral("Dave Zhang")); // not blanked
        const DbRows group = rows(QStringLiteral("SELECT chat_type, title, avatar FROM chat_list WHERE uuid='1001_'"));
        QCOMPARE(group.first().value(QStringLiteral("chat_type")).toString(), QStringLiteral("group"));
        QCOMPARE(group.first().value(QStringLiteral("title")).toString(), QStringLiteral("Kavrel Team"));
        QCOMPARE(rows(QStringLiteral("SELECT name FROM group_chat_user WHERE flag='1001_3'"))
                     .first()
                     .value(QStringLiteral("name"))
                     .toString(),
                 QStringLiteral("Carol Wang"));
        // Dave sent two items, and they must share one user record.
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM chat_user WHERE user_id='4'")), 1);

        // Each item acknowledged once stored, as the live path does ("error" never); none announced.
        for (const QString &uuid : {fromDave, inGroup, stored, delivered, call})
            QTRY_COMPARE(e.framesFrom(kAlice, QStringLiteral("received"), uuid), 1);
        // Checked after the loop has waited for the other acknowledgements; asked earlier, a zero
        // could merely mean that no frame had arrived yet.
        QCOMPARE(e.framesFrom(kAlice, QStringLiteral("received"), notice), 0);
        QCOMPARE(banners, 0);
    }

    void theSameItemsAgainChangeNoUnreadCount()
    {
        const QString peer = QStringLiteral("7");
        QJsonArray batch;
        for (int i = 0; i < 3; ++i)
            batch.append(message(newUuid(), peer, peer));
        // Reads the count held in memory, not the database. Call it only after the first catch-up
        // has created the conversation '_7'.
        auto unread = [&peer] {
            return ImMessageAction::chatData().value(QStringLiteral("_") + peer)->count;
        };
        e.scriptCatchUp(batch);
        runCatchUp();
        QCOMPARE(unread(), 3);
        // Served again (a service that did not drop them), and once more live.
        e.scriptCatchUp(batch);
        runCatchUp();
        // The same uuid now comes in singly through update(). Counting it again would give 4.
        dbtest::run(ImMessageAction::update(batch.first().toObject().toVariantMap()));
        QCOMPARE(unread(), 3);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM message_list WHERE user_id=? AND group_id=''"), {peer}),
                 3);
    }

    // A step that fails stores nothing of the batch: not the messages before it either.
    void aBatchThatFailsToStoreIsAppliedAgain_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("peer");
        // Each row has a peer of its own, so its conversation does not exist yet and can be seen
        // to go from 0 to 1. The second row fails only after the messages were written, so it
        // needs them rolled back.
        QTest::newRow("the messages") << QStringLiteral("message_list") << QStringLiteral("9017");
        QTest::newRow("a new conversation, after the messages") << QStringLiteral("chat_list") << QStringLiteral("9018");
    }

    void aBatchThatFailsToStoreIsAppliedAgain()
    {
        QFETCH(QString, table);
        QFETCH(QString, peer);
        {
            // A second connection to the same file, closed at the end of the block before the
            // engine tries to store.
            dbtest::RawDb raw(ImDb::openPath());
            sqlite3_busy_timeout(raw.handle(), 10000); // the engine may be writing just now
            // SQLite accepts a trigger body that names a missing table and reports the error only
            // when an insert is prepared. Every insert into the table then fails, even one with OR
            // IGNORE.
            QVERIFY(raw.exec(QStringLiteral("CREATE TRIGGER refuse_insert BEFORE INSERT ON %1 "
                                            "BEGIN SELECT x FROM no_such_table; END;")
                                 .arg(table)
                                 .toUtf8()));
        }
        const QString a = newUuid(), b = newUuid();
        e.scriptCatchUp(QJsonArray{message(a, peer, peer), message(b, peer, peer)});
        runCatchUp();
        QVERIFY(!messageRow(a));
        QVERIFY(!messageRow(b));
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM chat_list WHERE uuid=?"), {QLatin1Char('_') + peer}), 0);
        // Both items are kept in memory, and the next catch-up takes them from there.
        QCOMPARE(ImMessageAction::pendingOfflineCount(), 2);
        {
            dbtest::RawDb raw(ImDb::openPath());
            sqlite3_busy_timeout(raw.handle(), 10000); // the engine may be writing just now
            QVERIFY(raw.exec("DROP TRIGGER refuse_insert"));
        }
        rows(QStringLiteral("SELECT COUNT(*) FROM message_list")); // the engine's connection sees the new schema
        // The service serves nothing more; the kept batch is stored all the same.
        runCatchUp();
        QVERIFY(messageRow(a).has_value());
        QVERIFY(messageRow(b).has_value());
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM chat_list WHERE uuid=?"), {QLatin1Char('_') + peer}), 1);
        // The kept items are let go once they are stored, so a further catch-up does not apply
        // them again.
        QCOMPARE(ImMessageAction::pendingOfflineCount(), 0);
    }

    // Ids of the wrong JSON type or longer than the service's 100 characters drop the
    // item, and so does an item of neither a user nor a group. The good item beside them
    // is stored all the same.
    void hostileItemsMakeNoConversation_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("stored");
        QTest::newRow("user id an object") << "user_id" << QJsonValue(QJsonObject{{QStringLiteral("a"), 1}}) << false;
        // A number this large would turn into a text like "1e+308", which the '%e+%' pattern at
        // the end of the test looks for.
        QTest::newRow("group id too large") << "group_id" << QJsonValue(1e308) << false;
        QTest::newRow("sender a list") << "send_user_id" << QJsonValue(QJsonArray{1}) << false;
        QTest::newRow("uuid a boolean") << "uuid" << QJsonValue(true) << false;
        QTest::newRow("only a uuid: no chat") << "" << QJsonValue() << false;
        const QString tooLong(101, QLatin1Char('7'));
        QTest::newRow("uuid of 101 characters") << "uuid" << QJsonValue(tooLong) << false;
        // The 36 characters of a new uuid are padded with 64 times "u" to exactly 100, the longest
        // id that is still accepted.
        QTest::newRow("uuid of 100 characters") << "uuid" << QJsonValue(newUuid().leftJustified(100, u'u')) << true;
        QTest::newRow("user id of 101 characters") << "user_id" << QJsonValue(tooLong) << false;
        QTest::newRow("group id of 101 characters") << "group_id" << QJsonValue(tooLong) << false;
        QTest::newRow("sender of 101 characters") << "send_user_id" << QJsonValue(tooLong) << false;
        QTest::newRow("quote id of 101 characters") << "quote_id" << QJsonValue(tooLong) << false;
    }

    void hostileItemsMakeNoConversation()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, stored);
        const QString good = newUuid();
        QString hostile = newUuid();
        QJsonObject item = message(hostile, kBob, kBob);
        // An empty key stands for an item with nothing but a uuid; otherwise insert() replaces the
        // good value under that key.
        if (key.isEmpty())
            item = QJsonObject{{QStringLiteral("uuid"), hostile}};
        else
            item.insert(key, value);
        // A text uuid under test is the one to look up afterwards. For the boolean, the generated
        // uuid stays, which the item no longer contains, so no row can match.
        if (value.isString() && key == QLatin1String("uuid"))
            hostile = value.toString();
        // Bob's conversation may be new; no other may appear.
        const QVariantList bob{QStringLiteral("_") + kBob};
        const int chats = countRows(QStringLiteral("SELECT COUNT(*) FROM chat_list WHERE uuid<>?"), bob);
        e.scriptCatchUp(QJsonArray{item, message(good, kBob, kBob)});
        runCatchUp();
        QVERIFY(messageRow(good).has_value());
        QCOMPARE(messageRow(hostile).has_value(), stored);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM chat_list WHERE uuid<>?"), bob), chats);
        // No conversation key may hold an object or a number written out as text, and none may
        // lack both ids, which would leave a bare '_' or nothing.
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM chat_list WHERE uuid LIKE '%{%' OR uuid LIKE '%e+%' "
                                          "OR uuid='_' OR uuid=''")),
                 0);
    }

    // The reply reports success, but its data was not sealed for alice, so it cannot be opened.
    // The catch-up must still come to an end, which runCatchUp() checks, and must keep nothing as
    // pending.
    void aBadReplyEndsQuietly()
    {
        LocalService::ScriptedReply r;
        r.path = QStringLiteral("/api/v1/user/chat/message");
        r.method = QStringLiteral("GET");
        // Written by hand because scriptCatchUp() would seal the items properly.
        r.body = {{QStringLiteral("status"), QStringLiteral("success")},
                  {QStringLiteral("data"), QJsonObject{{QStringLiteral("key"), QStringLiteral("bm90IHNlYWxlZA==")},
                                                       {QStringLiteral("iv"), QStringLiteral("bm90IHNlYWxlZA==")},
                                                       {QStringLiteral("encrypted"), QStringLiteral("x")}}}};
        e.f.service.scriptReply(r);
        runCatchUp();
        QCOMPARE(ImMessageAction::pendingOfflineCount(), 0);
    }
};

// Runs the private slots in the order of their declaration on one TestCatchUp object. The moc file
// is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestCatchUp)
#include "tst_catchup.moc"
