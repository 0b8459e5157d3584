#pragma once

// The user records Global publishes: the signed-in user, a cached user of another
// account, the search result, and the facts about this program and device. Each
// converts from and to the service's JSON here and nowhere else.
//
// Properties carry the service's names ("country_num", "user_id"), so the views read a
// record as they read the reply.

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "core/Profile.h"

class UserInfo
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    // The same id under the name the cached users and contacts use.
    Q_PROPERTY(QString user_id MEMBER id)
    Q_PROPERTY(QString username MEMBER username)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString avatar MEMBER avatar)
    Q_PROPERTY(QString phone MEMBER phone)
    Q_PROPERTY(QString country_num MEMBER countryNum)
    Q_PROPERTY(QString homepage MEMBER homepage)
    Q_PROPERTY(QString bio MEMBER bio)
    // Whether the reply held the field at all: a profile without one says so.
    Q_PROPERTY(bool has_homepage READ hasHomepage)
    Q_PROPERTY(bool has_bio READ hasBio)
    Q_PROPERTY(bool password MEMBER password)
    Q_PROPERTY(double money MEMBER money)
    Q_PROPERTY(double frozen MEMBER frozen)
    Q_PROPERTY(QVariantList settings MEMBER settings)

public:
    QString id;
    // Null when the record has none: a signed-in record always has one.
    QString username;
    QString name;
    QString avatar;
    QString phone;
    QString countryNum;
    // Null when the field is missing, empty when it is empty.
    QString homepage;
    QString bio;
    bool password = false;
    double money = 0;
    double frozen = 0;
    // The option groups as the service describes them (titles, types, values).
    QVariantList settings;

    bool hasHomepage() const { return !homepage.isNull(); }
    bool hasBio() const { return !bio.isNull(); }
    // Nothing known about the user.
    bool isEmpty() const { return *this == UserInfo(); }

    // A user record of a reply or of the stored login: "user_id", else "id".
    static UserInfo fromJson(const QVariantMap &item);
    // The fields that are set, under the reply's names; what the profile page and the
    // settings reader take.
    Q_INVOKABLE QVariantMap toMap() const;
    // A cached user as the views take one: "user_id", "name", "avatar", "phone", "bio"
    // where set.
    QVariantMap toChatUserMap() const;
    // The user as the profile page shows one.
    Q_INVOKABLE Profile toProfile() const { return Profile::fromJson(toMap()); }

    // Field by field; a missing username, homepage or bio differs from an empty one.
    bool operator==(const UserInfo &other) const;
};

// This program and device as the request headers name them.
class SystemInfo
{
    Q_GADGET
    Q_PROPERTY(QString app_version MEMBER appVersion)
    Q_PROPERTY(QString app_build MEMBER appBuild)
    Q_PROPERTY(QString system MEMBER system)
    Q_PROPERTY(QString system_version MEMBER systemVersion)
    Q_PROPERTY(QString device_uuid MEMBER deviceUuid)
    Q_PROPERTY(QString device_name MEMBER deviceName)

public:
    // Null when unknown: a header of an unknown value is left out.
    QString appVersion;
    QString appBuild;
    QString system;
    QString systemVersion;
    QString deviceUuid;
    QString deviceName;

    static SystemInfo fromMap(const QVariantMap &map);
    // The known values under their names.
    QVariantMap toMap() const;

    // An unknown value differs from an empty one: the headers tell them apart.
    bool operator==(const SystemInfo &other) const { return toMap() == other.toMap(); }
};

Q_DECLARE_METATYPE(UserInfo)
Q_DECLARE_METATYPE(SystemInfo)
