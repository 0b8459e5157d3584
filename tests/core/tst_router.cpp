// The route table, its parameters and the page record, driven through the
// navigator models without views.
#include "core/AppRouter.h"
#include "core/Profile.h"
#include "core/Global.h"
#include "core/MyNavigator_p.h"
#include "core/Navigator.h"
#include "core/UI.h"

#include <QCoroTask>
#include <QTest>
#include <QTimer>

namespace {

// Stands in for the system's link and folder handler and only notes what it was asked to open, so
// a run launches nothing. init() installs it through SystemOpener::set(), and the link tests
// compare its lists with the exact text expected.
class FakeOpener : public SystemOpener
{
public:
    bool openUrl(const QUrl &url) override
    {
        // The text is taken from the parsed QUrl, not from what the caller typed, so expectations
        // must use the normalised form, for example a lower-case scheme and host.
        opened << url.toString();
        return true;
    }
    void showInFolder(const QString &path) override { shown << path; }
    QStringList opened;
    QStringList shown;
};

// A page that wants to know when it is covered and uncovered.
class Subscriber : public QObject
{
    Q_OBJECT
public:
    // One entry per notification, in order of arrival, so a test can check both the sequence and
    // that nothing extra came. The methods below are Q_INVOKABLE, which lets them be called by
    // name through the meta-object system.
    QStringList calls;
    Q_INVOKABLE void didPush() { calls << QStringLiteral("didPush"); }
    Q_INVOKABLE void didPushNext() { calls << QStringLiteral("didPushNext"); }
    Q_INVOKABLE void didPopNext() { calls << QStringLiteral("didPopNext"); }
};

// The record is one list for the root navigator and the page area together, while
// Navigator::names() covers a single stack. Tests compare both, because a page may sit on one
// stack and still have to appear in the shared order.
QStringList record()
{
    return AppRouter::pathList();
}

// A map with a username makes a signed-in user and an empty map a signed-out one. This decides how
// "/" is recorded: as "/" when signed in, as "/pages/login" when not.
void signIn(bool in)
{
    Global::instance()->setUserInfo(UserInfo::fromJson(in ? QVariantMap{{QStringLiteral("username"), QStringLiteral("alice")}}
                                       : QVariantMap()));
}

} // namespace

// Qt Test runs each private slot as a test, apart from init(), cleanupTestCase() and the "_data"
// slots, which supply rows to the test of the same name. AppRouter and Global are shared by the
// whole process, so the tests depend on init() to start from the same state.
class TstRouter : public QObject
{
    Q_OBJECT

private:
    // A member rather than a local, because SystemOpener is given its address and it has to stay
    // alive through every test.
    FakeOpener m_opener;
    // Owned by this class through a raw pointer. It must be null or a live navigator whenever
    // init() runs, since init() deletes it; a test that deletes it early has to reset it to null.
    Navigator *m_inner = nullptr;

    // The home frame's page area, as the shell's view would create it.
    Navigator *makeInner()
    {
        // The pointer is overwritten without a delete, so call this once per test at most. No QML
        // engine creates the navigator here, so componentComplete() is called by hand, and only
        // after the inner flag and the initial route are set.
        m_inner = new Navigator;
        m_inner->setInner(true);
        m_inner->setInitialRoute(QStringLiteral("/default"));
        m_inner->componentComplete();
        return m_inner;
    }

    // Signed in with the home frame on the root navigator and its page area.
    void homeFrame()
    {
        // Signing in comes before the initial route, because a signed-out "/" would enter the
        // record as "/pages/login". After all three steps the record is "/", "/default".
        signIn(true);
        AppRouter::pushInitialRoute();
        makeInner();
    }

private slots:
    void init()
    {
        // Runs before every test and before every data row. The old page area is deleted before
        // the reset, so whatever its removal does to the router's state is wiped by resetForTest()
        // and can't leak into the next test.
        delete m_inner;
        m_inner = nullptr;
        AppRouter::resetForTest();
        AppRouter::setUp();
        // Every test begins signed out; those that need the home frame call homeFrame(), which
        // signs in again.
        signIn(false);
        // The opener outlives the single test, so links noted by an earlier one would otherwise
        // show up in the next comparison.
        m_opener.opened.clear();
        m_opener.shown.clear();
        SystemOpener::set(&m_opener);
    }

