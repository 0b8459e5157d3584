#include "core/api/mp_api.h"

#include "core/api/api_common_p.h"

using namespace api_detail;

namespace api {

QCoro::Task<QVariantMap> getMyAppCommonly()
{
    return Request::get(kPrefix + QStringLiteral("mp/commonly"), {}, false);
}

QCoro::Task<QVariantMap> getMyAppFavorite(QVariantMap query)
{
    return Request::get(kPrefix + QStringLiteral("mp/my_favorite"), std::move(query), false);
}

} // namespace api
