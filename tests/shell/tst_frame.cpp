// The home frame's tab state, the tab-page hooks and the badge sources.

#include "core/AppRouter.h"
#include "shell/frame/ShellPages.h"
#include "shell/frame/TabPageMixin_p.h"
#include "shell/frame/TabPageState_p.h"
#include "core/WidgetNotify.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

QStringList names(const QList<TabPageConfig *> &tabs)
{
    QStringList out;
    for (auto *t : tabs)
        out << t->name();
    return out;
}

// A state that draws nothing and asks no service.
std::unique_ptr<TabPageState> makeState(bool desktop = true)
{
    auto state = std::make_unique<TabPageState>();
    state->setDesktop(desktop);
    state->setAttachServices(false);
    state->start();
    return state;
}

} // namespace

class TstFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Nothing listens here: a poll the tests start fails at once.
        qputenv("KAVREL_SERVICE_URL", "https://127.0.0.1:1");
        WidgetNotify::getInstance()->setInterval(std::chrono::milliseconds(0));
    }

    void init()
    {
        AppRouter::resetForTest();
        AppRouter::setUp();
    }

    void visibleTabs_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("desktop") << true << QStringList{"index", "contact"};
        QTest::newRow("phone") << false << QStringList{"index", "contact", "my"};
    }
    void visibleTabs()
    {
        QFETCH(bool, desktop);
        QFETCH(QStringList, expected);
        QCOMPARE(names(TabPageState::getShowTabPages(desktop)), expected);
        auto state = makeState(desktop);
        QCOMPARE(names(state->tabs()), expected);
    }

    // The frame starts on the tab that is current; one it does not show gives way to the first.
    void startsOnTheCurrentTab_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("nameAfter");
        QTest::newRow("contact") << "contact" << 1 << "contact";
        QTest::newRow("index") << "index" << 0 << "index";
        QTest::newRow("my is not a desktop tab") << "my" << 0 << "index";
    }
    void startsOnTheCurrentTab()
    {
        QFETCH(QString, current);
        QFETCH(int, index);
        QFETCH(QString, nameAfter);
        AppRouter::setTabPageName(current);
        auto state = makeState();
        QCOMPARE(state->currentIndex(), index);
        QCOMPARE(AppRouter::tabPageName(), nameAfter);
    }

    // Someone else sets the current tab's name.
    void followsTheTabName_data()
    {
        QTest::addColumn<int>("startAt");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("nameAfter");
        QTest::newRow("contact") << 0 << "contact" << 1 << "contact";
        QTest::newRow("my on the desktop") << 1 << "my" << 0 << "index";
        QTest::newRow("unknown") << 1 << "nowhere" << 0 << "index";
    }
    void followsTheTabName()
    {
        QFETCH(int, startAt);
        QFETCH(QString, name);
        QFETCH(int, index);
        QFETCH(QString, nameAfter);
        auto state = makeState();
        state->onItemTapped(startAt);
        QCOMPARE(state->currentIndex(), startAt);
        AppRouter::setTabPageName(name);
        QCOMPARE(state->currentIndex(), index);
        QCOMPARE(AppRouter::tabPageName(), nameAfter);
    }

    // A tap sets the tab's name (the tab pages hear of it) and moves the pager once.
    void tapSetsTheNameAndTheIndex()
    {
        auto state = makeState();
        TabPageMixin contact;
        contact.bind(QStringLiteral("contact"));
        QSignalSpy shown(&contact, &TabPageMixin::show);
        QSignalSpy moved(state.get(), &TabPageState::currentIndexChanged);

        state->onItemTapped(1);
        QCOMPARE(AppRouter::tabPageName(), QStringLiteral("contact"));
        QCOMPARE(shown.count(), 1);
        QCOMPARE(state->currentIndex(), 1);
        QCOMPARE(moved.count(), 1);

        // A stale index from a list that shrank falls back to the first tab.
        state->onItemTapped(7);
        QCOMPARE(state->currentIndex(), 0);
        QCOMPARE(AppRouter::tabPageName(), QStringLiteral("index"));
    }

    // The tab list shrinks below the current index: the first tab becomes current.
    void shrinkingTabListFallsBackToTheFirst()
    {
        auto state = makeState(false);
        state->onItemTapped(2);
        QCOMPARE(AppRouter::tabPageName(), QStringLiteral("my"));

        AppRouter::resetForTest();
        AppRouter::addTabPage(new TabPageConfig("index", "IndexPage", "Message", "i.png", "i1.png"));
        AppRouter::notifyTabList();
        QCOMPARE(names(state->tabs()), QStringList{"index"});
        QCOMPARE(state->currentIndex(), 0);
        QCOMPARE(AppRouter::tabPageName(), QStringLiteral("index"));
    }

    // The "my" button's badge: the sum of the "my" tab's map, whatever put it there.
    void myBadgeIsTheSumOfItsMap()
    {
        Shell::putBadge(2, QStringLiteral("system"), QStringLiteral("my"));
        // A count already there when the frame starts shows at once.
        auto state = makeState();
        QCOMPARE(state->myBadgeSum(), 2);
        QSignalSpy changed(state.get(), &TabPageState::myBadgeSumChanged);
        Shell::putBadge(5, QStringLiteral("other"), QStringLiteral("my"));
        QCOMPARE(state->myBadgeSum(), 7);
        // Counts of other tabs are not the button's.
        Shell::putBadge(9, QStringLiteral("chat"), QStringLiteral("index"));
        QCOMPARE(state->myBadgeSum(), 7);
        QCOMPARE(changed.count(), 1);
    }

    // A put for a tab that does not exist changes no map but still rebuilds the tab views.
    void putForAnUnknownTabStillNotifies()
    {
        QSignalSpy rebuilt(AppRouter::instance(), &AppRouter::tabListChanged);
        Shell::putBadge(3, QStringLiteral("chat"), QStringLiteral("nowhere"));
        QCOMPARE(rebuilt.count(), 1);
        for (auto *tab : AppRouter::tabList())
            QVERIFY(tab->badges().isEmpty());
    }

    // Each notice delivery becomes the "system" count of "my".
    void noticeCountBecomesTheSystemBadge_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("showNum");
        QTest::addColumn<int>("expected");
        QTest::newRow("shown") << 5 << true << 5;
        QTest::newRow("not to be shown") << 5 << false << 0;
        QTest::newRow("zero") << 0 << true << 0;
        QTest::newRow("negative") << -3 << true << 0;
    }
    void noticeCountBecomesTheSystemBadge()
    {
        QFETCH(int, count);
        QFETCH(bool, showNum);
        QFETCH(int, expected);
        Shell::putBadge(8, QStringLiteral("system"), QStringLiteral("my"));
        auto state = std::make_unique<TabPageState>();
        state->start(); // registers with the notice poller
        WidgetNotify::getInstance()->notifyApi(NotifyData{count, showNum});
        QCOMPARE(AppRouter::getTabPageByName("my")->badges().value("system").toInt(), expected);
        QCOMPARE(state->myBadgeSum(), expected);

        // Once the frame is gone, deliveries no longer reach it.
        state.reset();
        WidgetNotify::getInstance()->notifyApi(NotifyData{4, true});
        QCOMPARE(AppRouter::getTabPageByName("my")->badges().value("system").toInt(), expected);
    }

    // A tab page's hooks: show when its tab becomes current, hide only when it was just left.
    void mixinRunsItsHooks()
    {
        AppRouter::setTabPageName(QStringLiteral("index"));
        TabPageMixin mixin;
        QStringList log;
        connect(&mixin, &TabPageMixin::show, this, [&] { log << "show:" + mixin.lastName(); });
        connect(&mixin, &TabPageMixin::hide, this, [&] { log << "hide:" + mixin.lastName(); });

        mixin.bind(QStringLiteral("contact"));
        mixin.bind(); // listens once, however often it binds
        QCOMPARE(log, (QStringList{"show:index", "show:index"}));
        log.clear();

        for (const char *name : {"contact", "my", "index", "contact"})
            AppRouter::setTabPageName(QString::fromLatin1(name));
        QCOMPARE(log, (QStringList{"show:contact", "hide:my", "show:contact"}));
        QCOMPARE(mixin.lastName(), QStringLiteral("contact"));

        log.clear();
        mixin.unbind();
        AppRouter::setTabPageName(QStringLiteral("index"));
        QVERIFY(log.isEmpty());
        QVERIFY(!mixin.bound());
    }

    // A hook that switches the tab again leaves lastName at the newest name.
    void mixinHookThatSwitchesAgain()
    {
        AppRouter::setTabPageName(QStringLiteral("index"));
        TabPageMixin mixin;
        mixin.bind(QStringLiteral("my"));
        connect(&mixin, &TabPageMixin::show, this, [] { AppRouter::setTabPageName(QStringLiteral("index")); });
        QStringList hides;
        connect(&mixin, &TabPageMixin::hide, this, [&] { hides << AppRouter::tabPageName(); });
        AppRouter::setTabPageName(QStringLiteral("my"));
        QCOMPARE(AppRouter::tabPageName(), QStringLiteral("index"));
        QCOMPARE(mixin.lastName(), QStringLiteral("index"));
        QCOMPARE(hides, QStringList{"index"});
    }

    void indexPageFlagAndHooks()
    {
        auto *frame = ShellFrame::instance();
        QSignalSpy shown(frame, &ShellFrame::indexPageShownChanged);
        frame->markIndexPageShown();
        frame->markIndexPageShown();
        QVERIFY(Shell::indexPageShown());
        QCOMPARE(shown.count(), 1);

        QVariantList created;
        int logouts = 0;
        frame->logout(); // nothing registered: nothing happens
        frame->createGroup({});
        Shell::setLogoutHandler([&] { ++logouts; });
        Shell::setCreateGroupHandler([&](const QVariantList &contacts) { created = contacts; });
        frame->logout();
        frame->createGroup({QVariantMap{{"user_id", "7"}}});
        QCOMPARE(logouts, 1);
        QCOMPARE(created.size(), 1);
        Shell::setLogoutHandler({});
        Shell::setCreateGroupHandler({});
    }
};

QTEST_MAIN(TstFrame)
#include "tst_frame.moc"
