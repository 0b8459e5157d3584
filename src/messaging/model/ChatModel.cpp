/*
 * Builds the conversation list, keeps its formatted rows between reloads, and finds chats and
 * messages by keyword. A list read runs kListSql, is ordered in memory by sortList and becomes
 * conversations in ListFormatter, whose request() tells the next read which rows it already holds.
 * listPosition places a single row by the same ordering, so a patched list and a reloaded one
 * agree. Searches run as functions handed to ImDb::search and use the chat-record index, or plain
 * LIKE scans when the keyword is empty or the index is not ready. save() writes a conversation by
 * its chat key, inserting first and updating when the key exists.
 */
#include "messaging/model/ChatModel.h"
#include "core/SharedRules.h"

#include "core/Session.h"

#include "messaging/ChatKey.h"
#include "core/Localization.h"
#include "messaging/model/MessageEnums.h"
#include "messaging/db/SearchIndex.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <limits>
#include <numeric>

namespace {

// The newest message of a chat is found through the (group_id, user_id, id) and
// (group_id, id) indexes, the unread count through the small index of unread received
// messages, a group sender's name by its flag (rows from before the flag was written as a
// fallback). The order is applied afterwards (sortList): sorting whole result rows costs
// SQLite more than the lookups themselves.
const QString kListSql = QStringLiteral(
    "SELECT c.uuid, c.chat_type, c.show_nick, c.user_id, c.group_id, c.avatar, c.title, c.unread, c.remind, c.is_top, "
    "m.id AS message_id, m.send_user_id, m.msg_type, m.content, m.status, m.time, m.created_at, "
    "(SELECT COUNT(*) FROM message_list u WHERE u.group_id = c.group_id AND u.user_id = c.user_id "
    " AND u.status = 2 AND u.send_user_id <> '' AND u.created_at > IFNULL(c.refreshed_at, '')) AS count, "
    "CASE WHEN IFNULL(c.group_id, '') <> '' AND m.send_user_id <> '' THEN COALESCE("
    " (SELECT g.name FROM group_chat_user g WHERE g.flag = c.group_id || '_' || m.send_user_id "
    "  AND g.group_id = c.group_id AND g.user_id = m.send_user_id), "
    " (SELECT g.name FROM group_chat_user g WHERE g.group_id = c.group_id AND g.user_id = m.send_user_id "
    "  AND +g.flag IS NULL LIMIT 1)) END AS username "
    "FROM chat_list c LEFT JOIN message_list m ON m.id = CASE WHEN IFNULL(c.group_id, '') = '' "
    " THEN (SELECT x.id FROM message_list x WHERE x.group_id = '' AND x.user_id = c.user_id ORDER BY x.id DESC LIMIT 1) "
    " ELSE (SELECT x.id FROM message_list x WHERE x.group_id = c.group_id ORDER BY x.id DESC LIMIT 1) END");

// Pinned first; then by the last message's time, newest first (as text); conversations
// without messages last among the pinned and among the others.
struct ListKey
{
    int top = -1, message = -1, time = -1;

    explicit ListKey(const DbTable &table)
        : top(table.column(QStringLiteral("is_top"))), message(table.column(QStringLiteral("message_id"))),
          time(table.column(QStringLiteral("time")))
    {
    }
    // of() indexes the row with these positions unchecked, so it may be called only after this
    // returned true.
    bool usable() const { return top >= 0 && message >= 0 && time >= 0; }

