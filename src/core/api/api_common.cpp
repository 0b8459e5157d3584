/*
 * Shared steps of the endpoint calls: encrypting a field, building a path with an id, and wrapping
 * requests or errors as reply tasks.
 */
#include "core/api/api_common_p.h"

#include "core/Localization.h"
#include "core/Log.h"
#include "core/VymEncrypt.h"

#include <QLoggingCategory>

namespace api_detail {

QString encrypt(const QString &plain)
{
    try {
        return VymEncrypt::encode(plain);
    } catch (const CryptoError &e) {
        qCWarning(lcApi) << "field encryption failed:" << e.what();
        throw RequestError(RequestError::Invalid, lg(QStringLiteral("Network anomaly")));
    }
}

QCoro::Task<api::Reply> failed(RequestError error)
{
    throw error;
    // Not reached, but it makes this a coroutine, so the error surfaces when the task is awaited.
    co_return {};
}

QCoro::Task<api::Reply> reply(QCoro::Task<QVariantMap> request)
{
    co_return api::Reply::fromBody(co_await std::move(request));
}

QString withId(const QString &path, const QString &id)
{
    return kPrefix + path + QLatin1Char('/') + Request::pathSegment(id);
}

} // namespace api_detail
