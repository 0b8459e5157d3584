#pragma once

#include <QVariantMap>
#include <QCoroTask>

// The work-screen service items; no toast.
QCoro::Task<QVariantMap> appToolsWorkScreen();
