// The search pages in the real root view against the local service, signed in as alice:
// the header's search taking the keyboard and closing on Escape; replies that arrive
// after a newer keyword (or an emptied field) landing nowhere; "No data found"; contact
// rows with and without a nickname; chats matched by title or by records; the
// chat-record pages loading 50, 50 and 20, a load-more dropped by a new keyword, the
// senders' names and the landing on the chat; the group page's dots; and, last, the
// service gone while the local sections still fill.
#include "SignInFixture.h"

#include "contacts/Contacts.h"
#include "conversations/Conversations.h"
#include "core/UI.h"
#include "core/ScenePictures.h"
#include "messaging/ChatLogic.h"
#include "messaging/ChatListModel.h"
#include "messaging/ImMessageAction.h"
#include "messaging/SystemAction.h"
#include "shell/frame/ShellPages.h"
#include "ViewSupport.h"

#include <QJsonArray>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(Kavrel_CorePlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_MessagingPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_CallsPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ContactsPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ConversationsPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_AccountPlugin)

using namespace signin;

namespace {

const QString kGroupList = QStringLiteral("/api/v1/user/chat/group_list");

// Every warning of the views fails the case it came in.
QStringList &viewWarnings()
{
    static QStringList warnings;
    return warnings;
}
QtMessageHandler previousHandler = nullptr;
void recordViewWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg
        && (message.contains(QLatin1String("qrc:/Kavrel/")) || message.startsWith(QLatin1String("QQml"))))
        viewWarnings().append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

QCoro::Task<bool> queryTask(QString statement, QVariantList args)
{
    try {
        co_await ImDb::query(statement, args);
    } catch (const std::exception &e) {
        qWarning() << "test data:" << e.what();
        co_return false;
    }
    co_return true;
}

// A failing statement fails the test (waitFor never returns from a task that throws).
void sql(const QString &statement, const QVariantList &args = {})
{
    QVERIFY2(QCoro::waitFor(queryTask(statement, args)), qPrintable(statement));
}

// A one-to-one chat with `peer`, and its text messages, oldest first.
void storeChat(const QString &peer, const QString &title, const QStringList &texts, const QString &updatedAt,
               const QString &sender = QString())
{
    sql(QStringLiteral("INSERT OR REPLACE INTO chat_list (uuid, user_id, group_id, title, avatar, updated_at) "
                       "VALUES (?, ?, '', ?, '', ?)"),
        {QStringLiteral("_") + peer, peer, title, updatedAt});
    for (int i = 0; i < texts.size(); ++i) {
        const QString at = QStringLiteral("2024-02-01 10:%1:%2").arg(i / 60, 2, 10, QLatin1Char('0'))
                               .arg(i % 60, 2, 10, QLatin1Char('0'));
        // Every other message is the peer's, when a sender is given.
        const QString from = !sender.isEmpty() && i % 2 == 1 ? sender : QString();
        sql(QStringLiteral("INSERT OR REPLACE INTO message_list (uuid, user_id, group_id, send_user_id, msg_type, content, "
                           "action, status, time, created_at) VALUES (?, ?, '', ?, 'text', ?, ?, 1, ?, ?)"),
            {QStringLiteral("%1-%2").arg(peer).arg(i), peer, from, texts[i],
             from.isEmpty() ? QStringLiteral("send") : QStringLiteral("receive"), at, at});
    }
}

QStringList numbered(const QString &word, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("%1 %2").arg(word).arg(i);
    return out;
}

QJsonObject groupReply(const QStringList &titles, bool withLastPage = true)
{
    QJsonArray data;
    for (int i = 0; i < titles.size(); ++i)
        data.append(QJsonObject{{"group_id", QString::number(9000 + i)}, {"title", titles[i]}, {"avatar", ""}});
    QJsonObject body{{"status", "success"}, {"message", ""}, {"data", data}};
    if (withLastPage)
        body.insert(QStringLiteral("meta"), QJsonObject{{"last_page", 1}});
    return body;
}

} // namespace

