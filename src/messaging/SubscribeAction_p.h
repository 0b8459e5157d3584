#pragma once

#include "messaging/SocketMessage.h"

#include <QString>

#include <functional>

// The callbacks that run when the service confirms or ends a subscription of the
// push channel. Registrations last for the life of the process: every confirmation
// (one per connect) runs its callback again.
class SubscribeAction
{
public:
    using Callback = std::function<void()>;

    // Handles the "subscribe" and "un-subscribe" frames.
    static void init();
    // Stores the callback under the name (replacing an earlier one) and adds the name
    // to the channel's subscriptions.
    static void add(const QString &name, Callback callback);
    // A callback for the end of a subscription; it runs once and is then removed.
    static void addUnSubscribe(const QString &name, Callback callback);

    // {"name": confirmed}: runs that name's callback, if any.
    static void onSubscribe(const SocketMessage &message);
    // {"name": ended}: runs and removes that name's end callback, if any.
    static void onUnSubscribe(const SocketMessage &message);

    // Tests: forget every callback.
    static void resetForTest();
};
