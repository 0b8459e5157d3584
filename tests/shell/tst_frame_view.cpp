// The home frame as the signed-in user sees it: the root view with "/" showing the
// frame, its rail and badges, the header, the account menu and the conversation tab.

#include "core/AppRouter.h"
#include "core/AppWindowListener.h"
#include "core/Global.h"
#include "core/Localization.h"
#include "core/ScenePictures.h"
#include "shell/frame/ShellPages.h"
#include "ViewSupport.h"
#include "shell/VymMenuSlot_p.h"
#include "core/WidgetNotify.h"
#include "core/WindowControl.h"

#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTest>
#include <QCoroQml>

// Loads the real root view and drives it with mouse events and direct calls, then checks what the
// items show and what the router, menu slot and handlers hold. The process-wide singletons are put
// into a known state and the routes pushed before each view loads; afterwards the engine is
// deleted and the router reset. Items are looked up by name in the live scene, hidden ones
// included. Effects that arrive through bindings, animations or page changes are awaited with the
// QTRY macros, while immediate ones are compared at once.
void qml_register_types_Kavrel_Core();
// Qt's build generates a function of this name for each QML module; initTestCase() calls both
// before an engine loads a view.
void qml_register_types_Kavrel_Shell();

namespace {

// The window as the window controller sees it: only its maximised state matters here.
class FakeWindow : public WindowControl
{
    Q_OBJECT
public:
    bool maximized = false;
    // Counts calls to maximize() and restore(), not changes of state. Two toggles in a row leave
    // `maximized` as it was but add 2 here, which is how a double reaction to one gesture shows
    // up.
    int toggles = 0;

    bool isReady() const override { return true; }
    void setSize(const QSize &) override {}
    // A fixed size that setSize() does not alter; it matches the size init() gives the real
    // window.
    QSize size() const override { return {1000, 700}; }
    void setMinimumSize(const QSize &) override {}
    QSize minimumSize() const override { return {}; }
    void setResizable(bool) override {}
    bool isResizable() const override { return true; }
    void center() override {}
    void setFrameless(bool) override {}
    void setCloseIntercepted(bool) override {}
    // Reports true whatever setCloseIntercepted() was given.
    bool isCloseIntercepted() const override { return true; }
    void show() override {}
    void hide() override {}
    void destroy() override {}
    void minimize() override {}
    void maximize() override { setMax(true); }
    void restore() override { setMax(false); }
    bool isMaximized() const override { return maximized; }
    bool isMinimized() const override { return false; }
    bool isVisible() const override { return true; }
    void startDrag() override {}
    void startResize(Qt::Edges) override {}

private:
    // The flag changes before the signal goes out, so a slot that reads isMaximized() sees the new
    // state.
    void setMax(bool on)
    {
        maximized = on;
        ++toggles;
        emit stateChanged();
    }
};

// The keys have to match RowsModel::kRoles, since add() looks each value up by role name and a
// missing key yields an invalid value. `count` is the row's unread count; `remind` is true in
// every row made here.
QVariantMap chatRow(const QString &uuid, const QString &title, const QString &content, int count)
{
    return {{"uuid", uuid},
            {"title", title},
            {"content", content},
            {"msg_type", "text"},
            {"count", count},
            {"remind", true},
            {"time", "2024-01-01 10:00:00"},
            {"avatar", ""}};
}

// The conversation rows with the roles the list reads.
class RowsModel : public QStandardItemModel
{
public:
    // The position in this list fixes the role number, Qt::UserRole + 1 + i: "title" is 257 and
    // "chat", at position 8, is 265. The constructor and add() both compute it this way and have
    // to stay in step.
    static inline const QStringList kRoles{"title", "content", "msg_type", "count", "remind",
                                           "time",  "avatar",  "uuid",     "chat"};
    RowsModel()
    {
        QHash<int, QByteArray> names;
        for (int i = 0; i < kRoles.size(); ++i)
            names.insert(Qt::UserRole + 1 + i, kRoles.at(i).toUtf8());
        // Replaces the default role names instead of adding to them, so delegates find only the
        // names in kRoles.
        setItemRoleNames(names);
    }
    void add(const QVariantMap &row)
    {
        auto *item = new QStandardItem;
        // "chat" is no key of the row: that role carries the entire map, while the others carry
        // one value each.
        for (int i = 0; i < kRoles.size(); ++i)
            item->setData(kRoles.at(i) == QLatin1String("chat") ? QVariant(row) : row.value(kRoles.at(i)),
                          Qt::UserRole + 1 + i);
        // The item is appended once all its roles are set, so an attached view hears of one
        // complete row. The model takes ownership of the item.
        appendRow(item);
    }
};

} // namespace

