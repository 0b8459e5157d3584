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
    auto [where, args] = chatCondition(Conversation::fromRow(*chat));
    const QVariantMap values = MessageChange{.status = MessageStatus::read}.toRow();
    co_await MessageModel().update(values, where + QStringLiteral(" AND send_user_id<>'' AND status=2"), args);
    co_await queryChatList();
}

namespace {

// A frame of ours about a message (a receipt, a recall): no type, no content.
Message bareFrame(MessageAction::Value action, const QString &uuid, const QString &userId, const QString &groupId)
{
    Message m;
    m.uuid = uuid;
    m.userId = userId;
    m.groupId = groupId;
    m.action = action;
    m.otherType = QStringLiteral("");
    return m;
}

} // namespace

QCoro::Task<> ImMessageAction::sendReadMsg(Message message)
{
    if (message.status != MessageStatus::unread)
        co_return;
    const QString uuid = message.uuid;
    const Session::Guard guard;
    co_await ImDb::open();
    guard.check();
    const MessageChange read{.status = MessageStatus::read};
    co_await updateMessageData(uuid, read);
    guard.check();
    ChatLogic::updateMessageByUUID(uuid, read);
    const Message receipt = bareFrame(MessageAction::read, uuid + QStringLiteral(":read"), message.userId,
                                      message.groupId);
    core::logged(sendSocketMessage(receipt), lcEngine(), "read receipt");
    co_await queryChatList();
}

QCoro::Task<bool> ImMessageAction::reCallMessage(QString uuid, QString groupId, QString userId)
{
    // The copy goes only when the service confirms ("recall" response, doResponse): it
    // refuses recalls from anyone but the sender or a group's administrator.
    const Message recall = bareFrame(MessageAction::recall, uuid, userId, groupId);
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

QCoro::Task<> ImMessageAction::forward(Message message)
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
    if (pending && PendingFrame::fromRow(*pending).action() == MessageAction::send)
        co_await FailMessageModel().deleteWhere(QStringLiteral("uuid=?"), key);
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

    const QList<MessageType::Value> fileTypes{MessageType::image, MessageType::sound, MessageType::video,
                                              MessageType::file, MessageType::doc};
    const Conversation stored = Conversation::fromRow(*chat);
    const QList<Message> media = co_await queryMessageFileList(stored, fileTypes);
    guard.check();
    QStringList files;
    for (const Message &m : media) {
        // A content that is not an object does not stop the clearing.
        for (const QString key : {QStringLiteral("file"), QStringLiteral("thumb_file")}) {
            const QString named = text(m.body.value(key).toVariant());
            if (insideCache(localPathOf(named)) && !files.contains(named))
                files.append(named);
        }
    }
    const auto [messageWhere, messageArgs] = chatCondition(stored);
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
        const QVariantList key{stored->uuid};
        co_await ChatModel().deleteWhere(QStringLiteral("uuid=?"), key);
    }
    co_await queryChatList();
}

QCoro::Task<> ImMessageAction::deleteChat(QString uuid)
{
    co_await cleanChat(uuid, true);
}
