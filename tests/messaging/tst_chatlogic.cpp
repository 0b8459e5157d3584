// The open-chat state: the per-chat message list model (row-wise changes only, under
// QAbstractItemModelTester), pages sharing a chat, paging and newer messages, the scroll
// rule, patches and removals, the file of a message, and the multi-select controller.

#include "messaging/ChatLogic.h"
#include "messaging/ChatMessageController_p.h"
#include "DbTestUtil.h"
#include "messaging/ImMessageAction.h"
#include "messaging/model/MessageEnums.h"
#include "core/UI.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace dbtest;

namespace {

// Without a uuid the message is named after its id, so 50 becomes "m50" and a test can address it
// either way. It starts unread, which makes a later switch to read a real change.
Message msg(qint64 id, const QString &uuid = {})
{
    Message m;
    m.id = id;
    m.uuid = uuid.isEmpty() ? QStringLiteral("m%1").arg(id) : uuid;
    m.status = MessageStatus::unread;
    return m;
}

// Keeps row order. The model has the newest message at row 0, so the ids are expected to fall from
// front to back.
QList<qint64> ids(const MessageListModel *model)
{
    QList<qint64> out;
    for (const Message &m : model->rows())
        out << m.id;
    return out;
}

// Writes received messages of one peer straight into the table. Their uuids are built as
// "9-text-0", "9-text-1" and so on, or from the tag and the number, and must not repeat between
// calls. All of them carry the same time, so only the id tells newer from older: the last one
// stored is the newest.
void storeMessages(const QString &peer, int n, const QString &type = QStringLiteral("text"), const QString &tag = {})
{
    QList<QVariantList> values;
    for (int i = 0; i < n; ++i)
        values.append({tag.isEmpty() ? QStringLiteral("%1-%2-%3").arg(peer, type).arg(i) : tag + QString::number(i),
                       peer, QString(), peer, type, QStringLiteral("x"), QStringLiteral("receive"), 2,
                       QStringLiteral("2024-01-01 00:00:00"), QStringLiteral("2024-01-01 00:00:00")});
    run(ImDb::insertRows(QStringLiteral(
                             "INSERT INTO message_list (uuid, user_id, group_id, send_user_id, msg_type, content, "
                             "action, status, time, created_at) VALUES (?,?,?,?,?,?,?,?,?,?)"),
                         values));
}

// A chat with a single peer is described by user_id alone; the same chat is looked up under the
// key "_9" for peer "9".
QVariantMap peerChat(const QString &peer)
{
    return {{QStringLiteral("user_id"), peer}};
}

} // namespace

