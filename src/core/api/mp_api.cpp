#include "core/api/mp_api.h"

#include "core/api/api_common_p.h"

using namespace api_detail;

namespace api {

QCoro::Task<Reply> getMyAppCommonly()
{
    return reply(Request::get(kPrefix + QStringLiteral("mp/commonly"), {}, false));
}

QCoro::Task<Reply> getMyAppFavorite(QString lastDataId, int pageSize)
{
    const QVariantMap query{{QStringLiteral("last_data_id"), lastDataId}, {QStringLiteral("pagesize"), pageSize}};
    return reply(Request::get(kPrefix + QStringLiteral("mp/my_favorite"), query, false));
}

} // namespace api