class TestSearchPages : public QObject
{
    Q_OBJECT

private:
    SignInWorld w;
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    int m_rootDepth = 0;

    QQuickItem *find(const QString &name) const { return viewtest::firstNamed(m_window->contentItem(), name); }
    QList<QQuickItem *> all(const QString &name) const { return viewtest::named(m_window->contentItem(), name); }
    // The texts of the items of that name under `from`, top to bottom.
    static QStringList textsUnder(QQuickItem *from, const QString &name, const char *property = "text")
    {
        if (!from)
            return {QStringLiteral("<none>")};
        QList<QQuickItem *> items = viewtest::named(from, name);
        std::sort(items.begin(), items.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QStringList out;
        for (QQuickItem *item : std::as_const(items))
            out << item->property(property).toString();
        return out;
    }
    QStringList texts(const QString &name, const char *property = "text") const
    {
        return textsUnder(m_window->contentItem(), name, property);
    }
    // The titles of a section of the combined search (none while it is absent).
    QStringList section(const QString &name) const
    {
        QQuickItem *s = find(name);
        return s ? textsUnder(s, QStringLiteral("listCellTitle")) : QStringList();
    }
    QString hint() const
    {
        QQuickItem *h = find(QStringLiteral("searchHint"));
        return h ? h->property("text").toString() : QStringLiteral("<none>");
    }
    void click(QQuickItem *item) const
    {
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void script(int status, const QJsonObject &body, bool hold = false)
    {
        LocalService::ScriptedReply r;
        r.path = kGroupList;
        r.method = QStringLiteral("GET");
        r.status = status;
        r.body = body;
        r.hold = hold;
        w.fixture.service.scriptReply(r);
    }

    // A search page full screen; the page once it is in place.
    QQuickItem *openPage(const QString &view, const QString &objectName, const QVariantMap &properties)
    {
        UI::fullScreenPopup(view, properties);
        QQuickItem *page = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (page = find(objectName)) && AppRouter::rootNavigator()->top()->entered(); }, 5000))
            return nullptr;
        return page;
    }
    QQuickItem *openCombined()
    {
        QQuickItem *entry = find(QStringLiteral("searchEntry"));
        if (!entry)
            return nullptr;
        click(entry);
        QQuickItem *page = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (page = find(QStringLiteral("searchPage"))) && AppRouter::rootNavigator()->top()->entered(); },
                5000))
            return nullptr;
        return page;
    }
    static void search(QQuickItem *page, const QString &text)
    {
        QMetaObject::invokeMethod(page, "search", Q_ARG(QVariant, text));
    }

