#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// One inner frame of the push channel: its kind ("chat", "system", "subscribe",
// "un-subscribe"), its payload (a string-keyed map or a text) and its local sending
// time "yyyy-MM-dd HH:mm:ss".
struct SocketMessage
{
    QString flag;
    QVariant data = QString();
    QString time;

    SocketMessage() = default;
    SocketMessage(QString flag, QVariant data, QString time = {})
        : flag(std::move(flag)), data(std::move(data)), time(std::move(time))
    {
    }

    // The payload as a map; anything else (a text, a list, nothing) reads as empty.
    QVariantMap dataMap() const;
    // The channel a "subscribe" or "un-subscribe" frame confirms (its payload's "name").
    QString subscriptionName() const;
    // {"flag","data","time"}, keys in that order, compact.
    QString toString() const;
    // A frame object as received: a missing "flag", "data" or "time" is the empty text.
    static SocketMessage fromJson(const QJsonObject &frame);

    // The compact JSON text of one value (a string is quoted and escaped).
    static QString jsonText(const QJsonValue &value);
};
