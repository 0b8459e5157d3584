#pragma once

#include <QString>
#include "core/api/ApiTypes.h"

#include <QVariantMap>
#include <QCoroTask>

namespace api {

// The signed-in account. Each completes with the decoded reply or fails with
// RequestError after Request has shown its feedback.

// No toast; a 401 with ignoreNotLogin fails without ending the session.
QCoro::Task<Reply> userInfo(bool ignoreNotLogin = false);
QCoro::Task<Reply> userLogout();
QCoro::Task<Reply> getDevices();
QCoro::Task<Reply> removeDevice(QString id);
QCoro::Task<Reply> updateName(QString name);
QCoro::Task<Reply> updateUserName(QString username);
QCoro::Task<Reply> updateHomepage(QString homepage);
QCoro::Task<Reply> updateBio(QString bio);
QCoro::Task<Reply> uploadUserAvatar(QString filePath);
// Sends exactly "old_password", "password" and "confirm_password", each encrypted.
QCoro::Task<Reply> updatePassword(QVariantMap form);
// Replaces form["password"] by its encrypted form, in the caller's map, before sending.
QCoro::Task<Reply> bindPhone(QVariantMap &form);
// Sends only the encrypted "password".
QCoro::Task<Reply> removeUser(QVariantMap form);
// One of the user's settings by name.
QCoro::Task<Reply> updateSettings(QString name, QVariant value);

} // namespace api
