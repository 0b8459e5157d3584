#pragma once

#include "core/api/ApiTypes.h"

#include <QCoroTask>

namespace api {

// "data" holds "version", "build", "text", "file", "update_status", or is no map
// when there is no update.
QCoro::Task<Reply> checkAppUpdate();

} // namespace api
