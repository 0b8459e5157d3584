#pragma once

#include <QVariantMap>
#include <QCoroTask>

namespace api {

// System notices; no toast. (The notice counter is polled by WidgetNotify.)
QCoro::Task<QVariantMap> getNotifyList(QVariantMap query); // "page", "pagesize", "type"

} // namespace api
