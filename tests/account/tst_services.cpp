// The service lists against the local service's scripted replies: the mini-program
// pages by cursor, the notice pages by number, and the work screen's stored list.
#include "core/LocalStorage.h"
#include "core/Request.h"
#include "ServiceFixture.h"
#include "account/services/ServiceLists_p.h"
#include "account/services/ToolsAction_p.h"

#include <QAbstractItemModelTester>
#include <QCoroTask>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// Drives the list classes through coroutines and compares what they hold afterwards with what the
// local service logged. A typical test queues a reply for one path, waits for a load, then checks
// the row count, the paging state and the exact query text sent. Replies can be held back, which
// lets a test act while a request is still out. The service fixture is shared by all tests, so its
// queued replies and logs are emptied before each run.
const QString kFavorite = QStringLiteral("/api/v1/user/mp/my_favorite");
const QString kNotices = QStringLiteral("/api/v1/user/notify/list");
const QString kWork = QStringLiteral("/api/v1/user/app_tool/work_screen");

// Numbers run from `from` upwards, and "id" is offset by 100 so that it can't be mistaken for
// "data_id". items(41, 5) gives data_id 41 to 45 with ids "141" to "145".
QJsonArray items(int from, int count)
{
    QJsonArray out;
    for (int i = from; i < from + count; ++i)
        out.append(QJsonObject{{QStringLiteral("id"), QString::number(100 + i)},
                               {QStringLiteral("title"), QStringLiteral("App %1").arg(i)},
                               {QStringLiteral("data_id"), i}});
    return out;
}

// An undefined `data` leaves the key out altogether, which is how the tests build a successful
// reply without a list. An empty array still counts as data and is sent. An empty `meta` is left
// out too.
QJsonObject success(const QJsonValue &data, const QJsonObject &meta = {})
{
    QJsonObject body{{QStringLiteral("status"), QStringLiteral("success")}, {QStringLiteral("message"), QString()}};
    if (!data.isUndefined())
        body.insert(QStringLiteral("data"), data);
    if (!meta.isEmpty())
        body.insert(QStringLiteral("meta"), meta);
    return body;
}

} // namespace

class TstServices : public QObject
{
    Q_OBJECT

    ServiceFixture fixture;

    // With `hold` set, the service keeps the reply back until releaseHeldReplies(), so the request
    // stays in flight for as long as the test needs.
    void script(const QString &path, const QJsonObject &body, bool hold = false, int status = 200)
    {
        LocalService::ScriptedReply r;
        r.path = path;
        r.body = body;
        r.hold = hold;
        r.status = status;
        fixture.service.scriptReply(r);
    }

    // The query texts of the requests of a path, in order.
    QStringList queries(const QString &path) const
    {
        // The log holds requests to every path, hence the filter. The tests also use the size of
        // the result to show that a call sent nothing.
        QStringList out;
        for (const QJsonValue &e : fixture.service.requestLog())
            if (e.toObject().value(QStringLiteral("path")).toString() == path)
                out << e.toObject().value(QStringLiteral("query")).toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        // Comes first so that standard paths resolved from here on point to Qt's test locations
        // and not to the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(fixture.start());
        fixture.useForClient();
        MyHttpOverrides::install();
    }
    void cleanupTestCase() { fixture.service.stop(); }
    // Runs before every data row as well. A row may leave a scripted reply unused, and queries()
    // must count from the row's own first request.
    void init()
    {
        fixture.service.clearScriptedReplies();
        fixture.service.clearLogs();
    }

