#pragma once

#include "core/api/ApiTypes.h"

#include <QCoroTask>

namespace api {

// System notices; no toast. (The notice counter is polled by WidgetNotify.)
QCoro::Task<Reply> getNotifyList(int page, int pageSize, QString type);

} // namespace api