    struct Value
    {
        double pinned;
        bool hasMessage;
        bool hasTime;
        QString time;
    };
    Value of(const QVariantList &row) const
    {
        const QVariant &t = row.at(time);
        // A NULL "is_top" becomes the lowest double and so ranks below a stored 0: values 1, 0 and
        // NULL come out in that order. A NULL message id means the LEFT JOIN found no message for
        // the chat.
        return {row.at(top).isNull() ? std::numeric_limits<double>::lowest() : row.at(top).toDouble(),
                !row.at(message).isNull(), !t.isNull(), t.isNull() ? QString() : t.toString()};
    }
    // A strict ordering: two equal values give false both ways, which std::stable_sort and
    // std::partition_point rely on. The pin is compared first, so a pinned chat without messages
    // still precedes an unpinned chat with one.
    static bool before(const Value &a, const Value &b)
    {
        if (a.pinned != b.pinned)
            return a.pinned > b.pinned;
        if (a.hasMessage != b.hasMessage)
            return a.hasMessage;
        if (a.hasTime != b.hasTime)
            return a.hasTime;
        return a.time > b.time;
    }
};

void sortList(DbTable &table)
{
    const ListKey order(table);
    // A table without the three columns keeps the order the query gave it.
    if (!order.usable())
        return;
    struct Key
    {
        ListKey::Value value;
        qsizetype row;
    };
    // The sort works on small keys with the original row number, so whole rows are not moved
    // during comparisons and each variant is converted once.
    QList<Key> keys;
    keys.reserve(table.rows.size());
    for (qsizetype i = 0; i < table.rows.size(); ++i)
        keys.append({order.of(table.rows.at(i)), i});
    // Stable, so chats equal in every key stay in the order the query returned them.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key &a, const Key &b) { return ListKey::before(a.value, b.value); });
    // Digests belong to rows by position, so they are usable only when there is one for each row;
    // they must then be reordered together with the rows.
    const bool digested = table.digests.size() == table.rows.size();
    QList<QVariantList> sorted;
    QList<quint64> digests;
    sorted.reserve(keys.size());
    digests.reserve(digested ? keys.size() : 0);
    for (const Key &key : std::as_const(keys)) {
        // Each row number occurs in exactly one key, so no row is moved from twice.
        sorted.append(std::move(table.rows[key.row]));
        if (digested)
            digests.append(table.digests.at(key.row));
    }
    table.rows = std::move(sorted);
    table.digests = std::move(digests);
}

// The placeholders are chat key, pattern and offset, in the same order as in kSearchGroupSql, so
// chatMatches can bind one argument list to either.
const QString kSearchSql = QStringLiteral(
    "SELECT c.uuid, c.user_id, c.group_id, m.send_user_id, u.avatar, u.name, m.content "
    "FROM chat_list c JOIN message_list m ON m.group_id = '' AND m.user_id = c.user_id "
    "LEFT JOIN chat_user u ON u.user_id = m.send_user_id AND m.send_user_id <> '' "
    "WHERE c.uuid = ? AND IFNULL(c.group_id, '') = '' AND m.msg_type = 'text' AND m.content LIKE ? ESCAPE '\\' "
    "ORDER BY m.created_at DESC, m.id DESC LIMIT 50 OFFSET ?");

// The sender's avatar and name come from subqueries with LIMIT 1 instead of a join, so a member
// stored twice does not repeat the message. "g.flag IS NULL" is 0 for a flagged row and 1 for an
// unflagged one, which puts the flagged row first.
const QString kSearchGroupSql = QStringLiteral(
    "SELECT c.uuid, c.user_id, c.group_id, m.send_user_id, "
    "(SELECT g.avatar FROM group_chat_user g WHERE g.group_id = m.group_id AND g.user_id = m.send_user_id "
    " ORDER BY g.flag IS NULL, g.id LIMIT 1) AS avatar, "
    "(SELECT g.name FROM group_chat_user g WHERE g.group_id = m.group_id AND g.user_id = m.send_user_id "
    " ORDER BY g.flag IS NULL, g.id LIMIT 1) AS name, "
    "m.content "
    "FROM chat_list c JOIN message_list m ON m.group_id = c.group_id "
    "WHERE c.uuid = ? AND IFNULL(c.group_id, '') <> '' AND m.msg_type = 'text' AND m.content LIKE ? ESCAPE '\\' "
    "ORDER BY m.created_at DESC, m.id DESC LIMIT 50 OFFSET ?");

// Every (conversation, message) pair, empty conversations paired with nothing; a pair counts
// when its message matches or the conversation's title does.
const QString kSearchCountSql = QStringLiteral(
    "WITH pairs AS ("
    " SELECT c.id AS cid, m.msg_type AS msg_type, m.content AS content FROM chat_list c"
    " LEFT JOIN message_list m ON m.group_id = '' AND m.user_id = c.user_id WHERE IFNULL(c.group_id, '') = ''"
    " UNION ALL"
    " SELECT c.id, m.msg_type, m.content FROM chat_list c"
    " LEFT JOIN message_list m ON m.group_id = c.group_id WHERE IFNULL(c.group_id, '') <> '') "
    "SELECT c.uuid, c.user_id, c.group_id, c.avatar, c.title, COUNT(*) AS count "
    "FROM pairs p JOIN chat_list c ON c.id = p.cid "
    "WHERE (p.msg_type = 'text' AND p.content LIKE ?1 ESCAPE '\\') OR c.title LIKE ?1 ESCAPE '\\' "
    "GROUP BY c.user_id, c.group_id ORDER BY MAX(c.updated_at) DESC, MAX(c.id) DESC LIMIT ?2 OFFSET ?3");

// The chats in the order of the count query, each with whether its title matches and its
// number in the chat-record index.
const QString kChatOrderSql = QStringLiteral(
    "SELECT c.uuid, c.user_id, c.group_id, c.avatar, c.title, MAX(c.id) AS cid, MAX(c.updated_at) AS upd, "
    "MAX(IFNULL(c.title LIKE ?1 ESCAPE '\\', 0)) AS titled, s.no AS no "
    "FROM chat_list c LEFT JOIN search_chat s ON s.group_id = IIF(IFNULL(c.group_id, '') = '', '', c.group_id) "
    "AND s.user_id = IIF(IFNULL(c.group_id, '') = '', c.user_id, '') "
    "GROUP BY c.user_id, c.group_id ORDER BY upd DESC, cid DESC");
// Every message of a chat, for one found by its title.
const QString kAllMessagesSql = QStringLiteral(
    "SELECT CASE WHEN IFNULL(?1, '') = '' "
    "THEN (SELECT COUNT(*) FROM message_list m WHERE m.group_id = '' AND m.user_id = ?2) "
    "ELSE (SELECT COUNT(*) FROM message_list m WHERE m.group_id = ?1) END AS n");

// Matches of a keyword per chat number, read from the index up to this many: a keyword
// with fewer is counted for every chat at once, one with more chat by chat.
std::atomic<int> g_fewMatches{20000};

// The lowest index rowid of a chat: number 3 gives 3 << 40 = 3298534883328.
qint64 chatLow(const QVariant &no)
{
    return no.toLongLong() << SearchIndex::kChatShift;
}

// The highest rowid of the same chat, all 40 low bits set: for number 3 it is 4398046511103, one
// below the start of chat 4. BETWEEN includes both ends, so neighbouring ranges do not overlap.
qint64 chatHigh(const QVariant &no)
{
    return chatLow(no) + ((qint64(1) << SearchIndex::kChatShift) - 1);
}

// searchCount's rows from the index: the chats in order, each kept when its title matches
// or the index holds a match in its range, until the page is full; then the counts of the
// page's chats alone. A common keyword finds its first chats at once, a rare one is
// counted in one pass over its few matches.
DbRows chatsFromIndex(DbReader &db, const QString &word, int limit, int offset)
{
    const QString table = SearchIndex::tableFor(word);
    const QString match = SearchIndex::matchExpression(word);
    // Read once, because setFewMatches may change it meanwhile and the LIMIT below must agree with
    // the comparison that follows.
    const int fewMatches = g_fewMatches.load();
    QHash<qint64, qint64> counts;
    qint64 total = 0;
    // Asks for one match more than the threshold: with 20000, a total of 20001 shows that the read
    // was cut off, while 20000 or fewer means every match was seen. Shifting the rowid right drops
    // the message id and leaves the chat number to group by.
    const DbRows few = db.query(QStringLiteral("SELECT no, COUNT(*) AS n FROM (SELECT rowid >> %1 AS no FROM %2 "
                                               "WHERE %2 MATCH ?1 LIMIT %3) GROUP BY no")
                                    .arg(SearchIndex::kChatShift)
                                    .arg(table)
                                    .arg(fewMatches + 1),
                                {match});
    for (const QVariantMap &row : few) {
        const qint64 n = row.value(QStringLiteral("n")).toLongLong();
        counts.insert(row.value(QStringLiteral("no")).toLongLong(), n);
        total += n;
    }
    // When this is false the counts are partial and depend on which matches came first, so they
    // are not used below.
    const bool complete = total <= fewMatches;
    const QString inRange = QStringLiteral("FROM %1 WHERE %1 MATCH ?1 AND rowid BETWEEN ?2 AND ?3").arg(table);
    // Stops at the first match, which is all that is needed to decide whether a chat belongs in
    // the results; the full count waits until the chat is on the page.
    const QString existsSql = QStringLiteral("SELECT 1 AS hit ") + inRange + QStringLiteral(" LIMIT 1");
    const QString countSql = QStringLiteral("SELECT COUNT(*) AS n ") + inRange;

    DbRows page;
    int skipped = 0;
    for (const QVariantMap &chat : db.query(kChatOrderSql, {ImDb::containsPattern(word)})) {
        // A negative limit means no limit, as it does for LIMIT in SQLite, so both ways of
        // searching treat it alike.
        if (limit >= 0 && page.size() >= limit)
            break;
        const bool titled = chat.value(QStringLiteral("titled")).toBool();
        const QVariant no = chat.value(QStringLiteral("no"));
        qint64 n = 0;
        if (!titled) {
            // A chat without a number has no range in the index to look in, so only its title
            // could have kept it.
            if (no.isNull())
                continue;
            if (complete) {
                n = counts.value(no.toLongLong());
                if (n == 0)
                    continue;
            } else if (db.query(existsSql, {match, chatLow(no), chatHigh(no)}).isEmpty()) {
                continue;
            }
        }
        // Only chats that passed the tests above are counted here, so the offset is in result
        // rows: with offset 20 the first 20 kept chats are passed over. They are left before the
        // counting queries, so earlier pages cost no counts.
        if (skipped < offset) {
            ++skipped;
            continue;
        }
        Conversation found = Conversation::fromRow(chat);
        if (titled) {
            // A matching title makes every message of the chat count, as the OR in kSearchCountSql
            // does. An empty chat counts as 1, because there its LEFT JOIN still yields one pair.
            const DbRows all = db.query(kAllMessagesSql, {found->groupId, found->userId});
            n = qMax<qint64>(1, all.value(0).value(QStringLiteral("n")).toLongLong());
        } else if (!complete) {
            // In the complete case n already holds the count from the single pass.
            n = db.query(countSql, {match, chatLow(no), chatHigh(no)}).value(0).value(QStringLiteral("n")).toLongLong();
        }
        found->count = int(n);
        page.append(found.toMap());
    }
    return page;
}

// A chat's number in the index, found by its key.
const QString kIndexChatSql = QStringLiteral(
    "SELECT c.uuid, c.user_id, c.group_id, s.no FROM chat_list c JOIN search_chat s "
    "ON s.group_id = '' AND s.user_id = c.user_id WHERE c.uuid = ? AND IFNULL(c.group_id, '') = ''");
// A group is numbered under its group id with an empty user id, a one-to-one chat the other way
// round. The join in kChatOrderSql follows the same rule and has to change with it.
const QString kIndexGroupSql = QStringLiteral(
    "SELECT c.uuid, c.user_id, c.group_id, s.no FROM chat_list c JOIN search_chat s "
    "ON s.group_id = c.group_id AND s.user_id = '' WHERE c.uuid = ? AND IFNULL(c.group_id, '') <> ''");

// One chat's matches: the chat's range of index rowids (its number above bit 40), in
// the table for the keyword (%1).
const QString kIndexSearchSql = QStringLiteral(
    "SELECT ?1 AS uuid, ?2 AS user_id, ?3 AS group_id, m.send_user_id, u.avatar, u.name, m.content "
    "FROM %1 f CROSS JOIN message_list m ON m.id = (f.rowid & 1099511627775) "
    "LEFT JOIN chat_user u ON u.user_id = m.send_user_id AND m.send_user_id <> '' "
    "WHERE %1 MATCH ?4 AND f.rowid BETWEEN ?5 AND ?6 "
    "ORDER BY m.created_at DESC, m.id DESC LIMIT 50 OFFSET ?7");
// The mask 1099511627775 is 2^40 - 1 and strips the chat number: rowid (3 << 40) + 57 leads to
// message 57. It has to follow kChatShift if that changes. In SQLite, CROSS JOIN fixes the loop
// order, so the index matches are walked first and each message is then fetched by id.
const QString kIndexSearchGroupSql = QStringLiteral(
    "SELECT ?1 AS uuid, ?2 AS user_id, ?3 AS group_id, m.send_user_id, "
    "(SELECT g.avatar FROM group_chat_user g WHERE g.group_id = m.group_id AND g.user_id = m.send_user_id "
    " ORDER BY g.flag IS NULL, g.id LIMIT 1) AS avatar, "
    "(SELECT g.name FROM group_chat_user g WHERE g.group_id = m.group_id AND g.user_id = m.send_user_id "
    " ORDER BY g.flag IS NULL, g.id LIMIT 1) AS name, "
    "m.content "
    "FROM %1 f CROSS JOIN message_list m ON m.id = (f.rowid & 1099511627775) "
    "WHERE %1 MATCH ?4 AND f.rowid BETWEEN ?5 AND ?6 "
    "ORDER BY m.created_at DESC, m.id DESC LIMIT 50 OFFSET ?7");

// One chat's matching text messages, from the index when it is complete.
DbRows chatMatches(DbReader &db, bool group, const QString &word, const QString &chatKey, int offset)
{
    const QString pattern = ImDb::containsPattern(word);
    // An empty keyword has no MATCH expression, and an index still being filled would miss older
    // messages; both cases read the messages themselves with LIKE.
    if (word.isEmpty() || !db.searchIndexReady())
        return db.query(group ? kSearchGroupSql : kSearchSql, {chatKey, pattern, offset});
    const DbRows chat = db.query(group ? kIndexGroupSql : kIndexChatSql, {chatKey});
    // Empty when the key is unknown, belongs to the other kind of chat, or the chat has no number
    // in the index.
    if (chat.isEmpty())
        return {};
    const Conversation c = Conversation::fromRow(chat.first());
    const QVariant no = chat.first().value(QStringLiteral("no"));
    // The chat's ids are bound as ?1 to ?3 and returned as constant columns, so the rows have the
    // same shape as the LIKE queries' without joining "chat_list" again. arg() replaces both
    // places of %1 with the table name, which cannot be bound as a parameter.
    return db.query((group ? kIndexSearchGroupSql : kIndexSearchSql).arg(SearchIndex::tableFor(word)),
                    {c->uuid, c->userId, c->groupId, SearchIndex::matchExpression(word), chatLow(no), chatHigh(no),
                     offset});
}

} // namespace