    void quickServicePaging_data()
    {
        // The two rows sit on either side of the page size of 40: a full page leaves the footer
        // Idle, while one item fewer already means NoMore.
        QTest::addColumn<int>("firstPage");
        QTest::addColumn<int>("footer");
        QTest::newRow("40 items: more to load") << 40 << int(QuickServiceList::Idle);
        QTest::newRow("39 items: no more") << 39 << int(QuickServiceList::NoMore);
    }
    void quickServicePaging()
    {
        QFETCH(int, firstPage);
        QFETCH(int, footer);
        QuickServiceList list;
        // Checks the model's signals and indexes on each change and reports a violation as a test
        // failure.
        QAbstractItemModelTester tester(list.followed(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        script(kFavorite, success(items(1, firstPage)));
        QCoro::waitFor(list.reload());
        QCOMPARE(list.followed()->count(), firstPage);
        QCOMPARE(int(list.footer()), footer);
        QCOMPARE(queries(kFavorite).constFirst(), QStringLiteral("last_data_id=0&pagesize=40"));

        // The next page starts after the last item's "data_id"; after the last page
        // nothing more is asked for.
        script(kFavorite, success(items(firstPage + 1, 5)));
        // In the 39-item row this call sends no request, so the reply queued above stays unused.
        QCoro::waitFor(list.loadMore());
        if (footer == int(QuickServiceList::NoMore)) {
            QCOMPARE(queries(kFavorite).size(), 1);
            return;
        }
        // With 40 items the last data_id is 40, so the query carries last_data_id=40. The 5 items
        // that follow make 45 rows, and being fewer than 40 they end the list.
        QCOMPARE(queries(kFavorite).value(1), QStringLiteral("last_data_id=%1&pagesize=40").arg(firstPage));
        QCOMPARE(list.followed()->count(), firstPage + 5);
        QCOMPARE(int(list.footer()), int(QuickServiceList::NoMore));
    }

    void quickServiceReplyWithoutListReplacesNothing()
    {
        QuickServiceList list;
        script(kFavorite, success(items(1, 3)));
        QCoro::waitFor(list.reload());
        script(kFavorite, success(QJsonValue::Undefined));
        QCoro::waitFor(list.reload());
        QCOMPARE(list.followed()->count(), 3);
        // Three items are a short page, which ends in NoMore as the 39-item row above shows. Idle
        // here therefore comes from the second reload, the one without a list.
        QCOMPARE(int(list.footer()), int(QuickServiceList::Idle));
        QCOMPARE(list.loading(), false);
        // A failed page leaves the list too.
        script(kFavorite, {}, false, 500);
        QCoro::waitFor(list.loadMore());
        QCOMPARE(list.followed()->count(), 3);
        QCOMPARE(int(list.footer()), int(QuickServiceList::Idle));
    }

    void quickServiceOneLoadAtATimeAndStaleLoadMoreDropped()
    {
        QuickServiceList list;
        QAbstractItemModelTester tester(list.followed(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        script(kFavorite, success(items(1, 40)));
        QCoro::waitFor(list.reload());
        // A load-more held on the service; a second pull while it is out sends nothing.
        script(kFavorite, success(items(41, 40)), true);
        // Started without waiting, since its reply is held and waiting here would not end until
        // the release.
        list.loadMoreNow();
        QTRY_COMPARE(fixture.service.heldReplyCount(), 1);
        list.loadMoreNow();
        // One request from the reload and one from the first load-more.
        QCOMPARE(queries(kFavorite).size(), 2);
        // A reload (typing in the search box) outdates the held page.
        script(kFavorite, success(items(500, 2)));
        QCoro::waitFor(list.reload());
        QCOMPARE(list.followed()->count(), 2);
        QCOMPARE(fixture.service.releaseHeldReplies(), 1);
        QTest::qWait(200); // the dropped reply has arrived by now; nothing may change
        QCOMPARE(list.followed()->count(), 2);
        // The held page carried data_id 41 to 80, so "500" in the first row shows that the rows
        // are the reload's.
        QCOMPARE(list.followed()->rows().constFirst().value<MiniApp>().dataId, QStringLiteral("500"));
        QCOMPARE(list.busy(), false);
    }

    void miniProgramLink()
    {
        // Built from "title" and "id" ("name" is only shown); absent values as empty texts.
        QCOMPARE(QuickServiceList::link(MiniApp::fromJson({{QStringLiteral("name"), QStringLiteral("Shown")},
                                                           {QStringLiteral("title"), QStringLiteral("Cal")},
                                                           {QStringLiteral("id"), 7},
                                                           {QStringLiteral("logo"), QVariant()}})),
                 QStringLiteral("#mp://Cal/7"));
        // The separator between title and id stays even when both are empty.
        QCOMPARE(QuickServiceList::link(MiniApp::fromJson({})), QStringLiteral("#mp:///"));
        // A whole number held as a double must become "500" without a decimal part, because this
        // text is what the next page's cursor is made from.
        QCOMPARE(MiniApp::fromJson({{QStringLiteral("data_id"), 500.0}}).dataId, QStringLiteral("500"));
    }

    void noticePaging_data()
    {
        // Without "last_page" the first page counts as the only one, even when it is full with 10
        // items.
        QTest::addColumn<QJsonObject>("meta");
        QTest::addColumn<bool>("hasMore");
        QTest::newRow("no meta") << QJsonObject{} << false;
        QTest::newRow("last page 1") << QJsonObject{{QStringLiteral("last_page"), 1}} << false;
        QTest::newRow("last page 3") << QJsonObject{{QStringLiteral("last_page"), 3}} << true;
    }
    void noticePaging()
    {
        QFETCH(QJsonObject, meta);
        QFETCH(bool, hasMore);
        NoticeList notices;
        script(kNotices, success(items(1, 10), meta));
        QVERIFY(QCoro::waitFor(notices.load()));
        QCOMPARE(notices.notices()->count(), 10);
        QCOMPARE(notices.hasMore(), hasMore);
        QCOMPARE(queries(kNotices).constFirst(), QStringLiteral("page=1&pagesize=10&type="));
        script(kNotices, success(items(11, 10), meta));
        // loadNext() returns false without sending anything when no page is left, so the request
        // count and the page number both stay at 1.
        QCOMPARE(QCoro::waitFor(notices.loadNext()), hasMore);
        QCOMPARE(queries(kNotices).size(), hasMore ? 2 : 1);
        QCOMPARE(notices.page(), hasMore ? 2 : 1);
    }

    void noticePageAdvancesOnlyOnSuccess()
    {
        NoticeList notices;
        QAbstractItemModelTester tester(notices.notices(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QJsonObject meta{{QStringLiteral("last_page"), 3}};
        script(kNotices, success(items(1, 10), meta));
        QVERIFY(QCoro::waitFor(notices.load()));
        // Page 2 held: reaching the end again meanwhile requests nothing more.
        script(kNotices, {}, true, 500);
        notices.loadNextNow();
        QTRY_COMPARE(fixture.service.heldReplyCount(), 1);
        notices.loadNextNow();
        // Page 1 plus a single request for page 2.
        QCOMPARE(queries(kNotices).size(), 2);
        fixture.service.releaseHeldReplies();
        QTRY_COMPARE(notices.busy(), false);
        // The page number moves only once a page has arrived. Had it moved when the request went
        // out, the retry below would ask for page 3 and page 2 would be lost.
        QCOMPARE(notices.page(), 1);
        QCOMPARE(notices.notices()->count(), 10);
        // The next try asks for page 2 again.
        script(kNotices, success(items(11, 10), meta));
        QVERIFY(QCoro::waitFor(notices.loadNext()));
        QVERIFY(queries(kNotices).last().startsWith(QLatin1String("page=2&")));
        QCOMPARE(notices.page(), 2);
        // A further page is appended to the 10 rows already there.
        QCOMPARE(notices.notices()->count(), 20);
    }

    void workScreenStoredList()
    {
        // The tool list lives in a shared instance and its copy in local storage, so both have to
        // be cleared for an empty start.
        ToolsAction::resetForTest();
        LocalStorage::remove(QStringLiteral("tools_work_screen"));
        // Nothing stored: nothing shown.
        QCoro::waitFor(ToolsAction::localWorkScreen());
        QVERIFY(ToolsAction::instance()->workScreenTools().isEmpty());

        const QJsonArray list{QJsonObject{{QStringLiteral("title"), QStringLiteral("Notices")},
                                          {QStringLiteral("path"), QStringLiteral("/pages/system_notify")}}};
        script(kWork, success(list));
        QVERIFY(QCoro::waitFor(ToolsAction::loadWorkScreen()));
        QCOMPARE(ToolsAction::instance()->workScreenTools().size(), 1);
        const QString stored = LocalStorage::get(QStringLiteral("tools_work_screen")).toString();
        // The stored copy is JSON text. It is parsed before comparing, so formatting doesn't
        // matter.
        QCOMPARE(QJsonDocument::fromJson(stored.toUtf8()).array(), list);

        // A reply without a list: not a success, and neither the list nor the stored copy change.
        script(kWork, success(QJsonValue::Undefined));
        QVERIFY(!QCoro::waitFor(ToolsAction::loadWorkScreen()));
        QCOMPARE(ToolsAction::instance()->workScreenTools().size(), 1);
        QCOMPARE(LocalStorage::get(QStringLiteral("tools_work_screen")).toString(), stored);
        // A failed request: the same.
        script(kWork, {}, false, 500);
        QVERIFY(!QCoro::waitFor(ToolsAction::loadWorkScreen()));
        QCOMPARE(ToolsAction::instance()->workScreenTools().size(), 1);

        // The stored copy shows on the next visit only while nothing is shown yet.
        ToolsAction::resetForTest();
        // The reset emptied the shown list but not the storage, so the single entry comes back
        // from the stored copy.
        QCoro::waitFor(ToolsAction::localWorkScreen());
        QCOMPARE(ToolsAction::instance()->workScreenTools().size(), 1);
        script(kWork, success(QJsonArray{}));
        QVERIFY(QCoro::waitFor(ToolsAction::loadWorkScreen()));
        // An empty array is a valid list, unlike a reply without "data": the load succeeds and
        // clears what was shown.
        QCOMPARE(ToolsAction::instance()->workScreenTools().size(), 0);
        LocalStorage::save(QStringLiteral("tools_work_screen"), stored);
        script(kWork, success(QJsonArray{list.at(0), list.at(0)}));
        QVERIFY(QCoro::waitFor(ToolsAction::loadWorkScreen()));
        QCoro::waitFor(ToolsAction::localWorkScreen());
        // The same entry sent twice is kept twice, as entries are not merged.
        QCOMPARE(ToolsAction::instance()->workScreenTools().size(), 2);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstServices)
#include "tst_services.moc"
