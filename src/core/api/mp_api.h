#pragma once

#include <QVariantMap>
#include <QCoroTask>

namespace api {

// Mini-programs; no toasts.
QCoro::Task<QVariantMap> getMyAppCommonly();
QCoro::Task<QVariantMap> getMyAppFavorite(QVariantMap query); // "last_data_id", "pagesize"

} // namespace api
