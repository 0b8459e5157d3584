// A one-to-one chat's details page in the real root view against the local service,
// signed in as alice with bob's chat open: "Top chat" and "Message immunity" on, off and
// refused, kept by the next opening of the chat; "Message immunity" for a peer whose
// record has no "remind"; the blacklist and back; "Clear chat records" emptying the open
// chat and nothing else; "Delete chat" leaving the page area on its default page; the
// conversation list's row menu on the row the list gives. Every page name that still
// reaches the placeholder has a title there.
#include "SignInFixture.h"

#include "DbTestUtil.h"
#include "ViewSupport.h"
#include "contacts/Contacts.h"
#include "core/ScenePictures.h"
#include "conversations/Conversations.h"
#include "messaging/ChatListModel.h"
#include "messaging/ChatLogic.h"
#include "messaging/ImMessageAction.h"
#include "messaging/SystemAction.h"
#include "messaging/db/ImDb.h"
#include "shell/frame/ShellPages.h"

#include <QJsonArray>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kavrel_CorePlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_MessagingPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_CallsPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ContactsPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ConversationsPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_AccountPlugin)

using namespace signin;

namespace {

const QString kBob = QStringLiteral("2");
const QString kCarol = QStringLiteral("3");
const QString kFriend = QStringLiteral("/api/v1/user/friend/");

DbRows query(const QString &sql, const QVariantList &args = {})
{
    return dbtest::run(ImDb::query(sql, args));
}

int messagesWith(const QString &peer)
{
    return query(QStringLiteral("SELECT COUNT(*) AS n FROM message_list WHERE IFNULL(group_id,'')='' AND user_id=?"),
                 {peer})
        .value(0)
        .value(QStringLiteral("n"))
        .toInt();
}

// A stored one-to-one chat of n received text lines with its conversation row.
void storeChat(const QString &peer, const QString &title, int n)
{
    QList<QVariantList> values;
    for (int i = 0; i < n; ++i)
        values.append({QStringLiteral("%1-%2").arg(peer).arg(i), peer, QString(), peer, QStringLiteral("text"),
                       QStringLiteral("line %1").arg(i), QStringLiteral("receive"), 3,
                       QStringLiteral("2024-01-01 00:00:%1").arg(i, 2, 10, QLatin1Char('0')),
                       QStringLiteral("2024-01-01 00:00:00")});
    dbtest::run(ImDb::insertRows(QStringLiteral("INSERT OR IGNORE INTO message_list (uuid, user_id, group_id, "
                                                "send_user_id, msg_type, content, action, status, time, created_at) "
                                                "VALUES (?,?,?,?,?,?,?,?,?,?)"),
                                 values));
    dbtest::run(ImDb::insertRows(QStringLiteral("INSERT OR IGNORE INTO chat_list (uuid, user_id, group_id, title, "
                                                "content, time, remind, updated_at) VALUES (?,?,'',?,?,?,1,?)"),
                                 {{QLatin1Char('_') + peer, peer, title, QStringLiteral("line %1").arg(n - 1),
                                   QStringLiteral("2024-01-01 00:00:00"), QStringLiteral("2024-01-01 00:00:00")}}));
}

} // namespace

class TestChatInfoView : public QObject
{
    Q_OBJECT

private:
    SignInWorld w;
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

    QQuickItem *find(const QString &name) const { return viewtest::firstNamed(m_window->contentItem(), name); }
    NavEntry *innerTop() const { return AppRouter::innerNavigator()->top(); }
    Navigator *root() const { return AppRouter::rootNavigator(); }
    QQuickItem *page() const { return find(QStringLiteral("chatInfoPage")); }
    bool shows(const QString &key) const
    {
        QQuickItem *cell = find(QStringLiteral("switch_") + key);
        return cell && cell->property("value").toBool();
    }
    ChatFacts info(const QString &peer) const { return ChatLogic::getInfo(QLatin1Char('_') + peer)->facts(); }

