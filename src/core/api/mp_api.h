#pragma once

#include "core/api/ApiTypes.h"

#include <QCoroTask>

namespace api {

// Mini-programs; no toasts.
QCoro::Task<Reply> getMyAppCommonly();
// The page after the item `lastDataId` ("0" for the first).
QCoro::Task<Reply> getMyAppFavorite(QString lastDataId, int pageSize);

} // namespace api
