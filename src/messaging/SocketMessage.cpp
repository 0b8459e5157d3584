#include "messaging/SocketMessage.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <optional>

QVariantMap SocketMessage::dataMap() const
{
    return data.typeId() == QMetaType::QVariantMap ? data.toMap() : QVariantMap();
}

QString SocketMessage::subscriptionName() const
{
    return dataMap().value(QStringLiteral("name")).toString();
}

namespace {

// Printable ASCII without quote or backslash: its JSON text is the text in quotes.
bool isPlain(const QString &s)
{
    return std::all_of(s.cbegin(), s.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7f && c != QLatin1Char('"') && c != QLatin1Char('\\');
    });
}

// An object of plain texts (an acknowledgement, a receipt) written directly; the map's
// order is the one QJsonObject writes for such keys.
std::optional<QString> plainObjectText(const QVariant &data)
{
    if (data.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = data.toMap();
    QString out(QLatin1Char('{'));
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return std::nullopt;
        const QString value = it.value().toString();
        if (!isPlain(it.key()) || !isPlain(value))
            return std::nullopt;
        if (it != map.cbegin())
            out += QLatin1Char(',');
        out += QLatin1Char('"') + it.key() + QStringLiteral("\":\"") + value + QLatin1Char('"');
    }
    return out + QLatin1Char('}');
}

} // namespace

QString SocketMessage::jsonText(const QJsonValue &value)
{
    // Keys, ids and base64 texts need no escaping: quoted as they stand.
    if (value.isString()) {
        const QString s = value.toString();
        if (isPlain(s))
            return QLatin1Char('"') + s + QLatin1Char('"');
    }
    // QJsonDocument writes only arrays and objects: wrap the value and unwrap the text.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

QString SocketMessage::toString() const
{
    // QJsonObject sorts its keys; the frame is written by hand to keep flag, data, time.
    const std::optional<QString> plain = plainObjectText(data);
    const QString payload = plain ? *plain
                                  : jsonText(data.isValid() ? QJsonValue::fromVariant(data) : QJsonValue(QString()));
    return QStringLiteral("{\"flag\":") + jsonText(flag) + QStringLiteral(",\"data\":") + payload
           + QStringLiteral(",\"time\":") + jsonText(time) + QLatin1Char('}');
}

SocketMessage SocketMessage::fromJson(const QJsonObject &frame)
{
    SocketMessage m;
    m.flag = frame.value(QStringLiteral("flag")).toString();
    const QJsonValue data = frame.value(QStringLiteral("data"));
    if (data.isObject())
        m.data = data.toObject().toVariantMap();
    else if (data.isUndefined() || data.isNull())
        m.data = QString();
    else
        m.data = data.toVariant();
    m.time = frame.value(QStringLiteral("time")).toString();
    return m;
}
