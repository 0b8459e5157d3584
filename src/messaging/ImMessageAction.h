#pragma once

#include "messaging/model/ChatModel.h"
#include "messaging/UserSettings.h"
#include "messaging/db/ImDb.h"
#include "messaging/db/Records.h"

#include <QHash>
#include <QSet>
#include <QVariantMap>
#include <QObject>

#include <QCoroTask>

#include <functional>
#include <optional>

// The messaging engine: the conversation list and its badge, the reads and writes of
// conversation and message rows, sending, receiving, the catch-up and the operations on
// messages (ImMessage*.cpp, OfflineCatchUp.cpp).
class ImMessageAction : public QObject
{
    Q_OBJECT

public:
    static constexpr int pageSize = 40;

    static ImMessageAction *instance();

    // Reloads the conversation list, publishes it (ChatListModel), rebuilds chatData and
    // the badge. Calls made while a reload is pending share it: a burst of messages gives one
    // reload per pass of the event loop. Completes once a reload started after the call is done.
    static QCoro::Task<> queryChatList();
    // queryChatList for a change that touched only these conversations: their rows are
    // read again and put in place, the rest of the list is kept. Shares a pending reload.
    static QCoro::Task<> patchChatList(QStringList chatKeys);
    // The last published conversations by chat key.
    static QHash<QString, Conversation> chatData();
    // One of them, without building the whole table.
    static std::optional<Conversation> publishedChat(const QString &chatKey);
    // The sum of "count" over the conversations whose reminder is on.
    static int chatBadge();

    // Updates the conversation row of that key, then reads that row of the list again (not awaited).
    // Both read the change before they first suspend (g++ 12 mishandles aggregates passed
    // by value to coroutines), so a temporary is safe.
    static QCoro::Task<> updateChatData(QString uuid, const ChatChange &change);
    static QCoro::Task<> updateMessageData(QString uuid, const MessageChange &change);
    // Sets and removes single keys of a message's stored content (a JSON object, as
    // Message::body) in one statement, so a write made meanwhile (upload progress, a
    // download) keeps its own keys. Keys are plain identifiers; false when the row is
    // missing or its content is not a JSON object.
    static QCoro::Task<bool> patchMessageContent(QString uuid, QJsonObject set, QStringList remove = {});
    // Whether any stored message other than `exceptUuid` names this file in its content.
    static QCoro::Task<bool> isFileInUse(QString path, QString exceptUuid = {});

    // A chat's messages are those of its group, or for a one-to-one chat those of its
    // peer outside any group; the chat is marked seen under its key (`uuid`).
    // The chat's messages with an id above `newestId`, oldest first; the whole chat for 0.
    // Marks the chat seen when it is the chat in front.
    static QCoro::Task<QList<Message>> queryLastMessage(Conversation chat, qint64 newestId = 0);
    // Up to 40 messages with an id below `oldestId` (the newest 40 for 0), newest first.
    // Marks the chat seen.
    static QCoro::Task<QList<Message>> queryMessageList(Conversation chat, qint64 oldestId = 0);
    // The page itself: up to 40 of the chat's messages with an id below `beforeId` (all when
    // it is 0), newest first.
    static QCoro::Task<QList<Message>> queryMessagePage(Conversation chat, qint64 beforeId);
    // The chat's messages of the given types (all types for an empty list), in stored order.
    static QCoro::Task<QList<Message>> queryMessageFileList(Conversation chat, QList<MessageType::Value> types);
    static QCoro::Task<int> getMessageCount(Conversation chat);
    // The chat's stored messages, counted no further than atMost: enough to tell whether
    // more are stored than a list holds, without reading a long history to its end.
    static QCoro::Task<int> getMessageCount(Conversation chat, int atMost);

    // The chat key of the chat page in front, empty when none; set by the open-chat state.
    static void setFrontChatKeySource(std::function<QString()> source);

    // A sender used instead of the push channel (the composer's file messages).
    using CustomerSend = std::function<QCoro::Task<>(Message message)>;

    // What other subsystems provide; each defaults to doing nothing (or to the
    // process-wide objects). Tests replace them.
    struct Hooks
    {
        // Hands a received call signal to the call code, as the frame came: the call code
        // reads its own fields of it.
        std::function<void(QVariantMap frame)> callWakeup;
        // True when the uuid is the token of the current call; cancelCall ends that call.
        std::function<bool(QString uuid)> isCallToken;
        std::function<void()> cancelCall;
        // The user's message options; defaults to the settings of Global's user record.
        std::function<MessageOptions()> settings;
        // Opens the chat picker and the forward page for a message.
        std::function<void(Message message)> forwardPages;
        // Tells the user a recall was refused or could not be sent (default: a toast).
        std::function<void()> recallRefused;
        // Tells the user a message could not be created (default: the dialog).
        std::function<void()> creationFailed;
    };
    static void setHooks(Hooks hooks);
    static Hooks &hooks();

    // Durations of the engine. Tests shrink them; the product keeps the defaults.
    struct Timings
    {
        int retryMs = 5000;     // the retry check and the catch-up
        int resendAfterSec = 5; // a message still sending this long is sent again
    };
    static void setTimings(Timings timings);
    static Timings timings();