DbRows ChatModel::format(const DbRows &rows) const
{
    DbRows out;
    out.reserve(rows.size());
    for (const QVariantMap &row : rows)
        out.append(Conversation::fromRow(row).toMap());
    return out;
}

QCoro::Task<DbRows> ChatModel::getList() const
{
    const DbTable table = co_await getListTable();
    DbRows rows;
    rows.reserve(table.rows.size());
    // A fresh formatter remembers nothing, and the table was read without digests, so every row is
    // built in full here.
    for (const Conversation &c : ListFormatter().format(table))
        rows.append(c.toMap());
    co_return rows;
}

QCoro::Task<DbTable> ChatModel::getListTable() const
{
    // Static because the other overload is a coroutine that takes it by reference, and this
    // function returns before that coroutine has to be finished.
    static const std::optional<DbDigests> none;
    return getListTable(none);
}

QCoro::Task<DbTable> ChatModel::getListTable(const std::optional<DbDigests> &digests) const
{
    const QVariantList noArgs;
    // The SQL has no ORDER BY, so the rows are not in list order until sortList has run.
    DbTable table = co_await ImDb::queryTable(kListSql, noArgs, digests);
    sortList(table);
    co_return table;
}

QCoro::Task<DbTable> ChatModel::getListRows(const QStringList &keys, const std::optional<DbDigests> &digests) const
{
    QVariantList args;
    for (const QString &key : keys)
        args.append(key);
    // One placeholder per key, so two keys give "IN (?,?)" and the keys are bound, not spliced in.
    // With no keys it is "IN ()", which SQLite accepts and which matches nothing.
    const QString sql = kListSql + QStringLiteral(" WHERE c.uuid IN (")
                        + QStringList(QList<QString>(keys.size(), QStringLiteral("?"))).join(QLatin1Char(','))
                        + QLatin1Char(')');
    co_return co_await ImDb::queryTable(sql, args, digests);
}

