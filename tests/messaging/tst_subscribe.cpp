// Subscription confirmations and ends, the "system" frames, the banner gate and the
// phone sheet, without a socket.

#include "core/AppRouter.h"
#include "core/Global.h"
#include "core/LocalStorage.h"
#include "core/Navigator.h"
#include "messaging/SocketService.h"
#include "messaging/SubscribeAction_p.h"
#include "messaging/SystemAction.h"
#include "core/UI.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace {

// Builds a frame by hand in the form the handlers take. The time is a fixed text, so results do
// not depend on the clock, and data is a plain QVariant so that a case can pass a map, a bare text
// or an empty map.
SocketMessage named(const QString &flag, const QVariant &data)
{
    return SocketMessage(flag, data, QStringLiteral("2024-01-01 00:00:00"));
}

// The data a confirmation or an end carries: "chat" becomes {"name": "chat"}.
QVariantMap nameMap(const QString &name)
{
    return {{QStringLiteral("name"), name}};
}

// The Q_OBJECT classes here are declared in the .cpp, so the moc include at the end of the file
// has to stay: it supplies the body of opened().
class ReleaseGate : public QObject
{
    Q_OBJECT
signals:
    void opened();
};

// Records each URL in order instead of handing it to the desktop, and reports success. The case
// that installs it owns it and has to uninstall it before it goes out of scope.
class FakeOpener : public SystemOpener
{
public:
    QList<QUrl> opened;
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return true;
    }
    void showInFolder(const QString &) override {}
};

} // namespace

// Calls the static handlers of SubscribeAction and SystemAction directly with hand-built frames,
// and reads the outcome from counters, recorded arguments and the router's page stack. That state
// is static and outlives a test function, so init() clears the subscriptions and handlers, while
// the cases that use the router reset it themselves before and after.
class TestSubscribe : public QObject
{
    Q_OBJECT

private slots:
    // Test mode moves the locations QStandardPaths returns to separate test folders, so it has to
    // be on before any case stores something.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Runs before each test function and each data row. The handlers installed below capture
    // locals by reference, so one left over from an earlier case would write into a stack frame
    // that is gone.
    void init()
    {
        SocketService::resetForTest();
        SubscribeAction::resetForTest();
        SystemAction::setSessionEndedHandler(nullptr);
        SystemAction::setInAppMessagePresenter(nullptr);
        SystemAction::setCallRingingCheck(nullptr);
    }

    // Every confirmation of a name runs its callback; other names, and data that is
    // not a map, run nothing. The name is subscribed once however often it is added.
    void confirmations()
    {
        QStringList ran;
        SubscribeAction::add(QStringLiteral("chat"), [&] { ran << QStringLiteral("first"); });
        // Adding under a known name replaces its callback: the two matching confirmations below
        // give "chat", "chat", and "first" never appears.
        SubscribeAction::add(QStringLiteral("chat"), [&] { ran << QStringLiteral("chat"); });
        QCOMPARE(SocketService::subscribeList(), QStringList{QStringLiteral("chat")});

        SubscribeAction::onSubscribe(named(QStringLiteral("subscribe"), nameMap(QStringLiteral("chat"))));
        SubscribeAction::onSubscribe(named(QStringLiteral("subscribe"), nameMap(QStringLiteral("chat"))));
        SubscribeAction::onSubscribe(named(QStringLiteral("subscribe"), nameMap(QStringLiteral("other"))));
        SubscribeAction::onSubscribe(named(QStringLiteral("subscribe"), QStringLiteral("chat")));
        // A map without a "name" key matches no subscription either.
        SubscribeAction::onSubscribe(named(QStringLiteral("subscribe"), QVariantMap()));
        QCOMPARE(ran, (QStringList{QStringLiteral("chat"), QStringLiteral("chat")}));

        // A callback that throws is contained; the next confirmation runs it again.
        int throws = 0;
        SubscribeAction::add(QStringLiteral("chat"), [&] {
            // Counted before the throw, so the counter shows how often the callback was entered: 2
            // for two confirmations.
            ++throws;
            throw std::runtime_error("boom");
        });
        SubscribeAction::onSubscribe(named(QStringLiteral("subscribe"), nameMap(QStringLiteral("chat"))));
        SubscribeAction::onSubscribe(named(QStringLiteral("subscribe"), nameMap(QStringLiteral("chat"))));
        QCOMPARE(throws, 2);
    }

