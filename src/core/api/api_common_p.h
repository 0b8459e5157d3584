#pragma once

#include "core/api/ApiTypes.h"

#include <QString>
#include <QCoroTask>

// Shared by the endpoint files only.
namespace api_detail {

inline const QString kPrefix = QStringLiteral("/api/v1/user/");

// The field encryption of the service; a failure refuses the call before sending.
QString encrypt(const QString &plain);

// A task that fails at once (for functions that must act before any await).
QCoro::Task<api::Reply> failed(RequestError error);

// The typed reply of a running request.
QCoro::Task<api::Reply> reply(QCoro::Task<QVariantMap> request);

// kPrefix + path + "/" + one encoded id segment. Throws RequestError(Invalid).
QString withId(const QString &path, const QString &id);

} // namespace api_detail
