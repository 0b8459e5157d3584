// Sending: the user's messages become rows and "chat" frames; stuck ones are sent again.

#include "messaging/ImMessageEngine_p.h"

#include "messaging/ChatLogic.h"
#include "core/Clock.h"
#include "core/Localization.h"
#include "core/Log.h"
#include "messaging/model/MessageEnums.h"
#include "messaging/model/MessageModel_p.h"
#include "core/Request.h"
#include "core/Session.h"
#include "core/SharedRules.h"
#include "messaging/SocketService.h"
#include "core/UI.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <cmath>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QUuid>

namespace engine {

State &state()
{
    // The engine's state belongs to the UI thread; only ImDb's jobs run elsewhere.
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    static State s;
    return s;
}

QString now()
{
    return Clock::nowText();
}

QString nowMinusSeconds(int seconds)
{
    return Clock::instance()->now().addSecs(-seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString text(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    return core::idText(value);
}

bool idsUsable(const QVariantMap &item)
{
    // Beyond 2^53 a JSON number no longer names one integer.
    constexpr double kExact = 9007199254740992.0;
    for (const char *key : {"uuid", "user_id", "group_id", "send_user_id", "quote_id"}) {
        const QVariant v = item.value(QLatin1String(key));
        if (!v.isValid() || v.isNull())
            continue;
        switch (v.typeId()) {
        case QMetaType::QString:
            if (v.toString().size() <= kMaxIdLength)
                continue;
            return false;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double: {
            const double d = v.toDouble();
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= kExact)
                continue;
            return false;
        }
        default:
            return false;
        }
    }
    return true;
}

void fillEmptyIds(QVariantMap &map)
{
    for (const char *key : {"group_id", "user_id"}) {
        const QString k = QLatin1String(key);
        if (!map.contains(k) || map.value(k).isNull())
            map.insert(k, QString());
    }
}

std::optional<QVariantMap> parseObject(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object().toVariantMap();
}

QString jsonText(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QString localPathOf(const QString &value)
{
    if (value.isEmpty())
        return {};
    const QUrl url(value);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file"))
        return url.toLocalFile();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return {};
    // Any other scheme (a drive letter reads as one) is taken as a path.
    return value;
}

bool insideCache(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString root = QFileInfo(cacheFolder()).canonicalFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !root.isEmpty() && !canonical.isEmpty() && canonical.startsWith(root + QLatin1Char('/'));
}

QCoro::Task<std::optional<Message>> storedMessage(QString uuid)
{
    const QVariantList args{uuid};
    const ModelFirst q{.whereArgs = args, .autoFormat = false};
    const std::optional<QVariantMap> row = co_await MessageModel().getFirst(QStringLiteral("uuid=?"), q);
    std::optional<Message> stored;
    if (row)
        stored = Message::fromRow(*row);
    co_return stored;
}

} // namespace engine

using namespace engine;

namespace {

bool isFileType(const QString &type)
{
    switch (MessageType::fromString(type)) {
    case MessageType::image:
    case MessageType::sound:
    case MessageType::video:
    case MessageType::file:
    case MessageType::doc:
        return true;
    default:
        return false;
    }
}

void reportCreationFailed()
{
    if (const auto &report = state().hooks.creationFailed)
        report();
    else
        core::logged(UI::dialog(QStringLiteral("Message creation failed")), lcEngine(), "dialog");
}

} // namespace

void ImMessageAction::setHooks(Hooks hooks)
{
    state().hooks = std::move(hooks);
}

ImMessageAction::Hooks &ImMessageAction::hooks()
{
    return state().hooks;
}

void ImMessageAction::setTimings(Timings timings)
{
    state().timings = timings;
    if (QTimer *t = state().session.retryTimer)
        t->setInterval(timings.retryMs);
}

ImMessageAction::Timings ImMessageAction::timings()
{
    return state().timings;
}

QCoro::Task<std::optional<Message>> ImMessageAction::send(Message message, std::optional<Conversation> chat,
                                                          CustomerSend customerSend)
{
    const bool signal = message.type == MessageType::call && message.otherType.isNull();
    if (message.uuid.isEmpty())
        message.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The ids it lacks come from the chat; a missing one goes out (and is stored) as ''.
    if (chat && message.userId.isEmpty() && !(*chat)->userId.isEmpty())
        message.userId = (*chat)->userId;
    if (chat && message.groupId.isEmpty() && !(*chat)->groupId.isEmpty())
        message.groupId = (*chat)->groupId;
    for (QString *id : {&message.userId, &message.groupId})
        if (id->isNull())
            *id = QStringLiteral("");
    const QString uuid = message.uuid;
    const Session::Guard guard;

    // Call signals are never stored: they go straight to the channel.
    if (!signal) {
        std::optional<Message> existing;
        bool lookupFailed = false;
        try {
            co_await ImDb::open();
            existing = co_await storedMessage(uuid);
        } catch (const std::exception &e) {
            lookupFailed = true;
            qCWarning(lcEngine).noquote() << "============消息创建失败=====================" << e.what();
        }
        guard.check();
        if (lookupFailed) {
            reportCreationFailed();
            co_return std::nullopt;
        }
        if (existing) {
            // A resend: the row goes back to sending, unless the service answered for it
            // since it was read (the retry check races the acknowledgement): a delivered
            // or read mark is never taken back.
            const QVariantMap values = MessageChange{.status = MessageStatus::sending}.toRow();
            const QVariantList args{uuid, int(MessageStatus::unread), int(MessageStatus::read)};
            std::optional<int> reset;
            try {
                reset = co_await MessageModel().update(values, QStringLiteral("uuid=? AND status NOT IN (?,?)"), args);
            } catch (const std::exception &e) {
                qCWarning(lcEngine).noquote() << "resetting a resend failed:" << e.what();
            }
            guard.check();
            message.id = existing->id;
            if (reset.value_or(0) > 0)
                ChatLogic::updateMessageByUUID(uuid, MessageChange{.status = MessageStatus::sending});
        } else {
            try {
                message = co_await createMessage(message, chat);
            } catch (const std::exception &e) {
                qCWarning(lcEngine).noquote() << "============消息创建失败=====================" << e.what();
                reportCreationFailed();
                co_return std::nullopt;
            }
        }
    }
    // Never on the channel of another session.
    guard.check();

    if (customerSend) {
        // The sender (and whatever it captured) lives in this frame until it is done.
        auto run = [](CustomerSend sender, Message m) -> QCoro::Task<> { co_await sender(std::move(m)); };
        core::logged(run(customerSend, message), lcEngine(), "custom sender");
        co_return message;
    }
    try {
        co_await sendSocketMessage(message);
    } catch (const std::exception &e) {
        if (!signal) {
            const MessageChange failed{.status = MessageStatus::error};
            core::logged(updateMessageData(uuid, failed), lcEngine(), "marking a send failed");
        }
        qCWarning(lcEngine).noquote() << "=============================发送聊天消息出错========================"
                                      << e.what();
    }
    co_return message;
}

QCoro::Task<Message> ImMessageAction::createMessage(Message message, std::optional<Conversation> chat, int status)
{
    const Session::Guard guard;
    // A burst of sends shares transactions, in the order the messages were made.
    StagedPlace place;
    std::optional<DbWrite> chatWrite;
    if (chat) {
        const std::optional<Conversation> row = co_await getChat(*chat);
        guard.check();
        if (row) {
            QVariantMap values{{QStringLiteral("updated_at"), now()}};
            // A conversation's name and picture change only to something.
            if (!(*chat)->title.isEmpty())
                values.insert(QStringLiteral("title"), (*chat)->title);
            if (!(*chat)->avatar.isEmpty())
                values.insert(QStringLiteral("avatar"), (*chat)->avatar);
            chatWrite = {ImDb::updateSql(ChatModel().table(), values.keys(), QStringLiteral("uuid=?")),
                         values.values() + QVariantList{(*row)->uuid}};
            chatWrite->afterStoredOnly = true;
        }
        // A missing id is stored as '', never NULL, whatever the chat holds.
        if (message.userId.isEmpty() && !(*chat)->userId.isEmpty())
            message.userId = (*chat)->userId;
        if (message.groupId.isEmpty() && !(*chat)->groupId.isEmpty())
            message.groupId = (*chat)->groupId;
    }
    for (QString *id : {&message.userId, &message.groupId})
        if (id->isNull())
            *id = QStringLiteral("");
    if (message.uuid.isEmpty())
        message.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    message.status = MessageStatus::Value(status);
    message.time = message.createdAt = now();
    const QVariantMap row = message.toRow();
    // The insert first: a taken uuid stores nothing, its conversation's row included.
    QList<DbWrite> writes{{ImDb::insertSql(MessageModel().table(), row.keys()), row.values(), true}};
    if (chatWrite)
        writes.append(*chatWrite);
    const StagedFrame::Outcome outcome = co_await place.commit(std::move(writes));
    if (outcome == StagedFrame::Failed)
        throw DbError(0, QStringLiteral("the message was not stored"));
    if (outcome == StagedFrame::Duplicate)
        throw DbError(0, QStringLiteral("a message with this uuid is stored already"));
    message.id = place.rowId();
    core::logged(queryChatList(), lcEngine(), "conversation list reload");
    co_return message;
}

QCoro::Task<std::optional<Conversation>> ImMessageAction::getChat(Conversation wanted, bool createIfNull)
{
    const QString key = wanted->uuid;
    if (std::optional<Conversation> cached = publishedChat(key))
        co_return cached;
    const QVariantList args{key};
    auto read = [args]() -> QCoro::Task<std::optional<Conversation>> {
        const ModelFirst q{.whereArgs = args, .autoFormat = false};
        const std::optional<QVariantMap> row = co_await ChatModel().getFirst(QStringLiteral("uuid=?"), q);
        std::optional<Conversation> chat;
        if (row)
            chat = Conversation::fromRow(*row);
        co_return chat;
    };
    const Session::Guard guard;
    std::optional<Conversation> row = co_await read();
    guard.check();
    if (!row && createIfNull) {
        bool created = false;
        try {
            row = co_await createChat(wanted);
            created = true;
        } catch (const std::exception &) {
        }
        // Someone else made it meanwhile, or it names neither a user nor a group.
        if (!created)
            row = co_await read();
    }
    co_return row;
}

QCoro::Task<Conversation> ImMessageAction::createChat(Conversation chat)
{
    if (chat->userId.isEmpty() && chat->groupId.isEmpty())
        throw std::runtime_error("创建会话失败，缺少用户或群组信息");
    chat->updatedAt = chat->time.isEmpty() ? now() : chat->time;
    const QVariantMap row = chat.toNewRow();
    const std::optional<qint64> id = co_await ChatModel().insert(row);
    if (!id)
        throw DbError(0, QStringLiteral("no database is open"));
    Conversation stored = Conversation::fromRow(row);
    stored->id = *id;
    stored.set(Conversation::HasId);
    co_return stored;
}

QCoro::Task<> ImMessageAction::sendSocketMessage(Message message)
{
    co_await saveFailMessage(message);
    const SocketMessage frame(QStringLiteral("chat"), message.toFrame());
    co_await SocketService::send(frame);
}

QCoro::Task<> ImMessageAction::saveFailMessage(Message message)
{
    // The outbox keeps the frames that have no other way back: read receipts and recalls.
    // The user's messages are sent again from their rows (status sending), so a recalled
    // or deleted message is never in here to be sent again; call signals are worthless
    // late; and a lost acknowledgement needs no copy: the service keeps the message and
    // hands it out again, and the repeat is acknowledged again.
    if (message.uuid.isEmpty() || message.typeName() == QLatin1String("call"))
        co_return;
    if (message.action != MessageAction::read && message.action != MessageAction::recall)
        co_return;
    const Session::Guard guard;
    co_await ImDb::open();
    guard.check();
    const QVariantList args{message.uuid, jsonText(message.toFrame()), now()};
    co_await ImDb::query(QStringLiteral(
                             "INSERT OR REPLACE INTO fail_message (uuid, message, created_at) VALUES (?, ?, ?)"),
                         args);
}

QCoro::Task<int> ImMessageAction::deleteFailMessage(QString uuid)
{
    co_await ImDb::open();
    const QVariantList args{uuid};
    const std::optional<int> removed = co_await FailMessageModel().deleteWhere(QStringLiteral("uuid=?"), args);
    co_return removed.value_or(0);
}

QCoro::Task<> ImMessageAction::checkTimeoutMessage()
{
    // What one session left unsent goes out on that session's channel only.
    const Session::Guard guard;
    QList<DbRows> found;
    try {
        co_await ImDb::open();
        // The outbox and the messages still sending after the grace time: one trip to the
        // worker, as this runs every few seconds for as long as the client is signed in.
        const QList<DbStatement> reads{
            {QStringLiteral("SELECT * FROM ") + FailMessageModel().table(), {}},
            {QStringLiteral("SELECT * FROM ") + MessageModel().table()
                 + QStringLiteral(" WHERE status=0 AND action='send' AND created_at<?"),
             {nowMinusSeconds(state().timings.resendAfterSec)}}};
        found = co_await ImDb::queries(reads);
    } catch (const std::exception &e) {
        qCWarning(lcEngine).noquote() << "发送失败任务出错" << e.what();
        co_return;
    }
    if (!guard.alive() || found.size() != 2)
        co_return;

    try {
        QList<QVariantList> broken;
        for (const QVariantMap &row : std::as_const(found[0])) {
            const PendingFrame pending = PendingFrame::fromRow(row);
            if (!pending.frame) {
                broken.append({pending.uuid});
                continue;
            }
            // Straight to the channel, so it is not recorded again.
            core::logged(SocketService::send(SocketMessage(QStringLiteral("chat"), *pending.frame)), lcEngine(),
                         "发送失败任务出错");
        }
        for (const QVariantMap &row : std::as_const(found[1]))
            core::logged(sendMessage(Message::fromRow(row)), lcEngine(), "resending a message");
        // A row that is not a frame can never be sent.
        if (!broken.isEmpty())
            co_await FailMessageModel().deleteRows(broken);
    } catch (const std::exception &e) {
        qCWarning(lcEngine).noquote() << "发送失败任务出错" << e.what();
    }
}

QCoro::Task<> ImMessageAction::sendMessage(Message message)
{
    if (isFileType(message.typeName())) {
        co_await sendFileMsg(message);
        co_return;
    }
    // Sent as the user first sent it: its content, type and ids, nothing of the row.
    Message wire;
    wire.uuid = message.uuid;
    wire.userId = message.userId;
    wire.groupId = message.groupId;
    wire.content = message.content.isNull() ? QStringLiteral("") : message.content;
    wire.type = message.type;
    wire.otherType = message.otherType;
    wire.action = MessageAction::send;
    co_await send(wire);
}

QCoro::Task<> ImMessageAction::reSendMessage(Message message)
{
    const Session::Guard guard;
    co_await ImDb::open();
    const std::optional<Message> stored = co_await storedMessage(message.uuid);
    if (!stored || !guard.alive())
        co_return;
    try {
        co_await sendMessage(*stored);
    } catch (const RequestError &e) {
        qCWarning(lcEngine).noquote() << "resending a message failed:" << e.what();
        // The message stays failed; a file that is gone is said so, as a tap cannot mend it.
        if (guard.alive() && e.kind() == RequestError::MissingFile)
            UI::showToast(lg(QStringLiteral("File not found")));
    }
}

void ImMessageAction::registerPickedFile(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        state().session.pickedFiles.insert(canonical);
}

bool ImMessageAction::isPickedFile(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty() && state().session.pickedFiles.contains(canonical);
}
