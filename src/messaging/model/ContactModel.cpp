/*
 * Saves and looks up contacts, one-to-one chat users and group members, keeping one row per key.
 * The save methods refuse records without their ids, turn the rest into column maps and go through
 * upsert, which reads first and then inserts or updates; a group member's save looks for an older
 * unflagged row before that. replaceAll does not use upsert: it rewrites the contact table in one
 * transaction. The searches bind a LIKE pattern, and their rows take the shape of the model's
 * format().
 */
#include "messaging/model/ContactModel.h"
#include "core/SharedRules.h"

#include "core/Session.h"

namespace {

// A column missing from the row becomes an invalid QVariant, so every map has the same keys;
// columns not in the list are dropped.
QVariantMap asStored(const QVariantMap &row, const QStringList &keys)
{
    QVariantMap m;
    for (const QString &key : keys)
        m.insert(key, row.value(key));
    return m;
}

// Update the row found by `where`, else insert; an insert that meets a row written in
// between (the unique key) becomes an update of that row.
QCoro::Task<qint64> upsert(const ModelBase &model, QVariantMap row, QVariantMap insertOnly, QString where,
                           QVariantList whereArgs)
{
    // The read and the write belong to one session: a write that would land after it
    // ended is dropped.
    const Session::Guard guard;
    // Only the id is read, to learn whether the row exists, so formatting is turned off.
    const ModelFirst first{.whereArgs = whereArgs, .columns = {QStringLiteral("id")}, .autoFormat = false};
    const auto existing = co_await model.getFirst(where, first);
    guard.check();
    if (!existing) {
        QVariantMap full = row;
        // Columns such as a creation time go into a new row only; the update below leaves them out
        // and so keeps the stored value.
        full.insert(insertOnly);
        try {
            const auto id = co_await model.insert(full);
            co_return id.value_or(0);
        } catch (const DbError &e) {
            // Only a constraint error falls through to the update; it follows the handler because
            // co_await cannot be used inside one.
            if (!e.isConstraint())
                throw;
        }
    }
    const auto changed = co_await model.update(row, where, whereArgs);
    // A row id after an insert, the number of changed rows after an update, and 0 when there is
    // neither.
    co_return changed.value_or(0);
}

} // namespace

DbRows ContactModel::format(const DbRows &rows) const
{
    DbRows out;
    out.reserve(rows.size());
    for (const QVariantMap &row : rows)
        out.append(Contact::fromRow(row).toListed());
    return out;
}

QCoro::Task<qint64> ContactModel::save(const Contact &entry) const
{
    if (entry.userId.isEmpty())
        co_return 0;
    const QVariantMap row = entry.toSavedRow();
    const QVariantMap onInsert{{QStringLiteral("created_at"), now()}};
    const QVariantList key{entry.userId};
    co_return co_await upsert(*this, row, onInsert, QStringLiteral("user_id=?"), key);
}

QCoro::Task<bool> ContactModel::replaceAll(const QList<Contact> &entries) const
{
    // The delete shares a transaction with the inserts, so a failure brings the old contacts back.
    // An empty list of entries clears the table.
    QList<DbStatement> statements{{QStringLiteral("DELETE FROM contact"), {}}};
    const QString created = now();
    const QString userIdColumn = QStringLiteral("user_id");
    for (const Contact &entry : entries) {
        if (entry.userId.isEmpty())
            continue;
        const QVariantMap row = entry.toSavedRow();
        // Columns and arguments grow side by side and must stay in the same order. The user id is
        // placed first and skipped in the loop, so it is not named twice.
        QStringList columns{userIdColumn};
        QVariantList args{entry.userId};
        QStringList updates;
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            if (it.key() == userIdColumn)
                continue;
            columns << it.key();
            args << it.value();
            // "excluded" is the row the insert tried to add, so the later of two entries for one
            // user wins.
            updates << it.key() + QStringLiteral("=excluded.") + it.key();
        }
        // One mark more than the columns, for "created_at": user_id, name and avatar give four
        // marks. Its value must therefore be the last argument.
        QStringList marks(columns.size() + 1, QStringLiteral("?"));
        args << created;
        // A list that names a user twice keeps one row, as save() would.
        QString sql = QStringLiteral("INSERT INTO contact (%1, created_at) VALUES (%2)")
                          .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        // DO UPDATE SET needs at least one assignment, so an entry with nothing but a user id uses
        // DO NOTHING.
        sql += updates.isEmpty()
                   ? QStringLiteral(" ON CONFLICT(user_id) DO NOTHING")
                   : QStringLiteral(" ON CONFLICT(user_id) DO UPDATE SET ") + updates.join(QLatin1Char(','));
        statements.append({sql, args});
    }
    co_return co_await ImDb::transaction(statements);
}

QCoro::Task<DbRows> ContactModel::getSearchList(QString word) const
{
    if (word.isEmpty()) {
        // Without a word the first five contacts by id are offered.
        const ModelQuery any{.orderBy = QStringLiteral("id"), .limit = 5};
        co_return co_await getData(any);
    }
    const ModelQuery q{.where = QStringLiteral("name LIKE ?1 ESCAPE '\\' OR user_nick LIKE ?1 ESCAPE '\\'"),
                       .whereArgs = {ImDb::containsPattern(word)},
                       .orderBy = QStringLiteral("id"),
                       .limit = 5};
    co_return co_await getData(q);
}

