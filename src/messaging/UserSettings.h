#pragma once

#include <QVariantMap>

// The user's option values by key, flattened from the groups of "settings" in a user
// record (each option carries its "value"). Shared by the session and the engine's
// announce rules so both read the same switch.
QVariantMap settingValues(const QVariantMap &userInfo);

// The options that decide how a received message is announced. An option is on unless
// its value is "0" (a missing one is on).
struct MessageOptions
{
    bool newMessagePush = true;   // the banner while the window is in front
    bool newMessageRemind = true; // the tray and the sound while it is not
    bool sound = true;            // the sound while it is in front
    bool vibrate = true;

    static MessageOptions fromValues(const QVariantMap &values);

    bool operator==(const MessageOptions &other) const = default;
};
