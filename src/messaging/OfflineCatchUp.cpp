// The offline catch-up: what the service kept while no socket delivered it, stored in
// one transaction, then acknowledged item by item like live messages (the
// service serves every unacknowledged item again). Never announced.

#include "messaging/ImMessageEngine_p.h"

#include "messaging/ChatLogic.h"
#include "messaging/SocketFrame_p.h"
#include "messaging/model/ContactModel.h"
#include "messaging/model/MessageEnums.h"
#include "messaging/model/MessageModel_p.h"
#include "messaging/db/Records.h"
#include "core/Session.h"
#include "core/api/chat_api.h"
#include "core/SharedRules.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace engine;

namespace {

// A batch the service will not serve again is kept until it is stored; past this
// many items the oldest are given up (logged) so a broken database cannot grow it forever.
constexpr qsizetype kMaxPending = 200000;

} // namespace

CatchUpBatch engine::buildCatchUp(const QVariantList &items)
{
    CatchUpBatch b;
    const QHash<QString, Conversation> known = ImMessageAction::chatData();
    const QString stamp = now();
    // New conversations (index into b.newChats) and renamed ones, by chat key.
    QHash<QString, qsizetype> created;
    QHash<QString, QPair<QString, QString>> renamed;
    QList<QString> renamedOrder;
    QSet<QString> memberFlags, userIds;

    for (const QVariant &value : items) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap item = value.toMap();
        if (!idsUsable(item)) {
            qCWarning(lcEngine) << "a catch-up item with ids of the wrong type or too long was dropped";
            continue;
        }
        fillEmptyIds(item);
        // Stored as a live frame is, but with the status the item carries, if any.
        Message message = Message::fromJson(item, MessageStatus::unread);
        const QString type = message.typeName();
        const QString &uuid = message.uuid;
        if (type == QLatin1String("response")) {
            const QString &what = message.content;
            if (what == QLatin1String("send"))
                b.statuses.append({int(MessageStatus::unread), uuid});
            else if (what == QLatin1String("read"))
                b.statuses.append({int(MessageStatus::read), uuid});
            else if (what == QLatin1String("recall"))
                b.recalls.append({uuid});
            continue;
        }
        // A late call signal is worthless, and signals are never stored.
        if (type == QLatin1String("call") || uuid.isEmpty())
            continue;
        const QString sender = message.sendUserId;
        const bool special = type == QLatin1String("error") || type == QLatin1String("waring");
        // Only the service's own notices belong to no chat; anything else without one
        // would be a row that no conversation shows.
        if (!special && message.userId.isEmpty() && message.groupId.isEmpty()) {
            qCWarning(lcEngine) << "a catch-up item of no chat was dropped";
            continue;
        }
        // A notice keeps its own action.
        if (!special)
            message.action = sender.isEmpty() ? MessageAction::send : MessageAction::receive;
        if (message.time.isEmpty())
            message.time = stamp;
        message.createdAt = stamp;
        b.messages.append(message.toRowValues());
        // Like live ones: no sender, no conversation row for service notices.
        if (special)
            continue;

        const Conversation chat = Conversation::named(item);
        const QString key = chat->uuid;
        QString name = chat->name;
        QString avatar = chat->avatar;
        if (message.hasSender || message.hasGroupCard)
            std::tie(name, avatar) = chatCard(message);
        const QString groupId = message.groupId;
        const QString userId = message.userId;
        const auto existing = known.constFind(key);
        if (existing == known.cend()) {
            const auto made = created.constFind(key);
            if (made == created.cend()) {
                created.insert(key, b.newChats.size());
                b.newChats.append({key, userId, groupId, name, avatar, chat.chatTypeName(), chat->unread ? 1 : 0,
                                   chat->remind ? 1 : 0, chat->showNick ? 1 : 0, stamp});
            } else {
                QVariantList &row = b.newChats[*made];
                if (!name.isEmpty())
                    row[3] = name;
                if (!avatar.isEmpty())
                    row[4] = avatar;
            }
        } else {
            // The title and the picture change only to something.
            QPair<QString, QString> next = renamed.value(key, {(*existing)->title, (*existing)->avatar});
            if (!name.isEmpty())
                next.first = name;
            if (!avatar.isEmpty())
                next.second = avatar;
            if (next.first != (*existing)->title || next.second != (*existing)->avatar) {
                if (!renamed.contains(key))
                    renamedOrder.append(key);
                renamed.insert(key, next);
            }
        }
        if (!sender.isEmpty()) {
            if (!groupId.isEmpty()) {
                const QString flag = groupId + QLatin1Char('_') + sender;
                if (!memberFlags.contains(flag)) {
                    memberFlags.insert(flag);
                    b.members.append({flag, groupId, sender, message.senderName, message.senderAvatar, stamp});
                }
            }
            if (!userId.isEmpty() && !userIds.contains(sender)) {
                userIds.insert(sender);
                b.users.append({sender, name, avatar, stamp});
            }
        }
    }
    for (const QString &key : std::as_const(renamedOrder)) {
        const auto names = renamed.value(key);
        b.chatUpdates.append({names.first, names.second, key});
    }
    return b;
}

