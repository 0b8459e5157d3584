#pragma once

#include <QString>
#include <QVariantMap>
#include <QCoroTask>

namespace api {

// The signed-in account. Each completes with the decoded reply or fails with
// RequestError after Request has shown its feedback.

// No toast; a 401 with ignoreNotLogin fails without ending the session.
QCoro::Task<QVariantMap> userInfo(bool ignoreNotLogin = false);
QCoro::Task<QVariantMap> userLogout();
QCoro::Task<QVariantMap> getDevices();
QCoro::Task<QVariantMap> removeDevice(QString id);
QCoro::Task<QVariantMap> updateName(QVariantMap form);     // "name"
QCoro::Task<QVariantMap> updateUserName(QVariantMap form); // "username"
QCoro::Task<QVariantMap> updateHomepage(QVariantMap form); // "homepage"
QCoro::Task<QVariantMap> updateBio(QVariantMap form);      // "bio"
QCoro::Task<QVariantMap> uploadUserAvatar(QString filePath);
// Sends exactly "old_password", "password" and "confirm_password", each encrypted.
QCoro::Task<QVariantMap> updatePassword(QVariantMap form);
// Replaces form["password"] by its encrypted form, in the caller's map, before sending.
QCoro::Task<QVariantMap> bindPhone(QVariantMap &form);
// Sends only the encrypted "password".
QCoro::Task<QVariantMap> removeUser(QVariantMap form);
QCoro::Task<QVariantMap> updateSettings(QVariantMap form); // "name", "value"

} // namespace api
