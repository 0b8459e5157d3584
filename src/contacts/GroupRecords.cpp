/*
 * Turns the service's group JSON and a page's route values into plain value records, and those
 * records into the facts and the conversation the chat side takes. A flag that can't be read
 * becomes false, while the counts and remind stay empty, so that unknown can be told from 0 or
 * false. Edits return changed copies, which lets a caller send a new record and still hold the old
 * one. Switches are reached by their record key through one lookup that reading and writing share.
 */
#include "contacts/GroupRecords.h"

#include "core/JsonNumber.h"
#include "core/SharedRules.h"

#include <QHash>

namespace {

const QString kGroupId = QStringLiteral("group_id");
const QString kUserId = QStringLiteral("user_id");
const QString kTitle = QStringLiteral("title");
const QString kAvatar = QStringLiteral("avatar");
const QString kNick = QStringLiteral("nick");
const QString kMemberCount = QStringLiteral("member_count");
const QString kMaxMemberCount = QStringLiteral("max_member_count");

// A flag of the service's group record: the JSON true or false, nothing else.
bool isOn(const QVariantMap &item, const char *key)
{
    return core::jsonBool(item.value(QString::fromLatin1(key))).value_or(false);
}

// Keeps an unknown count apart from a real 0: an empty optional gives an invalid QVariant, a 0
// gives a valid one holding 0.
QVariant nullable(const std::optional<int> &n)
{
    return n ? QVariant(*n) : QVariant();
}

// A route's value as text: a query's repeated value gives its first.
QString paramText(const QVariantMap &params, const QString &key)
{
    // The stored type is tested before any conversion, because a value may be plain or either of
    // two list types. A list of "7" and "8" gives "7"; an empty list gives an empty text.
    const QVariant v = params.value(key);
    if (v.typeId() == QMetaType::QVariantList) {
        const QVariantList list = v.toList();
        return list.isEmpty() ? QString() : core::idText(list.first());
    }
    if (v.typeId() == QMetaType::QStringList) {
        const QStringList list = v.toStringList();
        return list.isEmpty() ? QString() : list.first();
    }
    return core::idText(v);
}

// A group's conversation: the empty user keeps the group's id alone in its key.
Conversation groupChat(const QString &groupId, const QString &title, const QString &avatar)
{
    return Conversation::named({{kGroupId, groupId}, {kUserId, QString()}, {kTitle, title}, {kAvatar, avatar}});
}

} // namespace

GroupSettings GroupSettings::fromJson(const QVariantMap &item)
{
    GroupSettings s;
    s.groupId = core::idText(item.value(kGroupId));
    s.title = item.value(kTitle).toString();
    s.avatar = item.value(kAvatar).toString();
    s.nick = item.value(kNick).toString();
    s.memberCount = core::wholeNumber(item.value(kMemberCount));
    s.maxMemberCount = core::wholeNumber(item.value(kMaxMemberCount));
    s.isCreator = isOn(item, "is_creator");
    s.isAdmin = isOn(item, "is_admin");
    s.isStop = isOn(item, "is_stop");
    s.canAddFriend = isOn(item, "can_add_friend");
    s.needValidate = isOn(item, "need_validate");
    s.stopChat = isOn(item, "stop_chat");
    s.allowInvite = isOn(item, "allow_invite");
    s.isTop = isOn(item, "is_top");
    s.showNick = isOn(item, "show_nick");
    // Stays an optional, unlike the flags above: a missing value must remain unknown and not turn
    // into a known false.
    s.remind = core::jsonBool(item.value(QStringLiteral("remind")));
    s.members = item.value(QStringLiteral("members")).toList();
    return s;
}

GroupSettings GroupSettings::fromParams(const QVariantMap &params)
{
    GroupSettings s;
    s.groupId = paramText(params, kGroupId);
    s.title = paramText(params, kTitle);
    s.avatar = paramText(params, kAvatar);
    s.nick = paramText(params, kNick);
    return s;
}

