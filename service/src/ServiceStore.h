#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QVariantList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

struct sqlite3;

// The service's state: users, friendships, groups, sessions, stored messages and
// the per-user offline queues. The working copy is in memory; with a database open,
// every change is written to it and made durable by commit(). Nothing here touches
// the network.
namespace Service {

// What one user noted about another: remark fields and chat switches.
struct ContactPrefs
{
    QString name; // remark name; empty: the user's own name shows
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
    QStringList blacklist;                 // users this one blocked, oldest first
    QHash<QString, ContactPrefs> contacts; // other user id -> what this user noted
    QJsonArray notices;                    // system-notice records, newest first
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
    // Known only for sessions made or presented since the start; a session read back
    // from the database carries "#" and its token's hash until its client shows up.
    QString token;
    QString userId;
    QString deviceId;
    QString deviceName;
    QString clientMd5;      // the device's identity as peers see it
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
    qint64 seq = 0;      // order of the queue, kept in the database
    bool handed = false; // sent on a socket or in a catch-up since the start
};

// An uploaded file's record; the file itself is under DIR/uploads.
struct FileRecord
{
    QString id;
    QString name;
    QString path;
    QByteArray contentType;
    qint64 size = 0;
};

class Store
{
public:
    Store();
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Replaces all users, friendships and groups with the seed's. On failure the
    // store is left empty and *error names the first problem. With a database open
    // the seed is written to it at the next commit.
    bool loadSeed(const QJsonObject &seed, QString *error);

    // Opens (or creates) the database file and reads its state back. *created tells
    // whether it is new (and empty: the caller then loads the seed and commits).
    bool open(const QString &path, bool *created, QString *error);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    // Writes what changed since the last commit in one transaction. False (and the
    // store refuses further commits) when the database failed.
    bool commit(QString *error = nullptr);
    bool hasPendingWrites() const;
    // The same in steps: the changes so far are handed to the database's own thread,
    // which commits them in the order handed over; the ticket is done once they are
    // durable. Without a database a ticket is done at once.
    qint64 submit();
    // Until the ticket is done; false when the database failed.
    bool wait(qint64 ticket, QString *error = nullptr);
    qint64 committedTicket() const;
    bool committing() const; // a ticket handed over is not done yet
    bool failed(QString *error = nullptr) const;
    // Called on the database thread after each ticket is done.
    void setCommitListener(std::function<void()> listener);
    static constexpr int kSchemaVersion = 1;

    // The key pair a user's frames are sealed with, made once per user and kept.
    const QPair<QByteArray, QByteArray> &userKeys(const QString &userId);

    // Uploaded files' records.
    QList<FileRecord> files() const;
    qsizetype fileCount() const { return m_files.size(); }
    void addFile(const FileRecord &file);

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
    // uuid, so a catch-up never moves a message's status backwards. An item leaves
    // its queue only when the user acknowledges it.
    // The item's place in the queue; 0 when the message is queued already.
    qint64 enqueue(const QString &userId, QueueItem item);
    // Returns the queued item (for the caller to send) and marks it handed out.
    const QueueItem *handOut(const QString &userId, qint64 seq);
    void acknowledge(const QString &userId, const QString &uuid, bool response);
    // A page of the catch-up for one session: every unacknowledged item again, from
    // the start, unless the session's last page was full and this one follows it.
    QJsonArray serve(const QString &userId, const QString &sessionToken, int max);
    // The session's next catch-up starts from the beginning of the queue.
    void restartCatchUp(const QString &sessionToken);
    int queued(const QString &userId) const;
    void dropQueuedMessage(const QString &uuid);
    static constexpr int kMaxQueue = 20000;

    // Records as the client expects them.
    // Records as the client expects them. A viewer sees the remark names they set.
    // The setting labels in Chinese when `chinese`.
    QJsonObject userRecord(const User &user, bool chinese = false) const;
    QJsonObject userCard(const User &user, const QString &viewerId = {}) const; // {"name", "avatar"}
    QString shownName(const QString &viewerId, const User &other) const;
    QJsonObject contactRecord(const QString &viewerId, const User &other) const;
    QJsonObject profileRecord(const QString &viewerId, const User &other) const;
    QJsonObject groupRecord(const QString &viewerId, const Group &group) const;
    QJsonObject groupCard(const Group &group, const QString &viewerId = {}) const; // {"name", "avatar"}
    // The public card of a group: "status" 0 joinable, 1 dissolved.
    QJsonObject groupSimpleRecord(const Group &group) const;
    QJsonObject memberRecord(const QString &viewerId, const Group &group, const User &member) const;
    static QJsonArray settingsTemplate(const QHash<QString, QString> &values, bool chinese = false);
    static bool isSwitchSetting(const QString &name);

    // Content the service hands out as it stands (from the seed).
    const QJsonArray &miniPrograms() const { return m_miniPrograms; } // each with "commonly" and "data_id"
    const QJsonArray &workScreen() const { return m_workScreen; }
    QJsonObject appRelease() const { return m_release; } // empty: no newer version
    void setAppRelease(const QJsonObject &release);
    // Adds a notice record (the newest first) and counts it as unseen.
    void addNotice(const QString &userId, QJsonObject notice);

private:
    struct Db;
    struct CatchUp
    {
        qint64 afterSeq = 0;
        QElapsedTimer lastServed;
    };
    static QString tokenKey(const QString &token); // what the database keeps of a token
    void markUser(const QString &id) const;
    void markGroup(const QString &id) const;
    bool exec(const char *sql, QString *error = nullptr);
    void write(const char *sql, const QVariantList &args);
    bool step(const char *sql, const QVariantList &args, QString *error);
    void begin();
    void runWriter();
    void stopWriter();
    bool readBack(QString *error);
    void writeDirty();
    void resetMemory();

    sqlite3 *m_db = nullptr;
    std::unique_ptr<Db> m_stmts;
    bool m_inTransaction = false; // on the database thread while it runs
    struct Write
    {
        const char *sql;
        QVariantList args;
    };
    QList<Write> m_batch; // written since the last ticket
    bool m_failed = false;
    QString m_failure;
    mutable QSet<QString> m_dirtyUsers, m_dirtyGroups, m_dirtySessions, m_dirtyMessages;
    QSet<QString> m_dirtyFriends;
    bool m_contentDirty = false;
    QHash<QString, QByteArray> m_savedUsers, m_savedGroups, m_savedSessions;
    QHash<QString, CatchUp> m_catchUps; // by session token key
    QHash<QString, QPair<QByteArray, QByteArray>> m_keys;
    QHash<QString, FileRecord> m_files;
    qint64 m_nextSeq = 1;

    QList<User> m_users;
    QHash<QString, qsizetype> m_userIndex;
    QHash<QString, QStringList> m_friends;
    QList<Group> m_groups;
    QHash<QString, Session> m_sessions;
    QHash<QString, StoredMessage> m_messages;
    // A user's queue in order, with the place of each message and response by uuid.
    struct Queue
    {
        std::map<qint64, QueueItem> items;
        QHash<QString, qint64> messages;
        QHash<QString, qint64> responses;
        void insert(QueueItem item);
        void erase(std::map<qint64, QueueItem>::iterator at);
    };
    QHash<QString, Queue> m_queues;
    QJsonArray m_miniPrograms;
    QJsonArray m_workScreen;
    QJsonObject m_release;
    int m_nextUserId = 1;
    int m_nextDeviceId = 1;
};

} // namespace Service
