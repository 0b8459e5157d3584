// The application's presenter: the call page as a full-screen popup, the mini window in
// the window's overlay, the incoming-call card in the in-app banner.

#include "calls/CallSignals.h"
#include "calls/CallVideoViews.h"
#include "core/Log.h"
#include "calls/VideoCaller.h"
#include "calls/VymCall.h"

#include "core/AppRouter.h"
#include "core/AppWindowListener.h"
#include "shell/InAppNotification.h"
#include "core/Localization.h"
#include "core/Startup.h"
#include "messaging/SystemAction.h"
#include "core/UI.h"

#include "messaging/ImMessageAction.h"
#include "core/SharedRules.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

namespace {

const QString kQmlBase = QStringLiteral("qrc:/Kavrel/Calls/");

// A visible window wins; failing that a hidden one will do, so a caller still gets a window while
// the application is out of sight. Null when there is no Qt Quick window at all.
QQuickWindow *mainWindow()
{
    for (QWindow *w : QGuiApplication::topLevelWindows())
        if (auto *q = qobject_cast<QQuickWindow *>(w); q && q->isVisible())
            return q;
    for (QWindow *w : QGuiApplication::topLevelWindows())
        if (auto *q = qobject_cast<QQuickWindow *>(w))
            return q;
    return nullptr;
}

// Builds a view of this module in the window's engine, under `parent`.
QQuickItem *createView(const QString &file, QQuickItem *parent, const QVariantMap &properties)
{
    QQmlEngine *engine = parent ? qmlEngine(parent) : nullptr;
    if (!engine) {
        // An item created from C++ has no QML engine of its own, so the nearest ancestor that has
        // one supplies it.
        for (QQuickItem *p = parent; p && !engine; p = p->parentItem())
            engine = qmlEngine(p);
    }
    if (!engine)
        return nullptr;
    QQmlComponent component(engine, QUrl(kQmlBase + file));
    QObject *object = component.createWithInitialProperties(properties, qmlContext(parent));
    auto *item = qobject_cast<QQuickItem *>(object);
    // Null both when the file fails to load and when its root is not an item; in the second case
    // the object exists and has to be deleted here.
    if (!item) {
        qCWarning(lcCalls).noquote() << "a call view failed to load:" << component.errorString();
        delete object;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::JavaScriptOwnership);
    // This sets the visual parent only, not the QObject parent.
    item->setParentItem(parent);
    return item;
}

// Holds its card, banner and mini window through QPointers, because others may destroy them first;
// each use therefore tests for null.
class QmlCallPresenter : public CallPresenter
{
public:
    void toast(const QString &text) override { UI::showToast(lg(text)); }
    void dialog(const QString &text) override { core::logged(UI::dialog(text), lcCalls(), "dialog"); }

    void showRingCard(RingCard card) override
    {
        // The card before this one stood for a ring the coordinator has moved on from.
        if (m_cardGone)
            *m_cardGone = {};
        // The callback is shared by the banner, the view's destroyed signal and dismissRingCard().
        // Whichever comes first swaps it for an empty function before running it, so it runs at
        // most once, even if it leads back here.
        auto gone = std::make_shared<std::function<void()>>(std::move(card.onDismiss));
        m_cardGone = gone;
        const auto dismissed = [gone] {
            if (auto f = std::exchange(*gone, {}))
                f();
        };
        QQuickWindow *window = mainWindow();
        InAppNotification *banner = InAppNotification::of(window ? window->contentItem() : nullptr);
        if (!banner) {
            qCWarning(lcCalls) << "no banner to ring in";
            // With nothing to show, the dismissal is reported at once, so the coordinator is not
            // left with a ring that has no card.
            dismissed();
            return;
        }
        QQuickItem *view = createView(QStringLiteral("CallIncoming.qml"), banner,
                                      {{QStringLiteral("peer"), QVariant::fromValue(card.peer)}, {QStringLiteral("isVideo"), card.isVideo}});
        if (!view) {
            dismissed();
            return;
        }
        // The call's pictures are set up while it rings, not when it is accepted.
        if (card.isVideo && window)
            CallVideoViews::prepare(window->contentItem());
        m_card = view;
        m_banner = banner;
        // The banner runs onDismiss only for a card that has begun to slide in: one
        // replaced or dismissed before that just goes, and its ring ends with it.
        QObject::connect(view, &QObject::destroyed, dismissed);
        banner->showBanner(view, card.durationMs, dismissed);
    }

