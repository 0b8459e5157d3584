#include "messaging/model/MessageModel_p.h"

#include "messaging/model/MessageEnums.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

DbRows MessageModel::format(const DbRows &rows) const
{
    static const QString action = QStringLiteral("action"), content = QStringLiteral("content"),
                         createdAt = QStringLiteral("created_at"), data = QStringLiteral("data"),
                         groupId = QStringLiteral("group_id"), id = QStringLiteral("id"),
                         msgType = QStringLiteral("msg_type"), sendUserId = QStringLiteral("send_user_id"),
                         status = QStringLiteral("status"), time = QStringLiteral("time"),
                         type = QStringLiteral("type"), userId = QStringLiteral("user_id"),
                         uuid = QStringLiteral("uuid");
    DbRows out;
    out.reserve(rows.size());
    for (const QVariantMap &row : rows) {
        Reader r(row);
        const QVariant a = r.take(action), c = r.take(content), created = r.take(createdAt), g = r.take(groupId),
                       i = r.take(id), type_ = r.take(msgType), sender = r.take(sendUserId), st = r.take(status),
                       t = r.take(time), u = r.take(userId), key = r.take(uuid);
        QVariantMap m;
        put(m, action, a);
        put(m, createdAt, created);
        put(m, data, c);
        put(m, groupId, g);
        put(m, id, i);
        put(m, sendUserId, sender);
        put(m, status, int(MessageStatus::fromNumber(st, MessageStatus::sending)));
        put(m, time, t);
        put(m, type, type_);
        put(m, userId, u);
        put(m, uuid, key);
        out.append(std::move(m));
    }
    return out;
}

DbRows FailMessageModel::format(const DbRows &rows) const
{
    DbRows out;
    out.reserve(rows.size());
    for (const QVariantMap &row : rows) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(row.value(QStringLiteral("message")).toString().toUtf8(),
                                                          &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            throw FormatError("fail_message row holds no JSON object");
        QVariantMap m;
        m.insert(QStringLiteral("id"), row.value(QStringLiteral("id")));
        m.insert(QStringLiteral("uuid"), row.value(QStringLiteral("uuid")));
        m.insert(QStringLiteral("message"), doc.object().toVariantMap());
        m.insert(QStringLiteral("created_at"), row.value(QStringLiteral("created_at")));
        out.append(std::move(m));
    }
    return out;
}
