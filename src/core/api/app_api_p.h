#pragma once

#include <QVariantMap>
#include <QCoroTask>

namespace api {

// "data" holds "version", "build", "text", "file", "update_status", or is no map
// when there is no update.
QCoro::Task<QVariantMap> checkAppUpdate();

} // namespace api
