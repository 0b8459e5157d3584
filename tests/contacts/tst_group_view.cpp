// The group pages in the real root view against the local service, signed in as alice
// (creator of the demo team, where bob administers): what the settings page offers by
// role, a switch that the service refuses moving back, the group list and its search,
// the member management's badges, ticks and menu, a scanned group code opening the
// group's card, the card of a dissolved group, the group QR card, and a group created
// from the name dialog opening its conversation.
#include "SignInFixture.h"

#include "messaging/ChatListModel.h"
#include "messaging/ChatLogic.h"
#include "core/Config.h"
#include "core/ScenePictures.h"
#include "contacts/Contacts.h"
#include "messaging/ImMessageAction.h"
#include "account/qr/QrCodec.h"
#include "account/qr/QrCodes_p.h"
#include "account/qr/QrPicture_p.h"
#include "account/qr/QrResultAction.h"
#include "shell/frame/ShellPages.h"
#include "messaging/SystemAction.h"
#include "ViewSupport.h"

#include <QJsonArray>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Drives the group pages in one real window, with requests answered by a local service holding
// demo data. The test case signs in once. After that, most tests navigate with open(), look items
// up by name, invoke QML functions or click, and poll until the view or the service shows the
// outcome. Replies queued with script() stand in for the service's own answers where a test needs
// a refusal, another role or a long member list. Engine, window, router and service data live for
// the whole run, so a change made by one test is visible to the tests after it.
Q_IMPORT_QML_PLUGIN(Kavrel_CorePlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_MessagingPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_CallsPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ContactsPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_AccountPlugin)

using namespace signin;

namespace {

// The demo team's id, kept as a string because routes, JSON records and scan codes are given it in
// that form.
const QString kGroup = QStringLiteral("1001");
// Ends in a slash so that endpoints are simply appended: kChat + "group/" + kGroup gives
// "/api/v1/user/chat/group/1001".
const QString kChat = QStringLiteral("/api/v1/user/chat/");

// A member record for scripted replies. It carries no role fields and an empty avatar, so no
// picture address is involved.
QJsonObject member(const char *id, const char *name)
{
    return {{"user_id", id}, {"name", name}, {"avatar", ""}};
}

// The gallery in a folder of the test's own.
class FolderGallery : public PictureGallery
{
public:
    // QTemporaryDir deletes its folder when destroyed, so saved pictures have to be read while the
    // gallery object still exists.
    QTemporaryDir folder;
    // One path per saveImage() call, in call order, which lets a test check both how often
    // something was saved and where.
    QStringList saved;
    SavedPicture saveImage(const QByteArray &png, const QString &name) override
    {
        // The desktop gallery does the actual writing, so the test covers the real saving code and
        // changes only the target folder.
        SavedPicture answer = DesktopPictureGallery(folder.path()).saveImage(png, name);
        saved << answer.filePath;
        return answer;
    }
};

} // namespace

// Qt Test runs the slots in the order they are declared, and some depend on it: groupList()
// expects exactly one group, so it has to come before createFromDialog() adds "Weekend", and
// renameFromSettings() comes last because the tests above compare the title with "Kavrel Team".
class TestGroupView : public QObject
{
    Q_OBJECT

private:
    // Owns the service fixture that every scripted reply and every extra client goes through;
    // started in initTestCase() and stopped only after the view is gone.
    SignInWorld w;
    // Parented to the test object but deleted by hand in cleanupTestCase(), so that the QML
    // objects go before the service stops.
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

    // Searches the whole window, not just the page on top, and gives null when nothing matches;
    // tests use that null to assert that an item is absent.
    QQuickItem *find(const QString &name) const { return viewtest::firstNamed(m_window->contentItem(), name); }
    QList<QQuickItem *> all(const QString &name) const { return viewtest::named(m_window->contentItem(), name); }
    QString text(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }
    // Keeps the order and the repeats of the matches, so comparing the result with a list checks
    // the number of items as well as their texts.
    QStringList texts(const QString &name) const
    {
        QStringList out;
        for (QQuickItem *item : all(name))
            out << item->property("text").toString();
        return out;
    }
    // Null when the inner navigator has no entry. The navigator itself is dereferenced unchecked,
    // so this may be called only after initTestCase() has seen it appear.
    NavEntry *innerTop() const { return AppRouter::innerNavigator()->top(); }