namespace {

// Finds the bool field behind a record key, so that switchValue and withSwitch agree on what a key
// means. "remind" is absent because its field is an optional, which this pointer type can't
// address; both callers test for it first. A key such as "is_admin" gives a null pointer, so the
// user's role can't be changed as if it were a switch.
bool GroupSettings::*switchMember(const QString &key)
{
    static const QHash<QString, bool GroupSettings::*> members{
        {QStringLiteral("can_add_friend"), &GroupSettings::canAddFriend},
        {QStringLiteral("need_validate"), &GroupSettings::needValidate},
        {QStringLiteral("stop_chat"), &GroupSettings::stopChat},
        {QStringLiteral("allow_invite"), &GroupSettings::allowInvite},
        {QStringLiteral("is_top"), &GroupSettings::isTop},
        {QStringLiteral("show_nick"), &GroupSettings::showNick},
    };
    return members.value(key, nullptr);
}

} // namespace

// An unknown remind reads as false here, so an empty result means just one thing: the key is no
// switch.
std::optional<bool> GroupSettings::switchValue(const QString &key) const
{
    if (key == QLatin1String("remind"))
        return remind.value_or(false);
    if (const auto member = switchMember(key))
        return this->*member;
    return std::nullopt;
}

GroupSettings GroupSettings::withSwitch(const QString &key, bool on) const
{
    GroupSettings s = *this;
    if (key == QLatin1String("remind"))
        s.remind = on;
    else if (const auto member = switchMember(key))
        s.*member = on;
    return s;
}

GroupSettings GroupSettings::withTitle(const QString &text) const
{
    GroupSettings s = *this;
    s.title = text;
    return s;
}

GroupSettings GroupSettings::withNick(const QString &text) const
{
    GroupSettings s = *this;
    s.nick = text;
    return s;
}

GroupSettings GroupSettings::withAvatar(const QString &address) const
{
    GroupSettings s = *this;
    s.avatar = address;
    return s;
}

// The nickname, the member rows, the maximum size and the needValidate, allowInvite and isStop
// flags are not passed on. remind goes over as the optional it is, with no false put in for
// unknown.
ChatFacts GroupSettings::toFacts() const
{
    ChatFacts facts;
    facts.groupId = groupId;
    // Keyed by the group's own key even though a group record has no user.
    facts.userId = QString();
    facts.title = title;
    facts.avatar = avatar;
    facts.isCreator = isCreator;
    facts.isAdmin = isAdmin;
    facts.canAddFriend = canAddFriend;
    facts.stopChat = stopChat;
    facts.isTop = isTop;
    facts.showNick = showNick;
    facts.remind = remind;
    // The chat page's header counts the members from here.
    facts.memberCount = memberCount;
    return facts;
}

Conversation GroupSettings::chat() const
{
    return groupChat(groupId, title, avatar);
}

QVariant GroupSettings::memberCountValue() const
{
    return nullable(memberCount);
}

QVariant GroupSettings::maxMemberCountValue() const
{
    return nullable(maxMemberCount);
}

QVariant GroupSettings::remindValue() const
{
    // The condition asks whether a value is held, not what it is: a known false still gives a
    // valid QVariant holding false.
    return remind ? QVariant(*remind) : QVariant();
}

GroupCard GroupCard::fromJson(const QVariantMap &item)
{
    GroupCard c;
    // A card carries its id under "id", where the settings record uses "group_id".
    c.groupId = core::idText(item.value(QStringLiteral("id")));
    c.title = item.value(kTitle).toString();
    c.avatar = item.value(kAvatar).toString();
    c.memberCount = core::wholeNumber(item.value(kMemberCount));
    c.maxMemberCount = core::wholeNumber(item.value(kMaxMemberCount));
    // The fallback is -1 because 0 is a real status, and an unreadable one would otherwise pass
    // for an open group.
    c.status = core::wholeNumber(item.value(QStringLiteral("status"))).value_or(-1);
    return c;
}

// The picture is replaced without a condition, so a reply lacking "logo" ends with an empty avatar
// even if it has an "avatar".
GroupCard GroupCard::fromCreated(const QVariantMap &item)
{
    GroupCard c = fromJson(item);
    c.avatar = item.value(QStringLiteral("logo")).toString();
    return c;
}

Conversation GroupCard::chat() const
{
    return groupChat(groupId, title, avatar);
}

QVariant GroupCard::memberCountValue() const
{
    return nullable(memberCount);
}

QVariant GroupCard::maxMemberCountValue() const
{
    return nullable(maxMemberCount);
}
