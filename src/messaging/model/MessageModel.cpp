#include "messaging/model/MessageModel_p.h"

#include "messaging/model/MessageEnums.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

DbRows MessageModel::format(const DbRows &rows) const
{
    return rows;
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