private slots:
    void initTestCase()
    {
        previousHandler = qInstallMessageHandler(recordViewWarnings);
        QVERIFY(w.start());
        QCoro::waitFor(SystemAction::init());
        QCoro::waitFor(ImMessageAction::init());
        Shell::registerPages();
        Shell::setChatList(ChatListModel::instance());
        Account::registerPages();
        Conversations::install();
        Contacts::install();
        // The chats these cases open are local ones: no profile is asked of the service.
        ChatLogic::hooks().fetchDetails = false;
        m_engine = new QQmlApplicationEngine(this);
        m_window = viewtest::loadRootView(m_engine);
        QVERIFY(m_window);
        m_window->resize(1100, 900);
        QVERIFY(viewtest::showWindow(m_window, viewtest::Focus::WaitActive));
        LoginForm form{.username = QStringLiteral("alice"), .password = kPassword};
        QVERIFY(QCoro::waitFor(Account::submitLogin(form)));
        QTRY_VERIFY_WITH_TIMEOUT(AppRouter::innerNavigator() != nullptr, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(Global::instance()->appStatus(), Global::Normal, 15000);
        m_rootDepth = AppRouter::rootNavigator()->depth();

        // Local records under keywords the demo data never holds (a run before left its own).
        sql(QStringLiteral("DELETE FROM message_list WHERE user_id IN ('50', '51', '52')"));
        sql(QStringLiteral("INSERT OR REPLACE INTO contact (user_id, name, user_nick, avatar, created_at) VALUES "
                           "('60', 'Zq Noname', '', '', ''), ('61', 'Quinn', 'zqnick', '', '')"));
        sql(QStringLiteral("INSERT OR REPLACE INTO chat_user (user_id, name, avatar) VALUES ('50', 'Zed Peer', '')"));
        storeChat(QStringLiteral("50"), QStringLiteral("Paging chat"), numbered(QStringLiteral("zqpage"), 120),
                  QStringLiteral("2024-02-01 12:00:00"), QStringLiteral("50"));
        storeChat(QStringLiteral("51"), QStringLiteral("Zqtitle only"),
                  {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")},
                  QStringLiteral("2024-02-01 11:00:00"));
        storeChat(QStringLiteral("52"), QStringLiteral("Some records"),
                  {QStringLiteral("a zqtitle here"), QStringLiteral("none"), QStringLiteral("zqtitle again"),
                   QStringLiteral("none")},
                  QStringLiteral("2024-02-01 10:00:00"));
        for (int i = 0; i < 120; ++i)
            sql(QStringLiteral("INSERT OR REPLACE INTO chat_list (uuid, user_id, group_id, title, avatar, updated_at) "
                               "VALUES (?, '', ?, ?, '', ?)"),
                {QStringLiteral("%1_").arg(7000 + i), QString::number(7000 + i), QStringLiteral("Zqchat %1").arg(i),
                 QStringLiteral("2023-01-01 00:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'))});
    }

    void cleanupTestCase()
    {
        delete m_engine;
        m_engine = nullptr;
        ScenePictures::release();
        w.stop();
        qInstallMessageHandler(previousHandler);
    }

    void cleanup()
    {
        w.fixture.service.releaseHeldReplies();
        w.fixture.service.clearScriptedReplies();
        while (AppRouter::rootNavigator()->depth() > m_rootDepth)
            AppRouter::rootNavigator()->pop();
        QTRY_VERIFY(!find(QStringLiteral("searchPage")));
        const QStringList warnings = std::exchange(viewWarnings(), {});
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // The header's search opens with the keyboard in its field, away from the composer of
    // the open chat; Escape closes it.
    void headerSearchTakesTheKeyboard()
    {
        AppRouter::toChat({{"user_id", "51"}, {"group_id", ""}, {"title", "Zqtitle only"}});
        QQuickItem *composer = nullptr;
        QTRY_VERIFY((composer = find(QStringLiteral("composerInput"))));
        QTRY_VERIFY(AppRouter::innerNavigator()->top()->entered());
        QMetaObject::invokeMethod(composer, "forceActiveFocus");
        QTRY_VERIFY(m_window->activeFocusItem());

        QQuickItem *page = openCombined();
        QVERIFY(page);
        QCOMPARE(hint(), QStringLiteral("Search contacts and chat records"));
        for (const QChar c : QStringLiteral("zqnick"))
            QTest::keyClick(m_window, c.toLatin1());
        QQuickItem *box = find(QStringLiteral("searchBox"));
        QVERIFY(box);
        QTRY_COMPARE(box->property("field").value<QObject *>()->property("currentText").toString(),
                     QStringLiteral("zqnick"));
        QCOMPARE(composer->property("text").toString(), QString());
        QTRY_COMPARE(section(QStringLiteral("searchContacts")), QStringList{QStringLiteral("Quinn")});

        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!find(QStringLiteral("searchPage")));
        QCOMPARE(composer->property("text").toString(), QString());
        AppRouter::clear();
    }

    // The group section's reply for "zqa" held past the reply for "zqab" (and past an
    // emptied field) is dropped when it comes.
    void olderRepliesLandNowhere_data()
    {
        QTest::addColumn<bool>("emptyAfter");
        QTest::newRow("a then ab") << false;
        QTest::newRow("a, then the field emptied") << true;
    }
    void olderRepliesLandNowhere()
    {
        QFETCH(bool, emptyAfter);
        QQuickItem *page = openCombined();
        QVERIFY(page);
        script(200, groupReply({QStringLiteral("Zqa old 1"), QStringLiteral("Zqa old 2")}), true);
        search(page, QStringLiteral("zqa"));
        QTRY_COMPARE(w.fixture.service.heldReplyCount(), 1);
        if (emptyAfter) {
            search(page, QString());
        } else {
            script(200, groupReply({QStringLiteral("Zqab new")}));
            search(page, QStringLiteral("zqab"));
            QTRY_COMPARE(section(QStringLiteral("searchGroups")), QStringList{QStringLiteral("Zqab new")});
        }
        QCOMPARE(w.fixture.service.releaseHeldReplies(), 1);
        // The late reply has its chance to land.
        QTest::qWait(300);
        QCOMPARE(section(QStringLiteral("searchGroups")),
                 emptyAfter ? QStringList() : QStringList{QStringLiteral("Zqab new")});
        if (emptyAfter)
            QCOMPARE(hint(), QStringLiteral("Search contacts and chat records"));
    }

    // What each section shows for a keyword: contacts with and without a nickname, chats
    // found by title (all their messages counted) or by records (the matches counted).
    void sectionsForAKeyword_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QStringList>("contacts");
        QTest::addColumn<QStringList>("nicks");
        QTest::addColumn<QStringList>("chats");
        QTest::addColumn<QStringList>("counts");
        QTest::addColumn<QString>("hint");
        QTest::newRow("nothing matches") << "zqnothing" << QStringList() << QStringList() << QStringList()
                                         << QStringList() << "No data found";
        QTest::newRow("a nickname") << "zqnick" << QStringList{"Quinn"} << QStringList{"zqnick"} << QStringList()
                                    << QStringList() << "<none>";
        QTest::newRow("a name without nickname") << "noname" << QStringList{"Zq Noname"} << QStringList()
                                                 << QStringList() << QStringList() << "<none>";
        QTest::newRow("by title and by records")
            << "zqtitle" << QStringList() << QStringList() << QStringList{"Zqtitle only", "Some records"}
            << QStringList{"3 related chat records", "2 related chat records"} << "<none>";
    }
    void sectionsForAKeyword()
    {
        QFETCH(QString, keyword);
        QFETCH(QStringList, contacts);
        QFETCH(QStringList, nicks);
        QFETCH(QStringList, chats);
        QFETCH(QStringList, counts);
        QFETCH(QString, hint);
        script(200, groupReply({}), false);
        QQuickItem *page = openCombined();
        QVERIFY(page);
        search(page, keyword);
        QTRY_COMPARE(section(QStringLiteral("searchContacts")), contacts);
        QTRY_COMPARE(section(QStringLiteral("searchChats")), chats);
        QTRY_COMPARE(this->hint(), hint);
        QCOMPARE(texts(QStringLiteral("searchContactNick")), nicks);
        // "Nick" and a colon, right before the nickname.
        QCOMPARE(texts(QStringLiteral("searchContactNickLabel")), QStringList(nicks.size(), QStringLiteral("Nick:")));
        QCOMPARE(texts(QStringLiteral("chatRecordCount")), counts);
        if (!contacts.isEmpty())
            QCOMPARE(texts(QStringLiteral("searchMoreText")).value(0), QStringLiteral("More contacts"));
    }

    // A search with more than five of a kind shows five, and its link opens the full
    // search with the keyword.
    void moreOpensTheFullSearch()
    {
        QQuickItem *page = openCombined();
        QVERIFY(page);
        search(page, QStringLiteral("zqchat"));
        QTRY_COMPARE(section(QStringLiteral("searchChats")).size(), 5);
        QQuickItem *more = viewtest::firstNamed(find(QStringLiteral("searchChats")), QStringLiteral("searchMore"));
        QVERIFY(more);
        click(more);
        QQuickItem *full = nullptr;
        QTRY_VERIFY((full = find(QStringLiteral("searchChatPage"))));
        QCOMPARE(full->property("keyword").toString(), QStringLiteral("zqchat"));
        QTRY_COMPARE(all(QStringLiteral("chatRecordRow")).size() > 5, true);
    }

    // 120 matches come as 50, 50 and 20; the footer then reads "No more" and no further
    // page is asked for.
    void recordsComeInPagesOfFifty_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("keyword");
        QTest::newRow("chats") << "SearchChatPage" << "searchChatPage" << "zqchat";
        QTest::newRow("one chat's messages") << "SearchChatDetailsPage" << "searchChatDetailsPage" << "zqpage";
    }
    void recordsComeInPagesOfFifty()
    {
        QFETCH(QString, view);
        QFETCH(QString, objectName);
        QFETCH(QString, keyword);
        const QVariantMap chat{{"uuid", "_50"}, {"user_id", "50"}, {"group_id", ""}, {"title", "Paging chat"}};
        QQuickItem *page = openPage(view, objectName, {{"keyword", keyword}, {"chat", chat}});
        QVERIFY(page);
        QObject *pager = page->property("pager").value<QObject *>();
        QVERIFY(pager);
        const auto rowCount = [pager] {
            return pager->property("rows").value<QObject *>()->property("count").toInt();
        };
        for (const int expected : {50, 100, 120}) {
            if (expected > 50) {
                QVariant asked;
                QMetaObject::invokeMethod(pager, "loadMore", Q_RETURN_ARG(QVariant, asked));
                QVERIFY(asked.toBool());
            }
            QTRY_COMPARE(rowCount(), expected);
            QCOMPARE(pager->property("pageNumber").toInt(), expected / 50 + (expected % 50 ? 1 : 0));
        }
        QTRY_COMPARE(texts(QStringLiteral("searchRecordsFooterText")), QStringList{QStringLiteral("No more")});
        QVariant asked;
        QMetaObject::invokeMethod(pager, "loadMore", Q_RETURN_ARG(QVariant, asked));
        QVERIFY(!asked.toBool());
    }

    // A load-more still running when the keyword changes adds nothing: the new keyword's
    // first page alone is listed. Emptying the field shows the page's hint.
    void newKeywordDropsTheLoadMore()
    {
        const QVariantMap chat{{"uuid", "_50"}, {"user_id", "50"}, {"group_id", ""}, {"title", "Paging chat"}};
        QQuickItem *page = openPage(QStringLiteral("SearchChatDetailsPage"), QStringLiteral("searchChatDetailsPage"),
                                    {{"keyword", "zqpage"}, {"chat", chat}});
        QVERIFY(page);
        QObject *pager = page->property("pager").value<QObject *>();
        QObject *rows = pager->property("rows").value<QObject *>();
        QTRY_COMPARE(rows->property("count").toInt(), 50);
        QVariant asked;
        QMetaObject::invokeMethod(pager, "loadMore", Q_RETURN_ARG(QVariant, asked));
        QVERIFY(asked.toBool());
        // "zqpage 1", "zqpage 10".."19", "zqpage 100".."119".
        QMetaObject::invokeMethod(pager, "search", Q_ARG(QVariant, QStringLiteral("zqpage 1")));
        QTRY_COMPARE(rows->property("count").toInt(), 31);
        QTest::qWait(200);
        QCOMPARE(rows->property("count").toInt(), 31);
        QCOMPARE(texts(QStringLiteral("searchRecordsFooterText")), QStringList{QStringLiteral("No more")});

        QMetaObject::invokeMethod(pager, "search", Q_ARG(QVariant, QString()));
        QTRY_COMPARE(hint(), QStringLiteral("Search chat records"));
        QCOMPARE(rows->property("count").toInt(), 0);
    }

    // The user's own matches carry the user's name, the peer's the cached name; a row
    // lands on the chat.
    void matchesNameTheirSendersAndLandOnTheChat()
    {
        const QVariantMap chat{{"uuid", "_50"}, {"user_id", "50"}, {"group_id", ""}, {"title", "Paging chat"}};
        QQuickItem *page = openPage(QStringLiteral("SearchChatDetailsPage"), QStringLiteral("searchChatDetailsPage"),
                                    {{"keyword", "zqpage 11"}, {"chat", chat}});
        QVERIFY(page);
        // "zqpage 119" (the peer's, newest) down to "zqpage 11" (the peer's too).
        QTRY_COMPARE(texts(QStringLiteral("chatMessageContent")).size(), 11);
        const QStringList contents = texts(QStringLiteral("chatMessageContent"));
        const QStringList names = textsUnder(find(QStringLiteral("searchChatDetailsRows")), QStringLiteral("listCellTitle"));
        QCOMPARE(contents.first(), QStringLiteral("zqpage 119"));
        QCOMPARE(names.first(), QStringLiteral("Zed Peer"));
        QCOMPARE(names.at(contents.indexOf(QStringLiteral("zqpage 118"))), QStringLiteral("Alice Chen"));

        click(all(QStringLiteral("chatMessageRow")).first());
        QTRY_VERIFY(AppRouter::innerNavigator()->top()->path().contains(QLatin1String("chat")));
        QTRY_COMPARE(find(QStringLiteral("messageSender"))->property("chat").value<Conversation>()->userId,
                     QStringLiteral("50"));
        AppRouter::clear();
    }

    // Opened with no keyword (as the chat details open it): the current chat and the hint.
    void detailsWithoutKeyword()
    {
        const QVariantMap chat{{"uuid", "_51"}, {"user_id", "51"}, {"group_id", ""}, {"title", "Zqtitle only"}};
        QQuickItem *page = openPage(QStringLiteral("SearchChatDetailsPage"), QStringLiteral("searchChatDetailsPage"),
                                    {{"chat", chat}});
        QVERIFY(page);
        QCOMPARE(textsUnder(find(QStringLiteral("currentChat")), QStringLiteral("listCellTitle")),
                 QStringList{QStringLiteral("Zqtitle only")});
        QCOMPARE(hint(), QStringLiteral("Search chat records"));
    }

    // The group page: the service's groups; a reply without its last page leaves the dots;
    // an emptied field hides them and shows the page's hint.
    void groupPage()
    {
        QQuickItem *page = openPage(QStringLiteral("SearchGroupChatsPage"), QStringLiteral("searchGroupChatsPage"),
                                    {{"keyword", "Kavrel"}});
        QVERIFY(page);
        QTRY_COMPARE(textsUnder(find(QStringLiteral("searchGroupRows")), QStringLiteral("listCellTitle")),
                     QStringList{QStringLiteral("Kavrel Team")});
        script(200, groupReply({QStringLiteral("Unpaged")}, false));
        const int asked = w.requestCount(kGroupList);
        search(page, QStringLiteral("Kav"));
        QVERIFY(find(QStringLiteral("searchGroupLoading")));
        QTRY_VERIFY(w.requestCount(kGroupList) > asked);
        QTest::qWait(300);
        QVERIFY(find(QStringLiteral("searchGroupLoading")));
        search(page, QString());
        QVERIFY(!find(QStringLiteral("searchGroupLoading")));
        QCOMPARE(hint(), QStringLiteral("Search group chats"));
    }

    // Last: the service gone. The local sections fill; the group section keeps its rows.
    void serviceUnreachable()
    {
        QQuickItem *page = openCombined();
        QVERIFY(page);
        search(page, QStringLiteral("Kavrel"));
        QTRY_COMPARE(section(QStringLiteral("searchGroups")), QStringList{QStringLiteral("Kavrel Team")});
        w.fixture.service.stop();
        search(page, QStringLiteral("zqtitle"));
        QTRY_COMPARE(section(QStringLiteral("searchChats")),
                     (QStringList{QStringLiteral("Zqtitle only"), QStringLiteral("Some records")}));
        search(page, QStringLiteral("zqnick"));
        QTRY_COMPARE(section(QStringLiteral("searchContacts")), QStringList{QStringLiteral("Quinn")});
        QTest::qWait(300);
        QCOMPARE(section(QStringLiteral("searchGroups")), QStringList{QStringLiteral("Kavrel Team")});
    }
};

QTEST_MAIN(TestSearchPages)
#include "tst_searchpages.moc"
