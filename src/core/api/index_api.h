#pragma once

#include <QString>
#include <QVariantMap>
#include <QCoroTask>

namespace api {

// Account requests before login. Each completes with the decoded reply or fails with
// RequestError after Request has shown its feedback.

// The caller encrypts "password", "device_id" and "push_token".
QCoro::Task<QVariantMap> postLogin(QVariantMap form);
QCoro::Task<QVariantMap> postRegister(QVariantMap form);
// Replaces form["type"] by its encrypted form, in the caller's map, before sending.
QCoro::Task<QVariantMap> postSendSms(QVariantMap &form);
QCoro::Task<QVariantMap> postFindPassword(QVariantMap form);
// The image under "file" and "type" = the encrypted "avatar"; "data" "file" is its address.
QCoro::Task<QVariantMap> uploadRegisterAvatar(QString filePath);

} // namespace api
