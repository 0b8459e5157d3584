/*
 * Keeps two maps from subscription name to callback and looks up the matching entry when a frame
 * reports a subscription confirmed or ended. Registration and frame handling share these maps
 * without a lock, as the push channel runs on the UI thread.
 */
#include "messaging/SubscribeAction_p.h"

#include "core/Log.h"
#include "messaging/SocketService.h"

#include <QHash>
#include <QLoggingCategory>

namespace {

QHash<QString, SubscribeAction::Callback> &events()
{
    static QHash<QString, SubscribeAction::Callback> map;
    return map;
}

QHash<QString, SubscribeAction::Callback> &unSubscribeEvents()
{
    static QHash<QString, SubscribeAction::Callback> map;
    return map;
}

void run(const SubscribeAction::Callback &callback, const QString &name)
{
    try {
        // An empty callback throws std::bad_function_call here, which is logged like other
        // standard exceptions.
        callback();
    } catch (const std::exception &e) {
        qCWarning(lcSubscribe).noquote() << "subscription callback of" << name << "failed:" << e.what();
    }
}

} // namespace

void SubscribeAction::init()
{
    SocketService::addMessageListener(QStringLiteral("subscribe"), [](SocketMessage m) { onSubscribe(m); });
    SocketService::addMessageListener(QStringLiteral("un-subscribe"), [](SocketMessage m) { onUnSubscribe(m); });
}

void SubscribeAction::add(const QString &name, Callback callback)
{
    events().insert(name, std::move(callback));
    SocketService::subscribe(name);
}

void SubscribeAction::addUnSubscribe(const QString &name, Callback callback)
{
    unSubscribeEvents().insert(name, std::move(callback));
}

void SubscribeAction::onSubscribe(const SocketMessage &message)
{
    const QString name = message.subscriptionName();
    const auto it = events().constFind(name);
    if (it == events().cend())
        return;
    // Copied because the callback may call add() and so replace or move the map entry it came
    // from.
    const Callback callback = *it;
    run(callback, name);
}

void SubscribeAction::onUnSubscribe(const SocketMessage &message)
{
    const QString name = message.subscriptionName();
    // Taken out before it runs, so a callback that registers again for this name keeps its new
    // entry. An unknown name yields an empty function.
    const Callback callback = unSubscribeEvents().take(name);
    if (callback)
        run(callback, name);
}

void SubscribeAction::resetForTest()
{
    events().clear();
    unSubscribeEvents().clear();
}