qsizetype ChatModel::listPosition(const DbTable &table, const QVariantList &row)
{
    const ListKey order(table);
    // Without the sort columns there is no order to search, so the row goes to the end.
    if (!order.usable())
        return table.rows.size();
    // The row must have the table's own column order, since its values are read at the table's
    // positions. The table must already be sorted, as the search below is binary: among times "5",
    // "4", "4", "2" with equal pins, a new "4" gets position 1.
    const ListKey::Value value = order.of(row);
    // Before the rows it ties with: the newest message goes first.
    const auto it = std::partition_point(table.rows.cbegin(), table.rows.cend(),
                                         [&](const QVariantList &r) { return ListKey::before(order.of(r), value); });
    return it - table.rows.cbegin();
}

DbDigests ChatModel::ListFormatter::request() const
{
    DbDigests request;
    request.known.reserve(m_index.size() + m_single.size());
    for (auto it = m_index.cbegin(); it != m_index.cend(); ++it)
        request.known.insert(it.key());
    // Rows read singly since the last list are known too, so the next read need not send them in
    // full.
    for (auto it = m_single.cbegin(); it != m_single.cend(); ++it)
        request.known.insert(it.key());
    // What sorting needs, and the chat key a patch finds its row by (without it every
    // known row had the same empty key, and a patched row took another chat's place);
    // the rest of a known row is taken from the one made before.
    request.keep = {QStringLiteral("uuid"), QStringLiteral("is_top"), QStringLiteral("message_id"),
                    QStringLiteral("time")};
    return request;
}

