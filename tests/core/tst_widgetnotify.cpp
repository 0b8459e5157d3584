// The notice-counter poller against an in-process HTTPS server: reply shapes, when it
// asks the service, and the rule that a stale reply never overwrites a newer count.

#include "RestTestServer.h"

#include "core/WidgetNotify.h"

#include <QJSEngine>
#include <QSignalSpy>

using namespace rest_test;

namespace {
// Turns a notice into one string such as "3/true", so a whole series of deliveries can be compared
// as a QStringList.
QString text(const NotifyData &d)
{
    return QStringLiteral("%1/%2").arg(d.count).arg(d.showNum ? QStringLiteral("true") : QStringLiteral("false"));
}

// The server keeps the request open and lists it in server->held until the test calls release().
// This is how tests decide the order in which replies arrive.
Reply held()
{
    Reply r;
    r.mode = Reply::Hold;
    return r;
}

// show_num is fixed to true, so count(2) is delivered as "2/true".
Reply count(int n)
{
    return json(200, QStringLiteral(R"({"data":{"count":%1,"show_num":true}})").arg(n).toUtf8());
}
} // namespace

// Polls run when a callback is registered or when a test calls doneNotifyRequest(), because the
// timer's interval is set to 0. A test sets server->handler, creates a spy on pollFinished, starts
// polls and waits for the spy. Then it compares what the callbacks collected in got with the
// requests the server recorded. pollFinished also comes for replies that are dropped, which makes
// it possible to prove that nothing was delivered.
class TestWidgetNotify : public QObject
{
    Q_OBJECT

private:
    Server *server = nullptr;
    FakeFeedback feedback;
    // The process-wide instance. It isn't owned here, so its registrations are cleared between
    // tests instead.
    WidgetNotify *notify = nullptr;
    QStringList got;
    // The usual callback. It writes into got through this, so it must be unregistered before the
    // fixture goes.
    NotifyApiInfo::Callback record = [this](const NotifyData &d) { got << text(d); };

    // Waits until n more polls have ended.
    bool waitPolls(QSignalSpy &spy, int n)
    {
        // n is compared with the spy's total since it was created, so successive calls in one test
        // pass 1, 2, 3 and so on. After 10 seconds the wait gives up and returns false.
        return QTest::qWaitFor([&] { return spy.count() >= n; }, 10000);
    }

private slots:
    void initTestCase()
    {
        prepareClient();
        server = new Server;
        server->becomeService();
        RequestFeedback::set(&feedback);
        notify = WidgetNotify::getInstance();
        QCOMPARE(WidgetNotify::getInstance(), notify);
        // The default of ten seconds has to be checked before the next line replaces it.
        QCOMPARE(notify->interval(), std::chrono::milliseconds(10000));
        notify->setInterval(std::chrono::milliseconds(0)); // the tests drive the polls
    }

    // The poller drops its callbacks first, then the feedback is withdrawn, and only then is the
    // server deleted.
    void cleanupTestCase()
    {
        notify->clear();
        RequestFeedback::set(nullptr);
        delete server;
    }

    void init()
    {
        // Comes first: replies to polls from an earlier test are dropped after clear(), so they
        // can't get into the emptied list.
        notify->clear();
        got.clear();
        feedback = FakeFeedback();
        server->requests.clear();
        server->held.clear();
        server->handler = nullptr;
    }

