// The service pages as a user meets them, on the service's scripted replies: a notice
// link opens the work screen, a card there opens the notices page, whose end loads the
// next page; the mini-program list loads its next page at its end. With KAVREL_SHOTS
// set to a folder, each page is also saved there as a picture.
#include "account/Account.h"
#include "core/AppRouter.h"
#include "core/Request.h"
#include "core/ScenePictures.h"
#include "ServiceFixture.h"
#include "account/services/ToolsAction_p.h"
#include "ViewSupport.h"

#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Tests the service pages one at a time in a bare window, without the shell around them. A slot
// queues the service's replies, creates a page with open(), works it through clicks, drags or list
// calls, and then checks the items, the router's top path and the requests the service logged.
// Following a link changes the router's path but shows nothing in this window, so a slot that goes
// on to the target opens that page itself. The window and the service are shared, while replies
// and logs are cleared before each slot and data row, so request counts start from zero.
Q_IMPORT_QML_PLUGIN(Kavrel_CorePlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_AccountPlugin)

namespace {

// Builds the reply envelope the client expects, with data of whatever JSON type the caller passes.
// The meta key is left out when empty; the paged notices use it to carry last_page.
QJsonObject success(const QJsonValue &data, const QJsonObject &meta = {})
{
    QJsonObject body{{QStringLiteral("status"), QStringLiteral("success")}, {QStringLiteral("message"), QString()}};
    body.insert(QStringLiteral("data"), data);
    if (!meta.isEmpty())
        body.insert(QStringLiteral("meta"), meta);
    return body;
}

// Numbers the titles from the given start, so notices(11, 10) holds Notice 11 to Notice 20. All of
// them link to the work screen, so it does not matter which one is clicked.
QJsonArray notices(int from, int count)
{
    QJsonArray out;
    for (int i = from; i < from + count; ++i)
        out.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("system")},
                               {QStringLiteral("created_at"), QStringLiteral("2024-01-01 09:00:00")},
                               {QStringLiteral("title"), QStringLiteral("Notice %1").arg(i)},
                               {QStringLiteral("body"),
                                QJsonObject{{QStringLiteral("content"), QStringLiteral("Open the smart screen.")},
                                            {QStringLiteral("link"), QStringLiteral("/pages/smart_screen")}}}});
    return out;
}

// Item i has the id 100 + i as a string and the data_id i as a number, which keeps the two apart
// in the checks: minis(41, 5) ends with id 145 and data_id 45. The paging request carries data_id,
// the mini-program link carries the id.
QJsonArray minis(int from, int count)
{
    QJsonArray out;
    for (int i = from; i < from + count; ++i)
        out.append(QJsonObject{{QStringLiteral("id"), QString::number(100 + i)},
                               {QStringLiteral("title"), QStringLiteral("App %1").arg(i)},
                               {QStringLiteral("name"), QStringLiteral("App %1").arg(i)},
                               {QStringLiteral("desc"), QStringLiteral("The mini program number %1.").arg(i)},
                               {QStringLiteral("logo"), QString()},
                               {QStringLiteral("data_id"), i}});
    return out;
}

} // namespace

class TstServicePages : public QObject
{
    Q_OBJECT

    ServiceFixture fixture;
    QQmlApplicationEngine *engine = nullptr;
    QQuickWindow *window = nullptr;
    // The page made by the last open(), or null. It has no QObject parent, so this class deletes
    // it.
    QQuickItem *page = nullptr;

    // Queues one reply for a path below the user API. Several replies for the same path are used
    // up in the order they were queued, which is how a slot scripts page after page.
    void script(const QString &path, const QJsonObject &body)
    {
        LocalService::ScriptedReply r;
        r.path = QStringLiteral("/api/v1/user/") + path;
        r.body = body;
        fixture.service.scriptReply(r);
    }

