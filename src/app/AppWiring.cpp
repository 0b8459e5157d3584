#include "app/AppWiring.h"

#include "account/Account.h"
#include "messaging/BadgeAction.h"
#include "calls/CallSignals.h"
#include "messaging/ChatListModel.h"
#include "contacts/Contacts.h"
#include "conversations/Conversations.h"
#include "core/Global.h"
#include "messaging/ImMessageAction.h"
#include "core/Log.h"
#include "conversations/MessageText.h"
#include "account/qr/QrResultAction.h"
#include "core/RequestFeedback.h"
#include "core/SharedRules.h"
#include "shell/frame/ShellPages.h"
#include "messaging/SocketService.h"
#include "core/Startup.h"
#include "messaging/SystemAction.h"
#include "account/UserAction.h"
#include "core/WidgetNotify.h"

#include <QCoreApplication>

#include <exception>

namespace {

// A step that fails must not stop start-up: the user still gets the login page.
QCoro::Task<void> engineInit()
{
    co_await core::logged(SystemAction::init(), lcApp(), "system init");
    co_await core::logged(ImMessageAction::init(), lcApp(), "engine init");
}

QCoro::Task<void> sessionInit()
{
    co_await core::logged(UserAction::init(true), lcApp(), "session init");
}

void runResume()
{
    auto task = AppWiring::resume();
    Q_UNUSED(task);
}

} // namespace

namespace AppWiring {

void install()
{
    Startup::setEngineInit(engineInit);
    Startup::setSessionInit(sessionInit);
    Startup::setResumeHandler(runResume);

    Shell::registerPages();
    Account::registerPages();
    Calls::registerPages();
    Account::install();
    RequestFeedback::set(AccountRequestFeedback::instance());
    // The engine hands call signals to the call code; the banner yields to a ringing call.
    Calls::install();

    // Quitting closes the push channel cleanly (not awaited: the process is ending).
    QObject::connect(AppLifecycle::instance(), &AppLifecycle::detached, qApp, [] {
        SocketService::closedByUser = true;
        auto closing = SocketService::close();
        Q_UNUSED(closing);
    });

    Shell::setChatList(ChatListModel::instance());
    Conversations::install();
    Contacts::install();
    // Links in message text and scanned codes share one handler of the application's links.
    MessageText::setAppLinkHandler([](const QString &link) { return QrResultAction::openAppLink(link, false); });
    QObject::connect(ImMessageAction::instance(), &ImMessageAction::chatBadgeChanged, qApp,
                     [](int count) { BadgeAction::put(count, QStringLiteral("chat"), QStringLiteral("index")); });
}

QCoro::Task<void> resume()
{
    if (!Shell::indexPageShown() || SocketService::closedByUser)
        co_return;
    if (Global::instance()->appStatus() == Global::Normal)
        SocketService::setAppStatus(Global::Receiving);
    try {
        co_await ImMessageAction::getOfflineMessage();
    } catch (const std::exception &) {
        qCWarning(lcApp).noquote() << QStringLiteral("catch-up on resume failed");
    }
    if (Global::instance()->appStatus() == Global::Receiving)
        SocketService::setAppStatus(Global::Normal);
    WidgetNotify::getInstance()->doneNotifyRequest();
}

} // namespace AppWiring
