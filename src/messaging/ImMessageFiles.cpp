// Sending file messages: upload when needed, keep the service's addresses in the
// sender's own copy, then send with the addresses in place of local paths.

#include "messaging/ImMessageEngine_p.h"
#include "core/Session.h"

#include "messaging/ChatLogic.h"
#include "core/Global.h"
#include "messaging/model/MessageEnums.h"
#include "messaging/model/MessageModel_p.h"
#include "core/Request.h"
#include "core/api/chat_api.h"
#include "core/SharedRules.h"

#include <QFileInfo>

#include <memory>

using namespace engine;

namespace {

const QString kFile = QStringLiteral("file");
const QString kThumb = QStringLiteral("thumb_file");
const QString kUrlPath = QStringLiteral("url_path");
const QString kUrlThumb = QStringLiteral("url_thumb_file");

[[noreturn]] void missingFile(const char *message)
{
    throw RequestError(RequestError::MissingFile, QString::fromUtf8(message));
}

// Whether the message's own stored row, not yet delivered, names that file: the row of
// a message the user sent from this machine, whose file passed the pick rule when it was
// stored. A pending message stays resendable after a restart, when the session's picked
// files are forgotten.
QCoro::Task<bool> storedAsOwnPending(QString uuid, QString path)
{
    if (uuid.isEmpty())
        co_return false;
    co_await ImDb::open();
    const std::optional<Message> row = co_await storedMessage(uuid);
    if (!row || row->action != MessageAction::send || row->isReceived())
        co_return false;
    if (row->status != MessageStatus::sending && row->status != MessageStatus::error)
        co_return false;
    const QString storedPath = localPathOf(text(row->body.value(kFile).toVariant()));
    co_return !storedPath.isEmpty() && QFileInfo(storedPath).canonicalFilePath() == QFileInfo(path).canonicalFilePath();
}

// Progress is written when the whole percent moves, not for every chunk: a large file
// would otherwise cost thousands of row writes.
struct UploadProgress
{
    QString uuid;
    QVariantMap content;
    int lastPercent = -1;

    void report(qint64 done, qint64 total)
    {
        const int percent = total > 0 ? int(done * 100 / total) : 0;
        if (percent == lastPercent && done != total)
            return;
        lastPercent = percent;
        content.insert(QStringLiteral("send"), done);
        content.insert(QStringLiteral("total"), total);
        publish(false);
    }

    QCoro::Task<> publish(bool awaited)
    {
        const QString json = jsonText(content);
        ChatLogic::updateMessageByUUID(uuid, MessageChange{.content = json});
        auto write = ImMessageAction::updateMessageData(uuid, MessageChange{.content = json});
        if (awaited)
            co_await std::move(write);
        else
            core::logged(std::move(write), lcEngine(), "upload progress");
    }
};

} // namespace

QCoro::Task<> ImMessageAction::sendFileMsg(Message message, std::optional<Conversation> chat)
{
    QString uuid = message.uuid;
    // The checks and the upload may outlast the session: each later write checks it.
    const Session::Guard guard;
    try {
        const std::optional<QVariantMap> parsed = parseObject(message.content);
        if (!parsed)
            missingFile("File is not exists");
        QVariantMap wire = *parsed;
        QVariantMap local = *parsed;
        local.remove(kThumb);
        local.remove(QStringLiteral("send"));
        local.remove(QStringLiteral("total"));

        const QString file = text(local.value(kFile));
        if (!file.isEmpty() && api::isFileUploading(file))
            co_return; // the running upload finishes the job

        bool upload = false;
        QString uploadPath;
        const QString urlPath = text(local.value(kUrlPath));
        if (!urlPath.isEmpty() && co_await Global::isNetworkFileExists(urlPath)) {
            wire.insert(kFile, urlPath);
            wire.insert(kThumb, text(local.value(kUrlThumb)));
        } else if (Global::isUrl(file) && co_await Global::isNetworkFileExists(file)) {
            const QString cached = co_await Global::findImageCachePath(file);
            if (!cached.isEmpty() && QFileInfo::exists(cached))
                local.insert(kFile, cached);
        } else if (Global::isUrl(file)) {
            const QString cached = co_await Global::findImageCachePath(file);
            if (cached.isEmpty() || !QFileInfo::exists(cached))
                missingFile("Cache file is not exists");
            local.insert(kFile, cached);
            upload = true;
            uploadPath = cached;
        } else {
            // A path from a message's content is used only when the user picked that
            // file (this session, or for this pending message of their own) or it is the
            // application's own copy.
            const QString path = localPathOf(file);
            if (path.isEmpty() || !QFileInfo(path).isFile())
                missingFile("File is not exists");
            if (!isPickedFile(path) && !insideCache(path) && !co_await storedAsOwnPending(uuid, path))
                missingFile("File is not exists");
            upload = true;
            uploadPath = path;
        }
        if (upload && api::isFileUploading(uploadPath))
            co_return;

        guard.check();
        co_await ImDb::open();
        std::optional<Message> row;
        if (!uuid.isEmpty())
            row = co_await storedMessage(uuid);
        guard.check();
        QString userId, groupId;
        if (row) {
            qCInfo(lcEngine).noquote() << "=================================重复发送====================";
            if (row->status == MessageStatus::unread || row->status == MessageStatus::read)
                co_return; // delivered already
            userId = row->userId;
            groupId = row->groupId;
        } else {
            Message fresh = message;
            fresh.content = jsonText(local);
            fresh.action = MessageAction::send;
            fresh.otherAction = QString();
            const Message stored = co_await createMessage(fresh, chat);
            uuid = stored.uuid;
            userId = stored.userId;
            groupId = stored.groupId;
        }

        if (upload) {
            auto progress = std::make_shared<UploadProgress>();
            progress->uuid = uuid;
            progress->content = local;
            const Request::Progress onProgress = [progress, guard](qint64 done, qint64 total) {
                if (guard.alive())
                    progress->report(done, total);
            };
            const api::Reply reply = co_await api::uploadChatFile(uploadPath, onProgress);
            guard.check();
            const QVariantMap data = reply.data.toMap();
            const QString address = text(data.value(kFile));
            const QString thumb = text(data.value(kThumb));
            if (address.isEmpty())
                throw RequestError(RequestError::BadReply, QStringLiteral("Upload failed"));
            progress->content.insert(kUrlPath, address);
            progress->content.insert(kUrlThumb, thumb);
            co_await progress->publish(true);
            guard.check();
            wire.insert(kFile, address);
            if (!thumb.isEmpty())
                wire.insert(kThumb, thumb);
        }
        // The peer never gets a path of this machine.
        if (wire.contains(kThumb) && !Global::isUrl(text(wire.value(kThumb))))
            wire.remove(kThumb);

        Message out;
        out.uuid = uuid;
        out.userId = userId;
        out.groupId = groupId;
        out.content = jsonText(wire);
        out.type = message.type;
        out.otherType = message.otherType;
        out.action = MessageAction::send;
        co_await send(out, chat);
    } catch (...) {
        if (!uuid.isEmpty() && guard.alive()) {
            Message failed;
            failed.uuid = uuid;
            failed.content = QStringLiteral("fail");
            core::logged(doResponse(failed), lcEngine(), "marking a file message failed");
        }
        throw;
    }
}
