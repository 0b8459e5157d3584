#pragma once

#include "core/UserInfo.h"
#include "core/api/user_api.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QCoroQmlTask>
#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// A device signed in to the account, as the devices reply lists it.
class Device
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString device_name MEMBER name)
    Q_PROPERTY(QString device_system MEMBER system)
    Q_PROPERTY(bool is_current MEMBER current)
    Q_PROPERTY(bool is_online MEMBER online)
    Q_PROPERTY(QString last_time MEMBER lastTime)

public:
    QString id;
    QString name;
    QString system;
    bool current = false;
    bool online = false;
    QString lastTime;

    static Device fromJson(const QVariantMap &item);
    bool operator==(const Device &) const = default;
};

// One option of the account settings: "on" holds for the exact text "1" only.
class SettingOption
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString value MEMBER value)
    Q_PROPERTY(QString value_title MEMBER valueTitle)
    Q_PROPERTY(bool on MEMBER on)

public:
    QString name;
    QString type;
    QString title;
    QString value;
    QString valueTitle;
    bool on = false;

    bool operator==(const SettingOption &) const = default;
};

// A titled group of the settings the service defines with the user record.
class SettingGroup
{
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QVariantList options READ optionList)

public:
    QString title;
    QList<SettingOption> options;

    // The record's group: its "options" are a map by option name; anything else gives
    // no rows.
    static SettingGroup fromJson(const QVariantMap &item);
    QVariantList optionList() const;
    bool operator==(const SettingGroup &) const = default;
};

// The devices page's lists; `ok` is false when they could not be loaded.
class DeviceLists
{
    Q_GADGET
    Q_PROPERTY(bool ok MEMBER ok)
    Q_PROPERTY(QVariantList online READ onlineList)
    Q_PROPERTY(QVariantList offline READ offlineList)

public:
    bool ok = false;
    QList<Device> online;
    QList<Device> offline;

    QVariantList onlineList() const { return listOf(online); }
    QVariantList offlineList() const { return listOf(offline); }

private:
    static QVariantList listOf(const QList<Device> &devices);
};

// The signed-in user's own pages: the profile and its editors, the phone and password
// pages, account removal, the account settings, the devices and the wallet. The pages
// fill in their forms and call these. Every failure has already been shown (by the
// request layer) when a submission completes with false; the console gets a line that
// names the step, never a value the user typed.
namespace AccountPages {

void registerPages();

// Profile editors: "name", "username", "homepage" or "bio" to its endpoint, then into
// the stored record.
QCoro::Task<bool> submitField(QString key, QString value);
// Then the record's "password" is true.
QCoro::Task<bool> submitPassword(api::PasswordChange form);
// Then the record takes the new number.
QCoro::Task<bool> submitBindPhone(api::PhoneBinding form);
// Uploads the picture and stores its address as the record's "avatar".
QCoro::Task<bool> changeAvatar(QString path);

// Removes the account on the service, then ends the session here (the user's database
// file included) and opens the login page alone on the root navigator.
QCoro::Task<bool> submitRemove(QString password);
// True while a removal waits for the service: the service ends the account's sessions
// before it answers, and its "no-login" frame must not end the session here first.
bool removalRunning();

// The phone row's text: "+" dial code, a space and the number; "" when none is bound.
QString phoneText(const UserInfo &user);

// The groups of the record's "settings" for the settings page.
QList<SettingGroup> settingGroups(const UserInfo &user);
// Sets the option's value in every group that holds it.
QList<SettingGroup> withOptionValue(QList<SettingGroup> groups, const QString &name, const QString &value);
// The groups as QML lists them, and back.
QVariantList settingList(const QList<SettingGroup> &groups);
QList<SettingGroup> settingGroupsOf(const QVariantList &list);

// A device row's title: its name, else "%name% device" with its system (or
// "Unknown") first letter upper-cased.
QString deviceTitle(const Device &device);
// The reply's devices split by "is_online", each in the reply's order; none when the
// data is no list.
DeviceLists splitDevices(const QVariant &data);

// A balance in the simple zh_CN currency form, whatever the interface language.
QString walletAmount(const QVariant &amount);
// "app_version(app_build)".
QString versionText(const SystemInfo &systemInfo);

} // namespace AccountPages

Q_DECLARE_METATYPE(SettingOption)
Q_DECLARE_METATYPE(SettingGroup)
Q_DECLARE_METATYPE(Device)
Q_DECLARE_METATYPE(DeviceLists)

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
    Q_INVOKABLE QCoro::QmlTask submitPassword(const api::PasswordChange &form);
    Q_INVOKABLE QCoro::QmlTask submitBindPhone(const api::PhoneBinding &form);
    Q_INVOKABLE QCoro::QmlTask changeAvatar(const QString &path);
    Q_INVOKABLE QCoro::QmlTask submitRemove(const QString &password);
    // Completes with the saved value's success; the page then shows the stored record.
    Q_INVOKABLE QCoro::QmlTask updateSetting(const QString &name, const QString &value);
    // Completes with the DeviceLists.
    Q_INVOKABLE QCoro::QmlTask loadDevices();
    Q_INVOKABLE QCoro::QmlTask removeDevice(const QString &id);
    // Completes with the picture chosen for the avatar, or "".
    Q_INVOKABLE QCoro::QmlTask chooseAvatar();

    Q_INVOKABLE QString phoneText(const UserInfo &user) const { return AccountPages::phoneText(user); }
    Q_INVOKABLE QVariantList settingGroups(const UserInfo &user) const
    {
        return AccountPages::settingList(AccountPages::settingGroups(user));
    }
    Q_INVOKABLE QVariantList withOptionValue(const QVariantList &groups, const QString &name,
                                             const QString &value) const
    {
        return AccountPages::settingList(AccountPages::withOptionValue(AccountPages::settingGroupsOf(groups), name, value));
    }
    Q_INVOKABLE QString deviceTitle(const Device &device) const { return AccountPages::deviceTitle(device); }
    Q_INVOKABLE QString walletAmount(const QVariant &amount) const { return AccountPages::walletAmount(amount); }
    Q_INVOKABLE QString versionText(const SystemInfo &info) const { return AccountPages::versionText(info); }
    Q_INVOKABLE QString serviceCenterUrl() const;
    Q_INVOKABLE QString privacyUrl() const;
    Q_INVOKABLE QString agreementUrl() const;

private:
    explicit AccountPagesQml(QObject *parent = nullptr) : QObject(parent) {}
};
