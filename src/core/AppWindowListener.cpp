/*
 * Drives the main window through a WindowControl and the tray through a Tray, turning their
 * signals into showing, hiding, navigation and icon changes. Size presets pass through
 * whenReady(), which holds them until the control is ready. Closing depends on the sign-in state
 * and on whether the tray icon is shown. A repeating timer and the m_trayIconBlank flag produce
 * the flicker, which window focus ends. init() must supply a control before the window operations
 * have any effect, while the tray is set up separately by initTray().
 */
#include "core/AppWindowListener.h"

#include "core/AppRouter.h"
#include "core/Global.h"
#include "core/Localization.h"
#include "core/UI.h"

#include <QCoreApplication>
#include <QJSEngine>

AppWindowListener::AppWindowListener(QObject *parent)
    : QObject(parent), m_trayFactory([] { return QtTray::createForDesktop(); })
{
    m_flickerTimer.setInterval(kFlickerMs);
    connect(&m_flickerTimer, &QTimer::timeout, this, &AppWindowListener::flickerTick);
}

AppWindowListener *AppWindowListener::getInstance()
{
    // Created on first use and never deleted, so no destructor runs during static teardown.
    static AppWindowListener *const listener = new AppWindowListener;
    return listener;
}

AppWindowListener *AppWindowListener::create(QQmlEngine *, QJSEngine *)
{
    auto *self = getInstance();
    // Without this the QML engine would take ownership of the singleton and delete it while C++
    // still uses it.
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

void AppWindowListener::init(WindowControl *control)
{
    // Only the first non-null control is accepted; a later one is ignored and its ownership stays
    // with the caller.
    if (m_control || !control)
        return;
    m_control = control;
    control->setParent(this);
    control->setCloseIntercepted(true);
    control->setFrameless(true);
    connect(control, &WindowControl::closeRequested, this, &AppWindowListener::onWindowClose);
    connect(control, &WindowControl::focusGained, this, &AppWindowListener::onWindowFocus);
    connect(control, &WindowControl::stateChanged, this, &AppWindowListener::windowChanged);
    // A control that is already ready may not signal again, so that case is handled directly.
    if (control->isReady())
        onReady();
    else
        connect(control, &WindowControl::ready, this, &AppWindowListener::onReady, Qt::SingleShotConnection);
}

void AppWindowListener::onReady()
{
    if (m_ready)
        return;
    m_ready = true;
    if (m_control)
        m_control->center();
    // The queue is moved out before it runs, and m_ready is already set, so a preset requested
    // from inside a call applies at once instead of changing the list being iterated.
    const auto calls = std::move(m_pendingCalls);
    m_pendingCalls.clear();
    for (const auto &call : calls)
        call();
    emit readyChanged();
    // Shown last, so the window first appears with the queued size and position, and after
    // readyChanged handlers have run.
    if (m_control)
        m_control->show();
}

void AppWindowListener::whenReady(std::function<void()> apply)
{
    if (m_ready && m_control)
        apply();
    else
        m_pendingCalls.append(std::move(apply));
}

void AppWindowListener::setDefaultWindowSize()
{
    whenReady([this] {
        m_control->setResizable(true);
        m_control->setMinimumSize(QSize(800, 600));
        m_control->setSize(QSize(950, 680));
        // Centring follows the resize because the centred position depends on the new size.
        m_control->center();
        emit windowChanged();
    });
}

void AppWindowListener::setLoginWindowSize()
{
    whenReady([this] {
        m_control->setResizable(false);
        m_control->setSize(QSize(500, 500));
        m_control->center();
        emit windowChanged();
    });
}

void AppWindowListener::setRegisterWindowSize()
{
    whenReady([this] {
        m_control->setResizable(false);
        m_control->setSize(QSize(500, 800));
        m_control->center();
        emit windowChanged();
    });
}

void AppWindowListener::setFindPasswordWindowSize()
{
    whenReady([this] {
        m_control->setSize(QSize(500, 700));
        m_control->setResizable(false);
        m_control->center();
        emit windowChanged();
    });
}

void AppWindowListener::showWindow()
{
    if (m_control)
        m_control->show();
    Global::instance()->setForeground(true);
}

void AppWindowListener::closeWindow()
{
    if (!m_control)
        return;
    if (Global::instance()->isLogin()) {
        // Hidden, the window comes back only through the tray icon; without one
        // shown it would be lost with the process still running.
        if (m_tray && m_tray->isShown())
            m_control->hide();
        else
            m_control->minimize();
        // Runs for both the hidden and the minimised window; showWindow() sets it back to true.
        Global::instance()->setForeground(false);
        return;
    }
    m_control->hide();
    m_control->destroy();
}

void AppWindowListener::onWindowClose()
{
    if (m_control && m_control->isCloseIntercepted())
        closeWindow();
}

void AppWindowListener::onWindowFocus()
{
    cancelFlickerTray();
    NotificationController::resetBadgeCounter();
    emit windowFocused();
}

void AppWindowListener::initTray()
{
    if (m_trayInited)
        return;
    m_trayInited = true;
    // An empty factory yields a NullTray, so the calls below need no check for that case.
    m_tray = m_trayFactory ? m_trayFactory() : std::make_unique<NullTray>();
    setTrayIcon();
    connect(m_tray.get(), &Tray::leftClicked, this, &AppWindowListener::showWindow);
    connect(m_tray.get(), &Tray::menuTriggered, this, &AppWindowListener::onTrayMenu);
    m_tray->setToolTip(lg(QStringLiteral("Kavrel")));
    // The keys are what onTrayMenu() compares; the entries with empty keys match none of its
    // branches.
    m_tray->setMenu({
        {QStringLiteral("my"), lg(QStringLiteral("My Info"))},
        {QStringLiteral("settings"), lg(QStringLiteral("Settings"))},
        {QString(), QString(), true},
        {QStringLiteral("show"), lg(QStringLiteral("Show App"))},
        {QString(), QString(), true},
        {QStringLiteral("exit"), lg(QStringLiteral("Exit App"))},
    });
    m_tray->show();
    emit trayChanged();
}

void AppWindowListener::removeTray()
{
    // Stopped first, as a running timer would go on toggling the blank flag with no tray. Clearing
    // m_trayInited lets initTray() build a new one.
    m_flickerTimer.stop();
    m_tray.reset();
    m_trayInited = false;
    m_trayIconBlank = false;
    emit trayChanged();
}

void AppWindowListener::flickerTray()
{
    // Restarts a running flicker from a known state. The icon goes blank at once, returns after
    // 500 ms and is blank again at 1000 ms.
    cancelFlickerTray();
    setTrayIconNull();
    m_flickerTimer.start();
}

void AppWindowListener::cancelFlickerTray()
{
    m_flickerTimer.stop();
    setTrayIcon();
}

void AppWindowListener::flickerTick()
{
    if (m_trayIconBlank)
        setTrayIcon();
    else
        setTrayIconNull();
}

void AppWindowListener::setTrayIcon()
{
    if (m_tray)
        m_tray->setIcon(Global::assetPath(QStringLiteral("images/favicon.ico")));
    // The icon is set on each call, but trayChanged is emitted only when the flag really flips.
    if (m_trayIconBlank) {
        m_trayIconBlank = false;
        emit trayChanged();
    }
}

void AppWindowListener::setTrayIconNull()
{
    if (m_tray)
        m_tray->setIcon(Global::assetPath(QStringLiteral("images/favicon_null.ico")));
    if (!m_trayIconBlank) {
        m_trayIconBlank = true;
        emit trayChanged();
    }
}

void AppWindowListener::onTrayMenu(const QString &key)
{
    if (key == QLatin1String("my")) {
        showWindow();
        // The returned task can be dropped: QCoro starts it at the call and it runs on without its
        // handle.
        AppRouter::navigateTo(QStringLiteral("/pages/myinfo"));
    } else if (key == QLatin1String("settings")) {
        showWindow();
        AppRouter::navigateTo(QStringLiteral("/pages/my"));
    } else if (key == QLatin1String("show")) {
        showWindow();
    } else if (key == QLatin1String("exit")) {
        exit();
    }
}

void AppWindowListener::exit()
{
    UI::confirm(lg(QStringLiteral("Are you sure to exit the app?")), [this] { quitApp(); });
    showWindow();
}

// Unlike closeWindow(), this ignores the sign-in state, so a signed-in user's window is destroyed
// too.
void AppWindowListener::quitApp()
{
    if (m_control) {
        m_control->hide();
        m_control->destroy();
    } else {
        QCoreApplication::quit();
    }
}

void AppWindowListener::minimize()
{
    if (m_control)
        m_control->minimize();
}

void AppWindowListener::maximize()
{
    if (m_control)
        m_control->maximize();
}

void AppWindowListener::restore()
{
    if (m_control)
        m_control->restore();
}

bool AppWindowListener::isMaximized() const
{
    return m_control && m_control->isMaximized();
}

void AppWindowListener::toggleMaximize()
{
    // The state is read from the control rather than stored here, so changes made outside this
    // class count as well.
    if (isMaximized())
        restore();
    else
        maximize();
}

void AppWindowListener::startDrag()
{
    if (m_control)
        m_control->startDrag();
}

void AppWindowListener::startResize(int edges)
{
    // The edges arrive as an int of combined Qt::Edge bits, for example left (2) and top (1) as 3.
    if (m_control)
        m_control->startResize(Qt::Edges(edges));
}
