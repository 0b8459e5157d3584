#pragma once

#include "core/Request.h"

#include <QString>
#include <QVariantMap>
#include <QCoroTask>

// Shared by the endpoint files only.
namespace api_detail {

inline const QString kPrefix = QStringLiteral("/api/v1/user/");

// The field encryption of the service; a failure refuses the call before sending.
QString encrypt(const QString &plain);

// A task that fails at once (for functions that must act before any await).
QCoro::Task<QVariantMap> failed(RequestError error);

// kPrefix + path + "/" + one encoded id segment. Throws RequestError(Invalid).
QString withId(const QString &path, const QString &id);

} // namespace api_detail
