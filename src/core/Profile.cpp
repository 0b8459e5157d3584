/*
 * Converts profiles and remark forms between the service's field maps and typed members. Reading
 * keeps three cases apart: an absent or null field becomes a null text or an unset flag, while
 * empty and false remain real values. Writing a profile leaves unknown fields out, whereas the
 * remark form sends each of its fields, with null for the unknown.
 */
#include "Profile.h"

namespace {

// Absent or null stays a null text; anything else, even empty, is a text.
QString textOf(const QVariantMap &item, const QString &key)
{
    const QVariant v = item.value(key);
    if (v.isNull())
        return {};
    QString s = v.toString();
    // A variant holding a null string is not itself null, and some types convert to a null string;
    // both count as empty text here.
    if (s.isNull())
        s = QLatin1String("");
    return s;
}

void putText(QVariantMap &out, const QString &key, const QString &value)
{
    // Tests for null, not for empty, so a cleared field is still written as "".
    if (!value.isNull())
        out.insert(key, value);
}

void putFlag(QVariantMap &out, const QString &key, const std::optional<bool> &flag)
{
    if (flag)
        out.insert(key, *flag);
}

QVariant nullable(const QString &text)
{
    // An invalid variant stands for null, so the key stays in the map.
    return text.isNull() ? QVariant() : QVariant(text);
}

} // namespace

std::optional<bool> Profile::flagOf(const QVariant &v)
{
    // Absent stays unknown rather than false. As for strings, "1" and "true" give true, while "0",
    // "" and "True" give false.
    if (v.isNull())
        return std::nullopt;
    // The service sends 0/1 as often as false/true.
    if (v.typeId() == QMetaType::QString)
        return v.toString() == QLatin1String("1") || v.toString() == QLatin1String("true");
    return v.toBool();
}

Profile Profile::fromJson(const QVariantMap &item)
{
    Profile p;
    p.id = textOf(item, QStringLiteral("user_id"));
    // An empty "user_id" falls back to "id" just like a missing one.
    if (p.id.isEmpty())
        p.id = textOf(item, QStringLiteral("id"));
    p.name = textOf(item, QStringLiteral("name"));
    p.userNick = textOf(item, QStringLiteral("user_nick"));
    p.username = textOf(item, QStringLiteral("username"));
    p.avatar = textOf(item, QStringLiteral("avatar"));
    p.phone = textOf(item, QStringLiteral("phone"));
    p.remarkPhone = textOf(item, QStringLiteral("remark_phone"));
    p.remark = textOf(item, QStringLiteral("remark"));
    p.tag = textOf(item, QStringLiteral("tag"));
    p.homepage = textOf(item, QStringLiteral("homepage"));
    p.bio = textOf(item, QStringLiteral("bio"));
    p.isFriend = flagOf(item.value(QStringLiteral("is_friend")));
    p.isBlack = flagOf(item.value(QStringLiteral("is_black")));
    p.isTop = flagOf(item.value(QStringLiteral("is_top")));
    p.remind = flagOf(item.value(QStringLiteral("remind")));
    return p;
}

QVariantMap Profile::toJson() const
{
    QVariantMap out;
    putText(out, QStringLiteral("id"), id);
    putText(out, QStringLiteral("user_id"), id);
    putText(out, QStringLiteral("name"), name);
    putText(out, QStringLiteral("user_nick"), userNick);
    putText(out, QStringLiteral("username"), username);
    putText(out, QStringLiteral("avatar"), avatar);
    putText(out, QStringLiteral("phone"), phone);
    putText(out, QStringLiteral("remark_phone"), remarkPhone);
    putText(out, QStringLiteral("remark"), remark);
    putText(out, QStringLiteral("tag"), tag);
    putText(out, QStringLiteral("homepage"), homepage);
    putText(out, QStringLiteral("bio"), bio);
    putFlag(out, QStringLiteral("is_friend"), isFriend);
    putFlag(out, QStringLiteral("is_black"), isBlack);
    putFlag(out, QStringLiteral("is_top"), isTop);
    putFlag(out, QStringLiteral("remind"), remind);
    return out;
}

RemarkForm RemarkForm::of(const Profile &profile)
{
    // The form's phone is the noted one, not the profile's own number.
    return {profile.id, profile.name, profile.tag, profile.remarkPhone, profile.remark};
}

QVariantMap RemarkForm::toFields() const
{
    return {{QStringLiteral("user_id"), nullable(userId)},
            {QStringLiteral("name"), nullable(name)},
            {QStringLiteral("tag"), nullable(tag)},
            {QStringLiteral("phone"), nullable(phone)},
            {QStringLiteral("remark"), nullable(remark)}};
}