QList<Conversation> ChatModel::ListFormatter::format(const DbTable &table)
{
    // An empty table also passes this test, having no rows and no digests.
    const bool digested = table.digests.size() == table.rows.size();
    // The same list as last time: handed out again as it is, not copied row by row.
    bool same = digested && m_single.isEmpty() && table.rows.size() == m_last.size();
    // The list is unchanged only if every digest sits at its old position; an unknown digest gives
    // -1, which equals no row number. Conversations waiting in m_single rule this shortcut out,
    // because they are not yet part of m_last.
    for (qsizetype r = 0; same && r < table.rows.size(); ++r)
        same = m_index.value(table.digests.at(r), -1) == r;
    if (same)
        return m_last;

    // The rows kept are moved out of the last list when nobody else holds it (the caller
    // let go of it), which spares a copy of every field of every row.
    QList<Conversation> last = std::move(m_last);
    // The local list now holds what m_last held, so isDetached() tells whether a caller still
    // shares that data. If one does, the rows must be copied, not moved.
    m_last = {};
    const bool movable = last.isDetached();
    // Built beside m_index, which is still needed to find the old positions while the loop runs.
    QHash<quint64, qsizetype> index;
    index.reserve(table.rows.size());
    QList<Conversation> out;
    out.reserve(table.rows.size());
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        // A conversation comes from the last list, else from m_single, else it is built from the
        // row. Only the last way reads the row's values, which matters because a row the request
        // named as known arrives mostly empty.
        const qsizetype at = digested ? m_index.value(table.digests.at(r), -1) : -1;
        const auto single = digested && at < 0 ? m_single.constFind(table.digests.at(r)) : m_single.cend();
        if (at >= 0 && movable)
            out.append(std::move(last[at]));
        else if (at >= 0)
            out.append(std::as_const(last).at(at));
        else if (single != m_single.cend())
            out.append(*single);
        else
            out.append(Conversation::fromRow(table.columns, table.rows.at(r)));
        if (digested)
            index.insert(table.digests.at(r), r);
    }
    // Without digests the rows could not be recognised next time, so nothing is kept.
    m_last = digested ? out : QList<Conversation>();
    m_index = std::move(index);
    // Whatever the new list uses from here has been copied into it; the rest belongs to rows that
    // are no longer listed.
    m_single.clear();
    return out;
}

