#pragma once

#include "core/Request.h"

#include <QByteArray>
#include <QVariantMap>

namespace RequestReply {

// The body of a finished reply other than a 401: a 2xx's JSON object, else the service's
// error as a RequestError, its alert or confirm shown (its text toasted when
// showErrorMessage).
QVariantMap decode(int status, const QByteArray &data, bool showErrorMessage);
// decode() with the failure returned instead of thrown.
Request::Outcome tryDecode(int status, const QByteArray &data, bool showErrorMessage);

} // namespace RequestReply
