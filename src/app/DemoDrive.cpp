/*
 * Carries the program from a sign-in given by options to an online home frame, then to the actions
 * asked for there. start() submits the login and waits in one of two ways: SignInClock follows
 * signals and drawn frames to time it, otherwise a timer polls homeOnline(). Both ways end in
 * finish(), or leave with exit code 2 once timeoutMs has passed.
 */
#include "app/DemoDrive_p.h"
#include "app/TestControl_p.h"

#include "account/Account.h"
#include "core/AppRouter.h"
#include "core/Global.h"
#include "core/api/friend_api.h"
#include "calls/VideoCaller.h"
#include "messaging/db/Records.h"
#include "account/UserAction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

bool homeOnline()
{
    return Global::instance()->isLogin() && AppRouter::innerNavigator()
           && Global::instance()->appStatus() == Global::Normal;
}

} // namespace

// The id is taken by value because the coroutine outlives the call: a reference into the caller's
// options or word list could dangle after the first co_await.
QCoro::Task<void> DemoDrive::placeCall(QString userId, bool video)
{
    CallPeer peer;
    peer.userId = userId;
    try {
        const QVariantMap reply = (co_await api::friendInfo(userId)).data.toMap();
        const ChatUser user = ChatUser::fromJson(reply);
        peer.name = user.name;
        peer.avatar = user.avatar;
    } catch (const std::exception &) {
        // Called by id alone.
    }
    VideoCaller::show(peer, true, video);
}

namespace {

void finish(QQuickWindow *window, const DemoDriveOptions &options)
{
    // The picture is taken before the call below is placed, so it shows the home frame and not the
    // call. A null window gives a null image and ends in the error message.
    if (!options.screenshotPath.isEmpty()) {
        const QImage shot = window ? window->grabWindow() : QImage();
        if (shot.isNull() || !shot.save(options.screenshotPath, "PNG"))
            std::fprintf(stderr, "could not save the screenshot to %s\n", qPrintable(options.screenshotPath));
    }
    const QString userId = UserAction::info().id;
    std::printf("home-frame-online: %s\n", qPrintable(userId));
    std::fflush(stdout);
    if (options.testControl)
        TestControl::reportReady(userId);
    if (!options.callUser.isEmpty())
        DemoDrive::placeCall(options.callUser, false);
    if (options.quitWhenOnline)
        QCoreApplication::quit();
}

// Times a sign-in: from the submit to the swap of the first frame whose scene was taken
// from the items after the home frame came online. The scene is taken on the render
// thread while the interface thread waits, so a frame already on its way when the state
// changed does not count.
class SignInClock : public QObject
{
public:
    // The clock starts here, so the object must be built right before the login is submitted. The
    // window owns it.
    SignInClock(QQuickWindow *window, DemoDriveOptions options) : QObject(window), m_options(std::move(options))
    {
        m_clock.start();
        connect(window, &QQuickWindow::beforeSynchronizing, this, [this] {
            if (m_online.load())
                m_taken.store(true);
        }, Qt::DirectConnection);
        connect(window, &QQuickWindow::frameSwapped, this, [this] {
            // Runs on the render thread. If the state turns online while frame 7 is being drawn,
            // m_taken is still false at that swap; frame 8 takes the scene, sets it, and its swap
            // is measured. The exchange lets one swap through.
            if (!m_taken.load() || m_swapped.exchange(true))
                return;
            m_swapNs.store(m_clock.nsecsElapsed());
            // The time is already stored; the report is queued because grabbing the window and
            // deleting this object belong to the interface thread.
            QMetaObject::invokeMethod(this, [this] { report(); }, Qt::QueuedConnection);
        }, Qt::DirectConnection);
        const auto check = [this, window] {
            if (m_online.load() || !homeOnline())
                return;
            // Set before the update is requested, so the frame it causes finds the flag. Without
            // update() an unchanged scene might draw no further frame.
            m_online.store(true);
            window->update();
        };
        connect(Global::instance(), &Global::appStatusChanged, this, check);
        connect(Global::instance(), &Global::userInfoChanged, this, check);
        connect(AppRouter::instance(), &AppRouter::innerNavigatorChanged, this, check);
        // Bound to this object, so the deleteLater() in report() also cancels the timeout.
        QTimer::singleShot(m_options.timeoutMs, this, [] {
            std::fprintf(stderr, "the home frame did not come online in time\n");
            QCoreApplication::exit(2);
        });
    }

private:
    void report()
    {
        std::printf("sign-in-ms: %.1f\n", double(m_swapNs.load()) / 1e6);
        std::fflush(stdout);
        finish(qobject_cast<QQuickWindow *>(parent()), m_options);
        deleteLater();
    }

    DemoDriveOptions m_options;
    QElapsedTimer m_clock;
    // Atomic because the interface thread sets m_online and reads m_swapNs, while the render
    // thread does the opposite.
    std::atomic<bool> m_online{false};
    std::atomic<bool> m_taken{false};
    std::atomic<bool> m_swapped{false};
    std::atomic<qint64> m_swapNs{0};
};

} // namespace

namespace DemoDrive {

bool wanted(const DemoDriveOptions &options)
{
    // reportSignIn and timeoutMs start nothing alone; they only shape a run another option asked
    // for.
    return !options.signInAs.isEmpty() || options.quitWhenOnline || !options.screenshotPath.isEmpty()
           || !options.callUser.isEmpty() || options.testControl;
}

void start(QQuickWindow *window, const DemoDriveOptions &options)
{
    if (!wanted(options))
        return;
    QPointer<QQuickWindow> target(window);
    if (options.testControl)
        TestControl::install(window);
    if (options.reportSignIn && window && !options.signInAs.isEmpty()) {
        new SignInClock(window, options);
        auto login = Account::submitLogin({.username = options.signInAs, .password = qEnvironmentVariable(passwordVariable)});
        Q_UNUSED(login);
        return;
    }
    if (!options.signInAs.isEmpty()) {
        const QString password = qEnvironmentVariable(passwordVariable);
        auto login = Account::submitLogin({.username = options.signInAs, .password = password});
        Q_UNUSED(login);
    }

    // Polled rather than followed: "online" is three states that change apart.
    auto *poll = new QTimer(qApp);
    // Shared by all ticks and freed on the one that ends the poll; a tick that is still waiting
    // returns before the delete.
    auto *clock = new QElapsedTimer;
    clock->start();
    poll->setInterval(100);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, clock, target, options] {
        // Tested before the timeout, so a frame that comes online just before a late tick still
        // counts.
        if (homeOnline()) {
            poll->stop();
            // One more moment for the conversation rows to be drawn.
            QTimer::singleShot(1000, qApp, [target, options] { finish(target, options); });
        } else if (clock->elapsed() > options.timeoutMs) {
            poll->stop();
            std::fprintf(stderr, "the home frame did not come online in time\n");
            QCoreApplication::exit(2);
        } else {
            return;
        }
        delete clock;
        poll->deleteLater();
    });
    poll->start();
}

} // namespace DemoDrive