    // Brings the router to a known state and then opens the page. The QTRY macros return from this
    // helper alone, so after a timeout the failure is recorded but the calling test carries on
    // with its next line.
    void open(const QString &path, const QVariantMap &params)
    {
        // Going back to "/default" first matters when the same path is opened twice, as in
        // settingsOpenGroupPages(): otherwise the old entry could satisfy the wait below before
        // the new page exists.
        AppRouter::clear();
        QTRY_VERIFY2(innerTop() && innerTop()->path() == QLatin1String("/default"),
                     qPrintable(AppRouter::pathList().join(QLatin1Char(' '))));
        AppRouter::navigateTo(path, {.params = params});
        // Matching the path is not enough; entered() is awaited too, so that tests do not act on a
        // page that is still coming in.
        QTRY_VERIFY(innerTop() && innerTop()->path() == path && innerTop()->entered());
    }

    // Queues one reply for a method and path. It has to be called before the action that sends the
    // request; several replies for the same path are handed out one after another, which
    // memberPaging() relies on.
    void script(const QString &method, const QString &path, int status, const QJsonObject &body)
    {
        LocalService::ScriptedReply r;
        r.path = path;
        r.method = method;
        r.status = status;
        r.body = body;
        w.fixture.service.scriptReply(r);
    }

    // Asks the service through a client of its own, so the answer does not come from the app's
    // state. "remind" is the opposite of the page's switch: switch on means remind false. Each
    // call logs in again, also when polled by QTRY_VERIFY.
    bool serviceRemind()
    {
        ServiceClient alice(w.fixture);
        alice.login(QStringLiteral("alice"), kPassword);
        return alice.get(kChat + QStringLiteral("group/") + kGroup)
            .data()
            .toObject()
            .value(QStringLiteral("remind"))
            .toBool();
    }

private slots:
    // Runs before every test function and every data row, so a QML warning counts against the test
    // that caused it.
    void init() { viewtest::failOnViewWarnings(); }
    // Order matters here: service and local stores first, then the page registrations and the chat
    // list, then the root view that uses them, and the login last. If a check fails in this slot,
    // Qt Test skips all the tests.
    void initTestCase()
    {
        QVERIFY(w.start());
        QCoro::waitFor(SystemAction::init());
        QCoro::waitFor(ImMessageAction::init());
        Shell::registerPages();
        Shell::setChatList(ChatListModel::instance());
        Account::registerPages();
        Contacts::install();
        m_engine = new QQmlApplicationEngine(this);
        m_window = viewtest::loadRootView(m_engine);
        QVERIFY(m_window);
        // A fixed size keeps the layout the same from run to run, which the tests that click at an
        // item's scene position need.
        m_window->resize(1100, 800);
        QVERIFY(viewtest::showWindow(m_window));
        LoginForm form{.username = QStringLiteral("alice"), .password = kPassword};
        QVERIFY(QCoro::waitFor(Account::submitLogin(form)));
        // A successful login does not mean the main view is up. The inner navigator appears later,
        // and the tests use it without a check, so it is awaited here with a longer limit than the
        // default five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(AppRouter::innerNavigator() != nullptr, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(Global::instance()->appStatus(), Global::Normal, 15000);
    }

    void cleanupTestCase()
    {
        // The view goes first, while the service and the shared pictures it may still use exist.
        // Deleting the engine also removes it from its parent, so it is not deleted a second time.
        delete m_engine;
        m_engine = nullptr;
        ScenePictures::release();
        w.stop();
    }

