#pragma once

#include <QString>
#include <QVariantMap>

#include "messaging/ChatInfo.h"
#include "messaging/ChatKey.h"
#include "messaging/MessageListModel.h"
#include "messaging/db/Records.h"

#include <QCoroTask>

#include <functional>
#include <optional>

// State of the open chats: one info and one message list per conversation that a page
// shows, and the stack of open chat pages.
class ChatLogic
{
public:
    struct ChatCacheData
    {
        QString key;  // the page's unique key
        QString uuid; // the chat key it shows
    };

    // Opens a page on the conversation; returns it as its info names it.
    static Conversation init(const QString &pageKey, ChatFacts chat, ChatScrollController *scroll = nullptr);
    static void dispose(const QString &pageKey);
    // The info and the list of an open conversation; for one that is not open, an empty
    // observable that ignores writes.
    static ChatInfo *getInfo(const QString &uuid);
    static MessageListModel *getMessageList(const QString &uuid);
    // Replaces the whole list (a reset), newest first; nothing for a conversation not open.
    static void setMessageList(const QString &uuid, const QList<Message> &newestFirst);
    static void clearMessageList(const QString &uuid);
    // Merges what the write knows into the info of the conversation of its chat key.
    static void setInfo(const ChatFacts &write);
    // Appends the next older page of the conversation (its key: `uuid`).
    static QCoro::Task<> queryMessage(Conversation chat);
    // Puts the newer stored messages at the newest end; may scroll to the newest.
    static QCoro::Task<> queryLastMessage(Conversation chat, bool scrollToTop = false);
    static void refreshCurrentChat();
    // The change shown in every open list that holds the message.
    static void updateMessageByUUID(const QString &id, const MessageChange &change);
    static void deleteMessageByUUID(const QString &id);
    static QCoro::Task<> deleteSelectedMessage(QString chatKey);
    // The chat in front, and what its info says; empty when no chat page is open.
    static std::optional<Conversation> frontChat();
    static ChatInfo::Fields getLastChatFields();
    static QList<Message> getLastChatMessageList();
    static bool isCurrentChat(const Conversation &chat);
    static bool hasInChat(const QString &chatKey);
    static QList<ChatCacheData> chatPageList();
    // Returns an id for removeChatPageListListener.
    static int addChatPageListListener(std::function<void()> listener);
    static void removeChatPageListListener(int id);
    // The content's "file" of a file-bearing message, else nothing.
    static QString getFilePath(const Message &message);
    // The MessageType value of a type name (text when none matches).
    static int enumFromString(const QString &type);

    // What other subsystems provide; each defaults to doing nothing.
    struct Hooks
    {
        // FriendAction.updateUserInfo with the "data" of the friendInfo reply.
        std::function<void(QVariantMap record)> updateUserInfo;
        // VoiceController.stop, when the last chat page closes.
        std::function<void()> stopVoice;
        // Load the group or user record when a page opens (tests without a service turn it off).
        bool fetchDetails = true;
    };
    static Hooks &hooks();
    static void setHooks(Hooks hooks);
    // The delay before scrolling to the newest message, and the scroll's duration.
    static void setScrollTimings(int delayMs, int durationMs);

    // The end of a session: every open conversation (its info and list) is forgotten.
    static void resetSession();
    // Tests: resetSession, and no listeners, hooks or timings.
    static void resetForTest();
};
