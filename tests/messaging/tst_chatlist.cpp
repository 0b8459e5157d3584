// Conversation rows and message rows: the conversation list, paging, upserts, searches and
// the maps the rest of the system reads.

#include "messaging/ChatListModel.h"
#include "messaging/model/ChatModel.h"
#include "core/Clock.h"
#include "messaging/model/ContactModel.h"
#include "DbTestUtil.h"
#include "messaging/ImMessageAction.h"
#include "messaging/model/MessageEnums.h"
#include "messaging/model/MessageModel_p.h"

#include <tuple>
#include <QSignalSpy>
#include <QtTest>

using namespace dbtest;

namespace {

QString g_userId;

// Each test works in a file of its own; switching users closes the previous one.
void useUser(const QString &id)
{
    g_userId = id;
    run(ImDb::open());
}

void freshUser(const QString &id)
{
    g_userId = id;
    run(ImDb::remove());
    run(ImDb::open());
}

void addChat(const QString &uuid, const QVariantMap &values)
{
    QVariantMap row = values;
    row.insert(QStringLiteral("uuid"), uuid);
    QVERIFY(run(ImDb::insert(QStringLiteral("chat_list"), row)));
}

// A stored message; `sender` empty for the user's own.
qint64 addMessage(const QString &uuid, const QString &groupId, const QString &userId, const QString &sender, int status,
                  const QString &createdAt, const QString &type = QStringLiteral("text"),
                  const QString &content = QStringLiteral("x"))
{
    const auto id = run(
        ImDb::insert(QStringLiteral("message_list"), {{QStringLiteral("uuid"), uuid},
                                                      {QStringLiteral("group_id"), groupId},
                                                      {QStringLiteral("user_id"), userId},
                                                      {QStringLiteral("send_user_id"), sender},
                                                      {QStringLiteral("status"), status},
                                                      {QStringLiteral("msg_type"), type},
                                                      {QStringLiteral("content"), content},
                                                      {QStringLiteral("action"), sender.isEmpty() ? "send" : "receive"},
                                                      {QStringLiteral("time"), createdAt},
                                                      {QStringLiteral("created_at"), createdAt}}));
    return id.value_or(-1);
}

QStringList uuids(const DbRows &rows)
{
    QStringList out;
    for (const QVariantMap &row : rows)
        out.append(row.value(QStringLiteral("uuid")).toString());
    return out;
}

QStringList uuids(const QList<Conversation> &rows)
{
    QStringList out;
    for (const Conversation &row : rows)
        out.append(row->uuid);
    return out;
}

QList<qint64> ids(const DbRows &rows)
{
    QList<qint64> out;
    for (const QVariantMap &row : rows)
        out.append(row.value(QStringLiteral("id")).toLongLong());
    return out;
}

QList<qint64> ids(const QList<Message> &rows)
{
    QList<qint64> out;
    for (const Message &row : rows)
        out.append(row.id);
    return out;
}

int countOf(const QString &chatKey)
{
    for (const QVariantMap &row : run(ChatModel().getList())) {
        if (row.value(QStringLiteral("uuid")) == chatKey)
            return row.value(QStringLiteral("count")).toInt();
    }
    return -1;
}

// Made when first used: the records' field names are not there before main() runs.
Conversation peer42()
{
    return Conversation::named({{"user_id", "42"}, {"group_id", ""}});
}

Conversation team7()
{
    return Conversation::named({{"user_id", ""}, {"group_id", "7"}});
}

} // namespace