namespace {

struct Columns
{
    QStringList messages = Message::rowColumns();
    QStringList chats{QStringLiteral("uuid"),      QStringLiteral("user_id"), QStringLiteral("group_id"),
                      QStringLiteral("title"),     QStringLiteral("avatar"),  QStringLiteral("chat_type"),
                      QStringLiteral("unread"),    QStringLiteral("remind"),  QStringLiteral("show_nick"),
                      QStringLiteral("updated_at")};
    QStringList members{QStringLiteral("flag"), QStringLiteral("group_id"), QStringLiteral("user_id"),
                        QStringLiteral("name"), QStringLiteral("avatar"),   QStringLiteral("created_at")};
    QStringList users{QStringLiteral("user_id"), QStringLiteral("name"), QStringLiteral("avatar"),
                      QStringLiteral("created_at")};
};

// One write per row, in the order the steps apply them. A row whose key is stored already
// is skipped; any other failure rolls the whole batch back, to be applied again.
void appendRows(QList<DbWrite> &writes, const QString &sql, const QList<QVariantList> &rows)
{
    for (const QVariantList &args : rows)
        writes.append(DbWrite{sql, args, /*duplicateSkips=*/true});
}

// Applies the batch; false when a step failed (the batch is then kept for the next run).
// Each step goes on only while the session the batch came for lasts: a batch of one user
// never lands in the next user's file.
QCoro::Task<bool> apply(QVariantList items, Session::Guard guard)
{
    try {
        const CatchUpBatch b = buildCatchUp(items);
        co_await ImDb::open();
        guard.check();
        const MessageModel messages;
        const Columns columns;
        // The whole batch in one transaction: one sync to the disk instead of one a step,
        // and never half of it stored.
        QList<DbWrite> writes;
        appendRows(writes, messages.insertRowsSql(columns.messages), b.messages);
        const qsizetype statusesAt = writes.size();
        // Read is final: a late "send" never takes it back.
        appendRows(writes, messages.updateRowsSql(QStringLiteral("status=? WHERE uuid=? AND status<>3")), b.statuses);
        appendRows(writes, messages.deleteRowsSql(), b.recalls);
        appendRows(writes, ChatModel().insertRowsSql(columns.chats), b.newChats);
        appendRows(writes, ChatModel().updateRowsSql(QStringLiteral("title=?, avatar=? WHERE uuid=?")), b.chatUpdates);
        appendRows(writes, GroupChatUserModel().insertRowsSql(columns.members), b.members);
        appendRows(writes, ChatUserModel().insertRowsSql(columns.users), b.users);
        const QList<DbBatchResult> results = co_await ImDb::writeGroup(writes);
        guard.check();
        if (results.size() != writes.size())
            throw DbError(0, QStringLiteral("no database is open"));
        const QList<DbBatchResult> changed = results.mid(statusesAt, b.statuses.size());
        // Open chats show the new statuses and lose the recalled messages at once.
        for (qsizetype i = 0; i < b.statuses.size() && i < changed.size(); ++i) {
            if (changed.at(i).ok && changed.at(i).value > 0)
                ChatLogic::updateMessageByUUID(
                    b.statuses.at(i).at(1).toString(),
                    MessageChange{.status = MessageStatus::fromNumber(b.statuses.at(i).at(0), MessageStatus::unread)});
        }
        for (const QVariantList &recall : b.recalls)
            ChatLogic::deleteMessageByUUID(recall.at(0).toString());
        co_await ImMessageAction::queryChatList();
        guard.check();
        if (const std::optional<Conversation> front = ChatLogic::frontChat())
            co_await ChatLogic::queryLastMessage(*front);
        qCInfo(lcEngine).noquote() << "=============[保存了" << items.size() << "条离线消息]============";
        co_return true;
    } catch (const Session::Ended &) {
        qCInfo(lcEngine) << "a catch-up batch of an ended session was dropped";
    } catch (const std::exception &e) {
        qCWarning(lcEngine).noquote() << "=============[保存离线消息失败]============" << e.what();
    }
    co_return false;
}

} // namespace

