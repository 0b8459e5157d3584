/*
 * Keeps the conversation list in step with the database, and reads, counts and edits message rows.
 * Each reload request takes a rising ticket and waits, while a single loop reads either the
 * changed rows or the whole list, publishes the result to the list model and resumes the callers
 * whose tickets it covered. The raw table, the formatted rows and their keys share one order, so a
 * patch can move single rows by index. Message reads start from a condition that picks one chat,
 * and some of them stamp that chat as seen, which in turn asks for a patch of its row.
 */
#include "messaging/ChatListModel.h"
#include "core/SharedRules.h"
#include "messaging/ChatLogic.h"
#include "messaging/ImMessageEngine_p.h"
#include "messaging/model/ChatModel.h"
#include "messaging/model/MessageModel_p.h"
#include "core/Session.h"
#include "messaging/db/ImDb.h"
#include "core/Log.h"
#include "core/QueuedResume.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>

#include <QCoroSignal>

#include <chrono>
#include <stdexcept>
#include <coroutine>

namespace {

// A caller of queryChatList waiting for the reload that covers its ticket.
struct ReloadWait
{
    // Measured against m_reloadDone: a wait with ticket 7 ends with the first reload that reaches
    // 7 or more.
    quint64 ticket = 0;
    std::coroutine_handle<> handle;
    // Set together with the error before the handle is resumed; an empty error means the reload
    // succeeded.
    int code = 0;
    QString error;
};

// Holds pointers into suspended patchChatList frames, so an entry must leave the list before its
// coroutine is resumed and its frame can go away.
QList<ReloadWait *> &reloadWaits()
{
    static QList<ReloadWait *> waits;
    return waits;
}

} // namespace

namespace engine {

// Returns a filter and its bound values in placeholder order. Callers extend it with further AND
// terms and append their values in the same order.
std::pair<QString, QVariantList> chatCondition(const Conversation &chat)
{
    if (chat.isGroup())
        return {QStringLiteral("group_id=?"), {chat->groupId}};
    // Without the group test, group messages carrying the same user_id would match as well.
    return {QStringLiteral("group_id='' AND user_id=?"), {chat->userId}};
}

} // namespace engine

using engine::chatCondition;

// Stamps the chat as seen now, which clears its unread count; not awaited.
static void markSeen(const QString &chatKey)
{
    const ChatChange seen{.refreshedAt = ModelBase::now()};
    core::logged(ImMessageAction::updateChatData(chatKey, seen), lcMessages(), "marking a chat seen");
}

ImMessageAction::ImMessageAction(QObject *parent) : QObject(parent) {}

ImMessageAction *ImMessageAction::instance()
{
    // Created on first use, without a parent, and never deleted.
    static ImMessageAction *const action = new ImMessageAction;
    return action;
}

// Forces a whole read by marking the ticket that patchChatList is about to take. With 4 requests
// so far the mark is 5, and a reload starting from 4 sees 5 > 4. The mark is needed because keys
// from other callers in the same burst would otherwise turn the request into a patch.
QCoro::Task<> ImMessageAction::queryChatList()
{
    instance()->m_fullReloadRequested = instance()->m_reloadRequested + 1;
    const QStringList none;
    co_await patchChatList(none);
}

// Asks for the given rows to be read again and returns once a reload covering the request has
// finished. Keys gather in a shared set, so a burst of calls costs one read. Throws DbError if
// that reload failed.
QCoro::Task<> ImMessageAction::patchChatList(QStringList chatKeys)
{
    ImMessageAction *self = instance();
    for (const QString &key : std::as_const(chatKeys))
        self->m_patchKeys.insert(key);
    const quint64 ticket = ++self->m_reloadRequested;
    // The loop sets its running flag before it first suspends, so a second caller only adds a
    // ticket.
    if (!self->m_reloadRunning)
        runChatListReloads();
    // Resumed by the reload that covers the ticket. Not a signal awaiter: two quick
    // emissions of one queued signal would resume (and free) it twice.
    // The record lives in this frame; the awaiter only points at it (the compiler may
    // copy an awaiter).
    struct Awaiter
    {
        ReloadWait *wait;
        // No suspension when the ticket is already covered, as nothing would be left to resume the
        // caller.
        bool await_ready() const noexcept { return instance()->m_reloadDone >= wait->ticket; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            wait->handle = handle;
            reloadWaits().append(wait);
        }
        void await_resume() const noexcept {}
    };
    ReloadWait wait{ticket, {}, 0, {}};
    co_await Awaiter{&wait};
    if (!wait.error.isEmpty())
        throw DbError(wait.code, wait.error);
}

