/*
 * Converts message states and kinds between enum values, stored numbers and names, using Qt's
 * meta-enum tables for the names.
 */
#include "messaging/model/MessageEnums.h"

#include <QMetaEnum>

namespace MessageStatus {

Value fromNumber(const QVariant &stored, Value fallback)
{
    if (!stored.isValid() || stored.isNull())
        return fallback;
    bool ok = false;
    const int number = stored.toInt(&ok);
    // Text that is no number ends as finish, not as the fallback, which only a missing or null
    // value gets.
    if (!ok)
        return finish;
    switch (number) {
    case sending:
    case finish:
    case error:
    case unread:
    case read:
    case downloading:
        return Value(number);
    default:
        return finish; // never written; shown as done rather than as pending
    }
}

QString text(Value value)
{
    return QStringLiteral("MessageStatus.") + QString::fromLatin1(QMetaEnum::fromType<Value>().valueToKey(value));
}

} // namespace MessageStatus

namespace MessageType {

Value fromString(const QString &name)
{
    // The flag is needed because a failed lookup returns -1, which is no Value.
    bool ok = false;
    const int value = QMetaEnum::fromType<Value>().keyToValue(name.toLatin1().constData(), &ok);
    return ok ? Value(value) : text;
}

QString name(Value value)
{
    return QString::fromLatin1(QMetaEnum::fromType<Value>().valueToKey(value));
}

} // namespace MessageType