    // Drops replies that were queued but never fetched, for instance after an early failure, so
    // they cannot answer a request of the next test.
    void cleanup() { w.fixture.service.clearScriptedReplies(); }

    // One row per QML file, named after it, so a broken file is reported by name and does not hide
    // the others.
    void pagesLoad_data()
    {
        QTest::addColumn<QString>("url");
        for (const char *f : {"GroupChatInfoPage", "GroupMembersPage", "GroupMembersManagePage", "GroupChatsPage",
                              "GroupInfoPage", "GroupNameDialog", "GroupLoadFooter", "GroupBadge", "GroupMemberTile"})
            QTest::newRow(f) << QStringLiteral("qrc:/Kavrel/Contacts/%1.qml").arg(QLatin1String(f));
        // Added on its own because its URL lies in the Account module, while the loop builds
        // Contacts URLs.
        QTest::newRow("GroupQRPage") << QStringLiteral("qrc:/Kavrel/Account/GroupQRPage.qml");
    }
    // Creates each component outside the window and without parameters, so the files must cope
    // with having no group id and no surrounding page.
    void pagesLoad()
    {
        QFETCH(QString, url);
        QQmlComponent component(m_engine, QUrl(url));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // An object made by create() belongs to the caller; the unique_ptr removes it at the end
        // of each row, before the component it came from.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
    }

    // The creator sees every member, the add tile, the management entry, the group's
    // switches and "Dissolve group chat".
    void settingsForCreator()
    {
        open(QStringLiteral("/pages/group_chat_info"),
             {{"group_id", kGroup}, {"user_id", ""}, {"title", "Kavrel Team"}});
        QTRY_VERIFY(find(QStringLiteral("memberTiles")));
        // Alice, bob, carol and dave; the add tile has a name of its own and is not part of the
        // four.
        QTRY_COMPARE(all(QStringLiteral("memberTile")).size(), 4);
        QVERIFY(find(QStringLiteral("addMemberTile")));
        QCOMPARE(text(QStringLiteral("moreMembers")), QStringLiteral("Manage group chat members"));
        QVERIFY(find(QStringLiteral("groupSwitches")));
        QCOMPARE(text(QStringLiteral("leaveButton")), QStringLiteral("Dissolve group chat"));
        QCOMPARE(text(QStringLiteral("groupSizeValue")), QStringLiteral("4/500 people"));
        QCOMPARE(text(QStringLiteral("groupTitleValue")), QStringLiteral("Kavrel Team"));
        // The counterpart of settingsForMember(), where the scripted record makes the same tile
        // not tappable.
        QVERIFY(all(QStringLiteral("memberTile")).first()->property("tappable").toBool());
    }

