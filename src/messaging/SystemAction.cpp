/*
 * Connects the "system" frames of the push channel to the end of a session, and shows message
 * banners and the phone sheet through hooks and UI calls. A frame passes from handle() to error(),
 * which awaits the installed handler or endSessionLocally(). The hooks live in one shared static,
 * so other code can install them at any time, even while one is being awaited.
 */
#include "messaging/SystemAction.h"

#include "core/AppNotifier.h"
#include "core/AppRouter.h"
#include "core/Global.h"
#include "core/LocalStorage.h"
#include "core/Localization.h"
#include "messaging/SocketService.h"
#include "messaging/SubscribeAction_p.h"
#include "core/UI.h"
#include "core/VymEncrypt.h"
#include "core/WidgetNotify.h"
#include "core/Log.h"

#include <QLoggingCategory>
#include <QUrl>

namespace {

struct Hooks
{
    SystemAction::SessionEndedHandler sessionEnded;
    SystemAction::InAppMessagePresenter presenter;
    std::function<bool()> callRinging;
    bool ending = false;
};

Hooks &hooks()
{
    static Hooks h;
    return h;
}

} // namespace

QCoro::Task<void> SystemAction::init()
{
    // "theme" (absent: "white") and "locale" (empty: the system's language).
    AppNotifier::instance()->restoreFromStorage();
    // The returned task is dropped; the coroutine runs on by itself and owns the message, which
    // was moved into it.
    SocketService::addMessageListener(QStringLiteral("system"), [](SocketMessage m) { handle(std::move(m)); });
    SubscribeAction::init();
    co_return;
}

QCoro::Task<void> SystemAction::handle(SocketMessage message)
{
    const QVariantMap data = message.dataMap();
    if (data.value(QStringLiteral("type")).toString() == QLatin1String("error"))
        co_await error(data);
}

QCoro::Task<void> SystemAction::error(QVariantMap data)
{
    const QVariant what = data.value(QStringLiteral("data"));
    // The type is checked first because toString() would also convert other values, such as
    // numbers.
    if (what.typeId() != QMetaType::QString || what.toString() != QLatin1String("no-login"))
        co_return;
    Hooks &h = hooks();
    // Frames that follow while the clean-up runs end nothing more.
    if (h.ending)
        co_return;
    h.ending = true;
    qCInfo(lcSystem) << "the service ended the session";
    try {
        // A local copy keeps the function and its captures alive across the await, even if the
        // hook is replaced meanwhile.
        const SessionEndedHandler handler = h.sessionEnded;
        if (handler)
            co_await handler();
        else
            co_await endSessionLocally();
    } catch (const std::exception &e) {
        qCWarning(lcSystem).noquote() << "ending the session failed:" << e.what();
    }
    // Reached after a logged failure too, so a later "no-login" can end the next session.
    h.ending = false;
}

QCoro::Task<void> SystemAction::endSessionLocally()
{
    // A dead session must not reconnect, and its keys must not outlive it.
    SocketService::closedByUser = true;
    // The user record and the counters are cleared before the first suspension, so code that runs
    // while close() waits no longer finds the old ones.
    Global::instance()->setUserInfo(UserInfo());
    WidgetNotify::getInstance()->clear();
    co_await SocketService::close();
    LocalStorage::remove(QStringLiteral("token"));
    LocalStorage::remove(QStringLiteral("info"));
    VymEncrypt::clearUserPem();
    AppRouter::setTabPageName(QStringLiteral("index"));
    // The login page replaces the whole window; the task ends when it closes.
    AppRouter::navigateTo(QStringLiteral("/pages/login"), {.clearStack = true,
                                                           .navigator = AppRouter::rootNavigator(),
                                                           .transition = PageTransition::FullScreenDialog});
}

void SystemAction::setSessionEndedHandler(SessionEndedHandler handler)
{
    hooks().sessionEnded = std::move(handler);
}

QCoro::Task<void> SystemAction::showInAppMessage(Conversation chat, Message message)
{
    Hooks &h = hooks();
    // With no check installed, a call counts as not ringing.
    if (h.callRinging && h.callRinging())
        co_return;
    if (!h.presenter)
        co_return;
    // Copied for the same reason as the handler in error(): the hook may change while the banner
    // is up.
    const InAppMessagePresenter presenter = h.presenter;
    co_await presenter(std::move(chat), std::move(message), inAppMessageDurationMs);
}

void SystemAction::setInAppMessagePresenter(InAppMessagePresenter presenter)
{
    hooks().presenter = std::move(presenter);
}

void SystemAction::setCallRingingCheck(std::function<bool()> check)
{
    hooks().callRinging = std::move(check);
}

bool SystemAction::isDialable(const QString &number)
{
    bool digit = false;
    // Compares with '0' to '9' directly, so digits of other scripts are refused. "+1 (20) 3"
    // passes, "12a" stops at the "a", and "+-" or an empty text ends with no digit and gives
    // false.
    for (const QChar c : number) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = true;
        else if (c != QLatin1Char('+') && c != QLatin1Char('-') && c != QLatin1Char(' ') && c != QLatin1Char('(')
                 && c != QLatin1Char(')'))
            return false;
    }
    return digit;
}

void SystemAction::showPhoneSheet(const QStringList &numbers)
{
    QList<ActionSheetItem> items;
    for (const QString &number : numbers) {
        if (!isDialable(number))
            continue;
        ActionSheetItem item;
        item.title = lg(QStringLiteral("Call %phone%"), {{QStringLiteral("phone"), number}});
        item.titleStyle = {QColor(0x21, 0x96, 0xF3), 18};
        // Captures the number by value, since the tap comes after the loop's reference is gone.
        item.onTap = [number] {
            QUrl link;
            // Scheme and path are set separately, so the number is never parsed as a whole link.
            link.setScheme(QStringLiteral("tel"));
            link.setPath(number);
            SystemOpener::get()->openUrl(link);
        };
        items.append(item);
    }
    // With no dialable number, no empty sheet opens.
    if (items.isEmpty())
        return;
    UI::showActionSheet(items, lg(QStringLiteral("Making phone calls")));
}
