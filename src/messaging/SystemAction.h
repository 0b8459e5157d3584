#pragma once

#include "messaging/SocketMessage.h"
#include "messaging/db/Records.h"

#include <QStringList>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>

// Starts the messaging engine at application start (before any login), handles the
// "system" frames of the push channel, shows the banner of a new message and offers
// the phone-number sheet.
class SystemAction
{
public:
    // Restores theme and locale, registers the "system" frame handler and the
    // subscription handlers. Nothing connects here: the channel starts after a login.
    static QCoro::Task<void> init();
    // {"type": "error", ...} goes to error(); other types are ignored.
    static QCoro::Task<void> handle(SocketMessage message);
    // {"data": "no-login"}: the service no longer knows the session; it ends here too.
    static QCoro::Task<void> error(QVariantMap data);
    // The banner of a received message for 5 seconds, unless a call is ringing;
    // completes when the banner is dismissed.
    static QCoro::Task<void> showInAppMessage(Conversation chat, Message message);
    // "Making phone calls": one entry per dialable number, in order; a tap hands the
    // "tel" link of its number to the system. Other texts get no entry.
    static void showPhoneSheet(const QStringList &numbers);
    // Only digits, "+", "-", spaces and parentheses, with at least one digit: text that
    // another user wrote becomes a "tel" link only then.
    static bool isDialable(const QString &number);

    // How a session ended by the service is cleared on this device. The session code
    // installs its own (its whole clean-up without the logout request, then the login
    // page); null restores the default, endSessionLocally.
    using SessionEndedHandler = std::function<QCoro::Task<void>()>;
    static void setSessionEndedHandler(SessionEndedHandler handler);
    // The default: the channel closed by request, the user record emptied, the notice
    // counters forgotten, "token" and "info" removed, the key pair forgotten, the first
    // tab selected, then "/pages/login" on the root navigator with the stack cleared.
    static QCoro::Task<void> endSessionLocally();

    // The banner itself (the conversation views provide it) and the test for a ringing
    // call (the call code provides it). Without a presenter no banner shows.
    using InAppMessagePresenter = std::function<QCoro::Task<void>(Conversation chat, Message message, int durationMs)>;
    static void setInAppMessagePresenter(InAppMessagePresenter presenter);
    static void setCallRingingCheck(std::function<bool()> check);

    static constexpr int inAppMessageDurationMs = 5000;
};