QVariantList engine::openCatchUpReply(const api::Reply &reply)
{
    const std::optional<QString> inner = SocketFrame::openSealed(QJsonObject::fromVariantMap(reply.data.toMap()));
    if (!inner)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(inner->toUtf8());
    return doc.isArray() ? doc.array().toVariantList() : QVariantList();
}

QCoro::Task<> ImMessageAction::getOfflineMessage(bool force)
{
    State &s = state();
    if (s.session.offlineFetching && !force)
        co_return;
    const Session::Guard guard;
    s.session.offlineFetching = true;
    QVariantList fetched;
    try {
        fetched = openCatchUpReply(co_await api::offlineMessage());
    } catch (const std::exception &) {
        // Tried again at the next tick; a batch kept from before is still stored below.
    }
    // A reply that comes after its session ended is dropped; the state is the next session's.
    if (!guard.alive())
        co_return;
    QVariantList batch = s.session.pendingBatch;
    s.session.pendingBatch.clear();
    batch.append(fetched);
    if (batch.isEmpty()) {
        s.session.offlineFetching = false;
        co_return;
    }
    const bool stored = co_await apply(batch, guard);
    if (!guard.alive())
        co_return;
    if (stored) {
        // Only what is stored (or was found stored already) is acknowledged, and only
        // while its session lasts.
        for (const QVariant &value : std::as_const(batch)) {
            const Message receipt = Message::fromJson(value.toMap());
            co_await sendReceived(receipt.uuid, receipt.typeName());
            if (!guard.alive())
                co_return;
        }
    } else {
        if (batch.size() > kMaxPending) {
            qCWarning(lcEngine) << "catch-up backlog too long;" << batch.size() - kMaxPending
                                << "oldest items given up";
            batch = batch.mid(batch.size() - kMaxPending);
        }
        s.session.pendingBatch = std::move(batch);
    }
    if (stored && fetched.size() >= 1000) {
        // The service has more: the next page at once, the flag staying set.
        core::logged(getOfflineMessage(true), lcEngine(), "catch-up");
        co_return;
    }
    s.session.offlineFetching = false;
}

QCoro::Task<bool> ImMessageAction::storeOfflineBatch(QVariantList items)
{
    co_return co_await apply(std::move(items), Session::Guard());
}

bool ImMessageAction::isOfflineFetching()
{
    return state().session.offlineFetching;
}

int ImMessageAction::pendingOfflineCount()
{
    return int(state().session.pendingBatch.size());
}

void ImMessageAction::resetSession()
{
    dispose();
    state().session = {};
    ImMessageAction *self = instance();
    self->m_listFormatter = {};
    self->m_listTable = {};
    self->m_patchKeys.clear();
    // The next user starts from an empty list and no badge until their own list loads.
    self->publish({});
}

void ImMessageAction::resetEngineForTest()
{
    State &s = state();
    s.hooks = {};
    s.timings = {};
    resetSession();
}