// Serves tickets until none is open. A failed reload also counts as done: its waiters get the
// error instead of a silent retry.
QCoro::Task<> ImMessageAction::runChatListReloads()
{
    ImMessageAction *self = instance();
    self->m_reloadRunning = true;
    while (self->m_reloadDone < self->m_reloadRequested) {
        // Let the rest of a burst queue up behind this reload.
        co_await QueuedResume::nextPass();
        const quint64 from = self->m_reloadDone;
        // Fixed before the read. A request made during the read gets a higher ticket and another
        // round, since these rows may predate its change.
        const quint64 to = self->m_reloadRequested;
        int code = 0;
        QString error;
        try {
            const Session::Guard guard;
            co_await ImDb::open();
            // Taken after the database is open, so keys of a request later than this round's bound
            // may be included. Its own round then finds no keys and reads the whole list, unless
            // others were added.
            const QStringList keys(self->m_patchKeys.cbegin(), self->m_patchKeys.cend());
            self->m_patchKeys.clear();
            // A patch needs a table from an earlier read to work on, and at least one key.
            const bool whole = self->m_fullReloadRequested > from || self->m_listTable.columns.isEmpty()
                               || keys.isEmpty();
            bool patched = false;
            if (!whole) {
                // Every row read in full, each with its digest.
                const std::optional<DbDigests> fresh = DbDigests{};
                DbTable rows = co_await ChatModel().getListRows(keys, fresh);
                // Rows read for a session that has ended meanwhile are not the list of this one.
                guard.check();
                patched = self->publishPatch(keys, std::move(rows));
            }
            if (!patched) {
                // Also reached when a patch was refused, so the keys already taken are still
                // covered by the whole read.
                const std::optional<DbDigests> known = self->m_listFormatter.request();
                DbTable table = co_await ChatModel().getListTable(known);
                guard.check();
                // Kept as the base that later patches are applied to.
                self->m_listTable = table;
                // Let go of the published list so the formatter can reuse its rows in place.
                self->m_listRows = {};
                self->publish(self->m_listFormatter.format(table));
            }
        } catch (const Session::Ended &) {
            // The callers waiting now belong to the new session: read again for them.
            continue;
        } catch (const DbError &e) {
            code = e.code();
            error = e.message();
        } catch (const std::exception &e) {
            code = -1;
            error = QString::fromUtf8(e.what());
        }
        if (!error.isEmpty()) {
            qCWarning(lcMessages) << "conversation list reload failed:" << error;
            // The rows it was to patch are read with the whole list next time.
            self->m_listTable = {};
        }
        // Must come before the waiters resume: one that asks again is compared with this value.
        self->m_reloadDone = to;
        emit self->chatListReloadFinished(from, to, code, error);
        // Taken out first: a resumed caller may ask for the next reload at once.
        QList<ReloadWait *> ready;
        QList<ReloadWait *> &waits = reloadWaits();
        for (auto it = waits.begin(); it != waits.end();) {
            if ((*it)->ticket <= to) {
                (*it)->code = code;
                (*it)->error = error;
                ready.append(*it);
                it = waits.erase(it);
            } else {
                ++it;
            }
        }
        // The running flag is still set here, so a resumed caller's new request is picked up by
        // the loop condition rather than starting a second loop. The record is not touched after
        // the resume, which may free it.
        for (ReloadWait *w : std::as_const(ready))
            w->handle.resume();
    }
    // Nothing suspends between the last loop test and this line, so no request can slip in
    // unserved.
    self->m_reloadRunning = false;
}

// Replaces the whole published list. Rows and keys are stored in the same order, which
// publishedChat and publishPatch rely on, and the badge is summed afresh.
void ImMessageAction::publish(const QList<Conversation> &rows)
{
    ChatListModel::instance()->setRows(rows);
    QStringList keys;
    keys.reserve(rows.size());
    int badge = 0;
    for (const Conversation &row : rows) {
        keys.append(row->uuid);
        badge += row.badgeShare();
    }
    m_listRows = rows;
    m_listKeys = std::move(keys);
    m_chatBadge = badge;
    emit chatListChanged();
    emit chatBadgeChanged(badge);
}