    void cleanupTestCase()
    {
        delete m_inner;
        // The opener is a member of this object, so its address is withdrawn before the object is
        // destroyed.
        SystemOpener::set(nullptr);
    }

    // Each row sends one value through the query text of a path. Whatever type goes in, a string
    // comes out, which is why "arrives" is a QString and the number 7 is expected as "7".
    void parameterRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("arrives");

        QTest::newRow("plain") << "user_id" << QVariant(QStringLiteral("42")) << "42";
        QTest::newRow("space and ampersand") << "title" << QVariant(QStringLiteral("Tom & Jerry")) << "Tom & Jerry";
        // Each of these characters has a meaning in a path or query. Unless they are
        // percent-encoded, the value would be cut at "#" or split at "=" or "?".
        QTest::newRow("id with path characters") << "group_id" << QVariant(QStringLiteral("a/b?c=d#e")) << "a/b?c=d#e";
        // "+" is read back as a space, so a literal plus has to be encoded on the way out, as does
        // "%".
        QTest::newRow("plus and percent") << "q" << QVariant(QStringLiteral("1+1=2 100%")) << "1+1=2 100%";
        QTest::newRow("unicode") << "name" << QVariant(QStringLiteral("张三 😀")) << "张三 😀";
        QTest::newRow("number") << "count" << QVariant(7) << "7";
        QTest::newRow("boolean") << "is_top" << QVariant(true) << "true";
        // A null value is not dropped: the parameter is still there, holding an empty string.
        QTest::newRow("absent value") << "avatar" << QVariant() << "";
        // Names need encoding as much as values do; left raw, this one would parse as a parameter
        // "a" and another "b".
        QTest::newRow("name with reserved characters") << "a&b=c" << QVariant(QStringLiteral("x")) << "x";
    }

    void parameterRoundTrip()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QFETCH(QString, arrives);

        AppRouter::navigateTo(QStringLiteral("/pages/info"), {.params = {{name, value}}});
        NavEntry *page = AppRouter::rootNavigator()->top();
        QVERIFY(page);
        QCOMPARE(page->path(), QStringLiteral("/pages/info"));
        // One parameter, one value, whatever the text held.
        QCOMPARE(page->params(), (QVariantMap{{name, QStringList{arrives}}}));
        // The page component receives the same map through its "params" property, so the entry and
        // the page can't disagree.
        QCOMPARE(page->properties().value(QStringLiteral("params")), QVariant(page->params()));
        // The record keeps the entry's full name, query included, whereas path() above is the part
        // without it.
        QCOMPARE(record().last(), page->name());
    }

    void queryParsing()
    {
        // A destination with a query gets more parameters after "&".
        QCOMPARE(AppRouter::buildPath(QStringLiteral("/pages/scan?mode=all&onlyFromCamera=false"),
                                      {{QStringLiteral("x"), 1}}),
                 QStringLiteral("/pages/scan?mode=all&onlyFromCamera=false&x=1"));
        // Repeated names collect their values in order; "+" is a space; a bare name is "".
        QCOMPARE(AppRouter::parseQuery(QStringLiteral("a=1&b=x+y&a=2&flag")),
                 (QVariantMap{{QStringLiteral("a"), QStringList{"1", "2"}},
                              {QStringLiteral("b"), QStringList{"x y"}},
                              {QStringLiteral("flag"), QStringList{""}}}));
        // With no parameters the path comes back as it was, without a trailing "?".
        QCOMPARE(AppRouter::buildPath(QStringLiteral("/pages/chat"), {}), QStringLiteral("/pages/chat"));
    }

    // The "properties" column lists what the route's page is created with, which differs by route:
    // the whole parameter map, a few picked values, or nothing.
    void routeTable_data()
    {
        QTest::addColumn<QString>("fullPath");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QVariantMap>("properties");

        const QVariantMap none{};
        QTest::newRow("chat gets the map")
            << "/pages/chat?uuid=_7"
            << "ChatPage" << QVariantMap{{"params", QVariantMap{{"uuid", QStringList{"_7"}}}}};
        QTest::newRow("page without parameters ignores the query") << "/pages/my?x=1"
                                                                   << "MyPage" << none;
        QTest::newRow("remark gets an empty record") << "/pages/remark?user_id=3"
                                                     << "RemarkPage" << QVariantMap{{"record", QVariant::fromValue(Profile())}};
        QTest::newRow("web gets first url and title")
            << "/pages/web?url=https%3A%2F%2Fa&url=b&title=T"
            << "WebViewPage" << QVariantMap{{"url", "https://a"}, {"title", "T"}};
        // A missing title leaves the key out altogether instead of passing an empty string.
        QTest::newRow("web without title") << "/pages/web?url=u"
                                           << "WebViewPage" << QVariantMap{{"url", "u"}};
        QTest::newRow("pcweb passes only the url") << "/pages/pcweb?url=a&url=b&title=T"
                                                   << "PcWebPage" << QVariantMap{{"url", "a"}};
        QTest::newRow("unknown path") << "/pages/nowhere?a=1"
                                      << "NotFoundPage" << none;
        QTest::newRow("path is matched exactly") << "/pages/chat/extra"
                                                 << "NotFoundPage" << none;
    }

    void routeTable()
    {
        QFETCH(QString, fullPath);
        QFETCH(QString, page);
        QFETCH(QVariantMap, properties);

        const auto r = AppRouter::resolve(fullPath);
        QCOMPARE(r.pageName, page);
        QVariantMap got = r.properties;
        // The page name was compared above, so it is taken out here and the rows need to list only
        // the remaining properties. Removing a key that isn't there does nothing.
        got.remove(QStringLiteral("pageName"));
        QCOMPARE(got, properties);
        // This holds for the unknown paths too: they resolve to a page with a valid source, not to
        // an empty result.
        QVERIFY(r.source.isValid());
    }

    void everyRouteIsDefined()
    {
        // The comparison below is on whole lists, so order counts. Adding, removing or moving a
        // route means changing this list to match.
        const QStringList paths{"/",
                                "/default",
                                "/pages/chat",
                                "/pages/my",
                                "/pages/login",
                                "/pages/add_friend",
                                "/pages/search_user",
                                "/pages/info",
                                "/pages/myinfo",
                                "/pages/my_qr",
                                "/pages/setting",
                                "/pages/chat_info",
                                "/pages/group_chat_info",
                                "/pages/language",
                                "/pages/settings",
                                "/pages/scan",
                                "/pages/blacklist",
                                "/pages/remark",
                                "/pages/register",
                                "/pages/find_password",
                                "/pages/system_notify",
                                "/pages/group_chat",
                                "/pages/group_qr",
                                "/pages/group_info",
                                "/pages/group_members",
                                "/pages/group_members_manage",
                                "/pages/quick_service",
                                "/pages/wallet",
                                "/pages/web",
                                "/pages/pcweb",
                                "/pages/devices",
                                "/pages/remove",
                                "/pages/smart_screen"};
        QStringList defined;
        for (const auto &route : AppRouter::routes())
            defined << route.path;
        QCOMPARE(defined, paths);
        // Each tab is flattened to "name:page", so one comparison checks the names, their pages
        // and their order.
        QStringList tabs;
        for (auto *tab : AppRouter::tabList())
            tabs << tab->name() + QLatin1Char(':') + tab->page();
        QCOMPARE(tabs, (QStringList{"index:IndexPage", "contact:ContactPage", "my:MyPage"}));
    }

    void signedOutRootCountsAsLogin()
    {
        // init() has left the user signed out. The navigator still calls its entry "/", but the
        // record says "/pages/login", and isCurrentPage() follows the record.
        AppRouter::pushInitialRoute();
        QCOMPARE(AppRouter::rootNavigator()->names(), QStringList{"/"});
        QCOMPARE(record(), QStringList{"/pages/login"});
        QVERIFY(AppRouter::isCurrentPage(QStringLiteral("/pages/login")));
    }

    void duplicateTopPageOpensOnce()
    {
        AppRouter::pushInitialRoute();
        const NavigateOptions o{.params = {{QStringLiteral("user_id"), 5}}};
        AppRouter::navigateTo(QStringLiteral("/pages/info"), o);
        AppRouter::navigateTo(QStringLiteral("/pages/info"), o);
        // Two entries are "/" and a single info page: the second call found the same full path,
        // "/pages/info?user_id=5", on top and pushed nothing.
        QCOMPARE(AppRouter::rootNavigator()->depth(), 2);
        // The same path with other parameters is another page.
        AppRouter::navigateTo(QStringLiteral("/pages/info"), {.params = {{QStringLiteral("user_id"), 6}}});
        QCOMPARE(AppRouter::rootNavigator()->depth(), 3);
        QCOMPARE(record(), (QStringList{"/pages/login", "/pages/info?user_id=5", "/pages/info?user_id=6"}));
    }

    void clearStackAndReplace()
    {
        AppRouter::pushInitialRoute();
        AppRouter::navigateTo(QStringLiteral("/pages/register"));
        AppRouter::navigateTo(QStringLiteral("/pages/find_password"), {.replace = true});
        QCOMPARE(AppRouter::rootNavigator()->names(), (QStringList{"/", "/pages/find_password"}));
        QCOMPARE(record(), (QStringList{"/pages/login", "/pages/find_password"}));

        // Replacing with the page already on top still replaces it.
        AppRouter::navigateTo(QStringLiteral("/pages/find_password"), {.replace = true});
        QCOMPARE(AppRouter::rootNavigator()->depth(), 2);

        // clearStack removes "/" as well, so the login page becomes the only entry on the stack
        // and in the record.
        AppRouter::navigateTo(QStringLiteral("/pages/login"), {.clearStack = true});
        QCOMPARE(AppRouter::rootNavigator()->names(), QStringList{"/pages/login"});
        QCOMPARE(record(), QStringList{"/pages/login"});
    }

    void pageResultReachesOpener()
    {
        AppRouter::pushInitialRoute();
        // The timer can't fire until waitFor() below runs the event loop, and by then navigateTo()
        // has already pushed the page, so top() is the language page. Without this close the wait
        // would not end, since the task finishes only when the page closes.
        QTimer::singleShot(0, [] { AppRouter::rootNavigator()->top()->close(QStringLiteral("picked")); });
        const QVariant result = QCoro::waitFor(AppRouter::navigateTo(QStringLiteral("/pages/language")));
        QCOMPARE(result, QVariant(QStringLiteral("picked")));
        // Closing the page also took it out of the record, leaving the entry from before the call.
        QCOMPARE(record(), QStringList{"/pages/login"});
        // Nothing pushed: done at once, with no value.
        QCOMPARE(QCoro::waitFor(AppRouter::navigateTo(QString())), QVariant());
    }

    // Covers destinations that are not pages: links handed to the system opener and text shown in
    // a dialog, each chosen by a prefix whose letter case doesn't matter.
    void prefixesInAnyCase()
    {
        AppRouter::pushInitialRoute();
        AppRouter::navigateTo(QStringLiteral("Out:HTTPS://Example.org/A?b=C"));
        AppRouter::navigateTo(QStringLiteral("HTTP://example.org/x"));
        AppRouter::navigateTo(QStringLiteral("WWW.Example.org/Path"));
        // Host names read in lower case; paths and queries keep their letters.
        QCOMPARE(m_opener.opened,
                 (QStringList{"https://example.org/A?b=C", "http://example.org/x", "https://www.example.org/Path"}));
        // Only "/" is on the stack: links go to the opener without pushing an entry.
        QCOMPARE(AppRouter::rootNavigator()->depth(), 1);

        AppRouter::navigateTo(QStringLiteral("ALERT:Text Kept As Is"));
        // A dialog is an entry on the root navigator like a page, told apart by its kind, so top()
        // returns it.
        NavEntry *dialog = AppRouter::rootNavigator()->top();
        QCOMPARE(dialog->kind(), NavEntry::Dialog);
        QCOMPARE(dialog->properties().value(QStringLiteral("message")).toString(), QStringLiteral("Text Kept As Is"));
        QCOMPARE(dialog->properties().value(QStringLiteral("showCancel")).toBool(), false);
        // Dialogs never enter the record.
        QCOMPARE(record(), QStringList{"/pages/login"});
    }

    void localFilesAreNotOpenedAsLinks()
    {
        // A file URL and a bare absolute path are both refused with false. The "tel:" link shows
        // that other schemes besides http get through, and the list at the end proves the refused
        // ones never reached the opener.
        QVERIFY(!AppRouter::goToUrl(QStringLiteral("file:///usr/bin/xterm")));
        QVERIFY(!AppRouter::goToUrl(QStringLiteral("/usr/bin/xterm")));
        QVERIFY(AppRouter::goToUrl(QStringLiteral("tel:10086")));
        QCOMPARE(m_opener.opened, QStringList{"tel:10086"});
    }

    void isCurrentPage()
    {
        // Nothing has been pushed yet, so the record is empty and both forms of the question must
        // answer false.
        QVERIFY(!AppRouter::isCurrentPage(QStringLiteral("/pages/chat")));
        QVERIFY(!AppRouter::isCurrentPage(QStringLiteral("/pages/chat"), false));
        AppRouter::pushInitialRoute();
        AppRouter::navigateTo(QStringLiteral("/pages/chat"), {.params = {{QStringLiteral("uuid"), "_1"}}});
        // By default the whole name is compared, and the current one is "/pages/chat?uuid=_1".
        // Passing false as the second argument leaves the query out of the comparison.
        QVERIFY(!AppRouter::isCurrentPage(QStringLiteral("/pages/chat")));
        QVERIFY(AppRouter::isCurrentPage(QStringLiteral("/pages/chat"), false));
        QVERIFY(AppRouter::isCurrentPage(QStringLiteral("/pages/chat?uuid=_1")));
        // Paths are compared whole, not as prefixes, so "/pages/chat" does not match
        // "/pages/chat_info".
        QVERIFY(!AppRouter::isCurrentPage(QStringLiteral("/pages/chat_info"), false));
    }

    void pagesOpenInThePageArea()
    {
        homeFrame();
        QCOMPARE(record(), (QStringList{"/", "/default"}));
        // A dialog and a popup over the home frame close before the page opens.
        UI::dialog(QStringLiteral("hello"));
        UI::fullScreenPopup(QStringLiteral("SearchPage"));
        // The three entries are "/", the dialog and the popup.
        QCOMPARE(AppRouter::rootNavigator()->depth(), 3);
        AppRouter::navigateTo(QStringLiteral("/pages/myinfo"));
        // The new page went to the page area because no navigator was named; the root navigator
        // keeps just the home frame.
        QCOMPARE(AppRouter::rootNavigator()->names(), QStringList{"/"});
        QCOMPARE(m_inner->names(), (QStringList{"/default", "/pages/myinfo"}));
        QCOMPARE(record(), (QStringList{"/", "/default", "/pages/myinfo"}));

        // A caller that names the root navigator opens there.
        AppRouter::navigateTo(QStringLiteral("/pages/register"), {.navigator = AppRouter::rootNavigator()});
        QCOMPARE(AppRouter::rootNavigator()->names(), (QStringList{"/", "/pages/register"}));

        // "Clear pages" returns the page area to "/default".
        AppRouter::clear();
        QCOMPARE(m_inner->names(), QStringList{"/default"});
    }

    void toChatReplacesAnOpenChat()
    {
        homeFrame();
        AppRouter::navigateTo(QStringLiteral("/pages/setting"));
        // Another detail page closes first.
        AppRouter::toChat({{QStringLiteral("uuid"), "_1"}, {QStringLiteral("title"), "A"}});
        // The map is sorted by key, so "title" comes before "uuid" in the path although it was
        // given second. The settings page is gone from the stack.
        QCOMPARE(m_inner->names(), (QStringList{"/default", "/pages/chat?title=A&uuid=_1"}));
        QCOMPARE(m_inner->top()->transition(), int(PageTransition::Standard));

        // An open chat is replaced in place, without animation, never stacked.
        AppRouter::toChat({{QStringLiteral("uuid"), "g_"}, {QStringLiteral("group_id"), "g"}});
        QCOMPARE(m_inner->names(), (QStringList{"/default", "/pages/chat?group_id=g&uuid=g_"}));
        // The transition tells the two cases apart: Standard above, where the chat opened over
        // "/default", and None here, where it took the place of another chat.
        QCOMPARE(m_inner->top()->transition(), int(PageTransition::None));
        QCOMPARE(record(), (QStringList{"/", "/default", "/pages/chat?group_id=g&uuid=g_"}));

        // The same chat again opens nothing new but still replaces it.
        AppRouter::toChat({{QStringLiteral("uuid"), "g_"}, {QStringLiteral("group_id"), "g"}});
        QCOMPARE(m_inner->depth(), 2);
        // Had the second call stacked or recorded the chat again, its name would appear twice.
        QCOMPARE(record().count(QStringLiteral("/pages/chat?group_id=g&uuid=g_")), 1);
    }

    void switchTo()
    {
        homeFrame();
        // Opened on the root navigator, this page covers the home frame, so switchTo() has to
        // close it before the tab can be seen.
        AppRouter::navigateTo(QStringLiteral("/pages/register"), {.navigator = AppRouter::rootNavigator()});
        auto done = AppRouter::switchTo(QStringLiteral("contact"));
        // "/" is already in the record, so the task is finished on return with no need to run the
        // event loop.
        QVERIFY(done.isReady());
        QCOMPARE(AppRouter::tabPageName(), QStringLiteral("contact"));
        QCOMPARE(AppRouter::rootNavigator()->names(), QStringList{"/"});

        // An unknown tab changes nothing.
        AppRouter::switchTab(QStringLiteral("nope"));
        QCOMPARE(AppRouter::tabPageName(), QStringLiteral("contact"));

        // Without "/" in the record, "/" is opened afresh on a cleared stack, and the
        // call ends once it is open, not when the home frame closes.
        AppRouter::navigateTo(QStringLiteral("/pages/login"),
                              {.clearStack = true, .navigator = AppRouter::rootNavigator()});
        auto again = AppRouter::switchTo(QStringLiteral("index"));
        // navigateTo() normally finishes when its page closes. Waiting for that here would leave
        // the task pending for as long as the home frame is open.
        QVERIFY(again.isReady());
        QCOMPARE(AppRouter::rootNavigator()->names(), QStringList{"/"});
        QCOMPARE(AppRouter::tabPageName(), QStringLiteral("index"));
        // The home frame replaces the login page at once, not sliding in over it.
        QCOMPARE(AppRouter::rootNavigator()->top()->transition(), int(PageTransition::None));
    }

    void staleRemovalsLeaveTheRecordAlone()
    {
        homeFrame();
        // This page stays in the page area until the delete below; its name matters, because the
        // same one is opened again on the root navigator.
        AppRouter::navigateTo(QStringLiteral("/pages/settings"));
        // Logout: the login page on a cleared root stack; the home frame's page area
        // goes away afterwards, with pages whose places the reset already dropped.
        signIn(false);
        AppRouter::navigateTo(QStringLiteral("/pages/login"),
                              {.clearStack = true, .navigator = AppRouter::rootNavigator()});
        // Now two live entries share the name "/pages/settings", one on each navigator, but the
        // record holds only the root's. A removal matched by name alone would take out the wrong
        // one.
        AppRouter::navigateTo(QStringLiteral("/pages/settings"), {.navigator = AppRouter::rootNavigator()});
        QCOMPARE(record(), (QStringList{"/pages/login", "/pages/settings"}));
        delete m_inner;
        // Set to null so that init() doesn't delete the same navigator a second time.
        m_inner = nullptr;
        QCOMPARE(record(), (QStringList{"/pages/login", "/pages/settings"}));
        // The router must also forget the destroyed page area, or later calls would go to a
        // dangling pointer.
        QVERIFY(!AppRouter::innerNavigator());
    }

    void recordRules()
    {
        // The observer is tested on a record of its own, without AppRouter or a navigator, so each
        // rule shows up directly in the list.
        PageRecord rec;
        MyNavigator observer(&rec);
        observer.didPop(QStringLiteral("/a")); // empty: nothing
        QVERIFY(rec.paths.isEmpty());
        observer.didPush(QStringLiteral("/a"));
        observer.didPush(QString()); // unnamed routes never enter
        observer.didPush(QStringLiteral("/b"));
        observer.didPush(QStringLiteral("/a"));
        // The same name may appear more than once, so the rules below have to say which occurrence
        // they mean.
        QCOMPARE(rec.paths, (QStringList{"/a", "/b", "/a"}));

        observer.didPop(QStringLiteral("/b")); // not the last entry: unchanged
        QCOMPARE(rec.paths, (QStringList{"/a", "/b", "/a"}));
        // The new name comes first and the old one second. The replacement happens only if the old
        // name is the last entry; "/b" is in the list but not last, so "/c" isn't added either.
        observer.didReplace(QStringLiteral("/c"), QStringLiteral("/b")); // old is not last
        QCOMPARE(rec.paths, (QStringList{"/a", "/b", "/a"}));
        observer.didReplace(QStringLiteral("/c"), QStringLiteral("/a"));
        QCOMPARE(rec.paths, (QStringList{"/a", "/b", "/c"}));
        // Unlike a pop, a removal may take an entry from anywhere: "/a", "/b", "/c" becomes "/b",
        // "/c".
        observer.didRemove(QStringLiteral("/a")); // the first one of that name
        QCOMPARE(rec.paths, (QStringList{"/b", "/c"}));
        // A name that isn't in the record is ignored.
        observer.didRemove(QStringLiteral("/zzz"));
        observer.didPop(QStringLiteral("/c"));
        QCOMPARE(rec.paths, QStringList{"/b"});
    }

    void routeObserver()
    {
        AppRouter::pushInitialRoute();
        AppRouter::navigateTo(QStringLiteral("/pages/group_chat_info"));
        NavEntry *page = AppRouter::rootNavigator()->top();
        Subscriber sub;
        // Subscribing reports didPush at once, although the page was pushed earlier.
        AppRouter::rootNavigator()->routeObserver()->subscribe(&sub, page);
        QCOMPARE(sub.calls, QStringList{"didPush"});

        // A dialog over the page neither covers nor uncovers it.
        UI::dialog(QStringLiteral("x"));
        AppRouter::rootNavigator()->pop();
        QCOMPARE(sub.calls, QStringList{"didPush"});

        // A page, unlike the dialog, does cover the subscriber: opening it gives didPushNext and
        // popping it gives didPopNext.
        AppRouter::navigateTo(QStringLiteral("/pages/group_members"));
        AppRouter::rootNavigator()->pop();
        QCOMPARE(sub.calls, (QStringList{"didPush", "didPushNext", "didPopNext"}));

        AppRouter::rootNavigator()->routeObserver()->unsubscribe(&sub);
        AppRouter::navigateTo(QStringLiteral("/pages/group_members"));
        // The count stays at three, so covering the page again after unsubscribe() reached nobody.
        QCOMPARE(sub.calls.size(), 3);
    }
};

QTEST_MAIN(TstRouter)
#include "tst_router.moc"
