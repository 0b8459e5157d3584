/*
 * Runs start-up in two awaited stages, each with a replaceable hook, and tracks when the first
 * window has drawn. The first swapped frame sets a flag and emits a signal; a polling timer, once
 * started, sees the flag, stops, and marks the application as foreground if it is active. From
 * then on the lifecycle object turns Qt's application states into its own, drops repeats and
 * updates the foreground flag. Both objects are created on first use and never deleted.
 */
#include "core/Startup.h"

#include "core/AppNotifier.h"
#include "core/Global.h"
#include "core/Log.h"

#include <QGuiApplication>
#include <QQuickWindow>

namespace {
constexpr int kFirstFrameTickMs = 10;
}

Startup::Startup(QObject *parent) : QObject(parent)
{
    m_watcher.setInterval(kFirstFrameTickMs);
    connect(&m_watcher, &QTimer::timeout, this, &Startup::tick);
}

Startup *Startup::instance()
{
    static Startup *const startup = new Startup;
    return startup;
}

QCoro::Task<void> Startup::init()
{
    co_await initBeforeSession();
    co_await initSession();
}

QCoro::Task<void> Startup::initBeforeSession()
{
    // A copy: the step may replace the hooks while it runs.
    const InitStep engineInit = instance()->m_engineInit;
    // An installed hook replaces the default restore instead of running in addition to it.
    if (engineInit)
        co_await engineInit();
    else
        AppNotifier::instance()->restoreFromStorage();
    Global::initSystemInfo();
    Global::checkFirstFrame();
}

QCoro::Task<void> Startup::initSession()
{
    // The session keys live in memory only, so a cold start has no session to restore;
    // the step still publishes the (empty) stored record.
    const InitStep sessionInit = instance()->m_sessionInit;
    if (sessionInit)
        co_await sessionInit();
}

void Startup::setEngineInit(InitStep step)
{
    instance()->m_engineInit = std::move(step);
}

void Startup::setSessionInit(InitStep step)
{
    instance()->m_sessionInit = std::move(step);
}

void Startup::watchWindow(QQuickWindow *window)
{
    if (!window)
        return;
    auto *self = instance();
    // The scene graph may emit frameSwapped on its render thread. With self as the context object
    // the lambda runs in self's thread, so m_firstFrame needs no lock.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, self,
        [self] {
            // The connection is single-shot per window, so with two watched windows this check
            // keeps the second from emitting firstFrame again.
            if (self->m_firstFrame)
                return;
            self->m_firstFrame = true;
            emit self->firstFrame();
        },
        Qt::SingleShotConnection);
}

void Startup::startFirstFrameWatcher()
{
    // With the frame already drawn there is nothing to poll for, so the check runs at once.
    if (m_firstFrame) {
        tick();
        return;
    }
    m_watcher.start();
}

void Startup::tick()
{
    if (!m_firstFrame)
        return;
    m_watcher.stop();
    // An application that is not active at this moment keeps its foreground flag unchanged.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        Global::instance()->setForeground(true);
}

void Startup::setResumeHandler(std::function<void()> handler)
{
    instance()->m_resume = std::move(handler);
}

void Startup::runResumeHandler()
{
    if (instance()->m_resume)
        instance()->m_resume();
}

// ---------------------------------------------------------------------------------

AppLifecycle *AppLifecycle::instance()
{
    static AppLifecycle *const lifecycle = new AppLifecycle;
    return lifecycle;
}

void AppLifecycle::install()
{
    // Without an application object m_installed stays false, so a later call can still connect.
    if (m_installed || !qGuiApp)
        return;
    m_installed = true;
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        switch (s) {
        case Qt::ApplicationActive:
            handle(Resumed);
            break;
        case Qt::ApplicationInactive:
            handle(Inactive);
            break;
        case Qt::ApplicationHidden:
            handle(Hidden);
            break;
        case Qt::ApplicationSuspended:
            handle(Paused);
            break;
        }
    });
    connect(qGuiApp, &QCoreApplication::aboutToQuit, this, [this] { handle(Detached); });
}

void AppLifecycle::handle(State state)
{
    // m_known lets the first state through even if it equals the initial m_state; after that,
    // Hidden followed by Hidden is handled once.
    if (m_known && state == m_state)
        return;
    m_known = true;
    m_state = state;
    switch (state) {
    case Resumed:
        qCInfo(lcApp).noquote() << QStringLiteral("lifecycle: resumed");
        Global::showAppHandler();
        break;
    case Inactive:
        qCInfo(lcApp).noquote() << QStringLiteral("lifecycle: inactive");
        Global::instance()->setForeground(false);
        break;
    case Hidden:
        qCInfo(lcApp).noquote() << QStringLiteral("lifecycle: hidden");
        Global::instance()->setForeground(false);
        break;
    case Paused:
        qCInfo(lcApp).noquote() << QStringLiteral("lifecycle: paused");
        // Unlike Inactive and Hidden, this state leaves the foreground flag as it was.
        break;
    case Detached:
        qCInfo(lcApp).noquote() << QStringLiteral("lifecycle: detached");
        emit detached();
        break;
    }
}
