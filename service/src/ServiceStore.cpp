/*
 * Looks up and changes the service's records in memory and builds the JSON that clients get from
 * them. Changes reach the database two ways: lookups that hand out writable users, groups,
 * sessions or messages put the key in a dirty set for the next commit, while queue rows, new
 * messages and deletions go straight to write() as SQL. m_userIndex mirrors positions in m_users,
 * and each Queue mirrors its items in two uuid indexes, so additions and removals must keep both
 * sides in step. The record builders are const, so they use the const lookups, which mark nothing.
 */
#include "ServiceStore.h"
#include "ServiceTexts.h"

#include "PasswordHash.h"
#include "crypto/Crypto.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

#include <cmath>

namespace Service {

namespace {

// Ids travel as texts; the seed may write them as whole numbers.
QString idText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString().trimmed();
    // A whole number such as 7 becomes "7", while 7.5 or -1 falls through to the empty result. The
    // upper limit lies just below 2^53, so an accepted double still holds the whole number exactly
    // and fits a qint64.
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (std::isfinite(d) && d >= 0 && d == std::floor(d) && d < 9.0e15)
            return QString::number(qint64(d));
    }
    return {};
}

// An empty text does not match, so whatever idText could not convert is refused here as well. The
// pattern is compiled once, at the first call.
bool validId(const QString &id)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-Za-z_-]{1,32}$"));
    return re.match(id).hasMatch();
}

struct SettingOption
{
    // The key under which the choice is kept in User::settings.
    const char *name;
    // The English label; settingsTemplate passes it through Texts::say.
    const char *title;
};

struct SettingGroup
{
    const char *title;
    QList<SettingOption> options;
};

// The one table of switches. An entry added here gets its default in addUser, appears in
// settingsTemplate and is accepted by isSwitchSetting without further changes.
const QList<SettingGroup> &settingGroups()
{
    static const QList<SettingGroup> groups{
        {"New message notification",
         {{"new_msg_push", "Show new messages in the app"},
          {"new_msg_remind", "New message reminder"},
          {"open_remind_sound", "Sound"},
          {"open_remind_vibrate", "Vibrate"}}},
        {"Privacy",
         {{"add_need_verify", "Verify me when adding me as a friend"}, {"search_by_phone", "Find me by phone number"}}},
    };
    return groups;
}

} // namespace

// Stricter than validId: a username may hold no hyphen.
bool Store::validUsername(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-Za-z_]{1,32}$"));
    return re.match(name).hasMatch();
}

