#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QCoroQmlTask>
#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The signed-in user's own pages: the profile and its editors, the phone and password
// pages, account removal, the account settings, the devices and the wallet. The pages
// keep their form maps and call these. Every failure has already been shown (by the
// request layer) when a submission completes with false; the console gets a line that
// names the step, never a value the user typed.
namespace AccountPages {

void registerPages();

// Profile editors: "name", "username", "homepage" or "bio" to its endpoint, then into
// the stored record.
QCoro::Task<bool> submitField(QString key, QString value);
// "old_password", "password", "confirm_password"; then the record's "password" is true.
QCoro::Task<bool> submitPassword(QVariantMap form);
// "password", "country_num", "phone", "code"; then the record takes the new number.
QCoro::Task<bool> submitBindPhone(QVariantMap form);
// Uploads the picture and stores its address as the record's "avatar".
QCoro::Task<bool> changeAvatar(QString path);

// Removes the account on the service, then ends the session here (the user's database
// file included) and opens the login page alone on the root navigator.
QCoro::Task<bool> submitRemove(QVariantMap form);
// True while a removal waits for the service: the service ends the account's sessions
// before it answers, and its "no-login" frame must not end the session here first.
bool removalRunning();

// The phone row's text: "+" dial code, a space and the number; "" when none is bound.
QString phoneText(const QVariantMap &user);

// The groups of the record's "settings" for the settings page, each {"title",
// "options": [{"name", "type", "title", "value", "value_title", "on"}]}; groups
// without "options" give no rows. "on" holds for the exact text "1" only.
QVariantList settingGroups(const QVariantMap &user);
// Sets the option's value in every group that holds it.
QVariantList withOptionValue(QVariantList groups, const QString &name, const QString &value);

// A device row's title: its name, else "%name% device" with its system (or
// "Unknown") first letter upper-cased.
QString deviceTitle(const QVariantMap &device);
// The reply's devices split by "is_online": {"online": [...], "offline": [...]}.
QVariantMap splitDevices(const QVariant &data);

// A balance in the simple zh_CN currency form, whatever the interface language.
QString walletAmount(const QVariant &amount);
// "app_version(app_build)".
QString versionText(const QVariantMap &systemInfo);

} // namespace AccountPages

// The QML face of AccountPages.
class AccountPagesQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AccountPages)
    QML_SINGLETON

public:
    static AccountPagesQml *create(QQmlEngine *, QJSEngine *);

    // Each completes with true on success.
    Q_INVOKABLE QCoro::QmlTask submitField(const QString &key, const QString &value);
    Q_INVOKABLE QCoro::QmlTask submitPassword(const QVariantMap &form);
    Q_INVOKABLE QCoro::QmlTask submitBindPhone(const QVariantMap &form);
    Q_INVOKABLE QCoro::QmlTask changeAvatar(const QString &path);
    Q_INVOKABLE QCoro::QmlTask submitRemove(const QVariantMap &form);
    // Completes with the saved value's success; the page then shows the stored record.
    Q_INVOKABLE QCoro::QmlTask updateSetting(const QString &name, const QString &value);
    // Completes with {"ok", "online", "offline"}.
    Q_INVOKABLE QCoro::QmlTask loadDevices();
    Q_INVOKABLE QCoro::QmlTask removeDevice(const QString &id);
    // Completes with the picture chosen for the avatar, or "".
    Q_INVOKABLE QCoro::QmlTask chooseAvatar();

    Q_INVOKABLE QString phoneText(const QVariantMap &user) const { return AccountPages::phoneText(user); }
    Q_INVOKABLE QVariantList settingGroups(const QVariantMap &user) const { return AccountPages::settingGroups(user); }
    Q_INVOKABLE QVariantList withOptionValue(const QVariantList &groups, const QString &name,
                                             const QString &value) const
    {
        return AccountPages::withOptionValue(groups, name, value);
    }
    Q_INVOKABLE QString deviceTitle(const QVariantMap &device) const { return AccountPages::deviceTitle(device); }
    Q_INVOKABLE QString walletAmount(const QVariant &amount) const { return AccountPages::walletAmount(amount); }
    Q_INVOKABLE QString versionText(const QVariantMap &info) const { return AccountPages::versionText(info); }
    Q_INVOKABLE QString serviceCenterUrl() const;
    Q_INVOKABLE QString privacyUrl() const;
    Q_INVOKABLE QString agreementUrl() const;

private:
    explicit AccountPagesQml(QObject *parent = nullptr) : QObject(parent) {}
};
