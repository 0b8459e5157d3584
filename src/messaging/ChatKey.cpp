/*
 * Builds the text key under which a conversation is stored and looked up. The map version reads
 * the ids as text and hands them to the version that joins them.
 */
#include "messaging/ChatKey.h"

#include "core/SharedRules.h"

namespace {

// A key holding a null value counts as absent, just like a missing key.
bool present(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    return it != map.cend() && it->isValid() && !it->isNull();
}

} // namespace

QString ChatKey::of(const QVariantMap &map)
{
    const QString group = present(map, QStringLiteral("group_id")) ? core::idText(map.value(QStringLiteral("group_id")))
                                                                   : QString();
    QString user;
    if (present(map, QStringLiteral("user_id")))
        user = core::idText(map.value(QStringLiteral("user_id")));
    else if (present(map, QStringLiteral("id")))
        user = core::idText(map.value(QStringLiteral("id")));
    // A map without any id or uuid ends up with the key "_".
    return of(group, user,
              present(map, QStringLiteral("uuid")) ? core::idText(map.value(QStringLiteral("uuid"))) : QStringLiteral("_"));
}

QString ChatKey::of(const QString &groupId, const QString &userId, const QString &uuid)
{
    // Group "7" with user "42" gives "7_42", so a group's map that also carries a user id has
    // another key than "7_".
    const QString key = groupId + QLatin1Char('_') + userId;
    return key != QLatin1String("_") ? key : uuid;
}

bool ChatKey::isGroup(const QVariantMap &map)
{
    return present(map, QStringLiteral("group_id")) && !core::idText(map.value(QStringLiteral("group_id"))).isEmpty();
}