class TestChatList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QDir(appDataDir()).removeRecursively();
        ImDb::setUserIdSource([] { return QVariant(g_userId); });
        Clock::setInstance(&m_clock);
        buildConversationList();
    }
    void cleanupTestCase() { Clock::setInstance(nullptr); }
    void init() { ImMessageAction::setFrontChatKeySource({}); }

    void conversationList_data()
    {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("msgType");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("username");
        QTest::addColumn<bool>("isTop");
        QTest::addColumn<bool>("remind");
        QTest::addColumn<QString>("preview");
        // Pinned first, a week-old pinned chat above a fresh unpinned one; chats without
        // messages last in each part.
        QTest::newRow("pinned, week old") << "_2" << 0 << 0 << int(MessageStatus::finish) << "text"
                                          << "2024-04-24 10:00:00"
                                          << "" << true << true << "old news";
        QTest::newRow("pinned, empty") << "_4" << 1 << 0 << int(MessageStatus::finish) << ""
                                       << ""
                                       << "" << true << true << "";
        // Two received unread after "refreshed_at"; one before, a read one and the user's
        // own delivered one do not count. A group 8 message naming user 5 is not this chat's.
        QTest::newRow("unread after refresh") << "_5" << 2 << 2 << int(MessageStatus::unread) << "text"
                                              << "2024-05-01 11:30:00"
                                              << "" << false << true << "thanks";
        QTest::newRow("read") << "_1" << 3 << 0 << int(MessageStatus::read) << "text"
                              << "2024-05-01 10:00:00"
                              << "" << false << true << "see you";
        QTest::newRow("muted group") << "7_" << 4 << 2 << int(MessageStatus::unread) << "image"
                                     << "2024-05-01 09:50:00"
                                     << "Nine" << false << false << "[Image]";
        QTest::newRow("empty") << "_3" << 5 << 0 << int(MessageStatus::finish) << ""
                               << ""
                               << "" << false << true << "";
    }
    void conversationList()
    {
        QFETCH(QString, uuid);
        QFETCH(int, position);
        QFETCH(int, count);
        QFETCH(int, status);
        QFETCH(QString, msgType);
        QFETCH(QString, time);
        QFETCH(QString, username);
        QFETCH(bool, isTop);
        QFETCH(bool, remind);
        QFETCH(QString, preview);
        useUser(QStringLiteral("list"));
        const DbRows rows = run(ChatModel().getList());
        QCOMPARE(rows.size(), 6);
        const QVariantMap row = rows.at(position);
        QCOMPARE(row.value("uuid").toString(), uuid);
        QCOMPARE(row.value("count"), QVariant(count));
        QCOMPARE(row.value("status"), QVariant(status));
        QCOMPARE(row.value("msg_type"), QVariant(msgType));
        QCOMPARE(row.value("time"), QVariant(time));
        QCOMPARE(row.value("username"), QVariant(username));
        QCOMPARE(row.value("is_top"), QVariant(isTop));
        QCOMPARE(row.value("remind"), QVariant(remind));
        QCOMPARE(row.value("user_id").typeId(), QMetaType::QString);
        QCOMPARE(ChatModel::chatContent(row.value("msg_type").toString(), row.value("content").toString()), preview);
    }

    void publicationAndBadge()
    {
        useUser(QStringLiteral("list"));
        QSignalSpy badge(ImMessageAction::instance(), &ImMessageAction::chatBadgeChanged);
        run(ImMessageAction::queryChatList());
        QCOMPARE(uuids(ChatListModel::instance()->rows()), QStringList({"_2", "_4", "_5", "_1", "7_", "_3"}));
        // The muted group's two unread messages stay out of the badge.
        QCOMPARE(ImMessageAction::chatBadge(), 2);
        QCOMPARE(badge.size(), 1);
        QCOMPARE(badge.first().first().toInt(), 2);
        QCOMPARE(ImMessageAction::chatData().size(), 6);
        QCOMPARE(ImMessageAction::chatData().value("7_")->username, QStringLiteral("Nine"));
    }

    // A burst of reload requests in one pass of the event loop gives one reload.
    void reloadsCoalesce()
    {
        useUser(QStringLiteral("list"));
        QSignalSpy published(ImMessageAction::instance(), &ImMessageAction::chatListChanged);
        std::vector<QCoro::Task<>> burst;
        for (int i = 0; i < 5; ++i)
            burst.push_back(ImMessageAction::queryChatList());
        for (auto &task : burst)
            run(std::move(task));
        QCOMPARE(published.size(), 1);
        run(ImMessageAction::queryChatList());
        QCOMPARE(published.size(), 2);
    }

    // A message stored in one chat and a reload: that row moves to the top and changes,
    // every other row stays as it was.
    void newMessageMovesOneRowOfTheList()
    {
        freshUser(QStringLiteral("moves"));
        for (int i = 1; i <= 5; ++i) {
            const QString user = QString::number(i);
            addChat("_" + user, {{"user_id", user}, {"group_id", ""}, {"remind", 1}});
            addMessage("m" + user, "", user, user, 3, QStringLiteral("2024-05-01 10:0%1:00").arg(i));
        }
        run(ImMessageAction::queryChatList());
        ChatListModel *model = ChatListModel::instance();
        QCOMPARE(uuids(model->rows()), QStringList({"_5", "_4", "_3", "_2", "_1"}));
        const Conversation untouched = model->rows().at(1);

        QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        addMessage("new", "", "2", "2", 2, "2024-05-01 11:00:00", "text", "news");
        run(ImMessageAction::queryChatList());
        QCOMPARE(uuids(model->rows()), QStringList({"_2", "_5", "_4", "_3", "_1"}));
        QCOMPARE(moved.size(), 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(inserted.size() + removed.size() + reset.size(), 0);
        QCOMPARE(model->rows().at(0)->content, QStringLiteral("news"));
        QCOMPARE(model->rows().at(0)->count, 1);
        QCOMPARE(model->rows().at(2), untouched);
        QVERIFY(model->rows().at(2).isSharedWith(untouched)); // "_4", not rebuilt

        // A chat row that goes and one that comes.
        run(ImDb::deleteWhere("chat_list", "uuid=?", {"_3"}));
        addChat("_6", {{"user_id", "6"}, {"group_id", ""}});
        run(ImMessageAction::queryChatList());
        QCOMPARE(uuids(model->rows()), QStringList({"_2", "_5", "_4", "_1", "_6"}));
        QCOMPARE(reset.size(), 0);
    }

    // A patch of rows that did not change (a seen stamp written again, a friend's same
    // name) keeps every other row: rows read before come back without their columns.
    void patchOfUnchangedRowsKeepsTheList()
    {
        freshUser(QStringLiteral("patches"));
        for (int i = 1; i <= 3; ++i) {
            const QString user = QString::number(i);
            addChat("_" + user, {{"user_id", user}, {"group_id", ""}, {"remind", 1}});
            addMessage("p" + user, "", user, user, 3, QStringLiteral("2024-05-01 10:0%1:00").arg(i));
        }
        run(ImMessageAction::queryChatList());
        ChatListModel *model = ChatListModel::instance();
        QCOMPARE(uuids(model->rows()), QStringList({"_3", "_2", "_1"}));
        run(ImMessageAction::queryChatList());
        run(ImMessageAction::patchChatList({QStringLiteral("_1")}));
        run(ImMessageAction::patchChatList({QStringLiteral("_3"), QStringLiteral("_2")}));
        QCOMPARE(uuids(model->rows()), QStringList({"_3", "_2", "_1"}));
        // A changed row among unchanged ones moves alone.
        addMessage("p1b", "", "1", "1", 3, "2024-05-01 11:00:00");
        run(ImMessageAction::patchChatList({QStringLiteral("_1"), QStringLiteral("_2")}));
        QCOMPARE(uuids(model->rows()), QStringList({"_1", "_3", "_2"}));
    }

    // Patching a few rows leaves the list, chatData and the badge as a whole reload makes
    // them: a new message, a pin, a muted chat's unread message, a deleted and a new chat.
    void patchesMatchAWholeReload_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("new unread message") << 0;
        QTest::newRow("pinned") << 1;
        QTest::newRow("muted chat's message") << 2;
        QTest::newRow("chat deleted") << 3;
        QTest::newRow("chat added") << 4;
        QTest::newRow("older message than the rest") << 5;
    }
    void patchesMatchAWholeReload()
    {
        QFETCH(int, step);
        freshUser(QStringLiteral("patches"));
        for (int i = 1; i <= 6; ++i) {
            const QString user = QString::number(i);
            addChat("_" + user, {{"user_id", user}, {"group_id", ""}, {"remind", i == 4 ? 0 : 1}});
            addMessage("m" + user, "", user, user, 2, QStringLiteral("2024-05-01 10:0%1:00").arg(i));
        }
        run(ImMessageAction::queryChatList());
        ChatListModel *model = ChatListModel::instance();
        QCOMPARE(uuids(model->rows()), QStringList({"_6", "_5", "_4", "_3", "_2", "_1"}));
        QString key;
        switch (step) {
        case 0:
            key = "_2";
            addMessage("n2", "", "2", "2", 2, "2024-05-01 11:00:00", "text", "news");
            break;
        case 1:
            key = "_1";
            QVERIFY(run(ImDb::update("chat_list", {{"is_top", 1}}, "uuid=?", {key})));
            break;
        case 2:
            key = "_4";
            addMessage("n4", "", "4", "4", 2, "2024-05-01 11:00:00");
            break;
        case 3:
            key = "_5";
            run(ImDb::deleteWhere("chat_list", "uuid=?", {key}));
            break;
        case 4:
            key = "_7";
            addChat(key, {{"user_id", "7"}, {"group_id", ""}, {"remind", 1}});
            addMessage("m7", "", "7", "7", 2, "2024-05-01 10:03:30");
            break;
        case 5:
            key = "_6";
            run(ImDb::deleteWhere("message_list", "uuid=?", {"m6"}));
            addMessage("o6", "", "6", "6", 2, "2024-04-30 09:00:00");
            break;
        }
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy badge(ImMessageAction::instance(), &ImMessageAction::chatBadgeChanged);
        run(ImMessageAction::patchChatList({key}));
        QCOMPARE(reset.size(), 0);
        QCOMPARE(badge.size(), 1);
        const auto matchesWhole = [model] {
            const QList<Conversation> patched = model->rows();
            const QHash<QString, Conversation> patchedData = ImMessageAction::chatData();
            const int patchedBadge = ImMessageAction::chatBadge();
            run(ImMessageAction::queryChatList());
            QCOMPARE(uuids(patched), uuids(model->rows()));
            QCOMPARE(patched, model->rows());
            QCOMPARE(patchedData, ImMessageAction::chatData());
            QCOMPARE(patchedBadge, ImMessageAction::chatBadge());
        };
        matchesWhole();
        if (QTest::currentTestFailed())
            return;
        // And the next patch still starts from a list that is whole.
        const int before = ImMessageAction::chatBadge();
        addMessage("later", "", "3", "3", 2, "2024-05-01 12:00:00");
        run(ImMessageAction::patchChatList({"_3"}));
        QCOMPARE(ImMessageAction::chatBadge(), before + 1);
        matchesWhole();
    }

    void reloadFailureReachesTheCaller()
    {
        useUser(QStringLiteral("broken_list"));
        run(ImDb::query(QStringLiteral("DROP TABLE group_chat_user")));
        // The failure is logged once, as well as handed to the caller.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("reload failed.*no such table")));
        QVERIFY(!errorOf(ImMessageAction::queryChatList()).isEmpty());
    }

    void paging()
    {
        freshUser(QStringLiteral("paging"));
        QList<qint64> chat42, group7;
        for (int i = 1; i <= 100; ++i) {
            const QString at = QStringLiteral("2024-05-01 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'));
            const QString type = i % 10 == 0   ? QStringLiteral("image")
                                 : i % 10 == 5 ? QStringLiteral("video")
                                               : QStringLiteral("text");
            chat42.append(addMessage(QStringLiteral("p%1").arg(i), "", "42", i % 2 ? "42" : "", 1, at, type));
            if (i % 3 == 0) {
                group7.append(addMessage(QStringLiteral("g%1").arg(i), "7", "", "9", 1, at));
                // A message of another group that names user 42 belongs to neither chat.
                addMessage(QStringLiteral("s%1").arg(i), "8", "42", "42", 1, at);
            }
        }
        QList<qint64> newestFirst(chat42.crbegin(), chat42.crend());

        const QList<Message> first = run(ImMessageAction::queryMessageList(peer42()));
        QCOMPARE(ids(first), newestFirst.mid(0, 40));
        QCOMPARE(first.first().type, MessageType::image);
        QCOMPARE(first.first().content, QStringLiteral("x"));

        // The page below the oldest shown message: the 40 highest ids under it.
        const QList<Message> second = run(ImMessageAction::queryMessageList(peer42(), first.last().id));
        QCOMPARE(ids(second), newestFirst.mid(40, 40));
        QCOMPARE(ids(run(ImMessageAction::queryMessageList(peer42(), chat42.at(10)))), newestFirst.mid(90, 10));
        QVERIFY(run(ImMessageAction::queryMessageList(peer42(), chat42.first())).isEmpty());

        // Newer messages come oldest first; no bound gets the whole chat.
        QCOMPARE(ids(run(ImMessageAction::queryLastMessage(peer42()))), chat42);
        QCOMPARE(ids(run(ImMessageAction::queryLastMessage(peer42(), chat42.at(89)))), chat42.mid(90));

        QList<qint64> groupNewestFirst(group7.crbegin(), group7.crend());
        QCOMPARE(ids(run(ImMessageAction::queryMessageList(team7()))), groupNewestFirst.mid(0, 33));

        QCOMPARE(run(ImMessageAction::getMessageCount(peer42())), 100);
        QCOMPARE(run(ImMessageAction::getMessageCount(team7())), 33);
        // Counted no further than asked; only this chat's rows.
        for (const auto &[atMost, chat, expected] : {std::tuple{0, peer42(), 0}, {41, peer42(), 41},
                                                     {101, peer42(), 100}, {41, team7(), 33}, {-1, team7(), 33}})
            QCOMPARE(run(ImMessageAction::getMessageCount(chat, atMost)), expected);
        const QList<Message> media =
            run(ImMessageAction::queryMessageFileList(peer42(), {MessageType::image, MessageType::video}));
        QCOMPARE(media.size(), 20);
        QCOMPARE(run(ImMessageAction::queryMessageFileList(peer42(), {MessageType::image})).size(), 10);
        QCOMPARE(run(ImMessageAction::queryMessageFileList(peer42(), {})).size(), 100);
    }

    // Older pages mark a chat seen always; newer messages only for the chat in front.
    void loadingMarksTheChatSeen()
    {
        freshUser(QStringLiteral("seen"));
        m_clock.set(QDateTime(QDate(2024, 6, 1), QTime(12, 0)));
        for (const QString &key : {QStringLiteral("_42"), QStringLiteral("_43")}) {
            const QString user = key.mid(1);
            addChat(key, {{"user_id", user}, {"group_id", ""}, {"remind", 1}});
            addMessage(key + "a", "", user, user, 2, "2024-05-01 10:00:00");
            addMessage(key + "b", "", user, user, 2, "2024-05-01 10:01:00");
        }
        const Conversation chat43 = Conversation::named({{"user_id", "43"}, {"group_id", ""}});

        run(ImMessageAction::queryLastMessage(peer42()));
        QCOMPARE(countOf("_42"), 2);

        ImMessageAction::setFrontChatKeySource([] { return QStringLiteral("_42"); });
        run(ImMessageAction::queryLastMessage(peer42()));
        QCOMPARE(countOf("_42"), 0);
        QCOMPARE(run(ImDb::query("SELECT refreshed_at FROM chat_list WHERE uuid='_42'")).first().value("refreshed_at"),
                 QVariant(QStringLiteral("2024-06-01 12:00:00")));

        QCOMPARE(countOf("_43"), 2);
        run(ImMessageAction::queryMessageList(chat43));
        QCOMPARE(countOf("_43"), 0);

        // A message that arrives later counts again.
        addMessage("_43c", "", "43", "43", 2, "2024-06-01 12:00:01");
        QCOMPARE(countOf("_43"), 1);
    }

    void updates()
    {
        freshUser(QStringLiteral("updates"));
        addChat("_42", {{"user_id", "42"}, {"group_id", ""}, {"is_top", 0}});
        addMessage("m1", "", "42", "42", 2, "2024-05-01 10:00:00");
        run(ImMessageAction::updateChatData("_42", {.title = QStringLiteral("Ada"), .isTop = true}));
        run(ImMessageAction::updateMessageData("m1", {.content = QStringLiteral("edited"), .status = MessageStatus::read}));
        RawDb raw(userDbPath("updates"));
        QCOMPARE(raw.value("SELECT is_top || '|' || title FROM chat_list"), QStringLiteral("1|Ada"));
        QCOMPARE(raw.value("SELECT status || '|' || content FROM message_list"), QStringLiteral("3|edited"));
        // The list reload that follows an update is not awaited; it still arrives.
        QTRY_COMPARE(ChatListModel::instance()->rows().value(0)->title, QStringLiteral("Ada"));
    }

    void formats_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("asChat");
        QTest::addColumn<int>("asMessage");
        QTest::newRow("0") << QVariant(0) << int(MessageStatus::sending) << int(MessageStatus::sending);
        QTest::newRow("1") << QVariant(1) << int(MessageStatus::finish) << int(MessageStatus::finish);
        QTest::newRow("2") << QVariant(2) << int(MessageStatus::unread) << int(MessageStatus::unread);
        QTest::newRow("3") << QVariant(3) << int(MessageStatus::read) << int(MessageStatus::read);
        QTest::newRow("4") << QVariant(4) << int(MessageStatus::error) << int(MessageStatus::error);
        QTest::newRow("5") << QVariant(5) << int(MessageStatus::downloading) << int(MessageStatus::downloading);
        QTest::newRow("missing") << QVariant() << int(MessageStatus::finish) << int(MessageStatus::sending);
        QTest::newRow("unknown") << QVariant(9) << int(MessageStatus::finish) << int(MessageStatus::finish);
    }
    void formats()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, asChat);
        QFETCH(int, asMessage);
        QVariantMap row{{"uuid", "_1"},
                        {"is_top", 1},
                        {"remind", 0},
                        {"unread", QStringLiteral("1")},
                        {"created_at", "2024-05-01 10:00:00"},
                        {"content", "c"},
                        {"msg_type", "text"}};
        if (stored.isValid())
            row.insert("status", stored);
        const QVariantMap chat = ChatModel().format({row}).first();
        QCOMPARE(chat.value("status"), QVariant(asChat));
        QCOMPARE(chat.value("is_top"), QVariant(true));
        QCOMPARE(chat.value("remind"), QVariant(false));
        QCOMPARE(chat.value("unread"), QVariant(false)); // only the number 1 is true
        QCOMPARE(chat.value("show_nick"), QVariant(false));
        QCOMPARE(chat.value("count"), QVariant(0));
        QCOMPARE(chat.value("user_id"), QVariant(QString()));
        QCOMPARE(chat.value("username"), QVariant(QString()));
        QCOMPARE(chat.value("time"), QVariant(QStringLiteral("2024-05-01 10:00:00")));
        QVERIFY(!chat.contains("title"));

        const Message message = Message::fromRow(row);
        QCOMPARE(message.statusNumber(), asMessage);
        QCOMPARE(message.content, QStringLiteral("c"));
        QCOMPARE(message.type, MessageType::text);
        QCOMPARE(MessageStatus::text(MessageStatus::Value(asMessage)).left(14), QStringLiteral("MessageStatus."));
    }

    void otherFormats()
    {
        const DbRows fail = FailMessageModel().format({{{"id", 1}, {"uuid", "u"}, {"message", "{\"a\":1}"}}});
        QCOMPARE(fail.first().value("message").toMap().value("a").toInt(), 1);
        QVERIFY_THROWS_EXCEPTION(FormatError, FailMessageModel().format({{{"uuid", "u"}, {"message", "not json"}}}));
        const QVariantMap contact = ContactModel().format({{{"user_id", "5"}}}).first();
        QCOMPARE(contact.keys(), QStringList({"avatar", "name", "phone", "user_id", "user_nick", "username"}));
        QCOMPARE(contact.value("name"), QVariant(QString()));
        QVERIFY(!GroupChatUserModel().format({{{"flag", "7_9"}}}).first().contains("flag"));
        QCOMPARE(MessageType::fromString("video_call"), MessageType::video_call);
        QCOMPARE(MessageType::fromString("no such type"), MessageType::text);
        QCOMPARE(MessageStatus::text(MessageStatus::unread), QStringLiteral("MessageStatus.unread"));
    }

    void previews_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("preview");
        QTest::newRow("file") << "file"
                              << R"({"name":"a.pdf","size":"1 KB"})"
                              << "[File] a.pdf";
        QTest::newRow("file, not JSON") << "file"
                                        << "a.pdf"
                                        << "[File] ";
        QTest::newRow("file, no name") << "file"
                                       << R"({"name":5})"
                                       << "[File] ";
        QTest::newRow("text") << "text"
                              << "<b>hi</b>"
                              << "<b>hi</b>";
        QTest::newRow("sound") << "sound"
                               << "{}"
                               << "[Voice]";
        QTest::newRow("doc") << "doc"
                             << "{}"
                             << "[Document]";
        QTest::newRow("video call") << "video_call"
                                    << "{}"
                                    << "[Video call]";
        QTest::newRow("tip") << "tip"
                             << "joined"
                             << "[Tip message]";
        QTest::newRow("other type") << "waring"
                                    << "careful"
                                    << "careful";
    }
    void previews()
    {
        QFETCH(QString, type);
        QFETCH(QString, content);
        QFETCH(QString, preview);
        QCOMPARE(ChatModel::chatContent(type, content), preview);
    }

    void chatSave()
    {
        freshUser(QStringLiteral("chatsave"));
        const ChatModel chats;
        QVERIFY(!run(chats.save("", "", ChatChange{.title = QStringLiteral("nobody")})));
        QCOMPARE(run(chats.count()), 0);

        QCOMPARE(run(chats.save("42", "", ChatChange{.title = QStringLiteral("Ada"), .isTop = true, .remind = false})),
                 std::optional<qint64>(1));
        QCOMPARE(run(chats.save("42", "", ChatChange{.title = QStringLiteral("Ada L")})),
                 std::optional<qint64>(1)); // one row changed
        QCOMPARE(run(chats.save("", "7", ChatChange{.title = QStringLiteral("Team"), .showNick = true})),
                 std::optional<qint64>(2));
        RawDb raw(userDbPath("chatsave"));
        QCOMPARE(raw.rows("SELECT uuid, user_id, group_id, title, ifnull(avatar, '<null>'), is_top, remind, "
                          "ifnull(chat_type, '<null>') FROM chat_list ORDER BY id"),
                 QStringList({"_42|42||Ada L|<null>|1|0|<null>", "7_||7|Team|<null>|0|0|<null>"}));
    }

    void recordSaves()
    {
        freshUser(QStringLiteral("records"));
        m_clock.set(QDateTime(QDate(2024, 6, 2), QTime(8, 30)));
        RawDb raw(userDbPath("records"));

        const ContactModel contacts;
        QCOMPARE(run(contacts.save(Contact::fromJson({{"name", "no id"}}))), 0);
        QCOMPARE(run(contacts.save(Contact::fromJson({{"user_id", 5}, {"name", "Bo"}, {"user_nick", QVariant()}}))), 1);
        QCOMPARE(run(contacts.save(Contact::fromJson({{"user_id", "5"}, {"phone", "123"}}))), 1);
        QCOMPARE(raw.rows("SELECT user_id, name, user_nick, phone, created_at FROM contact"),
                 QStringList({"5|Bo||123|2024-06-02 08:30:00"}));

        const ChatUserModel users;
        QCOMPARE(run(users.save(ChatUser::fromJson({{"name", "no id"}}))), 0);
        run(users.save(ChatUser::fromJson({{"user_id", "9"}, {"name", "Nine"}, {"bio", "hi"}})));
        run(users.save(ChatUser::fromJson({{"user_id", "9"}, {"avatar", "n.png"}})));
        QCOMPARE(raw.rows("SELECT user_id, name, avatar, bio FROM chat_user"), QStringList({"9|Nine|n.png|hi"}));

        // A sender is stored once per group, with its flag; an older flagless row is adopted.
        const GroupChatUserModel members;
        QCOMPARE(run(members.save(GroupMember::fromJson({{"group_id", "7"}}))), 0);
        run(members.save(GroupMember::fromJson({{"group_id", "7"}, {"user_id", "9"}, {"name", "Nine"}})));
        run(members.save(GroupMember::fromJson({{"group_id", "7"}, {"user_id", "9"}, {"name", "Nine!"}})));
        raw.exec("INSERT INTO group_chat_user (group_id, user_id, name) VALUES ('7', '10', 'old')");
        run(members.save(GroupMember::fromJson({{"group_id", 7}, {"user_id", 10}, {"name", "Ten"}})));
        run(members.save(GroupMember::fromJson({{"group_id", "8"}, {"user_id", "9"}, {"name", "Nine in 8"}})));
        QCOMPARE(raw.rows("SELECT flag, group_id, user_id, name FROM group_chat_user ORDER BY id"),
                 QStringList({"7_9|7|9|Nine!", "7_10|7|10|Ten", "8_9|8|9|Nine in 8"}));
    }

    void searches()
    {
        freshUser(QStringLiteral("search"));
        addChat("_42", {{"user_id", "42"},
                        {"group_id", ""},
                        {"title", "Ada"},
                        {"avatar", "a.png"},
                        {"updated_at", "2024-05-03 00:00:00"}});
        addChat("7_", {{"user_id", ""}, {"group_id", "7"}, {"title", "Team"}, {"updated_at", "2024-05-02 00:00:00"}});
        addChat("_43",
                {{"user_id", "43"}, {"group_id", ""}, {"title", "100% Bob"}, {"updated_at", "2024-05-01 00:00:00"}});
        addMessage("a1", "", "42", "42", 3, "2024-05-01 10:00:00", "text", "hello world");
        addMessage("a2", "", "42", "", 3, "2024-05-01 11:00:00", "text", "say hello");
        addMessage("a3", "", "42", "42", 3, "2024-05-01 12:00:00", "image", "hello.png");
        addMessage("a4", "", "42", "42", 3, "2024-05-01 13:00:00", "text", "100% sure");
        addMessage("g1", "7", "", "9", 3, "2024-05-01 10:00:00", "text", "hello team");
        addMessage("g2", "7", "", "", 3, "2024-05-01 11:00:00", "text", "bye");
        run(ChatUserModel().save(ChatUser::fromJson({{"user_id", "42"}, {"name", "Ada Lovelace"}, {"avatar", "ada.png"}})));
        run(GroupChatUserModel().save(GroupMember::fromJson({{"group_id", "7"}, {"user_id", "9"}, {"name", "Nine"}, {"avatar", "9.png"}})));
        const ChatModel chats;

        const DbRows hello = run(chats.search("hello", "_42", 0));
        QCOMPARE(hello.size(), 2);
        QCOMPARE(hello.at(0).value("content"), QVariant("say hello")); // newest first
        QVERIFY(!hello.at(0).contains("name"));                        // the user's own
        QCOMPARE(hello.at(1).value("name"), QVariant("Ada Lovelace"));
        QCOMPARE(hello.at(1).value("avatar"), QVariant("ada.png"));
        QCOMPARE(hello.at(1).value("uuid"), QVariant("_42"));
        QVERIFY(run(chats.search("hello", "_42", 50)).isEmpty());
        QVERIFY(run(chats.search("hello", "7_", 0)).isEmpty());

        // The word is one bound value, matched literally.
        QCOMPARE(run(chats.search("%", "_42", 0)).size(), 1);
        QVERIFY(run(chats.search("_", "_42", 0)).isEmpty());
        QVERIFY(run(chats.search("' OR '1'='1", "_42", 0)).isEmpty());

        const DbRows group = run(chats.searchGroup("hello", "7_", 0));
        QCOMPARE(group.size(), 1);
        QCOMPARE(group.first().value("name"), QVariant("Nine"));
        QCOMPARE(group.first().value("avatar"), QVariant("9.png"));

        const DbRows counted = run(chats.searchCount("hello", 10));
        QCOMPARE(uuids(counted), QStringList({"_42", "7_"}));
        QCOMPARE(counted.at(0).value("count"), QVariant(2));
        QCOMPARE(counted.at(1).value("count"), QVariant(1));
        QCOMPARE(uuids(run(chats.searchCount("hello", 1, 1))), QStringList({"7_"}));
        // Found by title: every message of the chat counts, and a chat without any counts 1.
        QCOMPARE(run(chats.searchCount("Ada", 10)).first().value("count"), QVariant(4));
        const DbRows bob = run(chats.searchCount("100%", 10));
        QCOMPARE(uuids(bob), QStringList({"_42", "_43"}));
        QCOMPARE(bob.at(1).value("count"), QVariant(1));

        ContactModel contacts;
        run(contacts.save(Contact::fromJson({{"user_id", "42"}, {"name", "Ada"}, {"avatar", "a.png"}, {"user_nick", ""}})));
        for (int i = 1; i <= 6; ++i)
            run(contacts.save(Contact::fromJson({{"user_id", QString::number(100 + i)},
                               {"name", QStringLiteral("Friend %1").arg(i)},
                               {"user_nick", i == 6 ? "nicky" : ""}})));
        const DbRows picker = run(chats.getChatList(""));
        QCOMPARE(picker.size(), 3 + 7);
        QCOMPARE(picker.first().value("title"), QVariant("Ada"));
        QCOMPARE(picker.last().value("updated_at"), QVariant(QString())); // contacts last
        QCOMPARE(run(chats.getChatList("Ad")).size(), 2);

        QCOMPARE(run(contacts.getSearchList("")).size(), 5);
        QCOMPARE(run(contacts.getSearchList("nick")).size(), 1);
        QCOMPARE(run(contacts.getSearchList("Friend")).size(), 5);
        // The chat with Ada and the contact Ada are the same row and merge.
        const DbRows all = run(contacts.getAllSearchList("Ada"));
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first().value("name"), QVariant("Ada"));
        QCOMPARE(run(contacts.getAllSearchList("")).size(), 2 + 7 - 1);
    }