std::optional<Conversation> ImMessageAction::publishedChat(const QString &chatKey)
{
    const ImMessageAction *self = instance();
    const qsizetype at = self->m_listKeys.indexOf(chatKey);
    if (at < 0)
        return std::nullopt;
    return self->m_listRows.at(at);
}

// Applies freshly read rows to the published list, one key at a time: take the old row out, then
// insert the new one where it now sorts. Returns false before changing anything if the lists do
// not line up, and the caller then reads everything. Keys must not repeat, because each patch row
// is moved out when used.
bool ImMessageAction::publishPatch(const QStringList &keys, DbTable patch)
{
    DbTable &table = m_listTable;
    const int keyColumn = table.column(QStringLiteral("uuid"));
    // The key column is looked up in the kept table but used on the patch rows, so both need the
    // same columns.
    if (keyColumn < 0 || patch.columns != table.columns || table.digests.size() != table.rows.size()
        || patch.digests.size() != patch.rows.size() || m_listRows.size() != table.rows.size()
        || m_listKeys.size() != table.rows.size())
        return false;
    QHash<QString, qsizetype> fresh;
    fresh.reserve(patch.rows.size());
    for (qsizetype i = 0; i < patch.rows.size(); ++i)
        fresh.insert(patch.rows.at(i).at(keyColumn).toString(), i);
    ChatListModel *model = ChatListModel::instance();
    int badge = m_chatBadge;
    for (const QString &key : keys) {
        const qsizetype at = m_listKeys.indexOf(key);
        if (at >= 0) {
            // The badge is adjusted rather than summed again: at 7, a row going from 3 to 5 gives
            // 7 - 3 + 5 = 9.
            badge -= m_listRows.at(at).badgeShare();
            m_listFormatter.forget(table.digests.at(at));
            table.rows.removeAt(at);
            table.digests.removeAt(at);
            m_listRows.removeAt(at);
            m_listKeys.removeAt(at);
        }
        const auto found = fresh.constFind(key);
        if (found == fresh.cend()) {
            // The conversation is gone.
            model->removeChat(key);
            continue;
        }
        QVariantList values = std::move(patch.rows[*found]);
        const quint64 digest = patch.digests.at(*found);
        const Conversation chat = m_listFormatter.formatRow(patch.columns, values, digest);
        // Searched after the old row was removed and before the new one goes in, so the row is not
        // compared with itself and the index fits all four lists.
        const qsizetype to = ChatModel::listPosition(table, values);
        table.rows.insert(to, std::move(values));
        table.digests.insert(to, digest);
        m_listRows.insert(to, chat);
        m_listKeys.insert(to, key);
        badge += chat.badgeShare();
        // Names the chat that now follows, or an empty key at the end. For A, B, C with C moving
        // to index 0, that is A.
        model->putChat(chat, to + 1 < m_listKeys.size() ? m_listKeys.at(to + 1) : QString());
    }
    m_chatBadge = badge;
    emit chatListChanged();
    emit chatBadgeChanged(badge);
    return true;
}

// Builds a snapshot by uuid; later reloads do not change a map already returned.
QHash<QString, Conversation> ImMessageAction::chatData()
{
    const ImMessageAction *self = instance();
    QHash<QString, Conversation> byKey;
    byKey.reserve(self->m_listRows.size());
    for (const Conversation &row : self->m_listRows)
        byKey.insert(row->uuid, row);
    return byKey;
}

int ImMessageAction::chatBadge()
{
    return instance()->m_chatBadge;
}

// The source is called anew on each queryLastMessage; an empty function means no chat counts as
// being in front.
void ImMessageAction::setFrontChatKeySource(std::function<QString()> source)
{
    instance()->m_frontChatKey = std::move(source);
}

QCoro::Task<> ImMessageAction::updateChatData(QString uuid, const ChatChange &change)
{
    // The change is a reference and may die once the caller goes on, as the local one in markSeen
    // does, so it is turned into values before the first suspension.
    const QVariantMap values = change.toRow();
    if (values.isEmpty())
        co_return;
    const QVariantList key{uuid};
    co_await ChatModel().update(values, QStringLiteral("uuid=?"), key);
    // Only that row changed.
    const QStringList keys(1, uuid);
    core::logged(patchChatList(keys), lcMessages(), "conversation list reload");
}

