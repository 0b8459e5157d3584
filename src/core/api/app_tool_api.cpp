#include "core/api/app_tool_api.h"

#include "core/api/api_common_p.h"

using namespace api_detail;

namespace api {

QCoro::Task<Reply> appToolsWorkScreen()
{
    return reply(Request::get(kPrefix + QStringLiteral("app_tool/work_screen"), {}, false));
}

} // namespace api