    void dismissRingCard(bool animated) override
    {
        // Taken out first, so this presenter no longer refers to the callback while the card is
        // being removed.
        const auto gone = std::exchange(m_cardGone, nullptr);
        if (m_card && m_banner && m_card->parentItem() && m_card->parentItem() == m_banner->banner()) {
            m_banner->dismissProgramatically(animated);
        } else if (m_card && !m_card->parentItem()) {
            // Still waiting for the banner before it to leave: it never shows.
            delete m_card.data();
        }
        // Cleared before the callback below, so a new card shown from inside that callback stays
        // remembered. The callback is empty by then if the banner or the destroyed signal has run
        // it.
        m_card = nullptr;
        if (gone)
            if (auto f = std::exchange(*gone, {}))
                f();
    }

    void openCallPage() override
    {
        // The coroutine lambda captures nothing: the lambda object dies with this statement while
        // its body may still be suspended, so a capture would dangle.
        core::logged(
            []() -> QCoro::Task<> {
                co_await UI::fullScreenPopup(QUrl(kQmlBase + QStringLiteral("CallPage.qml")), {}, false);
            }(),
            lcCalls(), "call page");
    }

    void openMiniWindow(double left, double top) override
    {
        // At most one mini window exists; a second request leaves the first where it is.
        if (m_mini)
            return;
        QQuickWindow *window = mainWindow();
        if (!window)
            return;
        // The mini window becomes a sibling of the menu layer, or a child of the window's content
        // when there is no menu layer. The x and y given are relative to that parent.
        QQuickItem *overlay = UI::instance()->menuLayer() ? UI::instance()->menuLayer()->parentItem()
                                                          : window->contentItem();
        QQuickItem *view = createView(QStringLiteral("VideoCallMini.qml"), overlay,
                                      {{QStringLiteral("x"), left}, {QStringLiteral("y"), top}});
        if (!view)
            return;
        // Places it above siblings with a lower z, whatever order they were added in.
        view->setZ(1000);
        m_mini = view;
    }

    void closeMiniWindow() override
    {
        if (m_mini) {
            // "leave" is found by name at run time, so renaming it in the QML file still compiles.
            // On the view's own thread it runs before this call returns, while the view is still
            // whole; deleteLater() removes the view afterwards.
            QMetaObject::invokeMethod(m_mini, "leave");
            m_mini->deleteLater();
        }
        // Forgotten at once, so openMiniWindow() can make a new one before the old one is really
        // deleted.
        m_mini = nullptr;
    }

    void showMainWindow() override { AppWindowListener::getInstance()->showWindow(); }
    bool firstFrameDrawn() const override { return Startup::firstFrameDrawn(); }

    QSize windowSize() const override
    {
        QQuickWindow *window = mainWindow();
        // Without a window the answer is 950 by 680, not an empty size.
        return window ? window->size() : QSize(950, 680);
    }

    void releaseFocus() override
    {
        if (QQuickWindow *window = mainWindow())
            if (QQuickItem *focused = window->activeFocusItem())
                focused->setFocus(false);
    }

    // The desktop has no wake lock of its own to hold.
    void keepAwake(bool) override {}

private:
    QPointer<QQuickItem> m_card;
    // The shown card's onDismiss until it has run.
    std::shared_ptr<std::function<void()>> m_cardGone;
    QPointer<InAppNotification> m_banner;
    QPointer<QQuickItem> m_mini;
};

} // namespace

// The caller owns the presenter returned.
CallPresenter *makeQmlCallPresenter()
{
    return new QmlCallPresenter;
}

// Registers the same QML file that openCallPage() opens directly by its URL.
void Calls::registerPages()
{
    AppRouter::registerPage(QStringLiteral("CallPage"), QUrl(kQmlBase + QStringLiteral("CallPage.qml")));
}

void Calls::install()
{
    // Bound by reference, as the assignments below must change the engine's own hooks, not a copy.
    auto &hooks = ImMessageAction::hooks();
    hooks.callWakeup = [](QVariantMap message) { CallSignals::callWakeup(std::move(message)); };
    hooks.isCallToken = [](QString uuid) { return VideoCaller::isMyToken(uuid); };
    hooks.cancelCall = [] {
        // The hook returns without waiting for the cancel to finish; a failure ends up in the log.
        core::logged(VymCall::getInstance()->cancel(), lcCalls(), "the service refused the call");
    };
    // Passes a function, not a value, so the ringing state is read at the time of asking.
    SystemAction::setCallRingingCheck([] { return VideoCaller::isCalling(); });
}