QCoro::Task<DbRows> ContactModel::searchAll(QString word) const
{
    // Unlike getSearchList, this sets neither a limit nor an order.
    const ModelQuery q{.where = QStringLiteral("name LIKE ?1 ESCAPE '\\' OR user_nick LIKE ?1 ESCAPE '\\'"),
                       .whereArgs = {ImDb::containsPattern(word)}};
    co_return co_await getData(q);
}

QCoro::Task<DbRows> ContactModel::getAllSearchList(QString word) const
{
    // Each person once: a listed contact's own row, and a one-to-one partner's conversation
    // row only when no contact row of that user is listed.
    const QString contactWhere = word.isEmpty() ? QString()
                                                : QStringLiteral(
                                                    " WHERE name LIKE ?1 ESCAPE '\\' OR user_nick LIKE ?1 ESCAPE '\\'");
    const QString chatWhere = word.isEmpty() ? QString() : QStringLiteral(" AND title LIKE ?1 ESCAPE '\\'");
    // The subquery repeats the contact filter, so only contacts listed by this search hide a chat.
    // With the word "li", a contact "Ann" is not listed, and her chat titled "Li" still appears.
    // The two halves share no user id, so UNION ALL needs no merging between them.
    const QString sql = QStringLiteral("SELECT user_id, avatar, name, user_nick FROM contact") + contactWhere
                        + QStringLiteral(
                            " UNION ALL SELECT DISTINCT user_id, avatar, title AS name, '' AS user_nick FROM chat_list "
                            "WHERE IFNULL(group_id, '') = ''")
                        + chatWhere + QStringLiteral(" AND user_id NOT IN (SELECT user_id FROM contact") + contactWhere
                        + QStringLiteral(")");
    // The SQL has no ?1 when the word is empty, so no argument may be bound then.
    const QVariantList args = word.isEmpty() ? QVariantList() : QVariantList{ImDb::containsPattern(word)};
    co_return format(co_await query(sql, args));
}

DbRows ChatUserModel::format(const DbRows &rows) const
{
    static const QStringList keys = {QStringLiteral("id"),        QStringLiteral("user_id"), QStringLiteral("name"),
                                     QStringLiteral("avatar"),    QStringLiteral("phone"),   QStringLiteral("bio"),
                                     QStringLiteral("created_at")};
    DbRows out;
    out.reserve(rows.size());
    for (const QVariantMap &row : rows)
        out.append(asStored(row, keys));
    return out;
}

QCoro::Task<qint64> ChatUserModel::save(const ChatUser &record) const
{
    if (record.userId.isEmpty())
        co_return 0;
    const QVariantMap row = record.toSavedRow();
    const QVariantList key{record.userId};
    // The insert-only map is empty: a new row and an updated one get the same columns.
    co_return co_await upsert(*this, row, QVariantMap(), QStringLiteral("user_id=?"), key);
}

DbRows GroupChatUserModel::format(const DbRows &rows) const
{
    static const QStringList keys = {QStringLiteral("id"),   QStringLiteral("group_id"), QStringLiteral("user_id"),
                                     QStringLiteral("name"), QStringLiteral("avatar"),   QStringLiteral("created_at")};
    DbRows out;
    out.reserve(rows.size());
    for (const QVariantMap &row : rows)
        out.append(asStored(row, keys));
    return out;
}

QCoro::Task<qint64> GroupChatUserModel::save(const GroupMember &record) const
{
    // A member is identified by group and user together, so one id alone is not enough.
    if (record.userId.isEmpty() || record.groupId.isEmpty())
        co_return 0;
    const QString flag = record.flag();
    const QString groupId = record.groupId;
    const QString userId = record.userId;
    const QVariantMap row = record.toSavedRow();
    // A row from before the flag was written is adopted (and gains the flag) rather than doubled.
    const ModelQuery q{.columns = {QStringLiteral("id")},
                       .where = QStringLiteral("flag=? OR (flag IS NULL AND group_id=? AND user_id=?)"),
                       .whereArgs = {flag, groupId, userId},
                       .orderBy = QStringLiteral("flag IS NULL, id"),
                       .limit = 1,
                       .autoFormat = false};
    const Session::Guard guard;
    // "flag IS NULL" sorts a flagged row (0) before an unflagged one (1), then the lowest id wins.
    // With the limit of 1, an old row is adopted only when no flagged one exists.
    const DbRows existing = co_await getData(q);
    guard.check();
    if (!existing.isEmpty()) {
        const QVariantList id{GroupMember::fromRow(existing.first()).id};
        // Updated by id, since an unflagged row could not be found by its flag.
        const auto changed = co_await update(row, QStringLiteral("id=?"), id);
        co_return changed.value_or(0);
    }
    const QVariantList key{flag};
    // upsert looks for the flag again and also handles a row inserted since the read above.
    co_return co_await upsert(*this, row, QVariantMap(), QStringLiteral("flag=?"), key);
}

QCoro::Task<qint64> ChatUserModel::saveCard(ChatUser user) const
{
    // Replaces whatever the caller had marked as present with name and avatar alone. The record is
    // taken by value, so the caller's own stays unchanged.
    user.present = ChatUser::Name | ChatUser::Avatar;
    co_return co_await save(user);
}

QCoro::Task<qint64> GroupChatUserModel::saveCard(GroupMember member) const
{
    member.present = GroupMember::Name | GroupMember::Avatar;
    co_return co_await save(member);
}