private:
    // Six conversations that between them show every rule of the list.
    void buildConversationList()
    {
        freshUser(QStringLiteral("list"));
        addChat("_1", {{"user_id", "1"}, {"group_id", ""}, {"remind", 1}});
        addChat("_2", {{"user_id", "2"}, {"group_id", ""}, {"remind", 1}, {"is_top", 1}});
        addChat("_3", {{"user_id", "3"}, {"group_id", ""}, {"remind", 1}});
        addChat("_4", {{"user_id", "4"}, {"group_id", ""}, {"remind", 1}, {"is_top", 1}});
        addChat("7_", {{"user_id", ""},
                       {"group_id", "7"},
                       {"remind", 0},
                       {"chat_type", "group"},
                       {"refreshed_at", "2024-05-01 09:00:00"}});
        addChat("_5", {{"user_id", "5"}, {"group_id", ""}, {"remind", 1}, {"refreshed_at", "2024-05-01 11:00:00"}});

        addMessage("m1", "", "1", "1", 3, "2024-05-01 10:00:00", "text", "see you");
        addMessage("m2", "", "2", "", 1, "2024-04-24 10:00:00", "text", "old news");
        addMessage("g1", "7", "", "9", 2, "2024-05-01 08:00:00");
        addMessage("g2", "7", "", "9", 2, "2024-05-01 09:30:00");
        addMessage("g3", "7", "", "", 1, "2024-05-01 09:40:00");
        addMessage("g4", "7", "", "9", 2, "2024-05-01 09:50:00", "image", R"({"file":"a.png"})");
        addMessage("p1", "", "5", "5", 2, "2024-05-01 10:30:00");
        addMessage("p2", "", "5", "5", 2, "2024-05-01 11:10:00");
        addMessage("p3", "", "5", "5", 2, "2024-05-01 11:20:00");
        addMessage("p4", "", "5", "5", 3, "2024-05-01 11:25:00");
        addMessage("p5", "", "5", "", 2, "2024-05-01 11:30:00", "text", "thanks");
        addMessage("s1", "8", "5", "5", 2, "2024-05-01 12:00:00");
        run(GroupChatUserModel().save(GroupMember::fromJson({{"group_id", "7"}, {"user_id", "9"}, {"name", "Nine"}})));
    }

    FakeClock m_clock;
};

QTEST_GUILESS_MAIN(TestChatList)
#include "tst_chatlist.moc"
