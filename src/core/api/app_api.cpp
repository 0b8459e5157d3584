#include "app_api.h"

#include "api_common.h"

using namespace api_detail;

namespace api {

QCoro::Task<QVariantMap> checkAppUpdate()
{
    return Request::get(kPrefix + QStringLiteral("app/check_update"));
}

} // namespace api
