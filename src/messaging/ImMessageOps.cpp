// Operations on messages and conversations: mark read, read receipts, recall, forward,
// delete, clear and delete a chat.

#include "messaging/ImMessageEngine_p.h"
#include "core/Session.h"

#include "messaging/ChatLogic.h"
#include "messaging/model/MessageEnums.h"
#include "core/Localization.h"
#include "messaging/model/MessageModel_p.h"
#include "core/UI.h"
#include "core/SharedRules.h"

#include <QFile>
#include <QFileInfo>

using namespace engine;

namespace {

const QString kUuid = QStringLiteral("uuid");
const QString kUserId = QStringLiteral("user_id");
const QString kGroupId = QStringLiteral("group_id");

std::pair<QString, QVariantList> chatCondition(const QVariantMap &chat)
{
    if (ChatLogic::isGroupChat(chat))
        return {QStringLiteral("group_id=?"), {text(chat.value(kGroupId))}};
    return {QStringLiteral("group_id='' AND user_id=?"), {text(chat.value(kUserId))}};
}

} // namespace

QCoro::Task<> ImMessageAction::chatRead(QString uuid)
{
    const Session::Guard guard;
    co_await ImDb::open();
    const QVariantList key{uuid};
    const ModelFirst q{.whereArgs = key, .autoFormat = false};
    const auto chat = co_await ChatModel().getFirst(QStringLiteral("uuid=?"), q);
    guard.check();
    if (!chat)
        co_return;
    auto [where, args] = chatCondition(*chat);
    const QVariantMap values{{QStringLiteral("status"), int(MessageStatus::read)}};
    co_await MessageModel().update(values, where + QStringLiteral(" AND send_user_id<>'' AND status=2"), args);
    co_await queryChatList();
}

QCoro::Task<> ImMessageAction::sendReadMsg(QVariantMap message)
{
    if (MessageStatus::fromNumber(message.value(QStringLiteral("status")), MessageStatus::finish)
        != MessageStatus::unread)
        co_return;
    const QString uuid = text(message.value(kUuid));
    const Session::Guard guard;
    co_await ImDb::open();
    guard.check();
    const QVariantMap values{{QStringLiteral("status"), int(MessageStatus::read)}};
    co_await updateMessageData(uuid, values);
    guard.check();
    ChatLogic::updateMessageByUUID(uuid, {{QStringLiteral("status"), int(MessageStatus::read)}});
    core::logged(sendSocketMessage({{QStringLiteral("action"), QStringLiteral("read")},
                                    {kUserId, text(message.value(kUserId))},
                                    {kGroupId, text(message.value(kGroupId))},
                                    {kUuid, uuid + QStringLiteral(":read")}}),
                 lcEngine(), "read receipt");
    co_await queryChatList();
}

QCoro::Task<bool> ImMessageAction::reCallMessage(QString uuid, QString groupId, QString userId)
{
    // The copy goes only when the service confirms ("recall" response, doResponse): it
    // refuses recalls from anyone but the sender or a group's administrator.
    const QVariantMap recall{{QStringLiteral("action"), QStringLiteral("recall")},
                             {kUserId, userId},
                             {kGroupId, groupId},
                             {kUuid, uuid}};
    state().session.pendingRecalls.insert(uuid, false);
    try {
        co_await sendSocketMessage(recall);
    } catch (const std::exception &e) {
        qCWarning(lcEngine).noquote() << "recall failed:" << e.what();
        reportRecallRefused();
        co_return false;
    }
    co_return true;
}

void ImMessageAction::reportRecallRefused()
{
    if (const auto &report = state().hooks.recallRefused)
        report();
    else
        UI::showToast(lg(QStringLiteral("The message could not be recalled")));
}

QCoro::Task<> ImMessageAction::forward(QVariantMap message)
{
    // The chat picker and the forward page belong to the conversation views.
    if (const auto &pages = state().hooks.forwardPages)
        pages(message);
    else
        qCInfo(lcEngine) << "forwarding is not available yet";
    co_return;
}