// Users are loaded first because the friendships, groups and notices are checked against them.
// error is written without a null check, so the caller has to pass a real string.
bool Store::loadSeed(const QJsonObject &seed, QString *error)
{
    resetMemory();
    // Each failing check returns through this, so a half-loaded seed never stays in memory.
    auto fail = [this, error](const QString &why) {
        resetMemory();
        *error = why;
        return false;
    };

    const QJsonArray users = seed.value(QStringLiteral("users")).toArray();
    for (qsizetype i = 0; i < users.size(); ++i) {
        const QString where = QStringLiteral("users[%1]").arg(i);
        if (!users[i].isObject())
            return fail(where + QStringLiteral(": not an object"));
        const QJsonObject o = users[i].toObject();
        User u;
        u.id = idText(o.value(QStringLiteral("id")));
        u.username = o.value(QStringLiteral("username")).toString().trimmed();
        u.name = o.value(QStringLiteral("name")).toString().trimmed();
        u.avatar = o.value(QStringLiteral("avatar")).toString();
        u.phone = o.value(QStringLiteral("phone")).toString().trimmed();
        // Without the key the user keeps the default of the User struct; a key that is present
        // replaces it, even with an empty text.
        if (o.contains(QStringLiteral("country_num")))
            u.countryNum = o.value(QStringLiteral("country_num")).toString().trimmed();
        u.bio = o.value(QStringLiteral("bio")).toString();
        u.homepage = o.value(QStringLiteral("homepage")).toString();
        u.money = o.value(QStringLiteral("money")).toDouble();
        u.frozen = o.value(QStringLiteral("frozen")).toDouble();
        if (!validId(u.id))
            return fail(where + QStringLiteral(": missing or invalid \"id\""));
        if (user(u.id))
            return fail(where + QStringLiteral(": duplicate id ") + u.id);
        if (!validUsername(u.username))
            return fail(where + QStringLiteral(": \"username\" must be 1-32 letters, digits or _"));
        // userByLogin also compares phone numbers and ignores case, so a username that equals an
        // earlier user's phone, or differs from an earlier name only in case, is refused too.
        if (userByLogin(u.username))
            return fail(where + QStringLiteral(": duplicate username ") + u.username);
        // The same number may occur under different country codes; the pair has to be unique.
        // Users without a phone are not compared.
        if (!u.phone.isEmpty() && userByPhone(u.countryNum, u.phone))
            return fail(where + QStringLiteral(": duplicate phone"));
        if (u.name.isEmpty())
            u.name = u.username;
        // Without a password the hash stays empty, which userRecord reports as "password": false.
        const QString password = o.value(QStringLiteral("password")).toString();
        if (!password.isEmpty())
            u.passwordHash = PasswordHash::make(password);
        // Added inside the loop, so that the duplicate checks for the next entry already see this
        // user.
        addUser(std::move(u));
    }

    const QJsonArray friends = seed.value(QStringLiteral("friends")).toArray();
    for (qsizetype i = 0; i < friends.size(); ++i) {
        const QJsonArray pair = friends[i].toArray();
        // A pair that does not have exactly two entries gives empty ids, and no user has an empty
        // id, so the check below catches a malformed pair and an unknown user alike.
        const QString a = pair.size() == 2 ? idText(pair[0]) : QString();
        const QString b = pair.size() == 2 ? idText(pair[1]) : QString();
        if (!user(a) || !user(b) || a == b)
            return fail(QStringLiteral("friends[%1]: must be two different known user ids").arg(i));
        addFriendship(a, b);
    }

    const QJsonArray groups = seed.value(QStringLiteral("groups")).toArray();
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const QString where = QStringLiteral("groups[%1]").arg(i);
        const QJsonObject o = groups[i].toObject();
        Group g;
        g.id = idText(o.value(QStringLiteral("group_id")));
        g.title = o.value(QStringLiteral("title")).toString().trimmed();
        g.avatar = o.value(QStringLiteral("avatar")).toString();
        g.ownerId = idText(o.value(QStringLiteral("owner")));
        if (!validId(g.id))
            return fail(where + QStringLiteral(": missing or invalid \"group_id\""));
        if (group(g.id))
            return fail(where + QStringLiteral(": duplicate group_id ") + g.id);
        if (!user(g.ownerId))
            return fail(where + QStringLiteral(": unknown owner"));
        // The owner goes in before the listed members to keep the owner first. A seed that lists
        // the owner again does no harm, since ids already present are skipped.
        g.members << g.ownerId;
        for (const QJsonValue &m : o.value(QStringLiteral("members")).toArray()) {
            const QString id = idText(m);
            if (!user(id))
                return fail(where + QStringLiteral(": unknown member ") + id);
            if (!g.members.contains(id))
                g.members << id;
        }
        // Read after the members, because an admin has to be in the finished member list. The
        // owner is in it too and may be named here.
        for (const QJsonValue &m : o.value(QStringLiteral("admins")).toArray()) {
            const QString id = idText(m);
            if (!g.members.contains(id))
                return fail(where + QStringLiteral(": an admin must be a member"));
            g.admins.insert(id);
        }
        if (g.title.isEmpty())
            g.title = g.id;
        m_groups.append(std::move(g));
    }

    // Service content: lists of objects, handed out as they stand.
    auto objects = [&seed](const char *key, QJsonArray *out) {
        // A missing key is fine and leaves the target as it was. A bad item stops the copying
        // halfway, which does not matter because the callers then fail and clear the store.
        const QJsonValue v = seed.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isArray())
            return false;
        for (const QJsonValue &item : v.toArray()) {
            if (!item.isObject())
                return false;
            out->append(item);
        }
        return true;
    };
    QJsonArray notices, minis;
    if (!objects("notices", &notices))
        return fail(QStringLiteral("\"notices\" must be a list of objects"));
    if (!objects("mini_programs", &minis))
        return fail(QStringLiteral("\"mini_programs\" must be a list of objects"));
    if (!objects("work_screen", &m_workScreen))
        return fail(QStringLiteral("\"work_screen\" must be a list of objects"));
    const QJsonValue release = seed.value(QStringLiteral("app_release"));
    if (!release.isUndefined() && !release.isObject())
        return fail(QStringLiteral("\"app_release\" must be an object"));
    // A missing "app_release" turns into an empty object, which stands for no newer version.
    m_release = release.toObject();
    // The favourites page by "data_id", so each item gets one in list order.
    for (qsizetype i = 0; i < minis.size(); ++i) {
        QJsonObject o = minis[i].toObject();
        // Counted from 1 and written over any "data_id" in the seed: the third programme gets 3.
        o.insert(QStringLiteral("data_id"), int(i + 1));
        m_miniPrograms.append(o);
    }
    // A notice with a "user_id" is that user's; one without is everyone's.
    for (qsizetype i = notices.size() - 1; i >= 0; --i) {
        QJsonObject o = notices[i].toObject();
        const QString owner = idText(o.value(QStringLiteral("user_id")));
        // The owner only decides who gets the notice, so the key is taken out of the record that
        // is handed to clients.
        o.remove(QStringLiteral("user_id"));
        if (!owner.isEmpty() && !user(owner))
            return fail(QStringLiteral("notices[%1]: unknown user").arg(i));
        for (const User &u : std::as_const(m_users))
            if (owner.isEmpty() || owner == u.id)
                addNotice(u.id, o);
    }
    // All of it goes to the database at the next commit.
    for (const User &u : std::as_const(m_users)) {
        m_dirtyUsers.insert(u.id);
        m_dirtyFriends.insert(u.id);
    }
    for (const Group &g : std::as_const(m_groups))
        m_dirtyGroups.insert(g.id);
    m_contentDirty = true;
    return true;
}

