#pragma once

#include <QString>
#include "core/api/ApiTypes.h"

#include <QVariantMap>
#include <QCoroTask>

namespace api {

// Account requests before login. Each completes with the decoded reply or fails with
// RequestError after Request has shown its feedback.

// The caller encrypts "password", "device_id" and "push_token".
QCoro::Task<Reply> postLogin(QVariantMap form);
QCoro::Task<Reply> postRegister(QVariantMap form);
// Replaces form["type"] by its encrypted form, in the caller's map, before sending.
QCoro::Task<Reply> postSendSms(QVariantMap &form);
QCoro::Task<Reply> postFindPassword(QVariantMap form);
// The image under "file" and "type" = the encrypted "avatar"; "data" "file" is its address.
QCoro::Task<Reply> uploadRegisterAvatar(QString filePath);

} // namespace api