// QTest runs init() and cleanup() around each test function and each of its data rows, so the
// engine and window last for one run only, while the singletons live on between runs.
class TstFrameView : public QObject
{
    Q_OBJECT

private:
    // Created in init() and deleted in cleanup().
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    // Borrowed from the window listener and fetched again by each init(); the tests do not delete
    // it.
    FakeWindow *m_control = nullptr;

    // A null `from` searches the whole window. Hidden items are found too, so a caller that cares
    // about visibility has to check isVisible() itself.
    QList<QQuickItem *> named(const QString &name, QQuickItem *from = nullptr) const
    {
        return viewtest::named(from ? from : m_window->contentItem(), name, viewtest::Visibility::Any);
    }
    // An item without a "pageName" property reads as an empty string and so does not match a real
    // page name.
    QList<QQuickItem *> withPageName(const QString &page) const
    {
        return viewtest::itemsWhere(m_window->contentItem(), [&page](QQuickItem *item) {
            return item->property("pageName").toString() == page;
        });
    }
    QQuickItem *one(const QString &name, QQuickItem *from = nullptr) const
    {
        return viewtest::oneNamed(from ? from : m_window->contentItem(), name, viewtest::Visibility::Any);
    }
    // Scene coordinates are the window coordinates QTest's mouse functions expect. A 40x20 item
    // whose corner is at (100, 50) gives (120, 60).
    QPoint centre(QQuickItem *item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    // Sends a real press and release at the item's centre, so the item has to be laid out, and
    // nothing above it may take the event there.
    void click(QQuickItem *item) { QTest::mouseClick(m_window, Qt::LeftButton, {}, centre(item)); }

    // Entries without a text, the separators, come out as empty strings and keep their place in
    // the list. With no menu open the list is empty.
    QStringList openedTexts() const
    {
        QStringList out;
        QQuickItem *menu = VymMenuSlot::instance()->openMenu();
        if (!menu)
            return out;
        QVariant entries = menu->property("entries");
        // A QML `var` property that holds an array can arrive wrapped in a QJSValue; without
        // unwrapping it, toList() would return nothing.
        if (entries.canConvert<QJSValue>())
            entries = entries.value<QJSValue>().toVariant();
        for (const QVariant &e : entries.toList())
            out << e.value<QObject *>()->property("text").toString();
        return out;
    }
    // Opens the account menu and hands back its entry at `index`.
    QObject *accountEntry(int index)
    {
        // A menu left open would satisfy the isOpen() wait below before the click had any effect.
        VymMenuSlot::instance()->hideVymMenu();
        QQuickItem *avatar = one("accountMenu");
        // The click goes to a computed position, so it waits until the avatar reports its layout
        // done; a timeout gives null.
        if (!avatar || !QTest::qWaitFor([&] { return avatar->property("_laidOut").toBool(); }))
            return nullptr;
        click(avatar);
        if (!QTest::qWaitFor([] { return VymMenuSlot::instance()->isOpen(); }))
            return nullptr;
        QVariant entries = VymMenuSlot::instance()->openMenu()->property("entries");
        if (entries.canConvert<QJSValue>())
            entries = entries.value<QJSValue>().toVariant();
        const QVariantList list = entries.toList();
        // Separators count towards the index: in the six-entry menu, 2 is "Create group chat". An
        // index past the end gives null.
        return index < list.size() ? list.at(index).value<QObject *>() : nullptr;
    }
    // Empty while there is no inner navigator, so a QTRY comparison can keep polling until the
    // page area exists.
    QStringList innerNames() const
    {
        return AppRouter::innerNavigator() ? AppRouter::innerNavigator()->names() : QStringList();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Points the service at a local port where no service is expected, so requests from the
        // views reach no real one.
        qputenv("KAVREL_SERVICE_URL", "https://127.0.0.1:1");
        qml_register_types_Kavrel_Core();
        qml_register_types_Kavrel_Shell();
        // Lets QML handle the coroutine tasks that C++ methods return.
        QCoro::Qml::registerTypes();
        WidgetNotify::getInstance()->setInterval(std::chrono::milliseconds(0));
    }

    void init()
    {
        viewtest::failOnViewWarnings();
        // Language, user and status are set before the view loads, so the first bindings read
        // known values and not those the previous test left behind.
        I18n::instance()->setRequestedLocale(QStringLiteral("en_US"));
        Global::instance()->setUserInfo(UserInfo::fromJson({{"username", "ann"}, {"name", "Ann"}}));
        Global::instance()->setAppStatus(Global::Connecting);
        AppRouter::resetForTest();
        AppRouter::setUp();
        // Pages are registered before the initial route is pushed, and both are done before the
        // root view loads and shows that route.
        Shell::registerPages();
        AppRouter::pushInitialRoute();

        m_engine = new QQmlApplicationEngine;
        m_window = viewtest::loadRootView(m_engine);
        QVERIFY(m_window);
        m_window->resize(1000, 700);
        QVERIFY(viewtest::showWindow(m_window));
        // The frame may appear some time after the window; once the header is there, the tests can
        // look up its items.
        QTRY_VERIFY(one("pageHeader"));

        // The window controller the views talk to gets a fake window once.
        const int type = qmlTypeId("Kavrel.Core", 1, 0, "AppWindowListener");
        // Asks the engine for its own singleton, the same object the QML code uses. The type id is
        // found only because initTestCase() registered the module.
        auto *listener = m_engine->singletonInstance<AppWindowListener *>(type);
        QVERIFY(listener);
        if (!listener->control())
            listener->init(new FakeWindow);
        // Read back from the listener, since on later runs the control may be the one an earlier
        // init() installed.
        m_control = qobject_cast<FakeWindow *>(listener->control());
        QVERIFY(m_control);
    }

    void cleanup()
    {
        VymMenuSlot::instance()->hideVymMenu();
        Shell::setChatList(nullptr);
        // The handlers capture locals of the test function by reference, so they must not stay
        // registered once it has returned, even if it stopped early on a failed check.
        Shell::setLogoutHandler({});
        // The views go before the router is reset, so no binding reacts to the reset.
        delete m_engine;
        m_engine = nullptr;
        m_window = nullptr;
        AppRouter::resetForTest();
    }

    void cleanupTestCase() { ScenePictures::release(); }

    // Desktop: the rail shows "index" and "contact"; "my" is the button at its foot.
    // Each item's badge is the sum of its tab's map, "99+" from 100 on, none below 1.
    void railShowsTabsAndBadgeSums()
    {
        const auto items = named("railItem");
        QCOMPARE(items.size(), 2);
        QVERIFY(one("myButton"));
        QVERIFY(ShellFrame::instance()->indexPageShown());

        // Looks the rail items up on each call, because a badge change rebuilds the tab views and
        // an item pointer kept from before could be stale.
        const auto badgeOf = [this](int i) -> QQuickItem * {
            const auto items = named("railItem");
            return i < items.size() ? one("tabBadge", items.at(i)) : nullptr;
        };
        const auto badgeText = [&](int i) {
            QQuickItem *label = one("badgeLabel", badgeOf(i));
            return label ? label->property("text").toString() : QString();
        };
        QVERIFY(!badgeOf(0)->isVisible());

        // 99 is the highest sum shown as a number; adding 1 under another key makes 100, which
        // shows as "99+".
        Shell::putBadge(99, "chat", "index");
        QTRY_VERIFY(badgeOf(0) && badgeOf(0)->isVisible());
        QCOMPARE(badgeText(0), QStringLiteral("99"));
        Shell::putBadge(1, "other", "index");
        QTRY_COMPARE(badgeText(0), QStringLiteral("99+"));
        QVERIFY(!badgeOf(1)->isVisible());

        // A put replaces the count under its key and does not add to it: "chat" goes from 99 to -1
        // and "other" from 1 to 0. That sum is below 1, so the badge hides.
        Shell::putBadge(-1, "chat", "index");
        Shell::putBadge(0, "other", "index");
        QTRY_VERIFY(!badgeOf(0)->isVisible());

        // The "my" button carries the "my" tab's sum; the notice counter feeds "system".
        QQuickItem *my = one("myBadge");
        QVERIFY(!my->property("badgeShown").toBool());
        // A notice that is not to be shown counts as 0, whatever its number.
        WidgetNotify::getInstance()->notifyApi(NotifyData{5, false});
        QVERIFY(!my->property("badgeShown").toBool());
        WidgetNotify::getInstance()->notifyApi(NotifyData{5, true});
        // "system" holds 5 from the notice above, so the sum becomes 5 + 2 = 7.
        Shell::putBadge(2, "other", "my");
        QTRY_COMPARE(my->property("count").toInt(), 7);
        QVERIFY(my->property("badgeShown").toBool());
    }

    // A rail tap switches the tab page; the "my" button and "Clear pages" drive the page area.
    void railAndButtonsNavigate()
    {
        QQuickItem *pager = one("tabPager");
        QVERIFY(pager);
        click(named("railItem").at(1));
        // The tab name changes during the click itself; the pager's index follows and is awaited.
        QCOMPARE(AppRouter::tabPageName(), QStringLiteral("contact"));
        QTRY_COMPARE(pager->property("currentIndex").toInt(), 1);
        // The contacts page is made when first shown and kept.
        QTRY_COMPARE(withPageName("ContactPage").size(), 1);

        // Someone asks for "my": the desktop shows it in the page area, never as a tab.
        AppRouter::setTabPageName(QStringLiteral("my"));
        // Compared without waiting: the frame puts the name back to "index" before
        // setTabPageName() returns.
        QCOMPARE(AppRouter::tabPageName(), QStringLiteral("index"));
        QTRY_COMPARE(pager->property("currentIndex").toInt(), 0);

        // "/default" is the bottom of the page area's stack and stays when the pages above it are
        // cleared.
        QCOMPARE(innerNames(), QStringList{"/default"});
        click(one("myButton"));
        QTRY_COMPARE(innerNames(), (QStringList{"/default", "/pages/my"}));
        click(one("clearPagesButton"));
        QTRY_COMPARE(innerNames(), QStringList{"/default"});
    }

    void headerShowsTheConnectionState_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dots");
        // init() already sets this status, so this row checks the state the view loads with.
        QTest::newRow("connecting") << int(Global::Connecting) << "Connecting" << true;
        QTest::newRow("receiving") << int(Global::Receiving) << "Refreshing" << true;
        QTest::newRow("normal") << int(Global::Normal) << "Online" << false;
    }
    void headerShowsTheConnectionState()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(bool, dots);
        Global::instance()->setAppStatus(Global::AppStatus(status));
        QTRY_COMPARE(one("statusText")->property("text").toString(), text);
        QCOMPARE(one("statusDots")->isVisible(), dots);
    }

    // The user's name beside the avatar is plain text, and empty without a "name".
    void headerShowsTheUserName()
    {
        QQuickItem *name = one("userName");
        QCOMPARE(name->property("text").toString(), QStringLiteral("Ann"));
        // With plain text, markup in a user's name is shown as typed and not interpreted.
        QCOMPARE(name->property("textFormat").toInt(), int(Qt::PlainText));
        // The username "ann" does not stand in for the missing name.
        Global::instance()->setUserInfo(UserInfo::fromJson({{"username", "ann"}}));
        QTRY_COMPARE(name->property("text").toString(), QString());
    }

    // The account menu's texts follow a language change; "Logout" asks first.
    void accountMenuFollowsTheLanguage()
    {
        QQuickItem *avatar = one("accountMenu");
        QTRY_VERIFY(avatar->property("_laidOut").toBool());
        click(avatar);
        QTRY_VERIFY(VymMenuSlot::instance()->isOpen());
        QCOMPARE(openedTexts(), (QStringList{"My info", "", "Create group chat", "Add friend", "", "Logout"}));
        VymMenuSlot::instance()->hideVymMenu();

        I18n::instance()->setRequestedLocale(QStringLiteral("zh_CN"));
        click(avatar);
        QTRY_VERIFY(VymMenuSlot::instance()->isOpen());
        const QStringList texts = openedTexts();
        QCOMPARE(texts.first(), lg("My info"));
        // If the translation were missing and lg() gave back its key, the comparison above would
        // still pass; this one would fail.
        QVERIFY(texts.first() != QLatin1String("My info"));
        QCOMPARE(texts.last(), lg("Logout"));
        VymMenuSlot::instance()->hideVymMenu();
        // The confirmation message below is compared in English.
        I18n::instance()->setRequestedLocale(QStringLiteral("en_US"));

        int logouts = 0;
        Shell::setLogoutHandler([&] { ++logouts; });
        click(avatar);
        QTRY_VERIFY(VymMenuSlot::instance()->isOpen());
        QObject *logout = nullptr;
        {
            QVariant entries = VymMenuSlot::instance()->openMenu()->property("entries");
            entries = entries.value<QJSValue>().toVariant();
            logout = entries.toList().last().value<QObject *>();
        }
        QVERIFY(QMetaObject::invokeMethod(logout, "trigger"));
        Navigator *root = AppRouter::rootNavigator();
        // The question is a route of its own on the root navigator, so the depth goes from 1 to 2
        // while it is open.
        QTRY_COMPARE(root->depth(), 2);
        QCOMPARE(root->top()->properties().value("message").toString(),
                 QStringLiteral("Are you sure to exit the current account?"));
        root->top()->trigger(QStringLiteral("cancel"));
        QTRY_COMPARE(root->depth(), 1);
        QCOMPARE(logouts, 0);

        // Uses the same entry object again without reopening the menu, so the entry has to outlive
        // its first trigger.
        QVERIFY(QMetaObject::invokeMethod(logout, "trigger"));
        QTRY_COMPARE(root->depth(), 2);
        root->top()->trigger(QStringLiteral("confirm"));
        // The handler runs inside trigger(), so the count is checked at once; the closing of the
        // dialog is awaited.
        QCOMPARE(logouts, 1);
        QTRY_COMPARE(root->depth(), 1);
    }

    // "Create group chat" opens the picker over everything; its choice, or its first row,
    // closes it and creates the group.
    void createGroupFromTheAccountMenu()
    {
        // One element per handler call, so the size counts the calls and a call with no contacts
        // is still recorded.
        QList<QVariantList> created;
        Shell::setCreateGroupHandler([&](const QVariantList &contacts) { created << contacts; });
        Navigator *root = AppRouter::rootNavigator();

        QObject *entry = accountEntry(2);
        QVERIFY(entry);
        QCOMPARE(entry->property("text").toString(), QStringLiteral("Create group chat"));
        QVERIFY(QMetaObject::invokeMethod(entry, "trigger"));
        QTRY_COMPARE(root->depth(), 2);
        // The route carries the picker's page name and callbacks in its "contentProperties", so
        // the test can act as the picker without clicking through it.
        const QVariantMap picker = root->top()->properties().value("contentProperties").toMap();
        QCOMPARE(picker.value("pageName").toString(), QStringLiteral("ContactSelectPage"));
        QJSValue choose = picker.value("selectCallback").value<QJSValue>();
        QVERIFY(choose.isCallable());
        // Calls the callback as the picker would, with a JavaScript array holding one contact.
        choose.call({m_engine->toScriptValue(QVariantList{QVariantMap{{"user_id", "7"}}})});
        QTRY_COMPARE(root->depth(), 1);
        QCOMPARE(created.size(), 1);
        QCOMPARE(created.first().size(), 1);

        entry = accountEntry(2);
        QVERIFY(QMetaObject::invokeMethod(entry, "trigger"));
        QTRY_COMPARE(root->depth(), 2);
        auto *rowComponent = qobject_cast<QQmlComponent *>(
            root->top()->properties().value("contentProperties").toMap().value("headerCell").value<QObject *>());
        QVERIFY(rowComponent);
        // Creating the row in the component's creation context lets it resolve the ids and
        // properties of the QML file that declares it. The test owns this copy, as it is not
        // placed in the view.
        std::unique_ptr<QObject> row(rowComponent->create(rowComponent->creationContext()));
        QVERIFY(row);
        QCOMPARE(row->property("title").toString(), QStringLiteral("Create a group chat directly"));
        QVERIFY(QMetaObject::invokeMethod(row.get(), "tap"));
        QTRY_COMPARE(root->depth(), 1);
        QCOMPARE(created.size(), 2);
        // Creating the group directly passes an empty contact list.
        QVERIFY(created.last().isEmpty());
        Shell::setCreateGroupHandler({});
    }

    // A double-click on the header maximises or restores; on the window buttons it
    // toggles once (the header does not toggle as well), and the glyph follows.
    void doubleClickTogglesTheWindow()
    {
        // The fake window can outlast a single test, so its state and counter start afresh here.
        m_control->maximized = false;
        m_control->toggles = 0;
        QQuickItem *title = one("statusPill");
        QQuickItem *restoreGlyph = one("restoreGlyph");
        QVERIFY(title && restoreGlyph);

        QTest::mouseDClick(m_window, Qt::LeftButton, {}, centre(title));
        QTRY_VERIFY(m_control->maximized);
        QTRY_VERIFY(restoreGlyph->isVisible());
        // Waits past the double-click interval, so the next press starts a new gesture and is not
        // joined to this one.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QTest::mouseDClick(m_window, Qt::LeftButton, {}, centre(title));
        QTRY_VERIFY(!m_control->maximized);
        QTRY_VERIFY(!restoreGlyph->isVisible());
        QCOMPARE(m_control->toggles, 2);

        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QQuickItem *minimise = one("minimiseButton");
        QTest::mouseDClick(m_window, Qt::LeftButton, {}, centre(minimise));
        QTRY_VERIFY(m_control->maximized);
        // Leaves time for a wrong second toggle to arrive. If the header reacted as well, the
        // count would be 4 and the window restored.
        QTest::qWait(50);
        QCOMPARE(m_control->toggles, 3);
        QVERIFY(restoreGlyph->isVisible());
    }

    // Under a software rasteriser every full-size layer is filled again at every frame:
    // the page area at rest is left to the window's colour, with no backdrop or page
    // filling it once more; a page sliding in is opaque from its first frame to its last.
    void pagesAtRestDrawNoBackdrop()
    {
        QQuickItem *area = one("pageArea");
        QVERIFY(area);
        QTRY_COMPARE(innerNames(), QStringList{"/default"});
        const QRectF rect = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
        // Awaited, since the view may still be settling; on failure the message lists the layers
        // found over the page area.
        QTRY_VERIFY2(viewtest::layersOver(m_window->contentItem(), rect).isEmpty(),
                     qPrintable(viewtest::layersOver(m_window->contentItem(), rect).join(QStringLiteral(", "))));
        const QImage shot = m_window->grabWindow();
        // Checks the drawn result as well: a pixel just inside the page area's corner has to be
        // the window's own colour.
        QCOMPARE(shot.pixelColor(rect.topLeft().toPoint() + QPoint(4, 4)), m_window->color());

        bool slid = false;
        QStringList seeThrough;
        // Declared after the locals the lambda captures, so it is destroyed before them and breaks
        // the connection while they still exist; the window itself outlives this function.
        QObject receiver;
        // Emitted on the GUI thread at each frame once the animations have advanced, so the values
        // read here belong to the frame about to be drawn.
        connect(m_window, &QQuickWindow::afterAnimating, &receiver, [&] {
            for (QQuickItem *backdrop : named("pageBackdrop")) {
                const qreal progress = backdrop->parentItem()->parentItem()->property("progress").toReal();
                // 0 and 1 are the resting ends; only values between them count as sliding. A
                // hidden backdrop at 0.4 would add "0.4" to the list.
                if (progress > 0 && progress < 1) {
                    slid = true;
                    if (!backdrop->isVisible())
                        seeThrough << QString::number(progress);
                }
            }
        });
        click(one("myButton"));
        QTRY_COMPARE(innerNames(), (QStringList{"/default", "/pages/my"}));
        QTRY_VERIFY(named("pageBackdrop").size() >= 2
                    && named("pageBackdrop").last()->parentItem()->parentItem()->property("progress").toReal() == 1.0);
        // If no frame was caught in mid-slide, an empty list would prove nothing, so the test is
        // skipped and not passed.
        if (!slid)
            QSKIP("the page came in without sliding");
        QCOMPARE(seeThrough, QStringList());
        click(one("clearPagesButton"));
        QTRY_COMPARE(innerNames(), QStringList{"/default"});
    }

    // The conversation tab lists the rows as plain text and follows the model; with no
    // rows it shows the empty state.
    void indexPageListsTheRows()
    {
        QTRY_VERIFY(one("chatEmpty") && one("chatEmpty")->isVisible());
        RowsModel model;
        model.add(chatRow("_1", "<b>Bea</b>", "hello <i>there</i>", 3));
        // The model is a local, so it has to be detached with setChatList(nullptr) before this
        // function ends.
        Shell::setChatList(&model);
        QTRY_COMPARE(named("chatRow").size(), 1);
        QVERIFY(!one("chatEmpty")->isVisible());
        QQuickItem *title = one("chatTitle");
        QCOMPARE(title->property("text").toString(), QStringLiteral("<b>Bea</b>"));
        QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(one("chatPreview")->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(one("chatUnread")->isVisible());

        // Added after the model is attached, to check that the list follows insertions. A count of
        // 0 has to hide the unread mark.
        model.add(chatRow("_2", "Cid", "hi", 0));
        QTRY_COMPARE(named("chatRow").size(), 2);
        const auto rows = named("chatRow");
        // Picks the row by its title, so the test does not depend on the order in which the search
        // returns the rows.
        QQuickItem *second = rows.at(0)->property("title").toString() == QLatin1String("Cid") ? rows.at(0) : rows.at(1);
        QVERIFY(!one("chatUnread", second)->isVisible());

        // A click opens the conversation in the page area.
        click(second);
        QTRY_COMPARE(innerNames().size(), 2);
        // The name carries a query after the path, so only the part before it is compared.
        QVERIFY(innerNames().last().startsWith(QLatin1String("/pages/chat?")));

        Shell::setChatList(nullptr);
        QTRY_VERIFY(one("chatEmpty")->isVisible());
    }
};

QTEST_MAIN(TstFrameView)
#include "tst_frame_view.moc"