Conversation ChatModel::ListFormatter::formatRow(const QStringList &columns, const QVariantList &values,
                                                 quint64 digest)
{
    Conversation c = Conversation::fromRow(columns, values);
    // The digest must be the one read with these values, since request() will report it as known
    // and format() will use this conversation in place of the row. Until the next format() it is
    // held outside m_last.
    m_single.insert(digest, c);
    return c;
}

void ChatModel::ListFormatter::forget(quint64 digest)
{
    // After this request() no longer names the digest, so a row that returns to the same values is
    // read in full and built anew. The conversation itself stays in m_last, unreachable through
    // the index, until the next list replaces it.
    m_index.remove(digest);
    m_single.remove(digest);
}

QCoro::Task<std::optional<qint64>> ChatModel::save(const QString &userId, const QString &groupId,
                                                  const ChatChange &change) const
{
    if (userId.isEmpty() && groupId.isEmpty())
        co_return std::nullopt;
    QVariantMap row = change.toRow();
    row.insert(QStringLiteral("user_id"), userId);
    row.insert(QStringLiteral("group_id"), groupId);
    // The key is derived from the row, so both ids must be in it first.
    const QString key = ChatKey::of(row);
    const QVariantList keyArgs{key};
    // Taken before the first suspension, so that the check after the read notices a session that
    // ended meanwhile and the write does not follow.
    const Session::Guard guard;
    const ModelFirst first{.whereArgs = keyArgs, .columns = {QStringLiteral("id")}, .autoFormat = false};
    const auto existing = co_await getFirst(QStringLiteral("uuid=?"), first);
    guard.check();
    if (!existing) {
        QVariantMap full = row;
        full.insert(QStringLiteral("uuid"), key);
        try {
            co_return co_await insert(full);
        } catch (const DbError &e) {
            // A constraint error here means the key was written between the read and the insert,
            // so control falls through to the update. Any other error goes to the caller. The
            // update stands outside the handler because co_await is not allowed inside one.
            if (!e.isConstraint())
                throw;
        }
    }
    const auto changed = co_await update(row, QStringLiteral("uuid=?"), keyArgs);
    if (!changed)
        co_return std::nullopt;
    // On this path the value is the number of rows changed, while the insert above returns a row
    // id.
    co_return qint64(*changed);
}

