#include "messaging/UserSettings.h"

#include <QVariantList>

QVariantMap settingValues(const QVariantMap &userInfo)
{
    QVariantMap out;
    const QVariantList groups = userInfo.value(QStringLiteral("settings")).toList();
    for (const QVariant &group : groups) {
        const QVariantMap options = group.toMap().value(QStringLiteral("options")).toMap();
        for (auto it = options.cbegin(); it != options.cend(); ++it)
            out.insert(it.key(), it.value().toMap().value(QStringLiteral("value")));
    }
    return out;
}
