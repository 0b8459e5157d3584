// Receiving against the local service: the response table (a late "send" never lowers
// "read"), repeats stored once and acknowledged each time (live twice, live plus
// catch-up), recall both ways, service notices, tips, names that never blank, and the
// announce matrix (banner, sound, tray flicker by window state and options).

#include "EngineFixture.h"

#include "core/AppWindowListener.h"
#include "core/Session.h"
#include "messaging/model/MessageEnums.h"
#include "messaging/model/MessageModel_p.h"
#include "core/VymSound.h"

#include <QJsonArray>
#include <QtTest>

using namespace enginetest;

namespace {

// Takes the place of real sound output: play() counts and the other calls do nothing, so a test
// can tell whether a sound was asked for.
class CountingPlayer : public SoundPlayer
{
public:
    // Points into the test object. The player does not own the counter, which has to stay alive
    // for as long as VymSound may call play().
    int *plays;
    explicit CountingPlayer(int *counter) : plays(counter) {}
    void release() override {}
    void setLoop(bool) override {}
    void setVolume(double) override {}
    void setSource(const QUrl &) override {}
    void play() override { ++*plays; }
    void stop() override {}
};

// Wraps a message in the envelope used on the socket. Tests that call ImMessageAction directly
// pass the inner object without it.
QJsonObject chatFrame(const QJsonObject &data)
{
    return {{QStringLiteral("flag"), QStringLiteral("chat")}, {QStringLiteral("data"), data}};
}

// A complete text message from Bob to Alice in a one-to-one chat: the group id is empty and user
// and sender are both Bob. Tests vary it by replacing or removing single fields, so a new default
// here reaches many of them.
QJsonObject fromBob(const QString &uuid, const QString &text = QStringLiteral("hi"))
{
    return {{QStringLiteral("uuid"), uuid},
            {QStringLiteral("type"), QStringLiteral("text")},
            {QStringLiteral("data"), text},
            {QStringLiteral("user_id"), kBob},
            {QStringLiteral("group_id"), QString()},
            {QStringLiteral("send_user_id"), kBob},
            {QStringLiteral("time"), QStringLiteral("2024-05-01 12:00:00")},
            {QStringLiteral("user"),
             QJsonObject{{QStringLiteral("name"), QStringLiteral("Bob Li")},
                         {QStringLiteral("avatar"), QStringLiteral("https://example.invalid/b.png")}}},
            {QStringLiteral("remind"), true}};
}

} // namespace

// One service and one signed-in engine serve the whole class, so rows pile up from test to test
// and Bob's conversation "_2" is shared. Tests stay apart by using new message uuids; init() and
// cleanup() reset the hooks, counters, open pages and window state.
class TestReceive : public QObject
{
    Q_OBJECT

private:
    EngineFixture e;
    int plays = 0;
    int banners = 0;
    // Not reset by init(), so a test compares it with the value it had before.
    int cancelledCalls = 0;

    // Puts an own message into the store with a chosen status and without sending it, so that a
    // response has a row to act on.
    void storeOwnRow(const QString &uuid, int status)
    {
        QVERIFY(insertOwnRow(uuid, status, QStringLiteral("2024-05-01 12:00:00")));
    }

    // Counts in what the service has recorded from Alice so far. The number just grows, so tests
    // can ask for exact totals for a uuid of their own.
    int acksOf(const QString &uuid) const { return e.framesFrom(kAlice, QStringLiteral("received"), uuid); }

    // A round trip through the service after alice's last frames: they have all arrived.
    void syncAlice()
    {
        // A new uuid per call, or the wait below could be satisfied by the probe of an earlier
        // call.
        const QString probe = newUuid();
        // The probe is itself an acknowledgement, for a message that does not exist. Frames
        // written to the socket before it reach the service before it.
        const Message ack = Message::fromJson(QVariantMap{{QStringLiteral("action"), QStringLiteral("received")},
                                                          {QStringLiteral("uuid"), probe},
                                                          {QStringLiteral("type"), QStringLiteral("probe")}});
        dbtest::run(ImMessageAction::sendSocketMessage(ack));
        QTRY_VERIFY(acksOf(probe) >= 1);
    }

private slots:
    void initTestCase()
    {
        // The order counts: the engine needs a running service and a signed-in user, and Bob
        // connects to the same service last.
        QVERIFY2(e.startService(), qPrintable(e.f.service.errorString()));
        QVERIFY(e.signInAlice());
        QVERIFY(e.startEngine());
        QVERIFY(e.connectBob());
        VymSound::initialize(std::make_unique<CountingPlayer>(&plays));
        // Replaces the banner by a counter. The co_return makes the lambda a coroutine, as its
        // return type demands.
        SystemAction::setInAppMessagePresenter([this](Conversation, Message, int) -> QCoro::Task<void> {
            ++banners;
            co_return;
        });
    }

    void cleanupTestCase()
    {
        // The presenter captured the test object, so it is taken out before the engine stops and
        // the object goes away.
        SystemAction::setInAppMessagePresenter(nullptr);
        e.stopEngine();
    }