// ChatLogic and ChatMessageController keep their state in statics, so one test's pages and
// listeners would be seen by the next if init() did not reset them. The database is opened once
// and keeps its rows, so the tests that store messages use a peer of their own, "9" or "10", and
// uuids that do not repeat.
class TestChatLogic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Must come before the database calls, so that standard paths lead to the test locations
        // and not to the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        ImDb::setUserIdSource([] { return QVariant(QStringLiteral("chatlogic")); });
        // Rows left by an earlier run would clash with the fixed uuids and upset the counts, so
        // the old database goes before a new one is opened.
        run(ImDb::remove());
        run(ImDb::open());
    }

    void init()
    {
        ChatLogic::resetForTest();
        // Set after the reset, so that the reset cannot undo it.
        ChatLogic::hooks().fetchDetails = false;
        ChatMessageController::resetForTest();
    }

    void theListModelChangesRowByRow()
    {
        MessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);

        // Older messages come newest first and go below the existing rows. The return value is the
        // number of rows really added.
        QCOMPARE(model.appendOlder({msg(50), msg(49), msg(48)}), 3);
        QCOMPARE(model.prependNewer({msg(51), msg(52)}), 2); // oldest first in, newest at row 0
        QCOMPARE(ids(&model), (QList<qint64>{52, 51, 50, 49, 48}));
        // 51 and 52 are already in the list and are skipped, so only 53 goes on top and the result
        // is 1, not 3.
        QCOMPARE(model.prependNewer({msg(51), msg(52), msg(53)}), 1); // an overlapping load adds only what is new
        QCOMPARE(model.appendOlder({msg(49), msg(47)}), 1);
        QCOMPARE(ids(&model), (QList<qint64>{53, 52, 51, 50, 49, 48, 47}));
        // One signal per call, however many rows it adds: the four calls added 3, 2, 1 and 1.
        QCOMPARE(inserts.size(), 4);

        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(model.setStatus(QStringLiteral("m50"), MessageStatus::read));
        QVERIFY(!model.setStatus(QStringLiteral("nope"), MessageStatus::read));
        // Still 1 after two calls, because the unknown uuid returned false without a signal.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 3);
        // The status is offered twice, as a number under its own role (3 is read) and inside the
        // whole record, and both must show the new value.
        QCOMPARE(model.data(model.index(3), MessageListModel::StatusRole).toInt(), 3);
        QCOMPARE(model.data(model.index(3), MessageListModel::MessageRole).value<Message>().status,
                 MessageStatus::read);

        model.setSelected(QStringLiteral("m53"), true);
        model.setSelected(QStringLiteral("m51"), true);
        model.setSelected(QStringLiteral("m50"), true);
        // Removes the ticked rows and returns them. 53 stands apart while 51 and 50 are
        // neighbours, so the tester watches both a single row and a run being taken out.
        const QList<Message> taken = model.takeSelected();
        QCOMPARE(taken.size(), 3);
        QCOMPARE(taken.first().uuid, QStringLiteral("m53")); // list order
        QCOMPARE(ids(&model), (QList<qint64>{52, 49, 48, 47}));
        QVERIFY(model.removeUuid(QStringLiteral("m48")));
        QCOMPARE(resets.size(), 0);

        model.clear();
        QCOMPARE(model.count(), 0);
        // Clearing is the one operation here that resets the model; the row-wise steps before it
        // had left the counter at 0.
        QCOMPARE(resets.size(), 1);
    }

    // A new content is decoded again for the views (which read the message's body), and
    // only for the types that keep an object; a tick goes with its message.
    void contentAndTicksFollowTheirMessage()
    {
        MessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Message image = msg(2, QStringLiteral("img"));
        image.type = MessageType::image;
        image.content = QStringLiteral(R"({"file":"/a.png"})");
        Message text = msg(1, QStringLiteral("txt"));
        text.content = QStringLiteral("hi");
        // The image goes through its row form and back, because msg() and plain field writes leave
        // the body undecoded. Reading the row is what fills it from the content.
        QCOMPARE(model.appendOlder({Message::fromRow(image.toRow()), text}), 2);
        QCOMPARE(model.get(0).body.value(QStringLiteral("file")).toString(), QStringLiteral("/a.png"));

        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(model.setContent(QStringLiteral("img"), QStringLiteral(R"({"file":"/b.png","thumb_file":"/t.png"})")));
        QCOMPARE(changes.size(), 1);
        // Views read the decoded body through the record, so a new content that named only its own
        // role would leave them showing the old picture.
        QVERIFY(changes.first().at(2).value<QList<int>>().contains(MessageListModel::MessageRole));
        const Message shown = model.data(model.index(0), MessageListModel::MessageRole).value<Message>();
        QCOMPARE(shown.body.value(QStringLiteral("thumb_file")).toString(), QStringLiteral("/t.png"));
        QCOMPARE(model.data(model.index(0), MessageListModel::DataRole).toString(), shown.content);
        // The text looks like JSON, but a text message keeps no decoded object, so its body stays
        // empty.
        QVERIFY(model.setContent(QStringLiteral("txt"), QStringLiteral(R"({"file":"/c"})")));
        QVERIFY(model.get(1).body.isEmpty());
        // Content that does not parse empties the body. Keeping the old one would leave "/b.png"
        // on show for a message that no longer names it.
        QVERIFY(model.setContent(QStringLiteral("img"), QStringLiteral("not json")));
        QVERIFY(model.get(0).body.isEmpty());

        QVERIFY(model.setSelected(QStringLiteral("img"), true));
        QVERIFY(model.data(model.index(0), MessageListModel::SelectedRole).toBool());
        QVERIFY(model.setStatus(QStringLiteral("img"), MessageStatus::finish)); // a patch keeps the tick
        QVERIFY(model.isSelected(QStringLiteral("img")));
        QVERIFY(model.removeUuid(QStringLiteral("img")));
        // Message 3 takes over the uuid of the removed, ticked message. It must start unticked, so
        // a removal has to drop the tick along with the row.
        QCOMPARE(model.prependNewer({msg(3, QStringLiteral("img"))}), 1); // the same uuid loaded again
        QVERIFY(!model.data(model.index(0), MessageListModel::SelectedRole).toBool());
        // Also asks for the ticked rows directly, so a leftover tick that data() does not show
        // would still be caught.
        QVERIFY(model.takeSelected().isEmpty());
    }

    void pagesShareOneChatUntilTheLastCloses()
    {
        int stops = 0;
        ChatLogic::hooks().stopVoice = [&stops] { ++stops; };
        int pageEvents = 0;
        // The number returned identifies the listener. It is handed back at the end of the test,
        // since the callback refers to a local variable.
        const int listener = ChatLogic::addChatPageListListener([&pageEvents] { ++pageEvents; });
        const Conversation opened =
            ChatLogic::init(QStringLiteral("p1"), {.userId = QStringLiteral("7"), .title = QStringLiteral("Seven")});
        QCOMPARE(opened->uuid, QStringLiteral("_7"));
        QCOMPARE(opened->title, QStringLiteral("Seven"));
        // This page opens the chat that p1 already shows and gives no title, so it joins the
        // existing state and must not blank "Seven".
        ChatLogic::init(QStringLiteral("p2"), {.userId = QStringLiteral("7")});
        ChatLogic::init(QStringLiteral("p3"), {.userId = QStringLiteral("8")});
        // Each opened page counts, even p2, which opened no new chat.
        QCOMPARE(pageEvents, 3);
        ChatInfo *shared = ChatLogic::getInfo(QStringLiteral("_7"));
        QCOMPARE(shared->title(), QStringLiteral("Seven")); // what the first page knew stays
        // p3 was opened last, so its chat is the current one although "7" has two pages.
        QVERIFY(ChatLogic::isCurrentChat(Conversation::named(peerChat(QStringLiteral("8")))));

        // Only the named fields are merged into the shared record, so every page of the chat sees
        // the new switch and the title stays.
        ChatLogic::setInfo({.userId = QStringLiteral("7"), .isTop = true});
        QCOMPARE(shared->facts().isTop, std::optional<bool>(true));
        QCOMPARE(shared->title(), QStringLiteral("Seven")); // a write keeps what it does not name

        ChatLogic::dispose(QStringLiteral("p1"));
        QVERIFY(ChatLogic::hasInChat(QStringLiteral("_7")));
        // p2 still shows the chat, so the very same object must live on; a page holding the
        // pointer would otherwise be left with a dead one.
        QCOMPARE(ChatLogic::getInfo(QStringLiteral("_7")), shared);
        ChatLogic::dispose(QStringLiteral("p3"));
        // Chat "8" has lost its only page, but p2 is still open, so the voice is not stopped yet.
        // It stops once, when the last page of all closes.
        QCOMPARE(stops, 0);
        ChatLogic::dispose(QStringLiteral("p2"));
        QVERIFY(!ChatLogic::hasInChat(QStringLiteral("_7")));
        // A closed chat still gives an object and not null, marked as detached so that callers can
        // tell it from an open one.
        QVERIFY(ChatLogic::getInfo(QStringLiteral("_7"))->isDetached());
        QCOMPARE(stops, 1);
        QVERIFY(!ChatLogic::frontChat());
        QVERIFY(ChatLogic::getLastChatMessageList().isEmpty());
        ChatLogic::dispose(QStringLiteral("unknown")); // nothing
        // Three openings and three closings make 6; disposing an unknown page adds none.
        QCOMPARE(pageEvents, 6);
        ChatLogic::removeChatPageListListener(listener);

        // A conversation that is not open keeps nothing that is written to it.
        ChatLogic::setMessageList(QStringLiteral("_7"), {msg(1)});
        // The list returned for a closed chat can be used but stays empty, so the write above is
        // dropped.
        QCOMPARE(ChatLogic::getMessageList(QStringLiteral("_7"))->count(), 0);
    }

    void pagingAndNewerMessages()
    {
        // Pages hold 40 messages, so 100 load as 40, 80 and 100, and a fourth query finds nothing
        // older.
        storeMessages(QStringLiteral("9"), 100);
        ChatLogic::init(QStringLiteral("p"), {.userId = QStringLiteral("9")});
        MessageListModel *list = ChatLogic::getMessageList(QStringLiteral("_9"));
        QAbstractItemModelTester tester(list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(list, &QAbstractItemModel::modelReset);
        run(ChatLogic::queryMessage(Conversation::named(peerChat(QStringLiteral("9")))));
        QCOMPARE(list->count(), 40);
        // Ids depend on what the table has held before, so the later expectations are counted from
        // this one.
        const qint64 newest = list->newestId();
        run(ChatLogic::queryMessage(Conversation::named(peerChat(QStringLiteral("9")))));
        QCOMPARE(list->count(), 80);
        // 80 messages with consecutive ids reach from newest - 79 to newest. A gap or an overlap
        // between the two pages would shift the oldest id.
        QCOMPARE(list->oldestId(), newest - 79);
        run(ChatLogic::queryMessage(Conversation::named(peerChat(QStringLiteral("9")))));
        run(ChatLogic::queryMessage(Conversation::named(peerChat(QStringLiteral("9")))));
        QCOMPARE(list->count(), 100);

        storeMessages(QStringLiteral("9"), 2, QStringLiteral("image"));
        // Fetches only what is newer than the list already holds: the two images, which follow the
        // texts in id order. The second one stored, "9-image-1", ends at row 0.
        run(ChatLogic::queryLastMessage(Conversation::named(peerChat(QStringLiteral("9")))));
        QCOMPARE(list->count(), 102);
        QCOMPARE(list->newestId(), newest + 2);
        QCOMPARE(list->get(0).uuid, QStringLiteral("9-image-1"));
        // What the queries list reaches the rows field by field.
        QCOMPARE(list->data(list->index(0), MessageListModel::TypeRole).toString(), QStringLiteral("image"));
        QCOMPARE(list->data(list->index(0), MessageListModel::ActionRole).toString(), QStringLiteral("receive"));
        QCOMPARE(list->get(0).sendUserId, QStringLiteral("9"));
        QCOMPARE(list->get(0).content, QStringLiteral("x"));
        QCOMPARE(list->get(0).status, MessageStatus::unread);
        QCOMPARE(resets.size(), 0);

        // Patches reach the open list; an id no list holds changes nothing.
        QSignalSpy changes(list, &QAbstractItemModel::dataChanged);
        ChatLogic::updateMessageByUUID(QStringLiteral("nobody"), {.status = MessageStatus::read});
        QCOMPARE(changes.size(), 0);
        ChatLogic::updateMessageByUUID(QStringLiteral("9-text-5"), {.status = MessageStatus::read});
        QCOMPARE(changes.size(), 1);
        // Takes the message out of the open list only. Its stored row stays, as the two different
        // counts at the end of the test show.
        ChatLogic::deleteMessageByUUID(QStringLiteral("9-text-5"));
        QCOMPARE(list->indexOf(QStringLiteral("9-text-5")), -1);

        // Deleting the ticked messages: gone from the list and the database.
        list->setSelected(QStringLiteral("9-image-0"), true);
        list->setSelected(QStringLiteral("9-text-0"), true);
        run(ChatLogic::deleteSelectedMessage(QStringLiteral("_9")));
        // 102 rows less the one deleted by uuid and the two ticked ones make 99. The database lost
        // only the ticked two, so it counts 100.
        QCOMPARE(list->count(), 99);
        QCOMPARE(run(ImMessageAction::getMessageCount(Conversation::named(peerChat(QStringLiteral("9"))))), 100);
    }

    // A write notifies the fields it changes and no others ("changed" after any change;
    // "chat" when the conversation it names changes). The service's answers count only as
    // booleans; the switches also as 1 and 0, as the conversation row stores them.
    void infoFieldsNotifyOnlyTheirOwnChange_data()
    {
        QTest::addColumn<QVariantMap>("write");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QVariant>("shown"); // the first changed field's new value
        // The first name in the changed list is also the field whose new value is compared with
        // shown, so the order inside that list matters. Leave shown out where no field has a value
        // to compare.
        const auto row = [](const char *name, QVariantMap write, QStringList changed, QVariant shown = {}) {
            QTest::newRow(name) << write << changed << shown;
        };
        row("unchanged", {{"title", "Seven"}}, {});
        // The record changes because it had no remind value before, but an unset one already
        // counts as on. The conversation therefore stays equal and "chat" is silent; turning the
        // reminder off, further down, does change it.
        row("another key", {{"remind", 1}}, {"changed"});
        row("title", {{"title", "Sept"}}, {"title", "chat", "changed"}, QStringLiteral("Sept"));
        row("name", {{"name", "Bea"}}, {"name", "chat", "changed"}, QStringLiteral("Bea"));
        row("avatar", {{"avatar", "b.png"}}, {"avatar", "chat", "changed"}, QStringLiteral("b.png"));
        row("bio", {{"bio", "Out"}}, {"bio", "changed"}, QStringLiteral("Out"));
        row("members", {{"member_count", 4}}, {"memberCount", "changed"}, 4);
        row("a group", {{"group_id", "g1"}}, {"group", "chat", "changed"}, true);
        row("not a contact", {{"is_friend", false}}, {"stranger", "changed"}, true);
        // The number 0 is not a boolean, so the relation stays unknown and nothing is announced.
        row("a relation as a number", {{"is_friend", 0}}, {});
        row("names shown", {{"show_nick", true}}, {"showNick", "chat", "changed"}, true);
        row("names as a number", {{"show_nick", 1}}, {"showNick", "chat", "changed"}, true);
        // The show_nick switch accepts the text "true" as well, whereas is_admin in the next row
        // ignores the same text.
        row("names as a route's text", {{"show_nick", "true"}}, {"showNick", "chat", "changed"}, true);
        row("an admin as a route's text", {{"is_admin", "true"}}, {});
        row("a reminder turned off", {{"remind", false}}, {"chat", "changed"});
        row("an admin", {{"is_admin", true}}, {"canOpenProfiles", "changed"}, true);
        // Silence needs both a group and a stopped chat. In the next case the admin flag lifts it,
        // so "silenced" does not fire there.
        row("a stopped group", {{"group_id", "g1"}, {"stop_chat", true}}, {"silenced", "group", "chat", "changed"},
            true);
        row("a stopped group's admin", {{"group_id", "g1"}, {"stop_chat", true}, {"is_admin", true}},
            {"canOpenProfiles", "group", "chat", "changed"}, true);
        row("bio and members", {{"bio", "Out"}, {"member_count", 2}}, {"bio", "memberCount", "changed"},
            QStringLiteral("Out"));
    }
    void infoFieldsNotifyOnlyTheirOwnChange()
    {
        QFETCH(QVariantMap, write);
        QFETCH(QStringList, changed);
        QFETCH(QVariant, shown);
        const QVariantMap before{{"uuid", "_7"}, {"user_id", "7"}, {"title", "Seven"}, {"is_black", false}};
        // The parent deletes the object if a failed check leaves the function early; a full run
        // deletes it at the end.
        ChatInfo *info = new ChatInfo(ChatFacts::fromJson(before), false, this);
        std::map<QString, std::unique_ptr<QSignalSpy>> spies;
        const QMetaObject *meta = info->metaObject();
        // Starts after the properties inherited from QObject and finds the rest by itself, so a
        // property added later is watched too. A table row that changes it must then name it.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            spies[QString::fromLatin1(p.name())] = std::make_unique<QSignalSpy>(info, p.notifySignal());
        }
        spies[QStringLiteral("changed")] = std::make_unique<QSignalSpy>(info, &ChatInfo::changed);
        // Merges into a copy and writes the whole record back, so fields that the write does not
        // name keep their values instead of being cleared.
        ChatFacts merged = info->facts();
        merged.merge(ChatFacts::fromJson(write));
        info->setFacts(merged);
        QStringList fired;
        // The map runs through its names in sorted order, so the fired list comes out sorted and
        // can be compared with the sorted expectation.
        for (const auto &[name, spy] : spies)
            if (spy->count() > 0)
                fired << name;
        // Must be read before the sort, which would bring another name to the front. An empty list
        // gives an empty text, and the value check below is then skipped.
        const QString first = changed.value(0);
        changed.sort();
        QCOMPARE(fired, changed);
        for (const auto &[name, spy] : spies)
            QVERIFY2(spy->count() <= 1, qPrintable(name));
        // "chat" and "changed" have no simple value in the table, so only real fields are
        // compared.
        if (first != QLatin1String("chat") && first != QLatin1String("changed") && !first.isEmpty())
            QCOMPARE(info->property(qPrintable(first)), shown);
        // The conversation follows the record: its key, names and switches.
        const Conversation chat = info->chat();
        QCOMPARE(chat->uuid, info->facts().key());
        QCOMPARE(chat->title, info->title());
        QCOMPARE(chat->name, info->name());
        QCOMPARE(chat->avatar, info->avatar());
        QCOMPARE(chat.isGroup(), info->isGroup());
        QCOMPARE(chat->showNick, info->showNick());
        QCOMPARE(chat->remind, info->facts().remind.value_or(true));
        delete info;
    }

    void scrollsToTheNewestOnlyNearIt_data()
    {
        QTest::addColumn<qreal>("offset");
        QTest::addColumn<int>("views");
        QTest::addColumn<bool>("scrollToTop");
        QTest::addColumn<bool>("scrolls");
        // An offset of 50 scrolls and 150 does not, so the limit lies between them. Moving it
        // outside that range needs new values here.
        QTest::newRow("50 px away") << qreal(50) << 1 << false << true;
        QTest::newRow("150 px away") << qreal(150) << 1 << false << false;
        QTest::newRow("150 px, scroll asked") << qreal(150) << 1 << true << true;
        // Exactly one attached list is needed: with none or two, even an explicit request at
        // offset 0 starts no scroll.
        QTest::newRow("no list attached") << qreal(0) << 0 << true << false;
        QTest::newRow("two lists attached") << qreal(0) << 2 << true << false;
    }

    void scrollsToTheNewestOnlyNearIt()
    {
        QFETCH(qreal, offset);
        QFETCH(int, views);
        QFETCH(bool, scrollToTop);
        QFETCH(bool, scrolls);
        // The 500 comes back as the second argument of the animation request, which is checked
        // below.
        ChatLogic::setScrollTimings(5, 500);
        ChatScrollController scroll;
        scroll.setAttachedViews(views);
        scroll.setOffset(offset);
        QSignalSpy animations(&scroll, &ChatScrollController::animateRequested);
        ChatLogic::init(QStringLiteral("p"), {.userId = QStringLiteral("10")}, &scroll);
        // The database keeps its rows between the cases, so the name of the data row goes into the
        // uuid to keep it unique, as in "50 px away0".
        storeMessages(QStringLiteral("10"), 1, QStringLiteral("text"), QString::fromLatin1(QTest::currentDataTag()));
        run(ChatLogic::queryLastMessage(Conversation::named(peerChat(QStringLiteral("10"))), scrollToTop));
        if (scrolls) {
            // The request comes some time after the query has finished, so this waits for it. The
            // other branch can only show that nothing comes by waiting a fixed time.
            QTRY_COMPARE(animations.size(), 1);
            QCOMPARE(animations.first().at(0).toReal(), 0.0);
            QCOMPARE(animations.first().at(1).toInt(), 500);
        } else {
            QTest::qWait(50);
            QCOMPARE(animations.size(), 0);
        }
        // The page was given a pointer to the local scroll controller, so it has to be closed
        // before that controller is destroyed.
        ChatLogic::dispose(QStringLiteral("p"));
    }

    void theFileOfAMessage_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("file");
        QTest::newRow("sound with a file") << "sound"
                                           << R"({"file":"/tmp/a.aac"})"
                                           << "/tmp/a.aac";
        // The data names a file, but a text message has none, so the type decides before the data
        // is looked at.
        QTest::newRow("text") << "text"
                              << R"({"file":"/tmp/a.aac"})"
                              << "";
        QTest::newRow("image, not JSON") << "image"
                                         << "not json"
                                         << "";
        QTest::newRow("file without a file") << "file"
                                             << R"({"name":"a.pdf"})"
                                             << "";
    }

    void theFileOfAMessage()
    {
        QFETCH(QString, type);
        QFETCH(QString, data);
        QFETCH(QString, file);
        // The record is built from "type" and "data" here, not from the column names msg_type and
        // content that the stored rows use.
        QCOMPARE(ChatLogic::getFilePath(Message::fromJson(QVariantMap{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}})),
                 file);
    }

    void multiSelectIsSharedByEveryHandle()
    {
        ChatMessageController list, page;
        int runs = 0;
        QString seen;
        bool seenOn = false;
        // The callback reads the state through page while the changes below are made through list,
        // so it sees the right values only if both handles share them.
        ChatMessageController::listeners().append([&] {
            ++runs;
            seen = page.selectedUuid();
            seenOn = page.selected();
        });
        const QString m = QStringLiteral("u1");
        list.select(m);
        // Already set when select() returns, so listeners are called directly and find the new
        // value in place.
        QCOMPARE(seen, m);
        QCOMPARE(seenOn, true);
        QCOMPARE(runs, 2); // once per subscribed handle

        runs = 0;
        list.openSelectControl();
        list.openSelectControl(); // already on: nobody hears it
        // Both subscribed handles hear the first call, which makes 2. Had the second call been
        // announced as well, it would be 4.
        QCOMPARE(runs, 2);
        QVERIFY(page.selectEnabled());

        // Confirming without a delete action only leaves select mode.
        QList<ActionSheetItem> shown;
        // Catches the menu items instead of showing a menu, so the test can tap them itself.
        ChatMessageController::setSheetPresenter([&shown](QList<ActionSheetItem> items) { shown = items; });
        // Only offers the confirmation. Select mode stays on until the item's onTap runs.
        page.doDelete();
        QCOMPARE(shown.size(), 1);
        shown.first().onTap();
        QVERIFY(!list.selectEnabled());

        int deletes = 0;
        ChatMessageController::onDelete = [&deletes] { ++deletes; };
        list.openSelectControl();
        page.doDelete();
        // The second doDelete() has replaced the caught items, so this taps the new one. The
        // action runs once and select mode ends as before.
        shown.first().onTap();
        QCOMPARE(deletes, 1);
        QVERIFY(!list.selectEnabled());

        // After the page closes, its callbacks are gone.
        page.clearListener();
        runs = 0;
        list.select(m);
        QCOMPARE(runs, 0);
        QVERIFY(!ChatMessageController::onDelete);
    }
};

QTEST_MAIN(TestChatLogic)
#include "tst_chatlogic.moc"
