#pragma once

// A group as the settings page and the group card show it. Both convert from the
// service's JSON and to the maps the open chat's info and the routes take, here and
// nowhere else.

#include "messaging/db/Records.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The signed-in user's record of one group: its texts, sizes and switches, and the first
// members.
class GroupSettings
{
    Q_GADGET
    QML_VALUE_TYPE(groupSettings)
    Q_PROPERTY(QString group_id MEMBER groupId)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString avatar MEMBER avatar)
    Q_PROPERTY(QString nick MEMBER nick)
    // Null while unknown, else a whole number.
    Q_PROPERTY(QVariant member_count READ memberCountValue)
    Q_PROPERTY(QVariant max_member_count READ maxMemberCountValue)
    Q_PROPERTY(bool is_creator MEMBER isCreator)
    Q_PROPERTY(bool is_admin MEMBER isAdmin)
    Q_PROPERTY(bool is_stop MEMBER isStop)
    Q_PROPERTY(bool can_add_friend MEMBER canAddFriend)
    Q_PROPERTY(bool need_validate MEMBER needValidate)
    Q_PROPERTY(bool stop_chat MEMBER stopChat)
    Q_PROPERTY(bool allow_invite MEMBER allowInvite)
    Q_PROPERTY(bool is_top MEMBER isTop)
    Q_PROPERTY(bool show_nick MEMBER showNick)
    // Null while unknown: "Message immunity" is on only for a known false.
    Q_PROPERTY(QVariant remind READ remindValue)
    // The service's member rows as they came; a tile hands its row to the profile route.
    Q_PROPERTY(QVariantList members MEMBER members)

public:
    QString groupId;
    QString title;
    QString avatar;
    QString nick;
    std::optional<int> memberCount;
    std::optional<int> maxMemberCount;
    bool isCreator = false;
    bool isAdmin = false;
    bool isStop = false;
    bool canAddFriend = false;
    bool needValidate = false;
    bool stopChat = false;
    bool allowInvite = false;
    bool isTop = false;
    bool showNick = false;
    std::optional<bool> remind;
    QVariantList members;

    // The service's group record. A flag counts only as the JSON true or false.
    static GroupSettings fromJson(const QVariantMap &item);
    // The texts a route gives the page before the record arrives (a list value gives its
    // first item); the flags stay unknown.
    static GroupSettings fromParams(const QVariantMap &params);

    // The switch of the settings page under its record key; nothing for another key.
    std::optional<bool> switchValue(const QString &key) const;
    // A copy with the switch under `key` set; the same record for another key.
    Q_INVOKABLE GroupSettings withSwitch(const QString &key, bool on) const;
    Q_INVOKABLE GroupSettings withTitle(const QString &text) const;
    Q_INVOKABLE GroupSettings withNick(const QString &text) const;
    Q_INVOKABLE GroupSettings withAvatar(const QString &address) const;

    // What the record tells the open chat, keyed by the group's chat key.
    ChatFacts toFacts() const;
    // The group's conversation ("<id>_"): its map is the route of the pages opened from
    // the settings page and the chat the search page opens.
    Q_INVOKABLE Conversation chat() const;

    bool operator==(const GroupSettings &other) const = default;

private:
    QVariant memberCountValue() const;
    QVariant maxMemberCountValue() const;
    QVariant remindValue() const;
};

// A group's card as a scanned code or the creation reply gives it.
class GroupCard
{
    Q_GADGET
    QML_VALUE_TYPE(groupCard)
    Q_PROPERTY(QString id MEMBER groupId)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString avatar MEMBER avatar)
    Q_PROPERTY(QVariant member_count READ memberCountValue)
    Q_PROPERTY(QVariant max_member_count READ maxMemberCountValue)
    // 0 open, 1 dissolved, 2 stopped by the platform; -1 while unknown.
    Q_PROPERTY(int status MEMBER status)
    Q_PROPERTY(bool loaded READ isLoaded)

public:
    QString groupId;
    QString title;
    QString avatar;
    std::optional<int> memberCount;
    std::optional<int> maxMemberCount;
    int status = -1;

    // The card's fields.
    static GroupCard fromJson(const QVariantMap &item);
    // The creation reply's fields, whose picture is its "logo".
    static GroupCard fromCreated(const QVariantMap &item);

    bool isLoaded() const { return !groupId.isEmpty(); }
    // The group's conversation ("<id>_"), named by the card's title and picture.
    Q_INVOKABLE Conversation chat() const;

    bool operator==(const GroupCard &other) const = default;

private:
    QVariant memberCountValue() const;
    QVariant maxMemberCountValue() const;
};

Q_DECLARE_METATYPE(GroupSettings)
Q_DECLARE_METATYPE(GroupCard)