    // Unlike a confirmation, an end uses its callback up. "other" leaves the count at 0, the first
    // "chat" makes it 1, and the repeated "chat" finds nothing to run.
    void endOfSubscriptionRunsOnce()
    {
        int ended = 0;
        SubscribeAction::addUnSubscribe(QStringLiteral("chat"), [&] { ++ended; });
        SubscribeAction::onUnSubscribe(named(QStringLiteral("un-subscribe"), nameMap(QStringLiteral("other"))));
        QCOMPARE(ended, 0);
        SubscribeAction::onUnSubscribe(named(QStringLiteral("un-subscribe"), nameMap(QStringLiteral("chat"))));
        SubscribeAction::onUnSubscribe(named(QStringLiteral("un-subscribe"), nameMap(QStringLiteral("chat"))));
        QCOMPARE(ended, 1);
    }

    // Each row gives the frame's data and how often the session must end. Only type "error"
    // together with the text "no-login" counts; each other row breaks one part of that condition.
    void systemFrames_data()
    {
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<int>("ended");
        // Returns a QVariant, not a QVariantMap, because a row's value must have exactly the type
        // its column was declared with.
        const auto map = [](const QVariant &type, const QVariant &data) {
            return QVariant(QVariantMap{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}});
        };
        QTest::newRow("no-login") << map(QStringLiteral("error"), QStringLiteral("no-login")) << 1;
        QTest::newRow("another error") << map(QStringLiteral("error"), QStringLiteral("busy")) << 0;
        QTest::newRow("another type") << map(QStringLiteral("notice"), QStringLiteral("no-login")) << 0;
        // Here "no-login" is a key inside a map, which must not be taken for the text itself.
        QTest::newRow("data not a text") << map(QStringLiteral("error"), QVariantMap{{QStringLiteral("no-login"), 1}})
                                         << 0;
        QTest::newRow("frame data a text") << QVariant(QStringLiteral("no-login")) << 0;
    }

    void systemFrames()
    {
        QFETCH(QVariant, data);
        QFETCH(int, ended);
        int calls = 0;
        SystemAction::setSessionEndedHandler([&calls]() -> QCoro::Task<void> {
            // The co_return after this is what makes the lambda a coroutine; without it no task
            // would be returned.
            ++calls;
            co_return;
        });
        // waitFor spins the event loop until the task has finished, so the count is final when it
        // is compared.
        QCoro::waitFor(SystemAction::handle(named(QStringLiteral("system"), data)));
        QCOMPARE(calls, ended);
    }

    // Frames that arrive while the session is being ended end it once.
    void noLoginWhileEnding()
    {
        // Awaited through a plain signal: QTimer::timeout's private argument cannot be
        // handed out by the signal awaiter.
        ReleaseGate release;
        int calls = 0;
        SystemAction::setSessionEndedHandler([&]() -> QCoro::Task<void> {
            // Only the first call waits for the gate. A later one finishes at once, so the waitFor
            // at the end of this case cannot hang on a signal nobody emits again.
            if (++calls == 1)
                co_await qCoro(&release, &ReleaseGate::opened);
        });
        const SocketMessage noLogin = named(QStringLiteral("system"),
                                            QVariantMap{{QStringLiteral("type"), QStringLiteral("error")},
                                                        {QStringLiteral("data"), QStringLiteral("no-login")}});
        // A QCoro task starts running when it is called, so this one is already inside the
        // handler, suspended at the gate, when the second frame comes in.
        auto first = SystemAction::handle(noLogin);
        auto second = SystemAction::handle(noLogin);
        // The second frame neither waits for the first nor calls the handler: it is done
        // immediately and the count stays 1.
        QVERIFY(second.isReady());
        QCOMPARE(calls, 1);
        // Emitted from the event loop that the next line spins, by which time the first task is
        // already waiting for the signal. The wait is bounded, so a task that never resumes fails
        // the case after 5 s.
        QTimer::singleShot(0, &release, &ReleaseGate::opened);
        QVERIFY(QTest::qWaitFor([&] { return first.isReady(); }, 5000));
        QCoro::waitFor(SystemAction::handle(noLogin));
        QCOMPARE(calls, 2); // the first, and the one after it had ended
    }

    // The default end of a session without a socket: everything of it is forgotten and
    // the login page is the only page.
    void defaultEndOfSession()
    {
        AppRouter::resetForTest();
        AppRouter::setUp();
        AppRouter::pushInitialRoute();
        // A tab other than the expected "index", so that the check below can tell a reset from a
        // value that was never changed.
        AppRouter::setTabPageName(QStringLiteral("my"));
        LocalStorage::save(QStringLiteral("token"), QStringLiteral("tok"));
        LocalStorage::save(QStringLiteral("info"), QStringLiteral("{}"));
        Global::instance()->setUserInfo(UserInfo::fromJson(
            {{QStringLiteral("id"), QStringLiteral("1")}, {QStringLiteral("username"), QStringLiteral("alice")}}));

        // init() left no session handler installed, so this takes the built-in path. error() gets
        // the frame's data map directly, without a SocketMessage around it.
        QCoro::waitFor(SystemAction::error(
            {{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("data"), QStringLiteral("no-login")}}));
        QVERIFY(Global::instance()->userInfo().isEmpty());
        QVERIFY(LocalStorage::get(QStringLiteral("token")).isNull());
        QVERIFY(LocalStorage::get(QStringLiteral("info")).isNull());
        QVERIFY(SocketService::closedByUser);
        QCOMPARE(AppRouter::tabPageName(), QStringLiteral("index"));
        QCOMPARE(AppRouter::pathList(), QStringList{QStringLiteral("/pages/login")});
        // With a depth of 1 there is no page under the login page to go back to.
        QCOMPARE(AppRouter::rootNavigator()->depth(), 1);
        AppRouter::resetForTest();
    }

    void bannerUnlessRinging()
    {
        QList<QVariantList> shown;
        SystemAction::setInAppMessagePresenter(
            [&shown](Conversation chat, Message message, int durationMs) -> QCoro::Task<void> {
                shown << QVariantList{chat->uuid, message.uuid, durationMs};
                co_return;
            });
        const Conversation chat = Conversation::named({{QStringLiteral("user_id"), QStringLiteral("2")}});
        Message message;
        message.uuid = QStringLiteral("m1");
        bool ringing = true;
        // The check reads the variable by reference and is asked on each showInAppMessage, so
        // flipping ringing is enough to let the second banner through.
        SystemAction::setCallRingingCheck([&ringing] { return ringing; });
        QCoro::waitFor(SystemAction::showInAppMessage(chat, message));
        QVERIFY(shown.isEmpty());
        ringing = false;
        QCoro::waitFor(SystemAction::showInAppMessage(chat, message));
        // One entry, from the second call only. The conversation named by user_id "2" alone has
        // the uuid "_2", and 5000 is the duration in milliseconds that showInAppMessage passes by
        // itself.
        QCOMPARE(shown, (QList<QVariantList>{{QStringLiteral("_2"), QStringLiteral("m1"), 5000}}));
    }

    void phoneSheet()
    {
        FakeOpener opener;
        SystemOpener::set(&opener);
        AppRouter::resetForTest();
        AppRouter::setUp();
        AppRouter::pushInitialRoute();

        // Text another user wrote is offered only when it is a dialable number.
        SystemAction::showPhoneSheet({QStringLiteral("+86 138 0000"), QStringLiteral("tel:1;x"),
                                      QStringLiteral("(010) 1-2"), QStringLiteral("110")});
        NavEntry *sheet = AppRouter::rootNavigator()->top();
        QCOMPARE(sheet->kind(), NavEntry::Sheet);
        QCOMPARE(sheet->properties().value(QStringLiteral("title")).toString(), QStringLiteral("Making phone calls"));
        QStringList titles;
        for (const QVariant &row : sheet->properties().value(QStringLiteral("rows")).toList())
            titles << row.value<ActionSheetRow>().title;
        // Four texts went in and three rows come out, in the order given: "tel:1;x" is dropped,
        // while spaces, brackets, a dash and a leading plus are accepted.
        QCOMPARE(titles, (QStringList{QStringLiteral("Call +86 138 0000"), QStringLiteral("Call (010) 1-2"),
                                      QStringLiteral("Call 110")}));

        // Stands for a tap on the first row. The number must arrive as the path of a tel: URL with
        // its spaces intact.
        sheet->trigger(QStringLiteral("row"), 0);
        QCOMPARE(opener.opened.size(), 1);
        QCOMPARE(opener.opened.first().scheme(), QStringLiteral("tel"));
        QCOMPARE(opener.opened.first().path(), QStringLiteral("+86 138 0000"));
        // The opener is a local of this function, so it is uninstalled before it is destroyed.
        SystemOpener::set(nullptr);
        AppRouter::resetForTest();
        AppRouter::setUp();
        AppRouter::pushInitialRoute();
        // Nothing dialable: no sheet at all.
        NavEntry *top = AppRouter::rootNavigator()->top();
        SystemAction::showPhoneSheet({QStringLiteral("javascript:x")});
        // Comparing the entry pointers shows that nothing was pushed, not even a sheet without
        // rows.
        QCOMPARE(AppRouter::rootNavigator()->top(), top);
        AppRouter::resetForTest();
    }
};

QTEST_MAIN(TestSubscribe)
#include "tst_subscribe.moc"
