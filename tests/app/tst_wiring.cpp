// The application's wiring against the local service: start-up runs the engine's and
// the session's steps, the resume catch-up waits for the conversation list and a
// channel the client has not closed, and the conversation badge reaches the tab rail.
#include "SignInFixture.h"

#include "core/AppWindowListener.h"
#include "app/AppWiring.h"
#include "messaging/ImMessageAction.h"
#include "shell/frame/ShellPages.h"
#include "core/Startup.h"
#include "calls/VideoCaller.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace signin;

class TstWiring : public QObject
{
    Q_OBJECT

private:
    SignInWorld w;

    int catchUps() const { return w.requestCount(QStringLiteral("/api/v1/user/chat/message")); }

    void signIn(const QString &username)
    {
        QCoro::waitFor(UserAction::login(w.loginReply(username)));
        QTRY_COMPARE_WITH_TIMEOUT(Global::instance()->appStatus(), Global::Normal, 15000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(w.start());
        AppWiring::install();
    }
    void cleanupTestCase() { w.stop(); }

    // The engine hands call signals to the call code and asks it about call tokens.
    void callHooks()
    {
        const auto &hooks = ImMessageAction::hooks();
        QVERIFY(hooks.callWakeup && hooks.isCallToken && hooks.cancelCall);
        QVERIFY(!hooks.isCallToken(QStringLiteral("t")));
        const QString token = VideoCaller::createCallToken();
        QVERIFY(hooks.isCallToken(token));
        VideoCaller::close();
        QVERIFY(!hooks.isCallToken(token));
    }

    // A cold start: one user-info request, nobody signed in, no retry, no channel.
    void coldStart()
    {
        w.fixture.service.clearLogs();
        QCoro::waitFor(Startup::init());
        QCOMPARE(w.requestCount(QStringLiteral("/api/v1/user/user/info")), 1);
        QVERIFY(!Global::instance()->isLogin());
        QVERIFY(!UserAction::retryPending());
        QVERIFY(!SocketService::isOpen());
        QVERIFY(!Global::instance()->systemInfo().deviceUuid.isEmpty());
    }

    // Before the conversation list was built, and after the client closed the channel,
    // a resume fetches nothing; otherwise it shows "Refreshing" until the catch-up is
    // back, then "Online".
    void resume()
    {
        signIn(QStringLiteral("alice"));
        QVERIFY(!Shell::indexPageShown());
        w.fixture.service.clearLogs();
        QCoro::waitFor(AppWiring::resume());
        QCOMPARE(catchUps(), 0);

        ShellFrame::instance()->markIndexPageShown();
        QSignalSpy status(Global::instance(), &Global::appStatusChanged);
        QCoro::waitFor(AppWiring::resume());
        QCOMPARE(catchUps(), 1);
        QCOMPARE(status.count(), 2);
        QCOMPARE(Global::instance()->appStatus(), Global::Normal);

        QVERIFY(QCoro::waitFor(UserAction::logout()));
        w.fixture.service.clearLogs();
        QCoro::waitFor(AppWiring::resume());
        QCOMPARE(catchUps(), 0);
    }

    // The window gaining focus asks the service for nothing: only the open chat reloads
    // from the database.
    void focusFetchesNothing()
    {
        signIn(QStringLiteral("bob"));
        w.fixture.service.clearLogs();
        for (int i = 0; i < 3; ++i)
            emit AppWindowListener::getInstance()->windowFocused();
        QCoro::waitFor(UserAction::loadInfo()); // one round trip later
        QCOMPARE(catchUps(), 0);
        QVERIFY(QCoro::waitFor(UserAction::logout()));
    }

    // Quitting closes the channel: the service sees it go.
    void detachedClosesTheChannel()
    {
        signIn(QStringLiteral("carol"));
        const QString carol = UserAction::info().id;
        QCOMPARE(w.fixture.service.socketCount(carol), 1);
        AppLifecycle::instance()->handle(AppLifecycle::Detached);
        QTRY_COMPARE(w.fixture.service.socketCount(carol), 0);
        QVERIFY(!SocketService::isOpen());
        QVERIFY(SocketService::closedByUser);
        QVERIFY(QCoro::waitFor(UserAction::logout()));
    }

    // The engine's unread total is the "chat" badge of the "index" tab.
    void chatBadge()
    {
        emit ImMessageAction::instance()->chatBadgeChanged(7);
        TabPageConfig *index = AppRouter::getTabPageByName(QStringLiteral("index"));
        QVERIFY(index);
        QCOMPARE(index->badges().value(QStringLiteral("chat")).toInt(), 7);
        emit ImMessageAction::instance()->chatBadgeChanged(0);
        QCOMPARE(index->badges().value(QStringLiteral("chat")).toInt(), 0);
    }
};

QTEST_MAIN(TstWiring)
#include "tst_wiring.moc"
