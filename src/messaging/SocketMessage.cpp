#include "SocketMessage.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

QVariantMap SocketMessage::dataMap() const
{
    return data.typeId() == QMetaType::QVariantMap ? data.toMap() : QVariantMap();
}

QString SocketMessage::jsonText(const QJsonValue &value)
{
    // Keys, ids and base64 texts need no escaping: quoted as they stand.
    if (value.isString()) {
        const QString s = value.toString();
        const bool plain = std::all_of(s.cbegin(), s.cend(), [](QChar c) {
            return c.unicode() >= 0x20 && c.unicode() < 0x7f && c != QLatin1Char('"') && c != QLatin1Char('\\');
        });
        if (plain)
            return QLatin1Char('"') + s + QLatin1Char('"');
    }
    // QJsonDocument writes only arrays and objects: wrap the value and unwrap the text.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

QString SocketMessage::toString() const
{
    // QJsonObject sorts its keys; the frame is written by hand to keep flag, data, time.
    const QJsonValue payload = data.isValid() ? QJsonValue::fromVariant(data) : QJsonValue(QString());
    return QStringLiteral("{\"flag\":") + jsonText(flag) + QStringLiteral(",\"data\":") + jsonText(payload)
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
