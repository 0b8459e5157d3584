#include "core/api/notify_api.h"

#include "core/api/api_common_p.h"

using namespace api_detail;

namespace api {

QCoro::Task<QVariantMap> getNotifyList(QVariantMap query)
{
    return Request::get(kPrefix + QStringLiteral("notify/list"), std::move(query), false);
}

} // namespace api
