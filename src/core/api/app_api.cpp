#include "core/api/app_api_p.h"

#include "core/api/api_common_p.h"

using namespace api_detail;

namespace api {

// Starts the update check and hands back its typed reply task.
QCoro::Task<Reply> checkAppUpdate()
{
    return reply(Request::get(kPrefix + QStringLiteral("app/check_update")));
}

} // namespace api