    // The settings page hands the group's conversation on: the QR card and the chat
    // records search both name the group.
    void settingsOpenGroupPages()
    {
        open(QStringLiteral("/pages/group_chat_info"), {{"group_id", kGroup}, {"user_id", ""}});
        QQuickItem *page = nullptr;
        // The lookup sits inside the condition so that it is repeated on each poll: the page may
        // not exist yet, and its rows are only used once loading has ended.
        QTRY_VERIFY((page = find(QStringLiteral("groupChatInfoPage"))) && !page->property("loading").toBool());
        QVERIFY(QMetaObject::invokeMethod(find(QStringLiteral("qrRow")), "tap"));
        QTRY_VERIFY(innerTop() && innerTop()->pageName() == QLatin1String("GroupQRPage") && innerTop()->entered());
        // QVariant turns a single string into a list of one, so this comparison holds whether the
        // parameter was passed as a string or as a list.
        QCOMPARE(innerTop()->params().value(QStringLiteral("group_id")).toStringList(), QStringList{kGroup});
        QTRY_COMPARE(text(QStringLiteral("qrGroupTitle")), QStringLiteral("Group chat:Kavrel Team"));

        // The QR card now lies on top, so the settings page is opened afresh before its other row
        // is tapped.
        open(QStringLiteral("/pages/group_chat_info"), {{"group_id", kGroup}, {"user_id", ""}});
        QTRY_VERIFY((page = find(QStringLiteral("groupChatInfoPage"))) && !page->property("loading").toBool());
        QVERIFY(QMetaObject::invokeMethod(find(QStringLiteral("findRecordsRow")), "tap"));
        // The records search opens on the root navigator, not the inner one, and its name and chat
        // are nested in the entry's "contentProperties".
        Navigator *root = AppRouter::rootNavigator();
        QVariantMap shown;
        QTRY_COMPARE((shown = root->top()->properties().value(QStringLiteral("contentProperties")).toMap())
                         .value(QStringLiteral("pageName")),
                     QVariant(QStringLiteral("SearchChatDetailsPage")));
        const QVariantMap chat = shown.value(QStringLiteral("chat")).toMap();
        // The key joins group id and user id with an underscore; a group has no user id, which
        // leaves "1001_".
        QCOMPARE(ChatKey::of(chat), kGroup + QStringLiteral("_"));
        QCOMPARE(chat.value(QStringLiteral("title")).toString(), QStringLiteral("Kavrel Team"));
        // Takes the search page off the root navigator again, so that the next test finds the
        // inner pages in front.
        QVERIFY(root->pop());
    }