    // An object without a count delivers 0, and a show_num that isn't a boolean counts as false. A
    // count that is text or a fraction, data that is no object, and an error status deliver
    // nothing at all.
    void replyShapes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("delivered");
        QTest::newRow("count and show_num")
            << 200 << QByteArray(R"({"data":{"count":3,"show_num":true}})") << QStringList{"3/true"};
        QTest::newRow("no show_num") << 200 << QByteArray(R"({"data":{"count":3}})") << QStringList{"3/false"};
        QTest::newRow("empty data") << 200 << QByteArray(R"({"data":{}})") << QStringList{"0/false"};
        QTest::newRow("show_num not a boolean")
            << 200 << QByteArray(R"({"data":{"count":2,"show_num":"true"}})") << QStringList{"2/false"};
        QTest::newRow("data is a list") << 200 << QByteArray(R"({"data":[1,2]})") << QStringList{};
        QTest::newRow("data is a text") << 200 << QByteArray(R"({"data":"3"})") << QStringList{};
        QTest::newRow("no data") << 200 << QByteArray(R"({})") << QStringList{};
        QTest::newRow("count is a text") << 200 << QByteArray(R"({"data":{"count":"3"}})") << QStringList{};
        QTest::newRow("count is a fraction") << 200 << QByteArray(R"({"data":{"count":1.5}})") << QStringList{};
        QTest::newRow("service error") << 500 << QByteArray(R"({"message":"down"})") << QStringList{};
    }

    void replyShapes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, delivered);
        server->handler = [&](const Recorded &) { return json(status, body); };
        // Created before the registration, which starts a poll at once, so its end can't be
        // missed.
        QSignalSpy polls(notify, &WidgetNotify::pollFinished);
        notify->addNotifyApi(record);
        QVERIFY(waitPolls(polls, 1));
        QCOMPARE(got, delivered);
        QVERIFY(feedback.log.isEmpty()); // the poller never toasts
        QCOMPARE(server->requests.size(), 1);
        QCOMPARE(server->requests.first().method, QByteArray("GET"));
        QCOMPARE(server->requests.first().path, WidgetNotify::kSystemApi);
    }

    void registryKey()
    {
        // Spells the key out in full, so a change in how keyOf() builds it shows here.
        QCOMPARE(WidgetNotify::keyOf(WidgetNotify::kSystemApi), QStringLiteral("_api_v1_user_notify_system"));
    }

    // Each registration asks at once; each tick asks once for the entry.
    void whenItAsks()
    {
        server->handler = [](const Recorded &) { return count(1); };
        QSignalSpy polls(notify, &WidgetNotify::pollFinished);
        const int a = notify->addNotifyApi(record);
        const int b = notify->addNotifyApi(record);
        QVERIFY(waitPolls(polls, 2));
        QCOMPARE(server->requests.size(), 2);
        // Plays one timer tick. Two callbacks are registered, yet only one request follows: 2 from
        // the registrations plus 1 makes 3.
        notify->doneNotifyRequest();
        QVERIFY(waitPolls(polls, 3));
        QCOMPARE(server->requests.size(), 3);

        // An entry without callbacks stays but sends nothing.
        notify->removeCallback(a);
        notify->removeCallback(b);
        QVERIFY(notify->entry());
        notify->doneNotifyRequest();
        // The tick still reports its end, so the poll count reaches 4 while the requests stay at
        // 3.
        QVERIFY(waitPolls(polls, 4));
        QCOMPARE(server->requests.size(), 3);
    }

    // After clear() there is no entry, so neither a tick nor a direct delivery has anyone to
    // reach.
    void afterClear()
    {
        server->handler = [](const Recorded &) { return count(1); };
        QSignalSpy polls(notify, &WidgetNotify::pollFinished);
        notify->addNotifyApi(record);
        QVERIFY(waitPolls(polls, 1));
        notify->clear();
        got.clear();
        QVERIFY(!notify->entry());
        notify->doneNotifyRequest(); // a tick
        notify->notifyApi(NotifyData{0, true});
        QCOMPARE(server->requests.size(), 1);
        QVERIFY(got.isEmpty());
    }

    // A reply to a poll sent before clear() belongs to the old session.
    void clearDropsOlderGenerations()
    {
        server->handler = [](const Recorded &) { return held(); };
        QSignalSpy polls(notify, &WidgetNotify::pollFinished);
        QStringList oldSession;
        notify->addNotifyApi([&](const NotifyData &d) { oldSession << text(d); });
        // Waits until the request has reached the server; clear() must happen while that poll is
        // in flight.
        QTRY_COMPARE(server->held.size(), std::size_t(1));
        notify->clear();
        notify->addNotifyApi(record);
        QTRY_COMPARE(server->held.size(), std::size_t(2));
        // Index 0 is the poll from before clear(), index 1 the one after it. The old reply ends
        // its poll but reaches neither the old callback nor the new one.
        server->release(0, count(5));
        QVERIFY(waitPolls(polls, 1));
        QVERIFY(oldSession.isEmpty());
        QVERIFY(got.isEmpty());
        server->release(1, count(1));
        QVERIFY(waitPolls(polls, 2));
        QCOMPARE(got, QStringList{"1/true"});
    }

    // Replies are delivered newest first only.
    void olderRepliesThanDeliveredAreDropped()
    {
        server->handler = [](const Recorded &) { return held(); };
        QSignalSpy polls(notify, &WidgetNotify::pollFinished);
        notify->addNotifyApi(record);
        QTRY_COMPARE(server->held.size(), std::size_t(1));
        notify->doneNotifyRequest();
        QTRY_COMPARE(server->held.size(), std::size_t(2));
        // The replies come back in reverse. The newer poll delivers 2 first, so the 9 from the
        // older poll is dropped when it arrives.
        server->release(1, count(2));
        QVERIFY(waitPolls(polls, 1));
        server->release(0, count(9));
        QVERIFY(waitPolls(polls, 2));
        QCOMPARE(got, QStringList{"2/true"});
    }

    // The "Me" page clears the badge at once; a poll already on its way cannot undo that.
    void directDeliveryOutranksPollsInFlight()
    {
        server->handler = [](const Recorded &) { return held(); };
        QSignalSpy polls(notify, &WidgetNotify::pollFinished);
        notify->addNotifyApi(record);
        QTRY_COMPARE(server->held.size(), std::size_t(1));
        // Delivered straight to the callbacks while the poll is held. It counts as newer than that
        // poll, so the 4 released next is dropped.
        notify->notifyApi(NotifyData{0, true});
        server->release(0, count(4));
        QVERIFY(waitPolls(polls, 1));
        QCOMPARE(got, QStringList{"0/true"});
    }

    // The throwing callback is registered first, so the second one gets its value only if the
    // exception is caught for each callback separately.
    void throwingCallbackDoesNotStopOthers()
    {
        server->handler = [](const Recorded &) { return count(0); };
        QSignalSpy polls(notify, &WidgetNotify::pollFinished);
        notify->addNotifyApi([](const NotifyData &) { throw std::runtime_error("view gone"); });
        notify->addNotifyApi(record);
        QVERIFY(waitPolls(polls, 2));
        // Both registrations polled and may have delivered; emptying the list leaves only the
        // direct delivery to compare.
        got.clear();
        notify->notifyApi(NotifyData{7, false});
        QCOMPARE(got, QStringList{"7/false"});
    }

    void qmlCallback()
    {
        QJSEngine engine;
        WidgetNotify::create(nullptr, &engine);
        server->handler = [](const Recorded &) { return count(0); };
        QSignalSpy polls(notify, &WidgetNotify::pollFinished);
        // The script declares a global variable and evaluates to the function in parentheses,
        // which writes its argument into that variable where C++ can read it.
        const QJSValue fn = engine.evaluate(
            QStringLiteral("var got; (function (d) { got = d.count + '/' + d.showNum; })"));
        QVERIFY(fn.isCallable());
        const int id = notify->addNotifyApi(fn);
        QVERIFY(waitPolls(polls, 1));
        // The first poll already called the function with count 0, so "3/true" can only come from
        // this call.
        notify->notifyApi(3, true);
        QCOMPARE(engine.globalObject().property(QStringLiteral("got")).toString(), QStringLiteral("3/true"));
        // The function belongs to the local engine, so it has to be unregistered before the engine
        // is destroyed at the end of the test.
        notify->removeCallback(id);
        notify->clear();
    }
};

QTEST_MAIN(TestWidgetNotify)
#include "tst_widgetnotify.moc"