    void init()
    {
        ImMessageAction::Hooks hooks;
        // Recognizes one fixed uuid as the current call, which failOfTheCurrentCallEndsTheCall
        // uses for its message.
        hooks.isCallToken = [](QString uuid) { return uuid == QLatin1String("call-token"); };
        hooks.cancelCall = [this] { ++cancelledCalls; };
        // Built anew for each test, which also drops the settings hook that announceMatrix
        // installs.
        ImMessageAction::setHooks(hooks);
        // Only the checks a test runs itself: a row set back to sending must stay so.
        ImMessageAction::Timings t = EngineFixture::fastTimings();
        // Ten minutes, longer than the tests here should last, so the timer does not resend rows
        // behind their back. recallBothWays calls checkTimeoutMessage by hand instead.
        t.retryMs = 600000;
        ImMessageAction::setTimings(t);
        // Several announceMatrix rows put the window in the background; the next test starts in
        // front again.
        Global::instance()->setForeground(true);
        banners = 0;
        plays = 0;
    }

    void cleanup()
    {
        // Pages left open would count as the chat in front and change whether the next test sees a
        // banner.
        for (const auto &page : ChatLogic::chatPageList())
            ChatLogic::dispose(page.key);
        AppWindowListener::getInstance()->cancelFlickerTray();
    }