    // Counts the logged requests whose path ends with pathEnd and whose query contains queryPart.
    // With the default queryPart the query does not matter, as every string contains the empty
    // one.
    int requests(const QString &pathEnd, const QString &queryPart = {}) const
    {
        int n = 0;
        for (const QJsonValue &e : fixture.service.requestLog()) {
            const QJsonObject o = e.toObject();
            if (o.value(QStringLiteral("path")).toString().endsWith(pathEnd)
                && o.value(QStringLiteral("query")).toString().contains(queryPart))
                ++n;
        }
        return n;
    }

    // Replaces the current page. The old one is deleted first, so that find() cannot return one of
    // its items. If the component cannot be created or is not an item, its errors are printed and
    // page stays null, which the next call copes with.
    bool open(const QString &pageName)
    {
        delete page;
        QQmlComponent component(engine, AppRouter::pageSource(pageName));
        page = qobject_cast<QQuickItem *>(component.create(engine->rootContext()));
        if (!page) {
            qWarning() << component.errors();
            return false;
        }
        // A created item is not shown until it has a parent item, and nothing here lays it out, so
        // it takes the window's size once.
        page->setParentItem(window->contentItem());
        page->setSize(window->size());
        return true;
    }

    // Returns the first match below the given item, or in the whole window if none is given; null
    // means there is no such item.
    QQuickItem *find(const QString &objectName, QQuickItem *from = nullptr) const
    {
        return viewtest::firstNamed(from ? from : window->contentItem(), objectName);
    }

    // A null item is recorded as a failure and no click is sent. The press goes to the item's
    // centre in scene coordinates.
    void click(QQuickItem *item)
    {
        QVERIFY(item);
        QTest::mouseClick(window, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    void shot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("KAVREL_SHOTS");
        if (dir.isEmpty())
            return;
        QTest::qWait(300); // pictures decode asynchronously; only for the saved picture
        // The result of saving is not checked, so these pictures do not decide whether a test
        // passes.
        window->grabWindow().save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }

    // The route on top of the router's list, or an empty string when the list is empty, so that a
    // comparison fails without reading past its end.
    QString topPath() const
    {
        const QStringList paths = AppRouter::pathList();
        return paths.isEmpty() ? QString() : paths.last();
    }

private slots:
    void initTestCase()
    {
        // Sends standard paths to test locations, before any later step can look one up, so the
        // user's own files are left alone.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(fixture.start());
        // The client is pointed to the service once it runs, and before any page can send a
        // request.
        fixture.useForClient();
        MyHttpOverrides::install();
        AppRouter::setUp();
        Account::registerPages();
        engine = new QQmlApplicationEngine(this);
        engine->addImportPath(QStringLiteral("qrc:/"));
        // A plain window is enough, as open() puts the pages in it and gives them its size.
        engine->loadData("import QtQuick\nWindow { width: 420; height: 760; visible: true; color: 'white' }");
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
        // Clicks and drags need a window that is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanupTestCase()
    {
        // The page goes before the engine that its bindings run in. The window is a root object of
        // the engine and is deleted with it, so its pointer is just cleared. The service stops
        // last, when no page is left to ask it.
        delete page;
        page = nullptr;
        delete engine;
        engine = nullptr;
        window = nullptr;
        ScenePictures::release();
        fixture.service.stop();
    }
    void init()
    {
        viewtest::failOnViewWarnings();
        // A reply left unused by one slot would otherwise answer the next slot's first request.
        fixture.service.clearScriptedReplies();
        fixture.service.clearLogs();
    }

    void noticeLinkOpensWorkScreen()
    {
        // One page of ten notices that is also the last, so the list has nothing more to load.
        script(QStringLiteral("notify/list"), success(notices(1, 10), {{QStringLiteral("last_page"), 1}}));
        QVERIFY(open(QStringLiteral("SystemNotifyPage")));
        QTRY_VERIFY(find(QStringLiteral("noticeTapArea")));
        // The only page: no spinner row.
        QVERIFY(!find(QStringLiteral("noticeSpinner")));
        shot(QStringLiteral("notices"));
        // Clicks the first notice; the route expected next comes from the link in its body.
        click(find(QStringLiteral("noticeTapArea")));
        QTRY_COMPARE(topPath(), QStringLiteral("/pages/smart_screen"));
    }

    void workCardOpensNoticesWhichPage()
    {
        // Done before the page opens, so that the cards come from the reply scripted here and not
        // from an earlier slot's state.
        ToolsAction::resetForTest();
        script(QStringLiteral("app_tool/work_screen"),
               success(
                   QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("Notifications")},
                                          {QStringLiteral("info"), QStringLiteral("System notices for your account.")},
                                          {QStringLiteral("button_style"), QStringLiteral("1")},
                                          {QStringLiteral("path"), QStringLiteral("/pages/system_notify")}},
                              QJsonObject{{QStringLiteral("title"), QStringLiteral("Mini programs")},
                                          {QStringLiteral("info"), QStringLiteral("The mini programs you use.")},
                                          {QStringLiteral("path"), QStringLiteral("/pages/quick_service")}}}));
        QVERIFY(open(QStringLiteral("SmartScreenPage")));
        QTRY_VERIFY(find(QStringLiteral("workCardButton")));
        shot(QStringLiteral("smart_screen"));
        // Two cards are scripted and find() takes the first match, so this is the button of the
        // notifications card.
        click(find(QStringLiteral("workCardButton")));
        QTRY_COMPARE(topPath(), QStringLiteral("/pages/system_notify"));