// Searches of one kind supersede each other: the chat-record page's and the combined
// search's chats are two kinds (their limits differ), one chat's messages a third.
QCoro::Task<DbRows> ChatModel::search(QString word, QString chatKey, int offset) const
{
    const QString keyword = SearchIndex::keywordOf(word);
    const int from = qMax(0, offset);
    // Captured by value, because the work runs on the search connection and must not depend on
    // this coroutine's locals.
    auto work = [keyword, chatKey, from](DbReader &db) { return chatMatches(db, false, keyword, chatKey, from); };
    // searchGroup uses the same name, so a newer search in either kind of chat supersedes the
    // older one.
    co_return format(co_await ImDb::search(QStringLiteral("chat messages"), work));
}

QCoro::Task<DbRows> ChatModel::searchGroup(QString word, QString chatKey, int offset) const
{
    const QString keyword = SearchIndex::keywordOf(word);
    // A negative offset is read as the start.
    const int from = qMax(0, offset);
    auto work = [keyword, chatKey, from](DbReader &db) { return chatMatches(db, true, keyword, chatKey, from); };
    co_return format(co_await ImDb::search(QStringLiteral("chat messages"), work));
}

QCoro::Task<DbRows> ChatModel::searchCount(QString word, int limit, int offset) const
{
    const QString keyword = SearchIndex::keywordOf(word);
    const int from = qMax(0, offset);
    auto work = [keyword, limit, from](DbReader &db) {
        const QString pattern = ImDb::containsPattern(keyword);
        // Both branches take the same limit and offset and return the same columns, so format()
        // does not need to know which one ran.
        if (keyword.isEmpty() || !db.searchIndexReady())
            return db.query(kSearchCountSql, {pattern, limit, from});
        return chatsFromIndex(db, keyword, limit, from);
    };
    // The limit is part of the name, so searches with limits 3 and 20 run as "chats 3" and "chats
    // 20" and do not supersede each other.
    co_return format(co_await ImDb::search(QStringLiteral("chats %1").arg(limit), work));
}