    // -- sending
    // Stores (or resets) the message and hands it to the channel or to customerSend.
    // Completes with the message as it went out and is stored (its row id, uuid, user_id
    // and group_id filled from the chat); never fails. When the message could not be stored, the user is told
    // ("Message creation failed") and it completes with nothing.
    static QCoro::Task<std::optional<Message>> send(Message message, std::optional<Conversation> chat = {},
                                                    CustomerSend customerSend = {});
    // Stores the message (a new uuid when it has none) with that status; the ids it lacks
    // come from the chat, whose row is made when missing and renamed only to something.
    // Returns the stored message with its "id".
    static QCoro::Task<Message> createMessage(Message message, std::optional<Conversation> chat = {}, int status = 0);
    // The conversation of that chat key (Conversation::named): the published one, else the
    // stored row, else (createIfNull) a new row.
    static QCoro::Task<std::optional<Conversation>> getChat(Conversation wanted, bool createIfNull = true);
    static QCoro::Task<Conversation> createChat(Conversation chat);
    // The message's frame (Message::toFrame) on the channel; receipts and recalls are
    // kept in the outbox until the service confirms them.
    static QCoro::Task<> sendSocketMessage(Message message);
    static QCoro::Task<> saveFailMessage(Message message);
    static QCoro::Task<int> deleteFailMessage(QString uuid);
    static QCoro::Task<> checkTimeoutMessage();
    // Sends a stored message again: a file one through sendFileMsg, the others as they are.
    static QCoro::Task<> sendMessage(Message message);
    // The stored message of that uuid sent again (sendMessage); nothing when it is gone.
    static QCoro::Task<> reSendMessage(Message message);
    // Files the user picked for messages of their own: only these (and copies inside the
    // cache folder) are ever uploaded.
    static void registerPickedFile(const QString &path);
    static bool isPickedFile(const QString &path);
    // Uploads what must be uploaded and sends the message with the service's addresses.
    // The message's content (its body) names the file; a stored message keeps its chat.
    static QCoro::Task<> sendFileMsg(Message message, std::optional<Conversation> chat = {});

    // -- receiving
    static QCoro::Task<> init();
    // The "chat" subscription was confirmed: handler, retry timer, catch-up.
    static QCoro::Task<> onChatSubscribed();
    // A "chat" frame as it came: its ids are checked, then it is read once as a message
    // (Message::fromJson) and as the conversation it names.
    static QCoro::Task<> update(QVariantMap frame);
    // The service's answer to a frame of ours: `content` says what ("send", "read",
    // "recall", "fail", "chat-arrived").
    static QCoro::Task<> doResponse(Message response);
    // Caches the sender a received message names (its user, or its group member), unless
    // this session cached the same name and picture already.
    static void saveSender(const Message &message);
    static QCoro::Task<> sendReceived(QString uuid, QString type);
    static QCoro::Task<> playMessageSound();
    static void dispose();
    static bool isRetryTimerActive();

    // -- catch-up
    static QCoro::Task<> getOfflineMessage(bool force = false);
    static bool isOfflineFetching();
    // Items kept from a catch-up whose storing failed, applied again by the next one.
    static int pendingOfflineCount();
    // Stores one opened batch in one pass; false when a step failed (nothing is kept).
    static QCoro::Task<bool> storeOfflineBatch(QVariantList items);

    // -- operations
    static QCoro::Task<> chatRead(QString uuid);
    // The receipt of an unread received message; nothing for any other.
    static QCoro::Task<> sendReadMsg(Message message);
    // Sends the recall; the local copy goes when the service confirms it. False (and the
    // user told) when it could not be sent; a refusal by the service is told later.
    static QCoro::Task<bool> reCallMessage(QString uuid, QString groupId, QString userId);
    static void reportRecallRefused();
    static QCoro::Task<> forward(Message message);
    // The message operation "delete" (a reserved word in C++).
    static QCoro::Task<> deleteMessage(QString uuid, bool deleteChatMessage = true, QString filePath = {},
                                       bool isQueryChatList = true);
    static QCoro::Task<> deleteFile(QString file);
    static QCoro::Task<> cleanChat(QString uuid, bool deleteChat = false, QString groupId = {}, QString userId = {});
    static QCoro::Task<> deleteChat(QString uuid);

    // Forgets everything of the signed-in session: the retry timer, the catch-up and its
    // kept batch, the picked files, the sender cache and the published conversation list.
    // Every end of a session and every sign-in calls it.
    static void resetSession();
    // Tests: resetSession, and the default hooks and timings.
    static void resetEngineForTest();

signals:
    void chatListChanged();
    void chatBadgeChanged(int count);
    // One reload covering the calls numbered (from, to] ended; `error` is empty on success.
    void chatListReloadFinished(quint64 from, quint64 to, int code, const QString &error);

private:
    explicit ImMessageAction(QObject *parent = nullptr);
    static QCoro::Task<> runChatListReloads();
    void publish(const QList<Conversation> &rows);
    // The rows of a few conversations read again (getListRows with digests) put in place in
    // the kept list, the model, chatData and the badge, each in steps that do not grow with
    // the number of conversations. False when the kept list cannot take them (none yet, a
    // failed read): the caller reads the whole list.
    bool publishPatch(const QStringList &keys, DbTable patch);

    quint64 m_reloadRequested = 0;
    quint64 m_reloadDone = 0;
    bool m_reloadRunning = false;
    ChatModel::ListFormatter m_listFormatter;
    // The last list read, in order, and what the reloads asked for so far: a whole list
    // (up to that ticket) or only some rows.
    DbTable m_listTable;
    // The published conversations and keys, in the order of m_listTable; after a failed
    // reload, the last ones published (chatData).
    QList<Conversation> m_listRows;
    QStringList m_listKeys;
    quint64 m_fullReloadRequested = 0;
    QSet<QString> m_patchKeys;
    int m_chatBadge = 0;
    std::function<QString()> m_frontChatKey;
};