    // The numbers are message states: 0 sending, 2 delivered, 3 read, 4 failed. The last rows hold
    // the central rule: once a message is read, neither a late "send" nor a "fail" may take it
    // back.
    void responseTable_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("response");
        QTest::addColumn<int>("after"); // -1: the message is gone
        QTest::addColumn<bool>("acknowledged");
        QTest::newRow("send: delivered") << 0 << "send" << 2 << false;
        // Among these responses "read" is the one that is answered with an acknowledgement of its
        // own.
        QTest::newRow("read") << 2 << "read" << 3 << true;
        QTest::newRow("fail") << 0 << "fail" << 4 << false;
        // A text that is no known response puts the message back to sending, here from failed 4 to
        // 0.
        QTest::newRow("other text: sending") << 4 << "resend-me" << 0 << false;
        QTest::newRow("recall: deleted") << 2 << "recall" << -1 << false;
        QTest::newRow("chat-arrived: unchanged") << 0 << "chat-arrived" << 0 << false;
        QTest::newRow("late send after read") << 3 << "send" << 3 << false;
        QTest::newRow("fail after read") << 3 << "fail" << 3 << false;
    }

    void responseTable()
    {
        QFETCH(int, before);
        QFETCH(QString, response);
        QFETCH(int, after);
        QFETCH(bool, acknowledged);
        const QString uuid = newUuid();
        storeOwnRow(uuid, before);
        // Opens a page with Bob and loads its messages, so the test can follow the visible list as
        // well as the database row.
        ChatLogic::init(QStringLiteral("page"), {.userId = kBob});
        dbtest::run(ChatLogic::queryLastMessage(Conversation::named({{QStringLiteral("user_id"), kBob}})));
        // The key joins group id and user id with an underscore. An empty group and user 2 give
        // "_2"; group 907 without a user gives "907_".
        MessageListModel *list = ChatLogic::getMessageList(QStringLiteral("_2"));
        // The message must be in the list beforehand, or its absence after a recall would prove
        // nothing.
        QVERIFY(list->indexOf(uuid) >= 0);

        e.f.service.pushFrame(kAlice, chatFrame({{QStringLiteral("type"), QStringLiteral("response")},
                                                 {QStringLiteral("uuid"), uuid},
                                                 {QStringLiteral("data"), response}}));
        // Two kinds of outcome: a recall takes away both the row and the list entry, while the
        // others leave a row whose status can be read.
        if (after < 0) {
            QTRY_VERIFY(!messageRow(uuid));
            QTRY_COMPARE(list->indexOf(uuid), -1);
        } else {
            // In the rows where nothing changes, the status already matches before the response is
            // handled. The round trip first gives the response time to do damage if it can.
            syncAlice();
            QTRY_COMPARE(statusOf(uuid), after);
            // The open list follows the database a little later.
            QTRY_COMPARE(list->get(list->indexOf(uuid)).statusNumber(), after);
        }
        // A second round trip, so that an answer to the response has reached the service before
        // its frames are searched.
        syncAlice();
        const QList<QJsonObject> acks = e.chatFramesFrom(kAlice);
        // An answer is a chat frame from Alice with the same uuid and the type "response". The
        // type keeps it apart from other frames about that message.
        bool answered = false;
        for (const QJsonObject &a : acks)
            answered |= a.value(QStringLiteral("uuid")).toString() == uuid
                        && a.value(QStringLiteral("type")).toString() == QLatin1String("response");
        // Checked in both directions: a missing answer to "read" fails, and so does an answer to
        // one of the others.
        QCOMPARE(answered, acknowledged);
    }

    void failOfTheCurrentCallEndsTheCall()
    {
        // This uuid is the one the isCallToken hook from init() recognizes.
        storeOwnRow(QStringLiteral("call-token"), 0);
        const int before = cancelledCalls;
        const Message fail = Message::fromJson(QVariantMap{{QStringLiteral("type"), QStringLiteral("response")},
                                                           {QStringLiteral("uuid"), QStringLiteral("call-token")},
                                                           {QStringLiteral("data"), QStringLiteral("fail")}});
        // Handed to the engine directly, so when run() returns the response has been dealt with
        // and no waiting is needed.
        dbtest::run(ImMessageAction::doResponse(fail));
        QCOMPARE(cancelledCalls, before + 1);
        // The status stays 0, whereas the table above turns an ordinary message with "fail" into
        // 4: for the current call the response ends the call and leaves the row alone.
        QCOMPARE(statusOf(QStringLiteral("call-token")), 0);
    }

    void aRepeatIsStoredOnceAndAcknowledgedEachTime()
    {
        const QString uuid = newUuid();
        e.f.service.pushFrame(kAlice, chatFrame(fromBob(uuid)));
        e.f.service.pushFrame(kAlice, chatFrame(fromBob(uuid)));
        // The repeat needs its own acknowledgement even though it is not stored, because the
        // service may have sent it again for lack of the first.
        QTRY_COMPARE(acksOf(uuid), 2);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM message_list WHERE uuid=?"), {uuid}), 1);
    }

    // A repeat under another name and time changes nothing of its conversation.
    void aRepeatLeavesItsConversationAsItWas()
    {
        const QString uuid = newUuid();
        dbtest::run(ImMessageAction::update(fromBob(uuid).toVariantMap()));
        const QString chatSql = QStringLiteral(
            "SELECT title, updated_at FROM chat_list WHERE user_id=? AND group_id=''");
        // Title and time are captured together, so one comparison at the end covers both.
        const QVariantMap before = rows(chatSql, {kBob}).value(0);
        // Makes sure the name from the first frame was really stored before the repeat tries to
        // replace it.
        QCOMPARE(before.value(QStringLiteral("title")).toString(), QStringLiteral("Bob Li"));
        QJsonObject repeat = fromBob(uuid);
        // Years later than the first time, so updated_at would visibly move if the repeat were
        // applied to the conversation.
        repeat.insert(QStringLiteral("time"), QStringLiteral("2030-01-01 00:00:00"));
        repeat.insert(QStringLiteral("user"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Not Bob")}});
        dbtest::run(ImMessageAction::update(repeat.toVariantMap()));
        QTRY_COMPARE(acksOf(uuid), 2);
        QCOMPARE(rows(chatSql, {kBob}).value(0), before);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM message_list WHERE uuid=?"), {uuid}), 1);
    }

    void aMessageThatCannotBeStoredIsNotAcknowledged()
    {
        // The message table refuses every insert (a broken trigger stands in for a full disk).
        {
            // A trigger made through a separate connection is stored in the file, so it also acts
            // on the engine's connection.
            dbtest::RawDb raw(ImDb::openPath());
            sqlite3_busy_timeout(raw.handle(), 10000); // the engine may be writing just now
            // SQLite accepts the trigger although the table in its body does not exist; the error
            // comes when an insert fires it.
            QVERIFY(
                raw.exec("CREATE TRIGGER refuse_insert BEFORE INSERT ON message_list "
                         "BEGIN SELECT x FROM no_such_table; END;"));
        }
        const QString uuid = newUuid();
        e.bobSends(textMessage(uuid, QStringLiteral("keep me")));
        // First Bob's message has to reach the service, then Alice gets a round trip, so the
        // checks below do not run before the frame could arrive.
        QVERIFY(e.bobPush->sync());
        syncAlice();
        QVERIFY(!messageRow(uuid));
        // An acknowledgement lets the service forget the message. Sent without a stored row, it
        // would lose the message for good.
        QCOMPARE(acksOf(uuid), 0);
        QCOMPARE(e.f.service.queuedCount(kAlice) > 0, true); // the service still holds it
        {
            dbtest::RawDb raw(ImDb::openPath());
            sqlite3_busy_timeout(raw.handle(), 10000); // the engine may be writing just now
            // Has to be removed within this test: the trigger sits in the shared file and would
            // refuse the messages of the tests that follow.
            QVERIFY(raw.exec("DROP TRIGGER refuse_insert"));
        }
        rows(QStringLiteral("SELECT COUNT(*) FROM message_list")); // the engine's connection sees the new schema
        // The next catch-up brings it back.
        dbtest::run(ImMessageAction::getOfflineMessage());
        QVERIFY(messageRow(uuid).has_value());
    }

    // Frames handed in together share transactions. One that cannot be stored fails its
    // transaction: nothing of it is acknowledged, and served again all are stored once.
    void aFailedGroupAcknowledgesNoneOfItsFrames()
    {
        QStringList uuids;
        for (int i = 0; i < 6; ++i)
            uuids << newUuid();
        // The third of six, so there are frames both before and after the one that fails.
        const QString refused = uuids.at(2);
        // A temporary trigger belongs to the connection that made it, so it is created through the
        // engine's own. It is limited to one uuid, so the other frames fail just when they share
        // that frame's transaction. The uuid is put into the text because a trigger cannot contain
        // bound values.
        rows(QStringLiteral("CREATE TEMP TRIGGER refuse_one BEFORE INSERT ON message_list WHEN NEW.uuid = '%1' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                 .arg(refused));
        // Starts all six before waiting for one of them, which is what lets the engine put them
        // into common transactions.
        const auto deliverAll = [&] {
            std::vector<QCoro::Task<>> tasks;
            for (const QString &uuid : std::as_const(uuids))
                tasks.push_back(ImMessageAction::update(fromBob(uuid).toVariantMap()));
            for (auto &task : tasks)
                QCoro::waitFor(std::move(task));
            syncAlice();
        };
        deliverAll();
        QVERIFY(!messageRow(refused));
        QCOMPARE(acksOf(refused), 0);
        // How the frames are divided into transactions is left open. What must hold for each is
        // that an acknowledgement and a stored row come together or not at all.
        for (const QString &uuid : std::as_const(uuids))
            QCOMPARE(acksOf(uuid) > 0, messageRow(uuid).has_value());

        rows(QStringLiteral("DROP TRIGGER temp.refuse_one"));
        // The same frames again, as the service would deliver them. Those stored the first time
        // are repeats now, which is why the count below must still be 1.
        deliverAll();
        for (const QString &uuid : std::as_const(uuids)) {
            QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM message_list WHERE uuid=?"), {uuid}), 1);
            QVERIFY(acksOf(uuid) > 0);
        }
    }

    // Frames of one chat handed in back to back are stored in the order they came.
    void framesOfOneChatAreStoredInArrivalOrder()
    {
        QStringList uuids;
        std::vector<QCoro::Task<>> tasks;
        // The frames are started one after another without waiting, and the text carries the
        // position, which helps when reading a failed run.
        for (int i = 0; i < 20; ++i) {
            uuids << newUuid();
            tasks.push_back(ImMessageAction::update(fromBob(uuids.last(), QString::number(i)).toVariantMap()));
        }
        for (auto &task : tasks)
            QCoro::waitFor(std::move(task));
        QStringList stored;
        // Reads the newest 20 rows of the chat, last one first, and prepends them, which turns
        // them back into the order of storing. The limit leaves out Bob's rows from earlier tests.
        for (const QVariantMap &row :
             rows(QStringLiteral("SELECT uuid FROM message_list WHERE user_id=? AND group_id='' "
                                 "ORDER BY id DESC LIMIT 20"),
                  {kBob}))
            stored.prepend(row.value(QStringLiteral("uuid")).toString());
        QCOMPARE(stored, uuids);
    }

    // A frame alone is stored and acknowledged by itself: nothing waits for company.
    void aLoneFrameIsNotHeldBack()
    {
        // Just one frame is handed in and the call is awaited, so an engine that waited for a full
        // group before storing would hang here.
        const QString uuid = newUuid();
        dbtest::run(ImMessageAction::update(fromBob(uuid).toVariantMap()));
        QVERIFY(messageRow(uuid).has_value());
        QTRY_COMPARE(acksOf(uuid), 1);
    }

    // Acknowledgements are sealed on a worker: handed over together they still leave in
    // the order given, and one whose session ends before it is written never leaves.
    void acknowledgementsSealedAway()
    {
        // Builds the same kind of frame the engine sends after storing a message; the uuids need
        // no rows, since just the sending is tested.
        const auto ack = [](const QString &uuid) {
            return SocketMessage(QStringLiteral("chat"), QVariantMap{{QStringLiteral("action"), QStringLiteral("received")},
                                                                     {QStringLiteral("uuid"), uuid},
                                                                     {QStringLiteral("type"), QStringLiteral("text")}});
        };
        QStringList uuids;
        std::vector<QCoro::Task<>> tasks;
        for (int i = 0; i < 8; ++i) {
            uuids << newUuid();
            // Tasks are created without waiting in between, so several acknowledgements can be in
            // the sealing stage together.
            tasks.push_back(SocketService::sendSealedOffThread(ack(uuids.last())));
        }
        for (auto &task : tasks)
            QCoro::waitFor(std::move(task));
        syncAlice();
        // The service's record also holds frames of earlier tests and the probe, so it is filtered
        // by uuid. The order of arrival is kept and compared.
        QStringList arrived;
        for (const QJsonObject &d : e.chatFramesFrom(kAlice))
            if (uuids.contains(d.value(QStringLiteral("uuid")).toString()))
                arrived << d.value(QStringLiteral("uuid")).toString();
        QCOMPARE(arrived, uuids);
        // The sealing thread does not preempt the UI thread as it wakes up.
        QCOMPARE(dbtest::threadPolicy(QStringLiteral("kavrel-seal")), SCHED_BATCH);

        const QString late = newUuid();
        // Started but not awaited: the session has to change while the sealing is still under way.
        QCoro::Task<> lateTask = SocketService::sendSealedOffThread(ack(late));
        // Runs with no event loop turn after the start, so the sealed frame comes back to a
        // session that is no longer current.
        Session::advance();
        // The sender learns of it through an error; the round trip below then shows that nothing
        // reached the service.
        QVERIFY(!dbtest::errorOf(std::move(lateTask)).isEmpty());
        syncAlice();
        QCOMPARE(acksOf(late), 0);
    }

    void liveThenCatchUpIsStoredOnce()
    {
        const QString live = newUuid(), missed = newUuid();
        e.f.service.pushFrame(kAlice, chatFrame(fromBob(live)));
        // Waits until the live copy has been dealt with, so that the one in the catch-up is
        // certainly the repeat.
        QTRY_COMPARE(acksOf(live), 1);
        // Prepares a reply with one message already stored and one new, as after a short
        // disconnection.
        e.scriptCatchUp(QJsonArray{fromBob(live), fromBob(missed)});
        dbtest::run(ImMessageAction::getOfflineMessage());
        QVERIFY(messageRow(missed).has_value());
        syncAlice();
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM message_list WHERE uuid=?"), {live}), 1);
        // The catch-up acknowledges what it stored, the repeat included.
        QTRY_COMPARE(acksOf(live), 2);
        QTRY_COMPARE(acksOf(missed), 1);
    }

    void recallBothWays()
    {
        // bob recalls his message: alice's copy goes, also from the open list.
        const QString his = newUuid();
        // Goes through the service like a real message, since the recall below has to pass the
        // service as well.
        e.bobSends(textMessage(his, QStringLiteral("oops")));
        QTRY_VERIFY(messageRow(his).has_value());
        ChatLogic::init(QStringLiteral("page"), {.userId = kBob});
        dbtest::run(ChatLogic::queryLastMessage(Conversation::named({{QStringLiteral("user_id"), kBob}})));
        // The message must be visible before the recall, or its absence afterwards would say
        // nothing.
        QVERIFY(ChatLogic::getMessageList(QStringLiteral("_2"))->indexOf(his) >= 0);
        // The user id names the other side of the chat, here Alice, and the uuid names the message
        // to withdraw.
        e.bobPush->send(QStringLiteral("chat"), QJsonObject{{QStringLiteral("action"), QStringLiteral("recall")},
                                                            {QStringLiteral("uuid"), his},
                                                            {QStringLiteral("user_id"), kAlice},
                                                            {QStringLiteral("group_id"), QString()}});
        QTRY_VERIFY(!messageRow(his));
        // The open list follows the stored row once the recall has been applied.
        QTRY_COMPARE(ChatLogic::getMessageList(QStringLiteral("_2"))->indexOf(his), -1);

        // alice recalls hers: gone here once the service confirms, bob is told, and nothing
        // sends it again.
        const Message text = Message::fromJson(QVariantMap{{QStringLiteral("type"), QStringLiteral("text")},
                                                           {QStringLiteral("data"), QStringLiteral("wrong chat")},
                                                           {QStringLiteral("action"), QStringLiteral("send")}});
        const std::optional<Conversation> bob = Conversation::named({{QStringLiteral("user_id"), kBob}});
        const std::optional<Message> mine = dbtest::run(ImMessageAction::send(text, bob));
        QVERIFY(mine);
        // The uuid is made while sending, so it has to be taken from the returned message; the one
        // built above has none.
        const QString uuid = mine->uuid;
        // Bob must have the message before it is recalled, so that telling him about the recall
        // has a purpose.
        QVERIFY(!e.bobPush->waitForMessage(uuid).isEmpty());
        QVERIFY(dbtest::run(ImMessageAction::reCallMessage(uuid, QString(), kBob)));
        QTRY_VERIFY(!messageRow(uuid));
        QVERIFY(!e.bobPush->waitForResponse(uuid, QStringLiteral("recall")).isEmpty());
        // Runs the resend check by hand, since the retry timer is set to ten minutes here. A
        // recalled message must not be picked up by it.
        dbtest::run(ImMessageAction::checkTimeoutMessage());
        syncAlice();
        QCOMPARE(e.framesFrom(kAlice, QStringLiteral("send"), uuid), 1);
    }

    // The frames have an empty sender and the action "notice". The type then decides: "error" and
    // "waring" are notices that open no conversation, while a text is the user's own message
    // written on another device.
    void serviceNoticesAndOwnCopies_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("acknowledged");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("makesChat");
        // Stored like the others but not acknowledged, in contrast to "waring".
        QTest::newRow("error") << "error"
                               << "" << false << "notice" << false;
        QTest::newRow("waring") << "waring"
                                << "" << true << "notice" << false;
        // The stored action becomes "send" although the frame says "notice", so the copy appears
        // as an own message, and the conversation is created if it is missing.
        QTest::newRow("own copy from another device") << "text"
                                                      << "" << true << "send" << true;
    }

    void serviceNoticesAndOwnCopies()
    {
        QFETCH(QString, type);
        QFETCH(QString, sender);
        QFETCH(bool, acknowledged);
        QFETCH(QString, action);
        QFETCH(bool, makesChat);
        // The rows of this table share user 4. Without the delete, a conversation made by one of
        // them would be found by the next.
        dbtest::run(ImDb::deleteWhere(QStringLiteral("chat_list"), QStringLiteral("uuid='_4'")));
        // Reloads the list after the direct delete, so that the engine does not go on with a
        // conversation that is gone from the database.
        dbtest::run(ImMessageAction::queryChatList());
        const QString uuid = newUuid();
        e.f.service.pushFrame(kAlice, chatFrame({{QStringLiteral("uuid"), uuid},
                                                 {QStringLiteral("type"), type},
                                                 {QStringLiteral("data"), QStringLiteral("note")},
                                                 {QStringLiteral("user_id"), QStringLiteral("4")},
                                                 {QStringLiteral("send_user_id"), sender},
                                                 {QStringLiteral("action"), QStringLiteral("notice")},
                                                 {QStringLiteral("remind"), true},
                                                 {QStringLiteral("user"),
                                                  QJsonObject{{QStringLiteral("name"), QStringLiteral("Dave")}}}}));
        // Waiting for the row comes first: the acknowledgement follows the storing, so there is
        // nothing to look for earlier.
        QTRY_VERIFY(messageRow(uuid).has_value());
        syncAlice();
        // Acknowledgements are sealed off the UI thread, so one may still follow the probe.
        if (acknowledged)
            QTRY_VERIFY(acksOf(uuid) > 0);
        else
            QCOMPARE(acksOf(uuid), 0);
        QCOMPARE(messageRow(uuid)->value(QStringLiteral("action")).toString(), action);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM chat_list WHERE uuid='_4'")) == 1, makesChat);
        // No banner and no sound, although the frame asks for a reminder: without a sender there
        // is nobody to announce.
        QCOMPARE(banners, 0);
        QCOMPARE(plays, 0);
    }

    // Ids of the wrong JSON type or longer than the service's 100 characters: the frame
    // is dropped, no conversation is keyed by them.
    void badIdsAreDropped_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("kept");
        QTest::newRow("user id an object") << "user_id" << QJsonValue(QJsonObject{{QStringLiteral("a"), 1}}) << false;
        // A number is accepted as an id elsewhere, see storedRowOfAFrame, but this one is far
        // beyond the whole numbers that can be written as an id.
        QTest::newRow("group id too large") << "group_id" << QJsonValue(1e308) << false;
        QTest::newRow("sender a list") << "send_user_id" << QJsonValue(QJsonArray{1}) << false;
        // One character over the limit. Together with the row of exactly 100 characters it pins
        // the boundary from both sides.
        const QString tooLong(101, QLatin1Char('2'));
        QTest::newRow("uuid of 101 characters") << "uuid" << QJsonValue(tooLong) << false;
        // Starts with a new uuid and is padded to 100, so it cannot collide with a stored message.
        QTest::newRow("uuid of 100 characters") << "uuid" << QJsonValue(newUuid().leftJustified(100, u'u')) << true;
        QTest::newRow("user id of 101 characters") << "user_id" << QJsonValue(tooLong) << false;
        QTest::newRow("group id of 101 characters") << "group_id" << QJsonValue(tooLong) << false;
        QTest::newRow("sender of 101 characters") << "send_user_id" << QJsonValue(tooLong) << false;
        QTest::newRow("quote id of 101 characters") << "quote_id" << QJsonValue(tooLong) << false;
    }

    void badIdsAreDropped()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, kept);
        QJsonObject frame = fromBob(newUuid());
        frame.insert(key, value);
        // Read back after the replacement, because the field under test may be the uuid itself.
        const QString uuid = frame.value(QStringLiteral("uuid")).toString();
        // Leaves out Bob's conversation, which an accepted frame may create or change. The count
        // of the others must not move in either case.
        const int chats = countRows(QStringLiteral("SELECT COUNT(*) FROM chat_list WHERE uuid<>'_2'"));
        dbtest::run(ImMessageAction::update(frame.toVariantMap()));
        QCOMPARE(messageRow(uuid).has_value(), kept);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM chat_list WHERE uuid<>'_2'")), chats);
    }

    // What a frame stores, column for column: ids as texts (numbers too), a missing one
    // as the empty text rather than NULL, an object's content as its JSON, a type this
    // build does not know as it came, a frame without a time stamped when it is stored.
    void storedRowOfAFrame_data()
    {
        // Applied onto a text from bob; a null value takes the field out.
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QVariantMap>("stored");
        // The row expected from the unchanged frame. The test rows name just their differences,
        // merged in by the lambda below.
        const QVariantMap base{{"user_id", kBob},    {"group_id", ""},       {"send_user_id", kBob},
                               {"quote_id", ""},     {"quote_type", "text"}, {"content", "hello"},
                               {"msg_type", "text"}, {"action", "receive"},  {"action_type", "text"},
                               {"status", int(MessageStatus::unread)},       {"stamped", 0}};
        const auto with = [&base](const QVariantMap &changes) {
            QVariantMap m = base;
            for (auto it = changes.cbegin(); it != changes.cend(); ++it)
                m.insert(it.key(), it.value());
            return m;
        };
        // 2 and 2.0 must both be stored as the text "2", or the message would belong to another
        // conversation than Bob's. The missing quote id must become an empty text.
        QTest::newRow("ids as numbers") << QJsonObject{{"user_id", 2}, {"send_user_id", 2.0}, {"quote_id", QJsonValue()}}
                                        << base;
        QTest::newRow("content an object")
            << QJsonObject{{"type", "image"}, {"data", QJsonObject{{"url", "u.png"}, {"width", 3}}}}
            << with({{"msg_type", "image"}, {"content", R"({"url":"u.png","width":3})"}});
        // The unknown type is stored as it came, so the message is not lost to this build.
        QTest::newRow("a quote, a type of a later build")
            << QJsonObject{{"type", "poll"}, {"quote_id", "q1"}} << with({{"msg_type", "poll"}, {"quote_id", "q1"}});
        // An empty sender marks an own message, hence "send". With no time in the frame, the time
        // column gets the moment of storing, so stamped becomes 1.
        QTest::newRow("own copy without a time")
            << QJsonObject{{"send_user_id", ""}, {"time", QJsonValue()}}
            << with({{"send_user_id", ""}, {"action", "send"}, {"stamped", 1}});
        // For a notice the action is not derived from the sender; a missing one is stored as empty
        // text.
        QTest::newRow("notice without an action")
            << QJsonObject{{"type", "waring"}, {"send_user_id", ""}, {"action", QJsonValue()}}
            << with({{"send_user_id", ""}, {"msg_type", "waring"}, {"action", ""}});
    }

    void storedRowOfAFrame()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(QVariantMap, stored);
        QJsonObject frame = fromBob(newUuid(), QStringLiteral("hello"));
        // A null in the table means that the field is absent from the frame, which is a different
        // input from a field with an empty value.
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
            if (it.value().isNull())
                frame.remove(it.key());
            else
                frame.insert(it.key(), it.value());
        }
        const QString uuid = frame.value(QStringLiteral("uuid")).toString();
        dbtest::run(ImMessageAction::update(frame.toVariantMap()));
        // typeof tells an empty text from NULL, which would look the same once read as a string.
        // Comparing time with created_at gives 1 for a time filled in on storing and 0 for the
        // frame's date of 2024.
        const DbRows row = rows(
            QStringLiteral("SELECT user_id, group_id, send_user_id, quote_id, typeof(quote_id) AS quote_type, content, "
                           "msg_type, action, typeof(action) AS action_type, status, time = created_at AS stamped "
                           "FROM message_list WHERE uuid=?"),
            {uuid});
        QCOMPARE(row.size(), 1);
        // The column name is put in front of both sides so that a failure says which column
        // differs. Comparing texts also evens out integer and string types.
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            QCOMPARE(it.key() + u'=' + row.first().value(it.key()).toString(), it.key() + u'=' + it.value().toString());
    }

    // The conversation a frame opens, stored from the frame: named after the sender or the
    // group, its reminder on unless the frame turns it off. Users no other test talks to.
    void theConversationAFrameOpens_data()
    {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QVariantMap>("stored");
        // User 906 has no conversation before this, so each column must come from the frame or
        // from a default.
        const QVariantMap base{{"uuid", "_906"},   {"user_id", "906"}, {"group_id", ""},         {"title", "Dee"},
                               {"avatar", "d.png"}, {"chat_type", "chat"}, {"unread", 0},       {"remind", 1},
                               {"show_nick", 0},   {"is_top", 0},      {"updated_at", "2024-05-01 12:00:00"}};
        const auto with = [&base](const QVariantMap &changes) {
            QVariantMap m = base;
            for (auto it = changes.cbegin(); it != changes.cend(); ++it)
                m.insert(it.key(), it.value());
            return m;
        };
        QTest::newRow("a sender's card") << QJsonObject{} << base;
        // Without a card the title and avatar are empty, not NULL. The flags arrive as booleans
        // and numbers and are stored as 0 or 1, with the reminder switched off.
        QTest::newRow("no card, reminder off, the frame's flags")
            << QJsonObject{{"user_id", "908"}, {"send_user_id", 908}, {"user", QJsonValue()}, {"remind", false},
                           {"unread", 1}, {"show_nick", true}}
            << with({{"uuid", "_908"}, {"user_id", "908"}, {"title", ""}, {"avatar", ""}, {"remind", 0},
                     {"unread", 1}, {"show_nick", 1}});
        // The group card comes as JSON text while the sender's is an object, and both are present:
        // the conversation takes the group's name and picture. The key is "907_" because the user
        // id is empty.
        QTest::newRow("a group's card over the sender's")
            << QJsonObject{{"group_id", 907}, {"user_id", ""}, {"group", R"({"name":"Team","avatar":"t.png"})"}}
            << with({{"uuid", "907_"}, {"user_id", ""}, {"group_id", "907"}, {"title", "Team"}, {"avatar", "t.png"},
                     {"chat_type", "group"}});
    }

    void theConversationAFrameOpens()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(QVariantMap, stored);
        QJsonObject frame{{"uuid", newUuid()},
                          {"type", "text"},
                          {"data", "hi"},
                          {"user_id", "906"},
                          {"group_id", ""},
                          {"send_user_id", "906"},
                          {"time", "2024-05-01 12:00:00"},
                          {"user", QJsonObject{{"name", "Dee"}, {"avatar", "d.png"}}},
                          {"remind", true}};
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
            if (it.value().isNull())
                frame.remove(it.key());
            else
                frame.insert(it.key(), it.value());
        }
        dbtest::run(ImMessageAction::update(frame.toVariantMap()));
        // Looks the conversation up by the expected key, so a wrongly built key shows as a missing
        // row in the next check.
        const DbRows chat = rows(QStringLiteral("SELECT * FROM chat_list WHERE uuid=?"), {stored.value("uuid")});
        QCOMPARE(chat.size(), 1);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            QCOMPARE(it.key() + u'=' + chat.first().value(it.key()).toString(), it.key() + u'=' + it.value().toString());
    }

    void tipsRenameOnlyKnownColumnsAndNamesNeverBlank()
    {
        const QString first = newUuid();
        e.f.service.pushFrame(kAlice, chatFrame(fromBob(first)));
        QTRY_VERIFY(messageRow(first).has_value());
        QTRY_COMPARE(plays, 1); // its sound comes after the row: count it before the tip
        // An open page keeps the conversation's facts in memory, which the test compares further
        // down as well as the row.
        ChatLogic::init(QStringLiteral("page"), {.userId = kBob});
        const int before = plays;

        QJsonObject tip = fromBob(newUuid());
        tip.insert(QStringLiteral("type"), QStringLiteral("tip"));
        // Mixes allowed and forbidden names. Title and is_top may be changed; uuid and
        // refreshed_at are real columns that a tip must not reach, and count is not to be applied
        // either. The empty avatar checks that a blank does not erase a stored picture.
        tip.insert(QStringLiteral("data"),
                   QStringLiteral("{\"update\":{\"title\":\"Renamed\",\"avatar\":\"\",\"uuid\":\"evil\","
                                  "\"count\":99,\"refreshed_at\":\"9999\",\"is_top\":true}}"));
        tip.insert(QStringLiteral("user"),
                   QJsonObject{{QStringLiteral("name"), QString()}, {QStringLiteral("avatar"), QString()}});
        dbtest::run(ImMessageAction::update(tip.toVariantMap()));
        const DbRows chat = rows(QStringLiteral("SELECT * FROM chat_list WHERE user_id='2' AND group_id=''"));
        // Still one conversation under its old key: the uuid in the tip neither renamed it nor
        // opened another.
        QCOMPARE(chat.size(), 1);
        QCOMPARE(chat.first().value(QStringLiteral("uuid")).toString(), QStringLiteral("_2"));
        QCOMPARE(chat.first().value(QStringLiteral("title")).toString(), QStringLiteral("Renamed"));
        QCOMPARE(chat.first().value(QStringLiteral("avatar")).toString(),
                 QStringLiteral("https://example.invalid/b.png"));
        QCOMPARE(chat.first().value(QStringLiteral("is_top")).toInt(), 1);
        QVERIFY(chat.first().value(QStringLiteral("refreshed_at")).toString() != QLatin1String("9999"));
        // The facts held in memory have to follow the database, or the open page would go on
        // showing the old name.
        const ChatFacts info = ChatLogic::getInfo(QStringLiteral("_2"))->facts();
        QCOMPARE(info.title, std::optional<QString>(QStringLiteral("Renamed")));
        QCOMPARE(info.isTop, std::optional<bool>(true));
        QCOMPARE(plays, before); // a tip is never announced

        // A message whose sender card is blank keeps the conversation's name and picture.
        QJsonObject blank = fromBob(newUuid());
        // Both fields are present but empty, which is the harder case: a check for missing fields
        // alone would let them overwrite the stored ones.
        blank.insert(QStringLiteral("user"),
                     QJsonObject{{QStringLiteral("name"), QString()}, {QStringLiteral("avatar"), QString()}});
        dbtest::run(ImMessageAction::update(blank.toVariantMap()));
        const DbRows after = rows(QStringLiteral("SELECT title, avatar FROM chat_list WHERE uuid='_2'"));
        QCOMPARE(after.first().value(QStringLiteral("title")).toString(), QStringLiteral("Renamed"));
        QCOMPARE(after.first().value(QStringLiteral("avatar")).toString(),
                 QStringLiteral("https://example.invalid/b.png"));
    }

    // The rules these rows pin down: a banner needs the window in front, the push option and
    // another chat open; flicker needs a hidden window and the remind option. A muted
    // conversation, an own message or a tip is silent in all three ways.
    void announceMatrix_data()
    {
        QTest::addColumn<bool>("foreground");
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<bool>("front");
        QTest::addColumn<bool>("remind");
        QTest::addColumn<bool>("hasSender");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<bool>("flicker");
        // The options are texts, "1" for on and "0" for off; each row switches off at most one of
        // them.
        const QVariantMap on{{"new_msg_push", "1"}, {"new_msg_remind", "1"}, {"open_remind_sound", "1"}};
        auto with = [&on](const char *key, const char *value) {
            QVariantMap m = on;
            m.insert(QLatin1String(key), QLatin1String(value));
            return m;
        };
        //                                  fg     settings                         front  remind sender type    banner
        //                                  sound  flicker
        QTest::newRow("front: all on") << true << on << false << true << true << "text" << true << true << false;
        QTest::newRow("front: push off") << true << with("new_msg_push", "0") << false << true << true << "text"
                                         << false << true << false;
        // The chat is already being read, so the banner is dropped, but the sound stays.
        QTest::newRow("front: chat in front") << true << on << true << true << true << "text" << false << true << false;
        QTest::newRow("front: sound off")
            << true << with("open_remind_sound", "0") << false << true << true << "text" << true << false << false;
        // With no option stored at all the result equals that of all switched on.
        QTest::newRow("front: options missing")
            << true << QVariantMap() << false << true << true << "text" << true << true << false;
        QTest::newRow("hidden: all on") << false << on << false << true << true << "text" << false << true << true;
        // Turning the remind option off silences the hidden window completely, sound included,
        // although the sound option is still on.
        QTest::newRow("hidden: remind off")
            << false << with("new_msg_remind", "0") << false << true << true << "text" << false << false << false;
        // The push option governs the banner alone, so sound and flicker are the same as with
        // everything on.
        QTest::newRow("hidden: push off")
            << false << with("new_msg_push", "0") << false << true << true << "text" << false << true << true;
        QTest::newRow("muted conversation")
            << true << on << false << false << true << "text" << false << false << false;
        QTest::newRow("own message") << true << on << false << true << false << "text" << false << false << false;
        QTest::newRow("tip") << false << on << false << true << true << "tip" << false << false << false;
    }

    void announceMatrix()
    {
        QFETCH(bool, foreground);
        QFETCH(QVariantMap, settings);
        QFETCH(bool, front);
        QFETCH(bool, remind);
        QFETCH(bool, hasSender);
        QFETCH(QString, type);
        QFETCH(bool, banner);
        QFETCH(bool, sound);
        QFETCH(bool, flicker);
        // Replaced in the running hooks and copied into the lambda, so it stays valid until init()
        // installs a new set for the next row.
        ImMessageAction::hooks().settings = [settings] { return MessageOptions::fromValues(settings); };
        Global::instance()->setForeground(foreground);
        // A page is open in both cases. What differs is whether it belongs to the sender, so the
        // test is about the right chat being in front, not about having one open.
        if (front)
            ChatLogic::init(QStringLiteral("page"), {.userId = kBob});
        else
            ChatLogic::init(QStringLiteral("page"), {.userId = kCarol});
        QJsonObject m = fromBob(newUuid());
        m.insert(QStringLiteral("type"), type);
        m.insert(QStringLiteral("remind"), remind);
        // The data of a tip is read as JSON; an empty object is valid and changes nothing.
        if (type == QLatin1String("tip"))
            m.insert(QStringLiteral("data"), QStringLiteral("{}"));
        if (!hasSender)
            m.remove(QStringLiteral("send_user_id"));
        dbtest::run(ImMessageAction::update(m.toVariantMap()));
        // The message must be stored in every row of the table. Otherwise a dropped frame would
        // pass for a silent one.
        QVERIFY(messageRow(m.value(QStringLiteral("uuid")).toString()).has_value());
        // Compared as yes or no and without waiting, since run() has already driven the update to
        // its end.
        QCOMPARE(banners > 0, banner);
        QCOMPARE(plays > 0, sound);
        // The flicker goes on until it is cancelled, which cleanup() does before the next row.
        QCOMPARE(AppWindowListener::getInstance()->isFlickering(), flicker);
    }
};

// Unlike the database test this one uses the standard main, which gives a graphical application
// object when the GUI modules are linked.
QTEST_MAIN(TestReceive)
#include "tst_receive.moc"