QCoro::Task<> ImMessageAction::deleteMessage(QString uuid, bool deleteChatMessage, QString filePath,
                                             bool isQueryChatList)
{
    const Session::Guard guard;
    co_await ImDb::open();
    guard.check();
    const QVariantList key{uuid};
    co_await MessageModel().deleteWhere(QStringLiteral("uuid=?"), key);
    guard.check();
    // A pending copy of the message itself goes too (a recall of it stays: the peer
    // must still learn of it).
    const ModelFirst q{.whereArgs = key, .autoFormat = false};
    const auto pending = co_await FailMessageModel().getFirst(QStringLiteral("uuid=?"), q);
    guard.check();
    if (pending) {
        const auto frame = parseObject(text(pending->value(QStringLiteral("message"))));
        if (frame && text(frame->value(QStringLiteral("action"))) == QLatin1String("send"))
            co_await FailMessageModel().deleteWhere(QStringLiteral("uuid=?"), key);
    }
    if (deleteChatMessage)
        ChatLogic::deleteMessageByUUID(uuid);
    const QString local = localPathOf(filePath);
    // A forwarded copy elsewhere keeps the file it shares.
    if (insideCache(local) && !co_await isFileInUse(filePath, uuid) && !co_await isFileInUse(local, uuid)) {
        co_await deleteFile(local);
        qCInfo(lcEngine).noquote() << "message_action:==========文件删除成功";
    }
    if (isQueryChatList)
        core::logged(queryChatList(), lcEngine(), "conversation list reload");
}

QCoro::Task<> ImMessageAction::deleteFile(QString file)
{
    // Only the application's own copies: a path named in a message may point anywhere.
    const QString local = localPathOf(file);
    if (!QFileInfo::exists(local) || !insideCache(local))
        co_return;
    QFile f(local);
    if (!f.remove())
        qCWarning(lcEngine).noquote() << "message_action:删除文件失败" << f.errorString();
}

QCoro::Task<> ImMessageAction::cleanChat(QString uuid, bool deleteChat, QString groupId, QString userId)
{
    const Session::Guard guard;
    co_await ImDb::open();
    QString where = QStringLiteral("uuid=?");
    QVariantList args{uuid};
    if (!groupId.isEmpty()) {
        where = QStringLiteral("group_id=?");
        args = {groupId};
    }
    if (!userId.isEmpty()) {
        where = QStringLiteral("IFNULL(group_id,'')='' AND user_id=?");
        args = {userId};
    }
    const ModelFirst q{.whereArgs = args, .autoFormat = false};
    const auto chat = co_await ChatModel().getFirst(where, q);
    guard.check();
    if (!chat)
        co_return;

    const QStringList fileTypes{QStringLiteral("image"), QStringLiteral("sound"), QStringLiteral("video"),
                                QStringLiteral("file"), QStringLiteral("doc")};
    const DbRows media = co_await queryMessageFileList(*chat, fileTypes);
    guard.check();
    QStringList files;
    for (const QVariantMap &m : media) {
        // One content that does not parse does not stop the clearing.
        const auto content = parseObject(text(m.value(QStringLiteral("data"))));
        if (!content)
            continue;
        for (const QString key : {QStringLiteral("file"), QStringLiteral("thumb_file")}) {
            const QString named = text(content->value(key));
            if (insideCache(localPathOf(named)) && !files.contains(named))
                files.append(named);
        }
    }
    const auto [messageWhere, messageArgs] = chatCondition(*chat);
    co_await MessageModel().deleteWhere(messageWhere, messageArgs);
    guard.check();
    // Only files that no message of another chat (a forwarded copy) still names.
    for (const QString &named : std::as_const(files)) {
        const QString local = localPathOf(named);
        if (co_await isFileInUse(named) || co_await isFileInUse(local))
            continue;
        guard.check();
        core::logged(deleteFile(local), lcEngine(), "==============message_action cleanChat:文件删除失败1");
    }
    if (deleteChat) {
        const QVariantList key{text(chat->value(kUuid))};
        co_await ChatModel().deleteWhere(QStringLiteral("uuid=?"), key);
    }
    co_await queryChatList();
}

QCoro::Task<> ImMessageAction::deleteChat(QString uuid)
{
    co_await cleanChat(uuid, true);
}
