#include "core/api/notify_api.h"

#include "core/api/api_common_p.h"

using namespace api_detail;

namespace api {

QCoro::Task<Reply> getNotifyList(int page, int pageSize, QString type)
{
    const QVariantMap query{{QStringLiteral("page"), page},
                            {QStringLiteral("pagesize"), pageSize},
                            {QStringLiteral("type"), type}};
    return reply(Request::get(kPrefix + QStringLiteral("notify/list"), query, false));
}

} // namespace api
