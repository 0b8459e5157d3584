/*
 * Turns a decoded reply body into a Reply, with absent fields left as empty strings or null
 * variants.
 */
#include "core/api/ApiTypes.h"

namespace api {

Reply Reply::fromBody(const QVariantMap &body)
{
    Reply r;
    r.message = body.value(QStringLiteral("message")).toString();
    r.status = body.value(QStringLiteral("status")).toString();
    r.data = body.value(QStringLiteral("data"));
    r.lastPage = body.value(QStringLiteral("meta")).toMap().value(QStringLiteral("last_page"));
    return r;
}

std::optional<QVariantMap> Reply::record() const
{
    // A list or missing data gives nothing, which a caller can tell from an empty object.
    if (data.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return data.toMap();
}

QString Reply::fileAddress() const
{
    return data.toMap().value(QStringLiteral("file")).toString();
}

} // namespace api
