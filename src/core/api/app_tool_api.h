#pragma once

#include "core/api/ApiTypes.h"

#include <QCoroTask>

namespace api {

// The work-screen service items; no toast.
QCoro::Task<Reply> appToolsWorkScreen();

} // namespace api