    // The chat with the peer in the page area, its details loaded from the service, then
    // its details page over it, opened as the chat's "more" button opens it.
    void openDetails(const QString &peer)
    {
        AppRouter::clear();
        QTRY_VERIFY(innerTop() && innerTop()->path() == QLatin1String("/default"));
        AppRouter::toChat({{"user_id", peer}, {"group_id", ""}});
        QTRY_VERIFY(innerTop() && innerTop()->pageName() == QLatin1String("ChatPage") && innerTop()->entered());
        QTRY_VERIFY(info(peer).isFriend.has_value());
        QQuickItem *more = find(QStringLiteral("chatMore"));
        QVERIFY(more);
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          more->mapToScene(QPointF(more->width() / 2, more->height() / 2)).toPoint());
        QTRY_VERIFY(innerTop() && innerTop()->pageName() == QLatin1String("ChatInfoPage") && innerTop()->entered());
        QVERIFY(page());
        QTRY_VERIFY(page()->property("peerLoaded").toBool());
    }

    void flip(const QString &key) { QMetaObject::invokeMethod(page(), "flip", Q_ARG(QVariant, key)); }
    // No switch waits for its request any more.
    bool settled() const { return page() && page()->property("pending").toMap().isEmpty(); }
    // The confirmation on top of the root navigator, answered.
    void confirm(const QString &message)
    {
        QTRY_VERIFY(root()->top() && root()->top()->kind() == NavEntry::Dialog);
        QCOMPARE(root()->top()->properties().value(QStringLiteral("message")).toString(), message);
        root()->top()->trigger(QStringLiteral("confirm"));
    }

    void script(const QString &method, const QString &path, int status)
    {
        LocalService::ScriptedReply r;
        r.path = path;
        r.method = method;
        r.status = status;
        r.body = {{"status", "error"}, {"message", "refused"}};
        w.fixture.service.scriptReply(r);
    }

    // The peer's record as the service gives it to alice.
    QJsonObject serviceRecord(const QString &peer)
    {
        ServiceClient alice(w.fixture);
        alice.login(QStringLiteral("alice"), kPassword);
        return alice.get(kFriend + QStringLiteral("info/") + peer).data().toObject();
    }

    QVariantMap storedRow(const QString &peer)
    {
        return query(QStringLiteral("SELECT is_top, remind, content FROM chat_list WHERE uuid=?"),
                     {QLatin1Char('_') + peer})
            .value(0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(w.start());
        QCoro::waitFor(SystemAction::init());
        QCoro::waitFor(ImMessageAction::init());
        Shell::registerPages();
        Shell::setChatList(ChatListModel::instance());
        Account::registerPages();
        Conversations::install();
        Contacts::install();
        m_engine = new QQmlApplicationEngine(this);
        m_window = viewtest::loadRootView(m_engine);
        QVERIFY(m_window);
        m_window->resize(1100, 800);
        QVERIFY(viewtest::showWindow(m_window));
        LoginForm form{.username = QStringLiteral("alice"), .password = kPassword};
        QVERIFY(QCoro::waitFor(Account::submitLogin(form)));
        QTRY_VERIFY_WITH_TIMEOUT(AppRouter::innerNavigator() != nullptr, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(Global::instance()->appStatus(), Global::Normal, 15000);
    }

    void init()
    {
        // A warning of a view is a fault of the view.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^qrc:/Kavrel/.*\\.qml")));
        storeChat(kBob, QStringLiteral("Bob Li"), 12);
        storeChat(kCarol, QStringLiteral("Carol Wang"), 5);
        dbtest::run(ImMessageAction::queryChatList());
    }

    void cleanup()
    {
        w.fixture.service.clearScriptedReplies();
        while (root()->top() && root()->top()->kind() == NavEntry::Dialog)
            root()->pop();
    }

    void cleanupTestCase()
    {
        delete m_engine;
        m_engine = nullptr;
        ScenePictures::release();
        w.stop();
    }

    void switches_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("onPath");  // the request that turns the switch on
        QTest::addColumn<QString>("offPath");
        QTest::addColumn<QString>("column");  // the conversation row's column
        QTest::addColumn<int>("onColumn");
        QTest::newRow("Top chat") << "is_top" << "top/" << "cancel_top/" << "is_top" << 1;
        QTest::newRow("Message immunity") << "remind" << "cancel_remind/" << "remind/" << "remind" << 0;
    }

    // On, refused, off: the service, the open chat's info and the conversation row follow
    // each accepted change; a refused one shows the saved value again and changes nothing.
    // The next opening of the chat, which reloads the peer's record, keeps the switch on.
    void switches()
    {
        QFETCH(QString, key);
        QFETCH(QString, onPath);
        QFETCH(QString, offPath);
        QFETCH(QString, column);
        QFETCH(int, onColumn);
        const bool onValue = key == QLatin1String("is_top"); // the flag's value when shown on
        openDetails(kBob);
        QTRY_VERIFY(!shows(key));

        script(QStringLiteral("PUT"), kFriend + onPath + kBob, 500);
        flip(key);
        QVERIFY(shows(key)); // moves at once
        QTRY_VERIFY(!shows(key));
        QCOMPARE(storedRow(kBob).value(column).toInt(), 1 - onColumn);
        QCOMPARE(serviceRecord(kBob).value(key).toBool(), !onValue);

        flip(key);
        QTRY_VERIFY(settled());
        QCOMPARE(storedRow(kBob).value(column).toInt(), onColumn);
        QVERIFY(shows(key));
        QCOMPARE(serviceRecord(kBob).value(key).toBool(), onValue);
        const ChatFacts shown = info(kBob);
        QCOMPARE(key == QLatin1String("is_top") ? shown.isTop : shown.remind, std::optional<bool>(onValue));
        if (onValue) // a topped chat leads the list
            QTRY_COMPARE(ChatListModel::instance()->get(0)->uuid,
                         QStringLiteral("_2"));

        openDetails(kBob);
        QTRY_VERIFY(shows(key));
        QCOMPARE(storedRow(kBob).value(column).toInt(), onColumn);

        script(QStringLiteral("PUT"), kFriend + offPath + kBob, 500);
        flip(key);
        QVERIFY(!shows(key));
        QTRY_VERIFY(shows(key));
        flip(key);
        QTRY_VERIFY(settled());
        QCOMPARE(storedRow(kBob).value(column).toInt(), 1 - onColumn);
        QVERIFY(!shows(key));
        QCOMPARE(serviceRecord(kBob).value(key).toBool(), !onValue);
    }

    // Opened for a chat that is not open and a route without "remind": "Message
    // immunity" shows off, and a tap turns notifications off for that peer.
    void immunityWithoutRemind()
    {
        AppRouter::clear();
        AppRouter::navigateTo(QStringLiteral("/pages/chat_info"),
                              {.params = {{"user_id", kCarol}, {"group_id", ""}, {"title", "Carol Wang"}}});
        QTRY_VERIFY(page() && innerTop()->entered() && page()->property("peerLoaded").toBool());
        QVERIFY(!shows(QStringLiteral("remind")));
        QVERIFY(serviceRecord(kCarol).value(QStringLiteral("remind")).toBool());
        flip(QStringLiteral("remind"));
        QTRY_VERIFY(settled());
        QVERIFY(shows(QStringLiteral("remind")));
        QVERIFY(!serviceRecord(kCarol).value(QStringLiteral("remind")).toBool());
        flip(QStringLiteral("remind"));
        QTRY_VERIFY(settled());
        QVERIFY(!shows(QStringLiteral("remind")));
        QVERIFY(serviceRecord(kCarol).value(QStringLiteral("remind")).toBool());
    }

    // Each way asked first; the service's blacklist, the switch and the open chat follow.
    void blacklist()
    {
        openDetails(kBob);
        QTRY_VERIFY(!shows(QStringLiteral("is_black")));
        flip(QStringLiteral("is_black"));
        confirm(QStringLiteral("Are you sure to add to the blacklist?"));
        QTRY_VERIFY(settled());
        QVERIFY(shows(QStringLiteral("is_black")));
        QVERIFY(serviceRecord(kBob).value(QStringLiteral("is_black")).toBool());
        QCOMPARE(info(kBob).isBlack, std::optional<bool>(true));
        QVERIFY(shows(QStringLiteral("is_friend"))); // blocking leaves the contact

        flip(QStringLiteral("is_black"));
        confirm(QStringLiteral("Are you sure to remove from the blacklist?"));
        QTRY_VERIFY(settled());
        QVERIFY(!shows(QStringLiteral("is_black")));
        QVERIFY(!serviceRecord(kBob).value(QStringLiteral("is_black")).toBool());
        QCOMPARE(info(kBob).isBlack, std::optional<bool>(false));
    }

    // The open chat's list empties at once; bob's stored messages go, his row stays with
    // an empty preview, and carol's chat keeps all of hers.
    void clearRecords()
    {
        const int carols = messagesWith(kCarol);
        openDetails(kBob);
        MessageListModel *list = ChatLogic::getMessageList(QStringLiteral("_2"));
        QTRY_VERIFY(list->rowCount() > 0);
        QMetaObject::invokeMethod(page(), "clearRecords");
        confirm(QStringLiteral("Are you sure to clear message?"));
        QCOMPARE(list->rowCount(), 0);
        QTRY_COMPARE(messagesWith(kBob), 0);
        QCOMPARE(messagesWith(kCarol), carols);
        QTRY_COMPARE(storedRow(kBob).value(QStringLiteral("content")).toString(), QString());
        QCOMPARE(innerTop()->pageName(), QStringLiteral("ChatInfoPage"));
        QVERIFY(ImMessageAction::chatData().contains(QStringLiteral("_2")));
        QTRY_COMPARE(ImMessageAction::chatData().value(QStringLiteral("_2"))->content,
                     QString());
    }

    // The page area returns to its default page and the chat is gone from the list.
    void deleteChat()
    {
        const int carols = messagesWith(kCarol);
        openDetails(kBob);
        QMetaObject::invokeMethod(page(), "deleteChat");
        confirm(QStringLiteral("Are you sure to delete the current chat?"));
        QTRY_VERIFY(innerTop() && innerTop()->path() == QLatin1String("/default"));
        QCOMPARE(AppRouter::innerNavigator()->depth(), 1);
        QTRY_VERIFY(storedRow(kBob).isEmpty());
        QCOMPARE(messagesWith(kBob), 0);
        QTRY_VERIFY(!ImMessageAction::chatData().contains(QStringLiteral("_2")));
        QCOMPARE(messagesWith(kCarol), carols);
    }

    // The list's row menu works on the row's own conversation: top and mute go through the
    // service and come back in the row, the details open on the row's peer, and delete
    // drops the row that was open.
    void listRowMenu()
    {
        AppRouter::clear();
        const auto rowOf = [this](const QString &title) -> QQuickItem * {
            for (QQuickItem *r : viewtest::named(m_window->contentItem(), QStringLiteral("chatRow")))
                if (r->property("title").toString() == title)
                    return r;
            return nullptr;
        };
        QTRY_VERIFY(rowOf(QStringLiteral("Bob Li")));
        // The list's menu, beside its rows.
        QObject *menu = nullptr;
        for (QQuickItem *up = rowOf(QStringLiteral("Bob Li")); up && !menu; up = up->parentItem())
            menu = up->findChild<QObject *>(QStringLiteral("chatListMenu"), Qt::FindDirectChildrenOnly);
        QVERIFY(menu);
        // The entries as the menu builds them when it opens, and a tap on one of them.
        const auto entries = [&](const QString &title) {
            QVariant list;
            QMetaObject::invokeMethod(menu, "entriesFor", Q_RETURN_ARG(QVariant, list),
                                      Q_ARG(QVariant, rowOf(title)->property("chat")));
            if (list.canConvert<QJSValue>())
                list = list.value<QJSValue>().toVariant();
            QList<QObject *> out;
            for (const QVariant &e : list.toList())
                out << e.value<QObject *>();
            return out;
        };
        const auto texts = [](const QList<QObject *> &items) {
            QStringList out;
            for (QObject *item : items)
                out << item->property("text").toString();
            return out;
        };
        const auto tap = [&](const QString &title, int at) {
            const QList<QObject *> items = entries(title);
            QVERIFY(at < items.size());
            QVERIFY(QMetaObject::invokeMethod(items.at(at), "tap"));
        };

        const Conversation bob = rowOf(QStringLiteral("Bob Li"))->property("chat").value<Conversation>();
        QCOMPARE(bob->uuid, QStringLiteral("_2"));
        QCOMPARE(texts(entries(QStringLiteral("Bob Li"))),
                 (QStringList{"Top chat", "Message immunity", "View detailed information", "", "Mark as read",
                              "Clear message", "Delete chat"}));
        tap(QStringLiteral("Bob Li"), 0);
        QTRY_COMPARE(storedRow(kBob).value(QStringLiteral("is_top")).toInt(), 1);
        QTRY_VERIFY(rowOf(QStringLiteral("Bob Li"))->property("is_top").toBool());
        QVERIFY(serviceRecord(kBob).value(QStringLiteral("is_top")).toBool());
        tap(QStringLiteral("Bob Li"), 1);
        QTRY_COMPARE(storedRow(kBob).value(QStringLiteral("remind")).toInt(), 0);
        QTRY_VERIFY(!rowOf(QStringLiteral("Bob Li"))->property("remind").toBool());
        QCOMPARE(texts(entries(QStringLiteral("Bob Li"))).mid(0, 2),
                 (QStringList{"Cancel topping", "Allow message notifications"}));
        tap(QStringLiteral("Bob Li"), 0);
        tap(QStringLiteral("Bob Li"), 1);
        QTRY_COMPARE(storedRow(kBob).value(QStringLiteral("is_top")).toInt(), 0);
        QTRY_COMPARE(storedRow(kBob).value(QStringLiteral("remind")).toInt(), 1);

        tap(QStringLiteral("Bob Li"), 2);
        QTRY_VERIFY(find(QStringLiteral("infoPage")));
        QCOMPARE(find(QStringLiteral("infoPage"))->property("userId").toString(), kBob);

        // Carol's chat is open when her row goes.
        AppRouter::toChat({{"user_id", kCarol}, {"group_id", ""}});
        QTRY_VERIFY(ChatLogic::hasInChat(QStringLiteral("_3")));
        tap(QStringLiteral("Carol Wang"), 6);
        QTRY_VERIFY(!rowOf(QStringLiteral("Carol Wang")));
        QTRY_VERIFY(storedRow(kCarol).isEmpty());
        QTRY_VERIFY(!ChatLogic::hasInChat(QStringLiteral("_3")));
        QVERIFY(rowOf(QStringLiteral("Bob Li")));
    }

    // Every page of the route table and every view opened by name that has no view of
    // its own yet shows a titled placeholder.
    void placeholdersHaveTitles_data()
    {
        QTest::addColumn<QString>("pageName");
        for (const AppRouter::Route &route : AppRouter::routes())
            QTest::newRow(qPrintable(route.path)) << route.pageName;
        for (const char *name : {"SearchPage", "SearchChatPage", "SearchChatDetailsPage", "SearchContactPage",
                                 "SearchUserPage", "ContactSelectPage", "ChatSelectPage", "SendMessagePage",
                                 "RemarkPage"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void placeholdersHaveTitles()
    {
        QFETCH(QString, pageName);
        const QUrl placeholder(QStringLiteral("qrc:/Kavrel/Core/PlaceholderPage.qml"));
        if (AppRouter::pageSource(pageName) != placeholder)
            return;
        QQmlComponent component(m_engine, placeholder);
        std::unique_ptr<QObject> made(component.createWithInitialProperties({{"pageName", pageName}}));
        QVERIFY2(made, qPrintable(component.errorString()));
        const QVariantMap titles = made->property("titles").toMap();
        QVERIFY2(!titles.value(pageName).toString().isEmpty(), qPrintable(pageName));
    }
};

QTEST_MAIN(TestChatInfoView)
#include "tst_chatinfo_view.moc"