        // The notices page: its end loads page 2, then page 3, and no more.
        for (int p = 1; p <= 3; ++p)
            script(QStringLiteral("notify/list"), success(notices(p * 10 - 9, 10), {{QStringLiteral("last_page"), 3}}));
        // The three replies start at p * 10 - 9, that is at notices 1, 11 and 21, and each names 3
        // as the last page.
        QVERIFY(open(QStringLiteral("SystemNotifyPage")));
        QTRY_VERIFY(find(QStringLiteral("noticeList")));
        auto *list = find(QStringLiteral("noticeList"));
        // Each arrival at the end asks for the next page, once.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The whole expression is evaluated again at each try. Every page that arrives
                // moves the end further down, so one jump would load just one page; repeated jumps
                // take the count from 10 over 20 to 30.
                QMetaObject::invokeMethod(list, "positionViewAtEnd");
                return list->property("count").toInt() == 30;
            }(),
            15000);
        for (int p = 1; p <= 3; ++p)
            QCOMPARE(requests(QStringLiteral("notify/list"), QStringLiteral("page=%1&").arg(p)), 1);
        // Goes to the end once more after the last page: the total must stay at 3 requests and the
        // spinner row must be gone.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        shot(QStringLiteral("notices_end"));
        QCOMPARE(requests(QStringLiteral("notify/list")), 3);
        QVERIFY(!find(QStringLiteral("noticeSpinner")));
    }

    // The work screen's pull-to-refresh header through one refresh: the texts of each
    // stage, and "Refresh completed" only when the service answered with a list.
    void workScreenPullToRefresh_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withList");
        QTest::addColumn<QString>("endText");
        // Two cards after a new list, one after a failure: a failed refresh keeps the card that
        // was there.
        QTest::addColumn<int>("cardsAfter");
        QTest::newRow("a new list") << 200 << true << "Refresh completed" << 2;
        // The reply has status 200 and says success but has no data, so the refresh must be judged
        // by the list and not by the status.
        QTest::newRow("a reply without a list") << 200 << false << "Refresh failed" << 1;
        QTest::newRow("a service error") << 500 << false << "Refresh failed" << 1;
    }
    void workScreenPullToRefresh()
    {
        QFETCH(int, status);
        QFETCH(bool, withList);
        QFETCH(QString, endText);
        QFETCH(int, cardsAfter);
        auto card = [](const QString &title) {
            return QJsonObject{{QStringLiteral("title"), title},
                               {QStringLiteral("info"), QStringLiteral("A card.")},
                               {QStringLiteral("path"), QStringLiteral("/pages/system_notify")}};
        };
        ToolsAction::resetForTest();
        // Answers the load made on opening, which leaves one card and one logged request before
        // the pull starts.
        script(QStringLiteral("app_tool/work_screen"), success(QJsonArray{card(QStringLiteral("First"))}));
        QVERIFY(open(QStringLiteral("SmartScreenPage")));
        auto *list = find(QStringLiteral("workList"));
        QVERIFY(list);
        QTRY_COMPARE(list->property("count").toInt(), 1);
        QTRY_COMPARE(requests(QStringLiteral("app_tool/work_screen")), 1);
        // Looked up among the page's QObject children and not through the item tree that find()
        // walks.
        auto *header = page->findChild<QQuickItem *>(QStringLiteral("refreshHeader"));
        QVERIFY(header);
        QVERIFY(!header->isVisible());

        // The refresh's reply waits until the "Refreshing..." stage has been seen.
        LocalService::ScriptedReply reply;
        reply.path = QStringLiteral("/api/v1/user/app_tool/work_screen");
        reply.status = status;
        reply.body = withList ? success(QJsonArray{card(QStringLiteral("First")), card(QStringLiteral("Second"))})
                              : QJsonObject{{QStringLiteral("status"), QStringLiteral("success")},
                                            {QStringLiteral("message"), QString()}};
        // Without the hold the reply could arrive before the "Refreshing..." text is seen. It is
        // sent when releaseHeldReplies() is called below.
        reply.hold = true;
        fixture.service.scriptReply(reply);

        const QPoint start = list->mapToScene(QPointF(list->width() / 2, 40)).toPoint();
        // Shown where the list was pulled away from its start, not above the list.
        auto headerInView = [&] {
            // Takes the header's middle in the list's own coordinates. For a header 60 high, a top
            // edge at 10 puts the middle at 40, in view; a top edge at -60 puts it at -30, above
            // the list.
            const qreal middle = header->mapToItem(list, QPointF(0, header->height() / 2)).y();
            return middle > 0 && middle < list->height();
        };
        QTest::mousePress(window, Qt::LeftButton, {}, start);
        // How far the pointer has been dragged. Both drags and the release share it, so the second
        // drag goes on from where the first ended.
        int dy = 0;
        auto dragTo = [&](int to) {
            // Moves in steps of 5 pixels with a short delay, so the list sees a real drag and not
            // one jump. dragTo(40) takes 8 steps, and dragTo(300) then takes 52 more, from 45 to
            // 300.
            for (; dy < to; dy += 5)
                QTest::mouseMove(window, start + QPoint(0, dy + 5), 5);
        };
        // 40 pixels show the header but are too few to trigger a refresh; the 300 further down are
        // enough.
        dragTo(40);
        QTRY_COMPARE(header->property("text").toString(), QStringLiteral("Pull down Refresh"));
        QVERIFY(header->isVisible());
        dragTo(300);
        QTRY_COMPARE(header->property("text").toString(), QStringLiteral("Release to refresh"));
        QVERIFY(headerInView());
        shot(QStringLiteral("smart_screen_release"));
        // Releases at the point of the last move, so letting go adds no movement of its own.
        QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(0, dy));
        QTRY_COMPARE(header->property("text").toString(), QStringLiteral("Refreshing..."));
        // One request from opening the page and one from the pull.
        QTRY_COMPARE(requests(QStringLiteral("app_tool/work_screen")), 2);
        // The list stays open on the header while the reply is awaited.
        QTRY_VERIFY(!list->property("moving").toBool());
        QVERIFY(headerInView());
        // Exactly one reply was being held, so the pull sent a single refresh.
        QCOMPARE(fixture.service.releaseHeldReplies(), 1);
        QTRY_COMPARE(header->property("text").toString(), endText);
        QVERIFY(headerInView());
        // Read without a wait, so the cards must already be in place when the end text appears.
        QCOMPARE(list->property("count").toInt(), cardsAfter);
        // The end text goes after a moment, and the header with it.
        QTRY_VERIFY(!header->isVisible());
    }

    void quickServiceListPages()
    {
        script(QStringLiteral("mp/commonly"), success(minis(1, 3)));
        // Two replies for the same path: items 1 to 40 for the first request, 41 to 45 for the
        // next.
        script(QStringLiteral("mp/my_favorite"), success(minis(1, 40)));
        script(QStringLiteral("mp/my_favorite"), success(minis(41, 5)));
        QVERIFY(open(QStringLiteral("QuickServicePage")));
        QTRY_VERIFY(find(QStringLiteral("followedCard")));
        QVERIFY(find(QStringLiteral("commonlyStrip")));
        shot(QStringLiteral("quick_service"));
        auto *list = qobject_cast<QQuickItem *>(find(QStringLiteral("followedList")));
        QVERIFY(list);
        // Pulled up at its end: the next page after the 40th item.
        QTRY_COMPARE(list->property("count").toInt(), 40);
        // Waits until the rows are laid out and the content is more than twice the list's height,
        // so there is room to scroll.
        QTRY_VERIFY(list->property("contentHeight").toReal() > 2 * list->height());
        QTRY_VERIFY(!list->property("atYEnd").toBool() || list->property("contentY").toReal() > 0);
        // Puts the view 400 pixels short of the end, so the flick below arrives there by moving.
        // With an origin of 0, a content height of 4000 and a list height of 700 this is 2900,
        // where the end is at 3300. The origin is added because a ListView may shift it.
        list->setProperty("contentY", list->property("originY").toReal() + list->property("contentHeight").toReal()
                                          - list->height() - 400);
        // A negative vertical velocity moves the list towards its end.
        QMetaObject::invokeMethod(list, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -3000));
        // The next page is asked for by the data_id of the last item held, which is 40. The
        // closing ampersand keeps a longer number such as 400 from matching.
        QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("mp/my_favorite"), QStringLiteral("last_data_id=40&")), 1,
                                  15000);
        QTRY_COMPARE(list->property("count").toInt(), 45);
        // Also needed for the check below: itemAtIndex() returns a row only while its delegate
        // exists, and at the end the last row, index 44, does.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        shot(QStringLiteral("quick_service_end"));
        // A row and a strip item each open their mini-program's link.
        QQmlExpression links(qmlContext(page), page,
                             QStringLiteral("[lists.link(list.itemAtIndex(44).record), lists.link(lists.commonly[2])]"));
        // Index 44 is the 45th followed item, with id 145, and index 2 of the strip is the third,
        // with id 103. The expression runs in the page's own context, where the names lists and
        // list are known.
        QCOMPARE(links.evaluate().toStringList(), (QStringList{QStringLiteral("#mp://App 45/145"),
                                                               QStringLiteral("#mp://App 3/103")}));
        // Asked after evaluate(), which is what sets the error state.
        QVERIFY(!links.hasError());
    }

    void pcWebPageShowsAddress()
    {
        QVERIFY(open(QStringLiteral("PcWebPage")));
        // The address holds tags, so markup that was interpreted would show a different text from
        // the address itself.
        page->setProperty("url", QStringLiteral("https://example.org/<b>x</b>"));
        auto *text = find(QStringLiteral("pcWebUrl"));
        QVERIFY(text);
        QCOMPARE(text->property("text").toString(), QStringLiteral("https://example.org/<b>x</b>"));
        // The text property returns the raw string in any format, so the format is checked as
        // well: plain text is what makes the tags show as typed.
        QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
    }
};

int main(int argc, char *argv[])
{
    // Created before the test object and so destroyed after it, as the window and its items need a
    // living application.
    QApplication app(argc, argv);
    TstServicePages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_service_pages.moc"
