#pragma once

#include <QString>
#include "core/api/ApiTypes.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace api {

// Account requests before login. Each completes with the decoded reply or fails with
// RequestError after Request has shown its feedback.

// The login request; the caller encrypts password, deviceId and pushToken.
struct LoginFields
{
    QString username;
    QString password;
    QString deviceId;
    QString pushToken;
};

// The registration page's form, as the page fills it in.
class Registration
{
    Q_GADGET
    QML_VALUE_TYPE(registration)
    Q_PROPERTY(QString avatar MEMBER avatar)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString country_num MEMBER countryNum)
    Q_PROPERTY(QString phone MEMBER phone)
    Q_PROPERTY(QString sms_code MEMBER smsCode)
    Q_PROPERTY(QString password MEMBER password)
    Q_PROPERTY(QString confirm_password MEMBER confirmPassword)
    Q_PROPERTY(QString invite_code MEMBER inviteCode)

public:
    QString avatar;
    QString name;
    QString countryNum = QStringLiteral("86");
    QString phone;
    QString smsCode;
    QString password;
    QString confirmPassword;
    QString inviteCode;
};

// An SMS code for a purpose ("register", "find_password", "bind_phone"); the purpose is
// sent encrypted.
struct SmsRequest
{
    QString type;
    QString countryNum;
    QString phone;
};

// The password-recovery page's form.
class PasswordReset
{
    Q_GADGET
    QML_VALUE_TYPE(passwordReset)
    Q_PROPERTY(QString country_num MEMBER countryNum)
    Q_PROPERTY(QString phone MEMBER phone)
    Q_PROPERTY(QString code MEMBER code)
    Q_PROPERTY(QString password MEMBER password)
    Q_PROPERTY(QString confirm_password MEMBER confirmPassword)

public:
    QString countryNum = QStringLiteral("86");
    QString phone;
    QString code;
    QString password;
    QString confirmPassword;
};

QCoro::Task<Reply> postLogin(LoginFields fields);
// An empty dial code goes as "86".
QCoro::Task<Reply> postRegister(Registration form);
QCoro::Task<Reply> postSendSms(SmsRequest request);
QCoro::Task<Reply> postFindPassword(PasswordReset form);
// The image under "file" and "type" = the encrypted "avatar"; "data" "file" is its address.
QCoro::Task<Reply> uploadRegisterAvatar(QString filePath);

} // namespace api

Q_DECLARE_METATYPE(api::Registration)
Q_DECLARE_METATYPE(api::PasswordReset)
