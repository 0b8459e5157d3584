/*
 * Converts user records and device facts between the service's variant maps and typed fields.
 * Reading and writing share one set of key names, and small helpers decide what counts as missing.
 * For username, homepage, bio and the SystemInfo fields a null string means missing and an empty
 * one means present but blank, a difference kept through reading, writing and comparing. The other
 * user fields fold missing into their default, so toMap leaves them out when empty, false or zero.
 */
#include "core/UserInfo.h"

#include "core/SharedRules.h"

namespace {

namespace key {
const QString id = QStringLiteral("id");
const QString userId = QStringLiteral("user_id");
const QString username = QStringLiteral("username");
const QString name = QStringLiteral("name");
const QString avatar = QStringLiteral("avatar");
const QString phone = QStringLiteral("phone");
const QString countryNum = QStringLiteral("country_num");
const QString homepage = QStringLiteral("homepage");
const QString bio = QStringLiteral("bio");
const QString password = QStringLiteral("password");
const QString money = QStringLiteral("money");
const QString frozen = QStringLiteral("frozen");
const QString settings = QStringLiteral("settings");
const QString appVersion = QStringLiteral("app_version");
const QString appBuild = QStringLiteral("app_build");
const QString system = QStringLiteral("system");
const QString systemVersion = QStringLiteral("system_version");
const QString deviceUuid = QStringLiteral("device_uuid");
const QString deviceName = QStringLiteral("device_name");
} // namespace key

// A missing key gives an invalid variant, while a JSON null gives a valid one that is null; both
// count as absent.
bool present(const QVariant &value)
{
    return value.isValid() && !value.isNull();
}

// The field as text; null when it is missing or null, so "absent" and "empty" stay apart.
QString presentText(const QVariantMap &item, const QString &name)
{
    const QVariant value = item.value(name);
    if (!present(value) || !value.canConvert<QString>())
        return {};
    // A null result for a present field becomes a non-null empty string, or hasBio() and putText
    // would take the field for missing.
    QString text = core::idText(value);
    if (text.isNull())
        text = QLatin1String("");
    return text;
}

// Numeric text converts too: "12.5" gives 12.5, while "abc" or a missing value gives 0.
double amountOf(const QVariant &value)
{
    bool ok = false;
    const double amount = value.toDouble(&ok);
    return ok ? amount : 0;
}

void putText(QVariantMap &out, const QString &name, const QString &text)
{
    if (!text.isNull())
        out.insert(name, text);
}

} // namespace

UserInfo UserInfo::fromJson(const QVariantMap &item)
{
    UserInfo u;
    const QVariant userId = item.value(key::userId);
    // A null "user_id" falls through to "id": {user_id: null, id: 7} yields 7. An empty "user_id"
    // is present, so it wins.
    u.id = core::idText(present(userId) ? userId : item.value(key::id));
    u.username = presentText(item, key::username);
    u.name = core::idText(item.value(key::name));
    u.avatar = core::idText(item.value(key::avatar));
    u.phone = core::idText(item.value(key::phone));
    u.countryNum = core::idText(item.value(key::countryNum));
    u.homepage = presentText(item, key::homepage);
    u.bio = presentText(item, key::bio);
    u.password = core::isTrue(item.value(key::password));
    u.money = amountOf(item.value(key::money));
    u.frozen = amountOf(item.value(key::frozen));
    const QVariant settings = item.value(key::settings);
    // Anything but a variant list leaves settings empty.
    if (settings.typeId() == QMetaType::QVariantList)
        u.settings = settings.toList();
    return u;
}

bool UserInfo::operator==(const UserInfo &o) const
{
    // QString's == treats null and empty as equal, so the three fields where they differ also
    // compare their null state. isEmpty() relies on this: a record holding only a blank bio is not
    // empty.
    return id == o.id && username == o.username && username.isNull() == o.username.isNull() && name == o.name
           && avatar == o.avatar && phone == o.phone && countryNum == o.countryNum && homepage == o.homepage
           && hasHomepage() == o.hasHomepage() && bio == o.bio && hasBio() == o.hasBio() && password == o.password
           && money == o.money && frozen == o.frozen && settings == o.settings;
}

QVariantMap UserInfo::toMap() const
{
    QVariantMap out;
    if (!id.isEmpty())
        out.insert(key::id, id);
    putText(out, key::username, username);
    // Inside the loop, name is the map key and hides the member of that name.
    for (const auto &[name, text] : {std::pair{key::name, name}, std::pair{key::avatar, avatar},
                                     std::pair{key::phone, phone}, std::pair{key::countryNum, countryNum}}) {
        if (!text.isEmpty())
            out.insert(name, text);
    }
    putText(out, key::homepage, homepage);
    putText(out, key::bio, bio);
    if (password)
        out.insert(key::password, true);
    // fromJson reads a missing amount as 0, so dropping zeros loses nothing on the way back.
    if (money != 0)
        out.insert(key::money, money);
    if (frozen != 0)
        out.insert(key::frozen, frozen);
    if (!settings.isEmpty())
        out.insert(key::settings, settings);
    return out;
}

// The id goes out as "user_id" here, not "id" as in toMap; fromJson accepts either. A blank bio is
// dropped, unlike in toMap.
QVariantMap UserInfo::toChatUserMap() const
{
    QVariantMap out;
    for (const auto &[name, text] : {std::pair{key::userId, id}, std::pair{key::name, name},
                                     std::pair{key::avatar, avatar}, std::pair{key::phone, phone},
                                     std::pair{key::bio, bio}}) {
        if (!text.isEmpty())
            out.insert(name, text);
    }
    return out;
}

SystemInfo SystemInfo::fromMap(const QVariantMap &map)
{
    return {.appVersion = presentText(map, key::appVersion),
            .appBuild = presentText(map, key::appBuild),
            .system = presentText(map, key::system),
            .systemVersion = presentText(map, key::systemVersion),
            .deviceUuid = presentText(map, key::deviceUuid),
            .deviceName = presentText(map, key::deviceName)};
}

// Equality compares these maps, so a field left out here would also be ignored when comparing.
QVariantMap SystemInfo::toMap() const
{
    QVariantMap out;
    putText(out, key::appVersion, appVersion);
    putText(out, key::appBuild, appBuild);
    putText(out, key::system, system);
    putText(out, key::systemVersion, systemVersion);
    putText(out, key::deviceUuid, deviceUuid);
    putText(out, key::deviceName, deviceName);
    return out;
}