// Writes the row only. A caller whose change affects the conversation list asks for the reload
// itself, as sendReadMsg does.
QCoro::Task<> ImMessageAction::updateMessageData(QString uuid, const MessageChange &change)
{
    const QVariantMap values = change.toRow();
    if (values.isEmpty())
        co_return;
    const QVariantList key{uuid};
    co_await MessageModel().update(values, QStringLiteral("uuid=?"), key);
}

// Edits single keys of the stored JSON in one UPDATE, so other keys need not be read and written
// back. Removing "send" and setting "total" to 5 gives json_set(json_remove(content, '$.send'),
// '$.total', json(?)) with the arguments 5 and the uuid. Removal is the inner step, so a key in
// both lists ends up set.
QCoro::Task<bool> ImMessageAction::patchMessageContent(QString uuid, QJsonObject set, QStringList remove)
{
    // Keys become part of the SQL text instead of being bound, so they are matched against this
    // pattern first; a mismatch throws before the database is touched.
    static const QRegularExpression plainKey(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QString expr = QStringLiteral("content");
    QVariantList args;
    if (!remove.isEmpty()) {
        QStringList paths;
        for (const QString &key : std::as_const(remove)) {
            if (!plainKey.match(key).hasMatch())
                throw std::invalid_argument("content key is not a plain identifier");
            paths.append(QStringLiteral("'$.") + key + QLatin1Char('\''));
        }
        expr = QStringLiteral("json_remove(") + expr + QStringLiteral(", ") + paths.join(QStringLiteral(", "))
               + QLatin1Char(')');
    }
    if (!set.isEmpty()) {
        QString setExpr = QStringLiteral("json_set(") + expr;
        for (auto it = set.constBegin(); it != set.constEnd(); ++it) {
            if (!plainKey.match(it.key()).hasMatch())
                throw std::invalid_argument("content key is not a plain identifier");
            setExpr += QStringLiteral(", '$.") + it.key() + QStringLiteral("', json(?)");
            // QJsonDocument takes only an array or object at the top, so the value is wrapped and
            // the brackets are cut off again: ["done"] leaves "done" with its quotes, which
            // json(?) reads as a JSON value.
            const QJsonArray wrapped{QJsonValue(it.value())};
            const QByteArray doc = QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
            args.append(QString::fromUtf8(doc.mid(1, doc.size() - 2)));
        }
        expr = setExpr + QLatin1Char(')');
    }
    // Bound last, because its placeholder follows those of the set expression.
    args.append(uuid);
    co_await ImDb::open();
    const QString sql = QStringLiteral("UPDATE message_list SET content=") + expr
                        + QStringLiteral(" WHERE uuid=? AND json_valid(content) AND json_type(content)='object'");
    const QList<QVariantList> argLists{args};
    const auto results = co_await ImDb::updateRows(sql, argLists);
    // False when no row has that uuid or its content is not a JSON object.
    co_return !results.isEmpty() && results.first().ok && results.first().value > 0;
}

QCoro::Task<bool> ImMessageAction::isFileInUse(QString path, QString exceptUuid)
{
    // An empty path would search for a bare pair of quotes and match any message with an empty
    // string in it.
    if (path.isEmpty())
        co_return false;
    // The path as it stands inside a JSON text.
    const QByteArray quoted = QJsonDocument(QJsonArray{path}).toJson(QJsonDocument::Compact);
    // The quotes stay in the needle, so /a/b.png does not match inside /a/b.png.tmp. Escaping
    // matters too: C:\a.png is stored as "C:\\a.png".
    const QString needle = QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
    co_await ImDb::open();
    // IS NOT also works against NULL, where <> would yield NULL and leave the row uncounted.
    const QString sql = QStringLiteral(
        "SELECT COUNT(*) AS n FROM message_list WHERE instr(content, ?) > 0 AND uuid IS NOT ?");
    const QVariantList args{needle, exceptUuid};
    const DbRows rows = co_await ImDb::query(sql, args);
    co_return !rows.isEmpty() && rows.first().value(QStringLiteral("n")).toLongLong() > 0;
}

namespace {

QList<Message> messagesOf(const DbRows &rows)
{
    QList<Message> out;
    out.reserve(rows.size());
    for (const QVariantMap &row : rows)
        out.append(Message::fromRow(row));
    return out;
}

QCoro::Task<QList<Message>> readMessages(const ModelQuery &q)
{
    // Copies just these four settings and turns formatting off, so Message::fromRow gets the raw
    // columns; anything else set in the query is dropped.
    const ModelQuery raw{.where = q.where, .whereArgs = q.whereArgs, .orderBy = q.orderBy, .limit = q.limit,
                         .autoFormat = false};
    const DbRows rows = co_await MessageModel().getData(raw);
    co_return messagesOf(rows);
}

} // namespace

// Reads what came after newestId, oldest first and without a limit; an id below 1 reads the whole
// chat.
QCoro::Task<QList<Message>> ImMessageAction::queryLastMessage(Conversation chat, qint64 newestId)
{
    const Session::Guard guard;
    co_await ImDb::open();
    auto [where, args] = chatCondition(chat);
    if (newestId >= 1) {
        where += QStringLiteral(" AND id>?");
        args.append(newestId);
    }
    const ModelQuery q{.where = where, .whereArgs = args, .orderBy = QStringLiteral("id ASC")};
    const QList<Message> rows = co_await readMessages(q);
    guard.check();
    const QString key = chat->uuid;
    const auto &front = instance()->m_frontChatKey;
    // Only the chat in front is stamped, and only after the session check above, so a read from an
    // ended session marks nothing.
    if (front && !key.isEmpty() && front() == key)
        markSeen(key);
    co_return rows;
}

// Returns one page, newest first. Passing the smallest id of a page fetches the next older one,
// with no overlap since the comparison is strict; an id below 1 starts at the newest message.
// Opening the database and checking the session are left to the caller.
QCoro::Task<QList<Message>> ImMessageAction::queryMessagePage(Conversation chat, qint64 beforeId)
{
    auto [where, args] = chatCondition(chat);
    if (beforeId >= 1) {
        where += QStringLiteral(" AND id<?");
        args.append(beforeId);
    }
    const ModelQuery q{.where = where, .whereArgs = args, .orderBy = QStringLiteral("id DESC"), .limit = pageSize};
    co_return co_await readMessages(q);
}

// Unlike queryLastMessage, this stamps the chat as seen whether or not it is in front.
QCoro::Task<QList<Message>> ImMessageAction::queryMessageList(Conversation chat, qint64 oldestId)
{
    const Session::Guard guard;
    co_await ImDb::open();
    const QList<Message> rows = co_await queryMessagePage(chat, oldestId);
    guard.check();
    markSeen(chat->uuid);
    co_return rows;
}

// An empty type list drops the filter and returns the chat's messages of every type, oldest first.
QCoro::Task<QList<Message>> ImMessageAction::queryMessageFileList(Conversation chat, QList<MessageType::Value> types)
{
    co_await ImDb::open();
    auto [where, args] = chatCondition(chat);
    if (!types.isEmpty()) {
        where += QStringLiteral(" AND msg_type IN (") + ModelBase::createParams(QStringList(types.size(), QString()))
                                                            .join(QLatin1Char(','))
                 + QLatin1Char(')');
        // One name per placeholder, in the order of the list.
        for (const MessageType::Value type : std::as_const(types))
            args.append(MessageType::name(type));
    }
    const ModelQuery q{.where = where, .whereArgs = args, .orderBy = QStringLiteral("id")};
    co_return co_await readMessages(q);
}

QCoro::Task<int> ImMessageAction::getMessageCount(Conversation chat)
{
    co_await ImDb::open();
    const auto [where, args] = chatCondition(chat);
    co_return co_await MessageModel().count(where, args);
}

// Counts no further than atMost: the inner LIMIT ends the scan early, so a chat of 5000 messages
// asked for 100 answers 100. A negative limit gives the exact count.
QCoro::Task<int> ImMessageAction::getMessageCount(Conversation chat, int atMost)
{
    if (atMost < 0)
        co_return co_await getMessageCount(std::move(chat));
    co_await ImDb::open();
    auto [where, args] = chatCondition(chat);
    const QString sql = QStringLiteral("SELECT COUNT(*) AS n FROM (SELECT 1 FROM ") + MessageModel().table()
                        + QStringLiteral(" WHERE ") + where + QStringLiteral(" LIMIT ?)");
    // The LIMIT placeholder comes after those of the condition, so its value goes last.
    args.append(atMost);
    const DbRows rows = co_await ImDb::query(sql, args);
    co_return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("n")).toInt();
}
