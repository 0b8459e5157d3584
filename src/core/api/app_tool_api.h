#pragma once

#include <QVariantMap>
#include <QCoroTask>

namespace api {

// The work-screen service items; no toast.
QCoro::Task<QVariantMap> appToolsWorkScreen();

} // namespace api
