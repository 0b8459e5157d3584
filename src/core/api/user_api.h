#pragma once

#include <QString>
#include "core/api/ApiTypes.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace api {

// The password page's form.
class PasswordChange
{
    Q_GADGET
    QML_VALUE_TYPE(passwordChange)
    Q_PROPERTY(QString old_password MEMBER oldPassword)
    Q_PROPERTY(QString password MEMBER password)
    Q_PROPERTY(QString confirm_password MEMBER confirmPassword)

public:
    QString oldPassword;
    QString password;
    QString confirmPassword;
};

// The phone page's form: the account's password and the new number with its code.
class PhoneBinding
{
    Q_GADGET
    QML_VALUE_TYPE(phoneBinding)
    Q_PROPERTY(QString password MEMBER password)
    Q_PROPERTY(QString country_num MEMBER countryNum)
    Q_PROPERTY(QString phone MEMBER phone)
    Q_PROPERTY(QString code MEMBER code)

public:
    QString password;
    QString countryNum = QStringLiteral("86");
    QString phone;
    QString code;
};

// The signed-in account. Each completes with the decoded reply or fails with
// RequestError after Request has shown its feedback.

// No toast; a 401 with ignoreNotLogin fails without ending the session.
QCoro::Task<Reply> userInfo(bool ignoreNotLogin = false);
// userInfo() that completes with nothing where it would fail (its failure already logged).
QCoro::Task<std::optional<Reply>> tryUserInfo(bool ignoreNotLogin = false);
QCoro::Task<Reply> userLogout();
QCoro::Task<Reply> getDevices();
QCoro::Task<Reply> removeDevice(QString id);
QCoro::Task<Reply> updateName(QString name);
QCoro::Task<Reply> updateUserName(QString username);
QCoro::Task<Reply> updateHomepage(QString homepage);
QCoro::Task<Reply> updateBio(QString bio);
QCoro::Task<Reply> uploadUserAvatar(QString filePath);
// Each of the three passwords encrypted.
QCoro::Task<Reply> updatePassword(PasswordChange form);
// The password encrypted.
QCoro::Task<Reply> bindPhone(PhoneBinding form);
// Only the password, encrypted.
QCoro::Task<Reply> removeUser(QString password);
// One of the user's settings by name.
QCoro::Task<Reply> updateSettings(QString name, QVariant value);

} // namespace api

Q_DECLARE_METATYPE(api::PasswordChange)
Q_DECLARE_METATYPE(api::PhoneBinding)
