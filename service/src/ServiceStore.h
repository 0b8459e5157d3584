#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The service's state: users, friendships, groups, sessions, stored messages and
// the per-user offline queues. All in memory; nothing here touches the network.
namespace Service {

// What one user noted about another: remark fields and chat switches.
struct ContactPrefs
{
    QString name;   // remark name; empty: the user's own name shows
    QString tag;
    QString phone;  // remark phone
    QString remark; // description
    bool isTop = false;
    bool remind = true;
};

struct User
{
    QString id;
    QString username;
    QString name;
    QString avatar;
    QString phone;
    QString countryNum = QStringLiteral("86");
    QString homepage;
    QString bio;
    QByteArray passwordHash; // PasswordHash form; empty when no password is set
    double money = 0;
    double frozen = 0;
    QHash<QString, QString> settings; // option name -> "1" / "0"
    int noticeCount = 0;
    bool showNoticeNum = true;
    QStringList blacklist;                  // users this one blocked, oldest first
    QHash<QString, ContactPrefs> contacts;  // other user id -> what this user noted
    QJsonArray notices;                     // system-notice records, newest first
};

struct MemberPrefs
{
    QString nick;
    QString remarkTitle; // the member's own name for the group
    bool remind = true;
    bool isTop = false;
    bool showNick = false;
    bool muted = false;
};

struct Group
{
    QString id;
    QString title;
    QString avatar;
    QString ownerId;
    QStringList members; // in joining order, the owner first
    QSet<QString> admins;
    QHash<QString, MemberPrefs> prefs;
    bool stopChat = false;
    bool allowInvite = true;
    bool needValidate = false;
    bool canAddFriend = true;
    bool dissolved = false;
    int maxMembers = 500;

    bool isMember(const QString &userId) const { return members.contains(userId); }
    bool isManager(const QString &userId) const { return userId == ownerId || admins.contains(userId); }
};

struct Session
{
    QString token;
    QString userId;
    QString deviceId;
    QString deviceName;
    QString clientMd5; // the device's identity as peers see it
    QString deviceRecordId; // the "id" of the device list; never the token
    QString system;
    QDateTime created;
    QDateTime lastSeen;
};

struct StoredMessage
{
    QString uuid;
    QString senderId;
    QString peerId; // one-to-one: the receiver
    QString groupId;
    QString type;
    QString data;
    QString quoteId;
    QString time;
    bool recalled = false;
};

struct QueueItem
{
    bool response = false;
    QString uuid;
    QJsonObject data;
};

class Store
{
public:
    // Replaces all users, friendships and groups with the seed's. On failure the
    // store is left empty and *error names the first problem.
    bool loadSeed(const QJsonObject &seed, QString *error);

    // Users
    const QList<User> &users() const { return m_users; }
    User *user(const QString &id);
    const User *user(const QString &id) const;
    // By account name or phone number.
    User *userByLogin(const QString &login);
    User *userByPhone(const QString &countryNum, const QString &phone);
    User &addUser(User user); // assigns the next free numeric id when user.id is empty
    // Drops the user with their friendships, blacklist entries, notes, group
    // memberships and queue. Groups they own must be dealt with first.
    void removeUser(const QString &id);
    static bool validUsername(const QString &name);

    bool areFriends(const QString &a, const QString &b) const;
    QStringList friendsOf(const QString &id) const { return m_friends.value(id); }
    void addFriendship(const QString &a, const QString &b);
    void removeFriendship(const QString &a, const QString &b);
    // True when owner has blocked other.
    bool isBlocked(const QString &owner, const QString &other) const;

    // Groups
    Group *group(const QString &id);
    const Group *group(const QString &id) const;
    const QList<Group> &groups() const { return m_groups; }
    Group &addGroup(Group group); // assigns the next free numeric id when group.id is empty

    // Sessions: a token per login.
    Session &createSession(const QString &userId, const QString &deviceId, const QString &deviceName);
    Session *session(const QString &token);
    QList<const Session *> sessionsOf(const QString &userId) const; // oldest first
    bool revoke(const QString &token);
    // Ends every session of the user but `keep`; the tokens that ended.
    QStringList revokeUser(const QString &userId, const QString &keep = {});

    // Messages the service has accepted, by uuid.
    StoredMessage *message(const QString &uuid);
    StoredMessage &storeMessage(StoredMessage message);

    // Offline queues. A newer response for a uuid replaces an older one for that
    // uuid, so a catch-up never moves a message's status backwards.
    void enqueue(const QString &userId, QueueItem item);
    void acknowledge(const QString &userId, const QString &uuid, bool response);
    QJsonArray take(const QString &userId, int max);
    int queued(const QString &userId) const { return int(m_queues.value(userId).size()); }
    void dropQueuedMessage(const QString &uuid);
    static constexpr int kMaxQueue = 20000;

    // Records as the client expects them.
    // Records as the client expects them. A viewer sees the remark names they set.
    QJsonObject userRecord(const User &user) const;
    QJsonObject userCard(const User &user, const QString &viewerId = {}) const; // {"name", "avatar"}
    QString shownName(const QString &viewerId, const User &other) const;
    QJsonObject contactRecord(const QString &viewerId, const User &other) const;
    QJsonObject profileRecord(const QString &viewerId, const User &other) const;
    QJsonObject groupRecord(const QString &viewerId, const Group &group) const;
    QJsonObject groupCard(const Group &group, const QString &viewerId = {}) const; // {"name", "avatar"}
    // The public card of a group: "status" 0 joinable, 1 dissolved.
    QJsonObject groupSimpleRecord(const Group &group) const;
    QJsonObject memberRecord(const QString &viewerId, const Group &group, const User &member) const;
    static QJsonArray settingsTemplate(const QHash<QString, QString> &values);
    static bool isSwitchSetting(const QString &name);

    // Content the service hands out as it stands (from the seed).
    const QJsonArray &miniPrograms() const { return m_miniPrograms; } // each with "commonly" and "data_id"
    const QJsonArray &workScreen() const { return m_workScreen; }
    QJsonObject appRelease() const { return m_release; } // empty: no newer version
    void setAppRelease(const QJsonObject &release) { m_release = release; }
    // Adds a notice record (the newest first) and counts it as unseen.
    void addNotice(const QString &userId, QJsonObject notice);

private:
    QList<User> m_users;
    QHash<QString, qsizetype> m_userIndex;
    QHash<QString, QStringList> m_friends;
    QList<Group> m_groups;
    QHash<QString, Session> m_sessions;
    QHash<QString, StoredMessage> m_messages;
    QHash<QString, QList<QueueItem>> m_queues;
    QJsonArray m_miniPrograms;
    QJsonArray m_workScreen;
    QJsonObject m_release;
    int m_nextUserId = 1;
    int m_nextDeviceId = 1;
};

} // namespace Service
