#include "ChatLogic.h"

namespace {

bool present(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    return it != map.cend() && it->isValid() && !it->isNull();
}

// Ids arrive as texts or as JSON numbers; 42.0 reads "42".
QString idText(const QVariant &value)
{
    if (value.typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
    }
    return value.toString();
}

} // namespace

QString ChatLogic::getUUID(const QVariantMap &map)
{
    const QString group = present(map, QStringLiteral("group_id")) ? idText(map.value(QStringLiteral("group_id"))) : QString();
    QString user;
    if (present(map, QStringLiteral("user_id")))
        user = idText(map.value(QStringLiteral("user_id")));
    else if (present(map, QStringLiteral("id")))
        user = idText(map.value(QStringLiteral("id")));
    const QString key = group + QLatin1Char('_') + user;
    if (key != QLatin1String("_"))
        return key;
    return present(map, QStringLiteral("uuid")) ? idText(map.value(QStringLiteral("uuid"))) : key;
}

bool ChatLogic::isGroupChat(const QVariantMap &map)
{
    return present(map, QStringLiteral("group_id")) && !idText(map.value(QStringLiteral("group_id"))).isEmpty();
}
