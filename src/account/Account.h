#pragma once

#include "core/UI.h"
#include "core/api/index_api.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QCoroQmlTask>
#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The login page's form: the account name or phone as typed, and the password.
class LoginForm
{
    Q_GADGET
    QML_VALUE_TYPE(loginForm)
    Q_PROPERTY(QString username MEMBER username)
    Q_PROPERTY(QString password MEMBER password)

public:
    QString username;
    QString password;
};
Q_DECLARE_METATYPE(LoginForm)

// The sign-in subsystem's wiring and the submissions of its forms. The pages fill in
// their forms and call these; every failure has already been shown to the user
// (by the request layer, or here) when a submission completes with false.
class Account
{
public:
    // The login page for "/pages/login" and for "/" while signed out, the registration
    // and password-recovery pages.
    static void registerPages();
    // The session's hooks into its neighbours: the end of a session announced by the
    // push channel, the database's user id. Once, at start-up.
    static void install();

    // The login request's fields: the username as typed, the password, this device's id
    // and the (empty) push token encrypted. Throws CryptoError when a field cannot be
    // encrypted.
    static api::LoginFields loginFields(const LoginForm &form);
    // The whole login: the request under the loading mask, then UserAction::login. A
    // submit while one runs is ignored (false): one sign-in at a time.
    static QCoro::Task<bool> submitLogin(LoginForm form);
    static bool loginRunning();
    // Registration; on success the dialog that leads back to the login page.
    static QCoro::Task<bool> submitRegister(api::Registration form);
    static QCoro::Task<bool> submitFindPassword(api::PasswordReset form);
    // Uploads a registration avatar; its address, or "" when the upload failed.
    static QCoro::Task<QString> uploadRegisterAvatar(QString path);
    // A 1:1 cut of an image, written as PNG into the cache folder; its path, or "" when
    // the file is no readable image. `cut` is what the cropper's frame showed, as
    // fractions of the picture; without one, the centre.
    static QString cropSquare(const QString &path, const QRectF &cut = {});

    // Pops the root navigator back to the login page ("/" or "/pages/login").
    static void backToLogin();
};

// Ends a session that the service refused (HTTP 401) through UserAction, then opens
// the login page; everything else as UiRequestFeedback.
class AccountRequestFeedback : public UiRequestFeedback
{
public:
    QCoro::Task<void> sessionExpired() override;
    // The process-wide instance, for RequestFeedback::set.
    static AccountRequestFeedback *instance();
};

// The QML face of Account.
class AccountQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Account)
    QML_SINGLETON
    // True while a login runs; the login button shows it.
    Q_PROPERTY(bool loginRunning READ loginRunning NOTIFY loginRunningChanged)

public:
    static AccountQml *create(QQmlEngine *, QJSEngine *);
    static AccountQml *instance();
    bool loginRunning() const { return Account::loginRunning(); }

    // Each completes with true on success.
    Q_INVOKABLE QCoro::QmlTask submitLogin(const LoginForm &form);
    Q_INVOKABLE QCoro::QmlTask submitRegister(const api::Registration &form);
    Q_INVOKABLE QCoro::QmlTask submitFindPassword(const api::PasswordReset &form);
    // Completes with the picture's address, or "".
    Q_INVOKABLE QCoro::QmlTask uploadRegisterAvatar(const QString &path);
    Q_INVOKABLE QString cropSquare(const QString &path, const QRectF &cut = {}) const
    {
        return Account::cropSquare(path, cut);
    }
    Q_INVOKABLE QString agreementUrl() const;
    Q_INVOKABLE void backToLogin() { Account::backToLogin(); }
    // Where the camera screen writes its photo: a new file in the cache folder.
    Q_INVOKABLE QString capturePath() const;
    // A file URL or path from a file dialog as a local path.
    Q_INVOKABLE QString localPath(const QUrl &url) const;

signals:
    void loginRunningChanged();

private:
    explicit AccountQml(QObject *parent = nullptr) : QObject(parent) {}
};