void Store::setAppRelease(const QJsonObject &release)
{
    m_release = release;
    m_contentDirty = true;
}

// An unknown user is ignored. The lookup through the writable user() also marks the user, so the
// new notice is picked up at the next commit.
void Store::addNotice(const QString &userId, QJsonObject notice)
{
    User *u = user(userId);
    if (!u)
        return;
    // A "created_at" that came with the notice is kept; otherwise the server's local time is
    // filled in.
    if (notice.value(QStringLiteral("created_at")).toString().isEmpty())
        notice.insert(QStringLiteral("created_at"),
                      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    u->notices.prepend(notice);
    // Keep the list bounded for a user who never reads it.
    while (u->notices.size() > 500)
        u->notices.removeLast();
    ++u->noticeCount;
}

// The pointer leads into m_users, so it must not be used after a user is added or removed. This
// overload is chosen on a non-const Store even for a mere existence test; reading through a const
// Store leaves the user unmarked.
User *Store::user(const QString &id)
{
    const auto it = m_userIndex.constFind(id);
    if (it == m_userIndex.constEnd())
        return nullptr;
    // Whoever holds a writable record may change it: compared at the next commit.
    markUser(id);
    return &m_users[*it];
}

const User *Store::user(const QString &id) const
{
    const auto it = m_userIndex.constFind(id);
    return it == m_userIndex.constEnd() ? nullptr : &m_users[*it];
}

// Usernames are searched before phone numbers, so a user named "5551" wins over another whose
// phone is 5551. Names are compared without regard to case, phones exactly.
User *Store::userByLogin(const QString &login)
{
    if (login.isEmpty())
        return nullptr;
    // The match is returned through user() and not as &u, because that call marks the record as
    // possibly changed.
    for (User &u : m_users)
        if (u.username.compare(login, Qt::CaseInsensitive) == 0)
            return user(u.id);
    for (User &u : m_users)
        if (!u.phone.isEmpty() && u.phone == login)
            return user(u.id);
    return nullptr;
}

User *Store::userByPhone(const QString &countryNum, const QString &phone)
{
    for (User &u : m_users)
        if (!u.phone.isEmpty() && u.phone == phone && u.countryNum == countryNum)
            return user(u.id);
    return nullptr;
}

// A given id must not be in use: it is not checked here, and m_userIndex would point to the new
// record alone. The returned reference is good until m_users changes again.
User &Store::addUser(User u)
{
    if (u.id.isEmpty()) {
        // Skips numbers that are already taken as ids, then uses the first free one and moves the
        // counter past it.
        while (user(QString::number(m_nextUserId)))
            ++m_nextUserId;
        u.id = QString::number(m_nextUserId++);
    }
    bool numeric = false;
    // Keeps the counter above numeric ids that came from outside. After a user with id "7" the
    // counter is 8, so the next user without an id becomes "8". Ids that are not numbers leave it
    // alone.
    const int n = u.id.toInt(&numeric);
    if (numeric && n >= m_nextUserId)
        m_nextUserId = n + 1;
    // Switches the user has no value for start as on; values that came with the record are kept.
    for (const SettingGroup &g : settingGroups())
        for (const SettingOption &opt : g.options)
            if (!u.settings.contains(QLatin1String(opt.name)))
                u.settings.insert(QLatin1String(opt.name), QStringLiteral("1"));
    // The size before the append is the position the user is about to get. The index and the marks
    // come first because they need u.id, which is moved away below.
    m_userIndex.insert(u.id, m_users.size());
    markUser(u.id);
    m_dirtyFriends.insert(u.id);
    m_users.append(std::move(u));
    return m_users.last();
}

// Pass an id that lives outside the user's own record, since that record is gone after removeAt
// while id is still read. Sessions and stored messages stay as they are; revokeUser is what ends
// the sessions.
void Store::removeUser(const QString &id)
{
    const auto at = m_userIndex.constFind(id);
    if (at == m_userIndex.constEnd())
        return;
    m_users.removeAt(*at);
    // Removing an entry moves the later ones down by one, so their stored positions no longer hold
    // and the index is built anew. With three users, removing position 1 puts the last one at 1
    // instead of 2.
    m_userIndex.clear();
    for (qsizetype i = 0; i < m_users.size(); ++i)
        m_userIndex.insert(m_users[i].id, i);
    // take() removes this user's own list and hands it over, so the loop can change the friends'
    // lists in m_friends while it runs.
    for (const QString &other : m_friends.take(id)) {
        m_friends[other].removeAll(id);
        m_dirtyFriends.insert(other);
    }
    for (User &u : m_users) {
        // The two counts are added rather than joined with ||, which would skip the contacts
        // whenever the blacklist had a hit. Users who had neither entry are not marked.
        if (u.blacklist.removeAll(id) + u.contacts.remove(id) > 0)
            markUser(u.id);
    }
    for (Group &g : m_groups) {
        g.members.removeAll(id);
        g.admins.remove(id);
        g.prefs.remove(id);
        markGroup(g.id);
    }
    // Forgets what is still held under the id, including the dirty marks, so that the next commit
    // has no reason to handle a user who no longer exists.
    m_queues.remove(id);
    m_savedUsers.remove(id);
    m_dirtyUsers.remove(id);
    m_dirtyFriends.remove(id);
    m_keys.remove(id);
    // Each statement gets the one id; ?1 in the remarks statement uses the first argument again,
    // which removes notes in both directions. Blacklist rows of other users are not deleted here:
    // those owners were marked above.
    for (const char *sql : {"DELETE FROM users WHERE id=?", "DELETE FROM user_keys WHERE user_id=?",
                            "DELETE FROM remarks WHERE owner_id=? OR other_id=?1",
                            "DELETE FROM blacklist WHERE owner_id=?", "DELETE FROM notices WHERE owner_id=?",
                            "DELETE FROM friendships WHERE user_id=?", "DELETE FROM queue WHERE user_id=?"})
        write(sql, {id});
}

// A friendship stands in both users' lists, so looking in one is enough. An unknown id gives an
// empty list and so false.
bool Store::areFriends(const QString &a, const QString &b) const
{
    return m_friends.value(a).contains(b);
}

// Writes both directions, which areFriends relies on. Adding a pair twice changes nothing, but the
// ids are not checked, so the caller has to know that both users exist.
void Store::addFriendship(const QString &a, const QString &b)
{
    m_dirtyFriends.insert(a);
    m_dirtyFriends.insert(b);
    if (!m_friends[a].contains(b))
        m_friends[a].append(b);
    if (!m_friends[b].contains(a))
        m_friends[b].append(a);
}

void Store::removeFriendship(const QString &a, const QString &b)
{
    m_dirtyFriends.insert(a);
    m_dirtyFriends.insert(b);
    m_friends[a].removeAll(b);
    m_friends[b].removeAll(a);
}

// One-sided: it says nothing about whether other has blocked owner. An unknown owner blocks
// nobody.
bool Store::isBlocked(const QString &owner, const QString &other) const
{
    const User *u = user(owner);
    return u && u->blacklist.contains(other);
}

// Marks the group only when it is found. The pointer leads into m_groups and must not be kept
// across an addGroup.
Group *Store::group(const QString &id)
{
    for (Group &g : m_groups) {
        if (g.id == id) {
            markGroup(id);
            return &g;
        }
    }
    return nullptr;
}

const Group *Store::group(const QString &id) const
{
    for (const Group &g : m_groups)
        if (g.id == id)
            return &g;
    return nullptr;
}

Group &Store::addGroup(Group g)
{
    if (g.id.isEmpty()) {
        // Takes one more than the highest numeric id, and at least 1001. With groups "5", "1003"
        // and "dev" the result is "1004": 5 is below the start and "dev" is not a number.
        qint64 next = 1001;
        for (const Group &existing : std::as_const(m_groups)) {
            bool numeric = false;
            const qint64 n = existing.id.toLongLong(&numeric);
            if (numeric && n >= next)
                next = n + 1;
        }
        g.id = QString::number(next);
    }
    markGroup(g.id);
    m_groups.append(std::move(g));
    return m_groups.last();
}

// The session is filed under tokenKey(token), not under the token itself. The returned reference
// should be used before m_sessions changes again.
Session &Store::createSession(const QString &userId, const QString &deviceId, const QString &deviceName)
{
    Session s;
    // Draws again in the unlikely case that the token's key is taken, since inserting under it
    // would replace another login's session.
    do {
        s.token = Crypto::generateRandomString(48);
    } while (m_sessions.contains(tokenKey(s.token)));
    s.userId = userId;
    s.deviceId = deviceId;
    s.deviceName = deviceName;
    // A stable identity per device when the client names one, else one per login.
    const QByteArray basis = deviceId.isEmpty() ? Crypto::generateRandomString(24).toUtf8()
                                                : (userId + QLatin1Char(':') + deviceId).toUtf8();
    // The hash only gives the identity a fixed form. User 7 on device "abc" hashes "7:abc" at each
    // login and so keeps the same value, while a login without a device id gets a new one.
    s.clientMd5 = QString::fromLatin1(QCryptographicHash::hash(basis, QCryptographicHash::Md5).toHex());
    // Grows by one per login, so it also tells the order of logins; sessionsOf sorts by it.
    s.deviceRecordId = QString::number(m_nextDeviceId++);
    s.created = QDateTime::currentDateTime();
    s.lastSeen = s.created;
    const QString key = tokenKey(s.token);
    m_dirtySessions.insert(key);
    return *m_sessions.insert(key, s);
}

QList<const Session *> Store::sessionsOf(const QString &userId) const
{
    QList<const Session *> out;
    for (const Session &s : m_sessions)
        if (s.userId == userId)
            out << &s;
    // The hash has no useful order, so the sessions are sorted here. The ids are compared as
    // numbers because as texts "10" would come before "9".
    std::sort(out.begin(), out.end(), [](const Session *a, const Session *b) {
        return a->deviceRecordId.toLongLong() < b->deviceRecordId.toLongLong();
    });
    return out;
}

Session *Store::session(const QString &token)
{
    // A placeholder is never a credential: it is hashed like any other text.
    if (token.isEmpty())
        return nullptr;
    const QString key = tokenKey(token);
    const auto it = m_sessions.find(key);
    if (it == m_sessions.end())
        return nullptr;
    if (it->token != token)
        it->token = token; // read back from the database: its token is known again
    // The caller gets a writable session, so it is marked here, whether or not anything is changed
    // afterwards.
    m_dirtySessions.insert(key);
    return &*it;
}

// Also takes the "#" form that a session read back from the database carries in place of its
// token. What follows the "#" is the key already, so such a session can be ended before its client
// returns.
bool Store::revoke(const QString &token)
{
    const QString key = token.startsWith(QLatin1Char('#')) ? token.mid(1) : tokenKey(token);
    if (token.isEmpty() || m_sessions.remove(key) == 0)
        return false;
    m_catchUps.remove(key);
    m_savedSessions.remove(key);
    write("DELETE FROM sessions WHERE token_hash=?", {key});
    return true;
}

// keep has to be the real token: unlike in revoke, a text that starts with "#" is hashed here like
// any other and would spare nothing.
QStringList Store::revokeUser(const QString &userId, const QString &keep)
{
    QStringList ended;
    const QString keepKey = keep.isEmpty() ? QString() : tokenKey(keep);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->userId == userId && it.key() != keepKey) {
            // Sessions whose client has not shown up since the start give their "#" form here. The
            // token and the key are read before erase, which destroys the entry and returns the
            // next one.
            ended << it->token;
            m_catchUps.remove(it.key());
            m_savedSessions.remove(it.key());
            write("DELETE FROM sessions WHERE token_hash=?", {it.key()});
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

// Null for an unknown uuid. A found message is marked, so a change such as setting recalled is
// looked at in the next commit.
StoredMessage *Store::message(const QString &uuid)
{
    const auto it = m_messages.find(uuid);
    if (it == m_messages.end())
        return nullptr;
    m_dirtyMessages.insert(uuid);
    return &*it;
}

// The row is written at once, without a dirty mark. A message with a known uuid replaces the old
// one in the table and in memory.
StoredMessage &Store::storeMessage(StoredMessage message)
{
    const QString key = message.uuid;
    write(
        "INSERT OR REPLACE INTO messages(uuid, sender_id, peer_id, group_id, type, data, quote_id, time, recalled) "
        "VALUES(?,?,?,?,?,?,?,?,?)",
        {message.uuid, message.senderId, message.peerId, message.groupId, message.type, message.data, message.quoteId,
         message.time, message.recalled});
    return *m_messages.insert(key, std::move(message));
}

// The uuid is indexed before the item is moved into the map. The uuid must not be in that index
// yet, or the older item would stay in items with nothing pointing to it; enqueue sees to that. A
// message and a response may share a uuid, since they have separate indexes.
void Store::Queue::insert(QueueItem item)
{
    (item.response ? responses : messages).insert(item.uuid, item.seq);
    const qint64 seq = item.seq;
    items.emplace(seq, std::move(item));
}

// The iterator must point to an item, not to the end. The index entry goes first because the uuid
// is read from the item that is then destroyed.
void Store::Queue::erase(std::map<qint64, QueueItem>::iterator at)
{
    (at->second.response ? responses : messages).remove(at->second.uuid);
    items.erase(at);
}

// Responses replace, messages do not. If a response for a uuid waits at 4 and a newer one arrives
// when the counter is at 9, row 4 is deleted and the new one goes to the end as 9. A message that
// is already waiting stays where it is.
qint64 Store::enqueue(const QString &userId, QueueItem item)
{
    Queue &queue = m_queues[userId];
    if (item.response) {
        const auto older = queue.responses.constFind(item.uuid);
        if (older != queue.responses.constEnd()) {
            write("DELETE FROM queue WHERE seq=?", {*older});
            queue.erase(queue.items.find(*older));
        }
    } else if (queue.messages.contains(item.uuid)) {
        return 0;
    }
    // One counter serves the queues of all users, so a seq names a single row and a user's own
    // numbers may have gaps. It starts at 1, which leaves 0 free to mean that nothing was queued.
    // The copy is needed because item is moved away below.
    const qint64 seq = item.seq = m_nextSeq++;
    item.handed = false;
    write("INSERT INTO queue(seq, user_id, response, uuid, item) VALUES(?,?,?,?,?)",
          {item.seq, userId, item.response, item.uuid,
           QString::fromUtf8(QJsonDocument(item.data).toJson(QJsonDocument::Compact))});
    queue.insert(std::move(item));
    // A user who never comes back must not grow the queue without end.
    if (queue.items.size() > size_t(kMaxQueue)) {
        qint64 last = 0;
        while (queue.items.size() > size_t(kMaxQueue)) {
            last = queue.items.begin()->first;
            queue.erase(queue.items.begin());
        }
        write("DELETE FROM queue WHERE user_id=? AND seq<=?", {userId, last});
    }
    return seq;
}

int Store::queued(const QString &userId) const
{
    const auto it = m_queues.constFind(userId);
    return it == m_queues.constEnd() ? 0 : int(it->items.size());
}

// Handing out does not shorten the queue; the item waits for acknowledge. The mark matters for
// responses, which acknowledge does not remove without it.
const QueueItem *Store::handOut(const QString &userId, qint64 seq)
{
    const auto it = m_queues.find(userId);
    if (it == m_queues.end())
        return nullptr;
    const auto at = it->items.find(seq);
    if (at == it->items.end())
        return nullptr;
    at->second.handed = true;
    return &at->second;
}

void Store::acknowledge(const QString &userId, const QString &uuid, bool response)
{
    const auto it = m_queues.find(userId);
    if (it == m_queues.end())
        return;
    const QHash<QString, qint64> &index = response ? it->responses : it->messages;
    const auto seq = index.constFind(uuid);
    if (seq == index.constEnd())
        return;
    // Say response 4 was sent and then replaced by 9. The late acknowledgement of 4 carries only
    // the uuid, so the index leads to 9; that one is not handed yet and stays. Messages are
    // removed whether handed or not.
    const auto at = it->items.find(*seq);
    // A response the user has not been handed yet (a newer one for the same message)
    // stays for them.
    if (at == it->items.end() || (response && !at->second.handed))
        return;
    // The seq is read from the item, so the statement is written before the item is erased.
    write("DELETE FROM queue WHERE seq=?", {at->first});
    it->erase(at);
}

// With max 2 and items 3, 5 and 8, the first call returns 3 and 5 and remembers 5. A second call
// within a minute returns 8, is not full and forgets the place, so a third starts at 3 again
// unless items were acknowledged.
QJsonArray Store::serve(const QString &userId, const QString &sessionToken, int max)
{
    QJsonArray out;
    const QString key = tokenKey(sessionToken);
    // The place belongs to the session, not to the user, so two devices page through the same
    // queue independently.
    CatchUp &cursor = m_catchUps[key];
    // A page that follows a full one goes on after it; anything else starts over, so
    // what was served but never acknowledged comes again.
    constexpr qint64 kFollowUpMs = 60000;
    // Queue numbers start at 1, so 0 means from the beginning. A cursor just created has no
    // running timer and also gives 0.
    const qint64 after = cursor.lastServed.isValid() && cursor.lastServed.elapsed() < kFollowUpMs ? cursor.afterSeq : 0;
    qint64 last = 0;
    const auto it = m_queues.find(userId);
    if (it != m_queues.end()) {
        for (auto at = it->items.upper_bound(after); at != it->items.end() && out.size() < max; ++at) {
            // Lets a later acknowledge remove the item if it is a response.
            at->second.handed = true;
            out.append(at->second.data);
            last = at->first;
        }
    }
    // A page that comes out exactly full counts as unfinished even when nothing is left; the
    // follow-up is then empty and clears the cursor.
    if (out.size() >= max) {
        cursor.afterSeq = last;
        cursor.lastServed.start();
    } else {
        m_catchUps.remove(key);
    }
    return out;
}

// Forgets the session's place only; the queued items and their handed marks are untouched.
void Store::restartCatchUp(const QString &sessionToken)
{
    m_catchUps.remove(tokenKey(sessionToken));
}

// Searches the queues of all users, since one message may wait for several receivers. Responses
// under the same uuid stay, which is why the statement asks for response=0. It is written once,
// after the loop, and not at all when nothing was found.
void Store::dropQueuedMessage(const QString &uuid)
{
    bool any = false;
    for (Queue &queue : m_queues) {
        const auto seq = queue.messages.constFind(uuid);
        if (seq != queue.messages.constEnd()) {
            queue.erase(queue.items.find(*seq));
            any = true;
        }
    }
    if (any)
        write("DELETE FROM queue WHERE response=0 AND uuid=?", {uuid});
}

// Groups keep the table's order because they go into an array; the options of a group are keys of
// a QJsonObject, which sorts them by name.
QJsonArray Store::settingsTemplate(const QHash<QString, QString> &values, bool chinese)
{
    QJsonArray out;
    for (const SettingGroup &g : settingGroups()) {
        QJsonObject options;
        for (const SettingOption &opt : g.options) {
            // A switch without a stored value shows as on, the same default that addUser fills in.
            // A value other than "1" is passed on unchanged and labelled as off.
            const QString value = values.value(QLatin1String(opt.name), QStringLiteral("1"));
            options.insert(QLatin1String(opt.name),
                           QJsonObject{{QStringLiteral("type"), QStringLiteral("switch")},
                                       {QStringLiteral("title"), Texts::say(QLatin1String(opt.title), chinese)},
                                       {QStringLiteral("value"), value},
                                       {QStringLiteral("value_title"),
                                        Texts::say(value == QLatin1String("1") ? QStringLiteral("On") : QStringLiteral("Off"),
                                                   chinese)}});
        }
        out.append(
            QJsonObject{{QStringLiteral("title"), Texts::say(QLatin1String(g.title), chinese)},
                        {QStringLiteral("options"), options}});
    }
    return out;
}

bool Store::isSwitchSetting(const QString &name)
{
    for (const SettingGroup &g : settingGroups())
        for (const SettingOption &opt : g.options)
            if (name == QLatin1String(opt.name))
                return true;
    return false;
}

// Takes no viewer and holds back neither phone nor balance, unlike contactRecord and
// profileRecord. "password" only tells whether one is set; the hash itself is not included.
QJsonObject Store::userRecord(const User &u, bool chinese) const
{
    return QJsonObject{
        {QStringLiteral("id"), u.id},
        {QStringLiteral("username"), u.username},
        {QStringLiteral("name"), u.name},
        {QStringLiteral("avatar"), u.avatar},
        {QStringLiteral("phone"), u.phone},
        {QStringLiteral("country_num"), u.countryNum},
        {QStringLiteral("homepage"), u.homepage},
        {QStringLiteral("bio"), u.bio},
        {QStringLiteral("password"), !u.passwordHash.isEmpty()},
        {QStringLiteral("money"), u.money},
        {QStringLiteral("frozen"), u.frozen},
        {QStringLiteral("settings"), settingsTemplate(u.settings, chinese)},
    };
}

// The viewer's remark name wins, then the user's own name. If the viewer noted "Boss" for a user
// named "Robin", they see "Boss" and others see "Robin". An empty or unknown viewer gets the
// user's own name.
QString Store::shownName(const QString &viewerId, const User &other) const
{
    const User *viewer = viewerId.isEmpty() ? nullptr : user(viewerId);
    const QString remark = viewer ? viewer->contacts.value(other.id).name : QString();
    return remark.isEmpty() ? other.name : remark;
}

QJsonObject Store::userCard(const User &u, const QString &viewerId) const
{
    return QJsonObject{{QStringLiteral("name"), shownName(viewerId, u)}, {QStringLiteral("avatar"), u.avatar}};
}

// Carries the shown name and the user's own name side by side, so a remark does not hide the
// latter. The phone is empty unless the two are friends.
QJsonObject Store::contactRecord(const QString &viewerId, const User &other) const
{
    return QJsonObject{
        {QStringLiteral("user_id"), other.id},
        {QStringLiteral("name"), shownName(viewerId, other)},
        {QStringLiteral("username"), other.username},
        {QStringLiteral("user_nick"), other.name},
        {QStringLiteral("avatar"), other.avatar},
        {QStringLiteral("phone"), areFriends(viewerId, other.id) ? other.phone : QString()},
    };
}

QJsonObject Store::profileRecord(const QString &viewerId, const User &other) const
{
    const bool friends = areFriends(viewerId, other.id);
    const User *viewer = user(viewerId);
    // An unknown viewer, or one without notes on this user, gets the struct's defaults: no
    // remarks, not on top, reminders on.
    const ContactPrefs prefs = viewer ? viewer->contacts.value(other.id) : ContactPrefs();
    return QJsonObject{
        {QStringLiteral("id"), other.id},
        {QStringLiteral("user_id"), other.id},
        {QStringLiteral("name"), shownName(viewerId, other)},
        {QStringLiteral("user_nick"), other.name},
        {QStringLiteral("username"), other.username},
        {QStringLiteral("avatar"), other.avatar},
        // A stranger's phone number stays private.
        {QStringLiteral("phone"), friends || viewerId == other.id ? other.phone : QString()},
        {QStringLiteral("remark_phone"), prefs.phone},
        {QStringLiteral("remark"), prefs.remark},
        {QStringLiteral("tag"), prefs.tag},
        {QStringLiteral("homepage"), other.homepage},
        {QStringLiteral("bio"), other.bio},
        {QStringLiteral("is_friend"), friends},
        {QStringLiteral("is_black"), viewer && viewer->blacklist.contains(other.id)},
        {QStringLiteral("is_top"), prefs.isTop},
        {QStringLiteral("remind"), prefs.remind},
    };
}

// Title, nickname and chat switches depend on the viewer; someone without stored preferences gets
// the defaults and the group's own title.
QJsonObject Store::groupRecord(const QString &viewerId, const Group &g) const
{
    const MemberPrefs prefs = g.prefs.value(viewerId);
    QJsonArray members;
    for (const QString &id : g.members) {
        // The record holds a preview of at most 20 members from the front of the list, the owner
        // first, while "member_count" gives the full number: a group of 35 reports 35 and lists
        // 20. Ids without a user are passed over and take no place.
        if (members.size() >= 20)
            break;
        if (const User *m = user(id))
            members.append(QJsonObject{{QStringLiteral("user_id"), m->id},
                                       {QStringLiteral("name"), shownName(viewerId, *m)},
                                       {QStringLiteral("avatar"), m->avatar}});
    }
    // No "id": the client keys a conversation by "group_id", "_" and "user_id" (else
    // "id"), so a group record carries an empty "user_id" and no "id".
    return QJsonObject{
        {QStringLiteral("group_id"), g.id},
        {QStringLiteral("user_id"), QString()},
        {QStringLiteral("title"), prefs.remarkTitle.isEmpty() ? g.title : prefs.remarkTitle},
        {QStringLiteral("avatar"), g.avatar},
        {QStringLiteral("nick"), prefs.nick},
        {QStringLiteral("member_count"), int(g.members.size())},
        {QStringLiteral("max_member_count"), g.maxMembers},
        {QStringLiteral("remind"), prefs.remind},
        {QStringLiteral("is_top"), prefs.isTop},
        {QStringLiteral("show_nick"), prefs.showNick},
        {QStringLiteral("is_creator"), viewerId == g.ownerId},
        {QStringLiteral("is_admin"), g.admins.contains(viewerId)},
        {QStringLiteral("is_stop"), g.dissolved},
        {QStringLiteral("can_add_friend"), g.canAddFriend},
        {QStringLiteral("need_validate"), g.needValidate},
        {QStringLiteral("stop_chat"), g.stopChat},
        {QStringLiteral("allow_invite"), g.allowInvite},
        {QStringLiteral("members"), members},
    };
}

// Follows the same title rule as groupRecord: the viewer's own name for the group if they set one.
QJsonObject Store::groupCard(const Group &g, const QString &viewerId) const
{
    const QString remark = g.prefs.value(viewerId).remarkTitle;
    return QJsonObject{{QStringLiteral("name"), remark.isEmpty() ? g.title : remark},
                       {QStringLiteral("avatar"), g.avatar}};
}

// Has no viewer, so it shows the group's own title and leaves out the member list and personal
// switches.
QJsonObject Store::groupSimpleRecord(const Group &g) const
{
    return QJsonObject{
        {QStringLiteral("id"), g.id},
        {QStringLiteral("group_id"), g.id},
        {QStringLiteral("user_id"), QString()},
        {QStringLiteral("title"), g.title},
        {QStringLiteral("avatar"), g.avatar},
        {QStringLiteral("member_count"), int(g.members.size())},
        {QStringLiteral("max_member_count"), g.maxMembers},
        {QStringLiteral("status"), g.dissolved ? 1 : 0},
    };
}

QJsonObject Store::memberRecord(const QString &viewerId, const Group &g, const User &m) const
{
    // These are the preferences of the member being shown, not of the viewer.
    const MemberPrefs prefs = g.prefs.value(m.id);
    const bool viewerManages = g.isManager(viewerId);
    // A member's group nickname shows unless the viewer set a remark name.
    const QString remark = shownName(viewerId, m);
    // For a member named "Lee" with the nickname "Coach", a viewer without a remark gets "Coach"
    // and one who noted "Neighbour" gets "Neighbour". A remark equal to "Lee" counts as none.
    const QString name = remark != m.name || prefs.nick.isEmpty() ? remark : prefs.nick;
    // "stop_chat" is this member's mute here, while in groupRecord it is the switch for the whole
    // group. Only the owner can set admins, and not on themselves. With canAddFriend off,
    // "can_add_friend" still holds if the viewer manages the group, the member is its owner or an
    // admin, or the two are friends already.
    return QJsonObject{
        {QStringLiteral("user_id"), m.id},
        {QStringLiteral("name"), name},
        {QStringLiteral("avatar"), m.avatar},
        {QStringLiteral("nick"), prefs.nick},
        {QStringLiteral("is_creator"), m.id == g.ownerId},
        {QStringLiteral("is_admin"), g.admins.contains(m.id)},
        {QStringLiteral("stop_chat"), prefs.muted},
        {QStringLiteral("can_set_admin"), viewerId == g.ownerId && m.id != g.ownerId},
        {QStringLiteral("can_add_friend"),
         g.canAddFriend || viewerManages || m.id == g.ownerId || g.admins.contains(m.id) || areFriends(viewerId, m.id)},
    };
}

} // namespace Service