    // "Message immunity" refused by the service moves back; accepted, it stays and the
    // service's "remind" is off.
    void switchRollsBack()
    {
        open(QStringLiteral("/pages/group_chat_info"), {{"group_id", kGroup}, {"user_id", ""}});
        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = find(QStringLiteral("groupChatInfoPage"))) && !page->property("loading").toBool());
        QQuickItem *cell = find(QStringLiteral("switch_remind"));
        QVERIFY(cell);
        QCOMPARE(cell->property("value").toBool(), false);

        // Answers one request only; the second toggle below finds no scripted reply and reaches
        // the service's real handler.
        script(QStringLiteral("POST"), kChat + QStringLiteral("remind"), 500, {{"status", "error"}, {"message", "no"}});
        QMetaObject::invokeMethod(page, "toggle", Q_ARG(QVariant, QStringLiteral("remind")), Q_ARG(QVariant, true));
        // Compared without waiting: no events have run since the call, so the refusal cannot have
        // arrived and the value must come from the page itself.
        QCOMPARE(cell->property("value").toBool(), true); // moved at once
        QTRY_COMPARE(cell->property("value").toBool(), false);
        // The refused request must have left the service's own setting alone.
        QVERIFY(serviceRemind());

        QMetaObject::invokeMethod(page, "toggle", Q_ARG(QVariant, QStringLiteral("remind")), Q_ARG(QVariant, true));
        // Waits for the service before looking at the cell. By then the change was accepted, and
        // the switch must still be on.
        QTRY_VERIFY(!serviceRemind());
        QCOMPARE(cell->property("value").toBool(), true);
        // Puts the setting back, since the service keeps it for the tests that follow.
        QMetaObject::invokeMethod(page, "toggle", Q_ARG(QVariant, QStringLiteral("remind")), Q_ARG(QVariant, false));
        QTRY_VERIFY(serviceRemind());
    }

    // Both rows list the same four members and differ only in the claimed total: with 4 nothing is
    // left to show, with 30 the "View more" entry has to appear.
    void settingsForMember_data()
    {
        QTest::addColumn<int>("memberCount");
        QTest::addColumn<bool>("more");
        QTest::newRow("every member shown") << 4 << false;
        QTest::newRow("more than shown") << 30 << true;
    }

    // An ordinary member of a group closed to friending: no group switches, no add
    // tile, tiles that open nothing, "Exit group chat".
    void settingsForMember()
    {
        // Alice stays signed in and is still the creator on the service; only the scripted record
        // makes her an ordinary member, so nothing has to be restored afterwards.
        QFETCH(int, memberCount);
        QFETCH(bool, more);
        const QJsonObject record{{"group_id", kGroup},
                                 {"user_id", ""},
                                 {"title", "Kavrel Team"},
                                 {"member_count", memberCount},
                                 {"max_member_count", 500},
                                 {"is_creator", false},
                                 {"is_admin", false},
                                 {"remind", true},
                                 {"can_add_friend", false},
                                 {"allow_invite", false},
                                 {"is_stop", false},
                                 {"members", QJsonArray{member("1", "Alice"), member("2", "Bob"), member("3", "Carol"),
                                                        member("4", "Dave")}}};
        // Queued before open(), because the page requests the record as it loads.
        script(QStringLiteral("GET"), kChat + QStringLiteral("group/") + kGroup, 200,
               {{"status", "success"}, {"message", ""}, {"data", record}});
        open(QStringLiteral("/pages/group_chat_info"), {{"group_id", kGroup}, {"user_id", ""}});
        // Four tiles in both rows: the tiles follow the "members" array, not "member_count".
        QTRY_COMPARE(all(QStringLiteral("memberTile")).size(), 4);
        QVERIFY(!find(QStringLiteral("addMemberTile")));
        QVERIFY(!find(QStringLiteral("groupSwitches")));
        QCOMPARE(text(QStringLiteral("leaveButton")), QStringLiteral("Exit group chat"));
        QVERIFY(!all(QStringLiteral("memberTile")).first()->property("tappable").toBool());
        QCOMPARE(bool(find(QStringLiteral("moreMembers"))), more);
        if (more)
            QCOMPARE(text(QStringLiteral("moreMembers")), QStringLiteral("View more group chat members"));
    }

    // The groups the user created carry their label; a search without a match leaves
    // "No data" in place of the whole list.
    void groupList()
    {
        open(QStringLiteral("/pages/group_chat"), {});
        // The exact list is compared, so a second group on the service would fail here.
        QTRY_COMPARE(texts(QStringLiteral("groupTitle")), QStringList{QStringLiteral("Kavrel Team")});
        QCOMPARE(texts(QStringLiteral("groupRole")), QStringList{QStringLiteral("The group chat I created")});
        QQuickItem *page = find(QStringLiteral("groupChatsPage"));
        QMetaObject::invokeMethod(page, "search", Q_ARG(QVariant, QStringLiteral("no such group")));
        QTRY_VERIFY(all(QStringLiteral("groupRow")).isEmpty());
        QTRY_VERIFY(find(QStringLiteral("groupsEmpty")));
        // With no rows left, the search field is gone as well, not just the list.
        QVERIFY(!find(QStringLiteral("groupSearch")));
    }

    // Badges by role; in multiple-select mode the creator has no tick and bob (an
    // administrator alice may demote) has one; the menu follows the member's record.
    void manageMembers()
    {
        open(QStringLiteral("/pages/group_members_manage"), {{"group_id", kGroup}});
        QTRY_COMPARE(all(QStringLiteral("manageRow")).size(), 4);
        // Only two badges for four rows: alice and bob carry one, carol and dave none.
        QCOMPARE(texts(QStringLiteral("roleBadge")),
                 (QStringList{QStringLiteral("Group chat creator"), QStringLiteral("Group chat administrator")}));
        QQuickItem *page = find(QStringLiteral("groupMembersManagePage"));
        page->setProperty("selecting", true);
        // Four rows less the creator's leave three ticks.
        QTRY_COMPARE(all(QStringLiteral("manageCheck")).size(), 3);
        QCOMPARE(text(QStringLiteral("removeSelected")), QStringLiteral("Remove"));
        QMetaObject::invokeMethod(page, "toggleSelected", Q_ARG(QVariant, QStringLiteral("3")));
        QMetaObject::invokeMethod(page, "toggleSelected", Q_ARG(QVariant, QStringLiteral("4")));
        // The button counts the ticked members and shows no number while there are none, as the
        // plain "Remove" above proves.
        QCOMPARE(text(QStringLiteral("removeSelected")), QStringLiteral("Remove(2)"));
        // No way back while ticking.
        QVERIFY(!find(QStringLiteral("barLeft")) || text(QStringLiteral("barLeft")) == QStringLiteral("Cancel"));
        page->setProperty("selecting", false);

        QVariant entries;
        // A record made up for this call. entriesFor() works from its argument, so bob can be
        // shown as silenced without changing him on the service; being silenced, he is offered
        // "Speech allowed".
        const QVariantMap bob{{"user_id", "2"}, {"is_admin", true}, {"stop_chat", true}};
        QMetaObject::invokeMethod(page, "entriesFor", Q_RETURN_ARG(QVariant, entries), Q_ARG(QVariant, bob));
        QStringList shown;
        // The entries come back as QObjects inside a QVariant list, so their texts are read as
        // properties.
        for (const QVariant &v : entries.toList())
            shown << v.value<QObject *>()->property("text").toString();
        QCOMPARE(shown, (QStringList{"Revoke administrator", "Speech allowed", "Remove"}));
    }

    void memberPaging_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("afterSecondPage");
        // Page 2 repeats two members of page 1, as after removals stepped the page back:
        // the grid appends the page as it is, the management page leaves them out.
        QTest::newRow("member grid") << "/pages/group_members" << 52;
        QTest::newRow("member management") << "/pages/group_members_manage" << 50;
    }

    void memberPaging()
    {
        QFETCH(QString, path);
        QFETCH(int, afterSecondPage);
        // Covers from up to but not including to, with ids starting at 100: pageOf(40, 50) gives
        // the ten members 140 to 149.
        auto pageOf = [](int from, int to) {
            QJsonArray rows;
            for (int i = from; i < to; ++i)
                rows.append(QJsonObject{{"user_id", QString::number(100 + i)}, {"name", QStringLiteral("M%1").arg(i)}});
            return rows;
        };
        QJsonArray second = pageOf(40, 50);
        // Ids 100 and 101 were already on page 1, so page 2 has twelve entries of which ten are
        // new: 40 + 12 = 52 when appended as it is, 40 + 10 = 50 without the repeats.
        second.append(QJsonObject{{"user_id", "100"}, {"name", "M0"}});
        second.append(QJsonObject{{"user_id", "101"}, {"name", "M1"}});
        const QJsonObject meta{{"last_page", 2}};
        // Both replies have the same method and path, so their order alone decides which is page
        // 1. "last_page" 2 tells the page that one more can be loaded.
        script(QStringLiteral("GET"), kChat + QStringLiteral("group_members"), 200,
               {{"status", "success"}, {"message", ""}, {"data", pageOf(0, 40)}, {"meta", meta}});
        script(QStringLiteral("GET"), kChat + QStringLiteral("group_members"), 200,
               {{"status", "success"}, {"message", ""}, {"data", second}, {"meta", meta}});
        open(path, {{"group_id", kGroup}});
        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = innerTop()
                                ? find(path.endsWith(QLatin1String("manage")) ? QStringLiteral("groupMembersManagePage")
                                                                              : QStringLiteral("groupMembersPage"))
                                : nullptr)
                    && !page->property("loading").toBool());
        // The grid is counted by its tiles, including those not visible at the moment; the
        // management page is asked for its rows through rowsArray(), so its count does not depend
        // on what is drawn.
        auto count = [&] {
            if (!path.endsWith(QLatin1String("manage")))
                return int(viewtest::named(page, QStringLiteral("memberTile"), viewtest::Visibility::Any).size());
            QVariant rows;
            QMetaObject::invokeMethod(page, "rowsArray", Q_RETURN_ARG(QVariant, rows));
            return int(rows.toList().size());
        };
        QTRY_COMPARE(count(), 40);
        // "rest" while page 1 of 2 is in; it turns to "none" once the last page has arrived.
        QCOMPARE(page->property("footerMode").toString(), QStringLiteral("rest"));
        QMetaObject::invokeMethod(page, "loadMore");
        QTRY_COMPARE(count(), afterSecondPage);
        QTRY_COMPARE(page->property("footerMode").toString(), QStringLiteral("none"));
        // The last page is in: pulling up asks for nothing more.
        w.fixture.service.clearLogs();
        // The log was emptied just before, so the two fetches above do not count towards the
        // expected zero.
        QMetaObject::invokeMethod(page, "loadMore");
        QCOMPARE(page->property("currentPage").toInt(), 2);
        QCOMPARE(w.requestCount(QStringLiteral("group_members")), 0);
    }

    // A scanned group code opens the group's card, ready to join.
    void scannedCodeOpensCard()
    {
        // The result replaces the page on top, as it replaces the scanner.
        open(QStringLiteral("/pages/group_chat"), {});
        // Passes the code text straight to the result handler, so no camera or picture is needed.
        QVERIFY(QrResultAction::done(Qr::groupCode(kGroup)));
        QTRY_VERIFY(innerTop() && innerTop()->pageName() == QLatin1String("GroupInfoPage"));
        QTRY_COMPARE(text(QStringLiteral("groupCardTitle")), QStringLiteral("Group chat:Kavrel Team"));
        QCOMPARE(text(QStringLiteral("groupCardCount")), QStringLiteral("4/500 people"));
        QVERIFY(!find(QStringLiteral("groupCardStatus")));
        // Alice already belongs to this group, yet the card still leaves the join button enabled.
        QCOMPARE(find(QStringLiteral("groupJoin"))->property("disable").toBool(), false);
    }

    // The dissolved state exists only in the scripted card record, so the demo group survives for
    // the later tests. The contrast with scannedCodeOpensCard() is the status line, which appears,
    // and the join button, which is disabled.
    void dissolvedCard()
    {
        script(QStringLiteral("GET"), kChat + QStringLiteral("group_simple_info/") + kGroup, 200,
               {{"status", "success"},
                {"message", ""},
                {"data", QJsonObject{{"id", kGroup},
                                     {"title", "Gone"},
                                     {"member_count", 1},
                                     {"max_member_count", 500},
                                     {"status", 1}}}});
        open(QStringLiteral("/pages/group_info"), {{"group_id", kGroup}});
        QTRY_COMPARE(text(QStringLiteral("groupCardStatus")), QStringLiteral("This group chat has been disbanded"));
        QCOMPARE(find(QStringLiteral("groupJoin"))->property("disable").toBool(), true);
    }

    // The card shows the group code; the saved picture reads back as that code.
    void groupQrCard()
    {
        FolderGallery gallery;
        // Registers a pointer to a local object, so it has to be reset before this function
        // returns.
        PictureGallery::set(&gallery);
        open(QStringLiteral("/pages/group_qr"), {{"group_id", kGroup}, {"title", "Kavrel Team"}, {"avatar", ""}});
        QTRY_COMPARE(text(QStringLiteral("qrGroupTitle")), QStringLiteral("Group chat:Kavrel Team"));
        QCOMPARE(find(QStringLiteral("groupQrSymbol"))->property("text").toString(), Qr::groupCode(kGroup));
        QQuickItem *save = find(QStringLiteral("saveButton"));
        // mouseClick() takes window coordinates, so the middle of the button is mapped to the
        // scene first.
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          save->mapToScene(QPointF(save->width() / 2, save->height() / 2)).toPoint());
        // The toast marks the end of saving. Only after it is the gallery taken out of use and its
        // list examined.
        QTRY_COMPARE(UI::instance()->toastText(), QStringLiteral("Save succeeded"));
        PictureGallery::set(nullptr);
        QCOMPARE(gallery.saved.size(), 1);
        // Decodes the written file instead of trusting the item's text, so the picture itself must
        // hold exactly one readable code.
        const QList<ScannedCode> codes = QrCodec::read(QImage(gallery.saved.first()));
        QCOMPARE(codes.size(), 1);
        QCOMPARE(codes.first().text, Qr::groupCode(kGroup));
    }

    // The "+" menus' creation: the name dialog, then the new group's conversation.
    void createFromDialog()
    {
        AppRouter::clear();
        // Enters where the menus do, with bob already picked as the member to add.
        ShellFrame::instance()->createGroup({QVariantMap{{"user_id", "2"}, {"name", "Bob Li"}}});
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = find(QStringLiteral("groupNameField"))));
        QQuickItem *editor = nullptr;
        // Other input fields in the window may have an editor of the same name, so the one inside
        // the name field is picked by ancestry.
        for (QQuickItem *e : all(QStringLiteral("inputEditor")))
            if (field->isAncestorOf(e))
                editor = e;
        QVERIFY(editor);
        editor->setProperty("text", QStringLiteral("Weekend"));
        // The field takes over the editor's text; waiting for it makes sure the confirm button
        // acts on the new name.
        QTRY_COMPARE(field->property("currentText").toString(), QStringLiteral("Weekend"));
        QQuickItem *confirm = find(QStringLiteral("groupNameConfirm"));
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)).toPoint());
        QTRY_VERIFY(innerTop() && innerTop()->path() == QLatin1String("/pages/chat"));
        QTRY_VERIFY(!find(QStringLiteral("groupNameDialog")));
        bool listed = false;
        // The conversation's row may reach the list after its page has opened, so the whole list
        // is searched again on each poll.
        QTRY_VERIFY([&] {
            for (int i = 0; i < ChatListModel::instance()->rowCount(); ++i)
                listed = listed
                         || ChatListModel::instance()->get(i)->title == QStringLiteral("Weekend");
            return listed;
        }());
    }

    // The settings page's name editor renames the group for everyone (alice created it)
    // and closes once the service agreed; the page and the conversation row follow.
    void renameFromSettings()
    {
        open(QStringLiteral("/pages/group_chat_info"), {{"group_id", kGroup}, {"user_id", ""}});
        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = find(QStringLiteral("groupChatInfoPage"))) && !page->property("loading").toBool());
        QMetaObject::invokeMethod(page, "editName");
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = find(QStringLiteral("groupNameField"))));
        // The dialog must start from the present title rather than from an empty field.
        QCOMPARE(field->property("text").toString(), QStringLiteral("Kavrel Team"));
        QQuickItem *editor = nullptr;
        for (QQuickItem *e : all(QStringLiteral("inputEditor")))
            if (field->isAncestorOf(e))
                editor = e;
        QVERIFY(editor);
        editor->setProperty("text", QStringLiteral("Core Team"));
        QTRY_COMPARE(field->property("currentText").toString(), QStringLiteral("Core Team"));
        QQuickItem *confirm = find(QStringLiteral("groupNameConfirm"));
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)).toPoint());
        // The dialog stays until the service has agreed, so its disappearance shows that the
        // rename went through.
        QTRY_VERIFY(!find(QStringLiteral("groupNameDialog")));
        QTRY_COMPARE(text(QStringLiteral("groupTitleValue")), QStringLiteral("Core Team"));
        // Bob signs in through a separate client, which shows that the title changed on the
        // service for other members and not only in alice's view.
        ServiceClient bob(w.fixture);
        QVERIFY(bob.login(QStringLiteral("bob"), kPassword).isValid());
        QCOMPARE(bob.get(kChat + QStringLiteral("group/") + kGroup)
                     .data()
                     .toObject()
                     .value(QStringLiteral("title"))
                     .toString(),
                 QStringLiteral("Core Team"));
    }
};

// Supplies main() with the application object and runs the slots. The moc file is included below
// because a Q_OBJECT class declared in a .cpp file needs its generated code in the same
// translation unit.
QTEST_MAIN(TestGroupView)
#include "tst_group_view.moc"