void ChatModel::setFewMatches(int matches)
{
    // Atomic, since a search may be reading it at the same time; a search already past its load
    // keeps the old value.
    g_fewMatches = matches;
}

QCoro::Task<DbRows> ChatModel::getChatList(QString word) const
{
    if (word.isEmpty()) {
        // UNION merges only rows equal in every column. Contacts get an empty "updated_at", which
        // sorts after any non-empty text in descending order, so they follow the chats that have
        // one.
        co_return co_await query(
            QStringLiteral("SELECT user_id, group_id, avatar, title, updated_at FROM chat_list "
                           "UNION SELECT user_id, '' AS group_id, avatar, name AS title, '' AS updated_at FROM contact "
                           "ORDER BY updated_at DESC"));
    }
    // Both halves refer to ?1, so a single argument serves the title and the name.
    const QVariantList args{ImDb::containsPattern(word)};
    co_return co_await query(QStringLiteral(
                                 "SELECT user_id, group_id, avatar, title, updated_at FROM chat_list "
                                 "WHERE title LIKE ?1 ESCAPE '\\' "
                                 "UNION SELECT user_id, '' AS group_id, avatar, name AS title, '' AS updated_at "
                                 "FROM contact WHERE name LIKE ?1 ESCAPE '\\' "
                                 "ORDER BY updated_at DESC"),
                             args);
}

QString ChatModel::chatContent(const QString &type, const QString &content)
{
    // Holds the untranslated words; lg() is applied at each call, so the table can be built once.
    static const QHash<QString, QString> words = {
        {QStringLiteral("sound"), QStringLiteral("Voice")},
        {QStringLiteral("image"), QStringLiteral("Image")},
        {QStringLiteral("video"), QStringLiteral("Video")},
        {QStringLiteral("doc"), QStringLiteral("Document")},
        {QStringLiteral("map"), QStringLiteral("Map")},
        {QStringLiteral("shop"), QStringLiteral("Shop")},
        {QStringLiteral("card"), QStringLiteral("Card")},
        {QStringLiteral("video_call"), QStringLiteral("Video call")},
        {QStringLiteral("voice_call"), QStringLiteral("Voice call")},
        {QStringLiteral("tip"), QStringLiteral("Tip message")},
    };
    if (type == QLatin1String("file")) {
        const QJsonDocument doc = QJsonDocument::fromJson(content.toUtf8());
        // Content that is not a JSON object, or has no text under "name", leaves the name empty
        // and the preview is just the "[File] " label.
        const QJsonValue name = doc.isObject() ? doc.object().value(QStringLiteral("name")) : QJsonValue();
        return QLatin1Char('[') + lg(QStringLiteral("File")) + QStringLiteral("] ")
               + (name.isString() ? name.toString() : QString());
    }
    const auto it = words.constFind(type);
    if (it != words.cend())
        return QLatin1Char('[') + lg(*it) + QLatin1Char(']');
    // Plain text and types not in the table are shown as they are.
    return content;
}
