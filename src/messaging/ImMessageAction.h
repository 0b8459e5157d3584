#pragma once

#include "ChatModel.h"
#include "ImDb.h"

#include <QHash>
#include <QObject>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>

// The messaging engine's operations for the screens. So far: the conversation list and its
// badge, and the reads and writes of conversation and message rows.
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
    // The last published rows by chat key.
    static QHash<QString, QVariantMap> chatData();
    // The sum of "count" over the conversations whose reminder is on.
    static int chatBadge();

    // Updates the conversation row of that key, then reloads the list (not awaited).
    static QCoro::Task<> updateChatData(QString uuid, QVariantMap values);
    static QCoro::Task<> updateMessageData(QString uuid, QVariantMap values);

    // The chat's messages newer than the first (newest) of `list`, oldest first; the whole
    // chat for an empty list. Marks the chat seen when it is the chat in front.
    static QCoro::Task<DbRows> queryLastMessage(QVariantMap chat, DbRows list);
    // Up to 40 messages older than the last (oldest) of `list`, newest first. Marks the chat seen.
    static QCoro::Task<DbRows> queryMessageList(QVariantMap chat, DbRows list);
    // The page itself: up to 40 of the chat's messages with an id below `beforeId` (all when
    // it is 0), newest first.
    static QCoro::Task<DbRows> queryMessagePage(QVariantMap chat, qint64 beforeId);
    // The chat's messages of the given types (all types for an empty list), in stored order.
    static QCoro::Task<DbRows> queryMessageFileList(QVariantMap chat, QStringList types);
    static QCoro::Task<int> getMessageCount(QVariantMap chat);

    // The chat key of the chat page in front, empty when none; set by the open-chat state.
    static void setFrontChatKeySource(std::function<QString()> source);

signals:
    void chatListChanged();
    void chatBadgeChanged(int count);
    // One reload covering the calls numbered (from, to] ended; `error` is empty on success.
    void chatListReloadFinished(quint64 from, quint64 to, int code, const QString &error);

private:
    explicit ImMessageAction(QObject *parent = nullptr);
    static QCoro::Task<> runChatListReloads();
    void publish(const DbRows &rows);

    quint64 m_reloadRequested = 0;
    quint64 m_reloadDone = 0;
    bool m_reloadRunning = false;
    ChatModel::ListFormatter m_listFormatter;
    QHash<QString, QVariantMap> m_chatData;
    int m_chatBadge = 0;
    std::function<QString()> m_frontChatKey;

};
