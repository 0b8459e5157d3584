/*
 * Flattens the nested settings of a user record into one map, from which the announce switches are
 * then read by key.
 */
#include "messaging/UserSettings.h"

#include <QVariantList>

QVariantMap settingValues(const QVariantMap &userInfo)
{
    QVariantMap out;
    const QVariantList groups = userInfo.value(QStringLiteral("settings")).toList();
    for (const QVariant &group : groups) {
        const QVariantMap options = group.toMap().value(QStringLiteral("options")).toMap();
        // A key found in two groups keeps the later group's value.
        for (auto it = options.cbegin(); it != options.cend(); ++it)
            out.insert(it.key(), it.value().toMap().value(QStringLiteral("value")));
    }
    return out;
}

MessageOptions MessageOptions::fromValues(const QVariantMap &values)
{
    auto on = [&values](const char *name) {
        // Compared as text, so a numeric 0 also turns it off, while a boolean false reads "false"
        // and stays on.
        return values.value(QLatin1String(name)).toString() != QLatin1String("0");
    };
    MessageOptions o;
    o.newMessagePush = on("new_msg_push");
    o.newMessageRemind = on("new_msg_remind");
    o.sound = on("open_remind_sound");
    o.vibrate = on("open_remind_vibrate");
    return o;
}
