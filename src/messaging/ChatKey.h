#pragma once

#include <QString>
#include <QVariantMap>

// The chat key: which conversation a map (a message, a row, a record) describes.
namespace ChatKey {

// "<group_id>_<user_id>" (user id falling back to "id"); a bare "_" gives way to the
// map's own "uuid". One-to-one with user 42: "_42"; group 7: "7_".
QString of(const QVariantMap &map);
// The same key from the ids themselves; `uuid` stands in when both ids are empty.
QString of(const QString &groupId, const QString &userId, const QString &uuid);
// True exactly when "group_id" is present and not empty text.
bool isGroup(const QVariantMap &map);

} // namespace ChatKey
