#pragma once

#include "conversations/Senders_p.h"
#include "messaging/ChatInfo.h"
#include "messaging/MessageListModel.h"
#include "messaging/db/Records.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroQmlTask>
#include <QCoroTask>

class QQmlEngine;
class QJSEngine;

namespace Conversations {

// The conversation views for the router ("ChatPage", the list view of the "index" tab) and
// the banner of a received message. Once, after AppRouter::setUp.
void install();

// The list menu's top and mute switches: through the service (the friend or group call the
// details pages use), then the conversation row, so a later reload of the chat's details
// keeps them. Completes with whether the service took the change.
QCoro::Task<bool> setTop(Conversation row, bool on);
QCoro::Task<bool> setRemind(Conversation row, bool on);

// Recall rights: the user's own message always; any message when the chat in front is a
// group chat and its info says the user is an administrator.
bool canRecall(const Message &message, const ChatInfo::Fields &front);

// The route's parameter map (name -> list of texts) as a chat map of first values.
QVariantMap firstValues(const QVariantMap &params);

} // namespace Conversations

// The QML face of the open-chat state.
class ChatLogicQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatLogic)
    QML_SINGLETON
    // Bumped whenever a chat page opens or closes (the list's highlight).
    Q_PROPERTY(int pagesRevision READ pagesRevision NOTIFY pagesChanged)

public:
    static ChatLogicQml *instance();
    static ChatLogicQml *create(QQmlEngine *, QJSEngine *);

    int pagesRevision() const { return m_revision; }

    Q_INVOKABLE QString newPageKey() const;
    // Opens the chat the route's parameters name (the first value of each); returns its
    // chat key, whose info (getInfo) the page then reads.
    Q_INVOKABLE QString init(const QString &pageKey, const QVariantMap &params, ChatScrollController *scroll);
    Q_INVOKABLE void dispose(const QString &pageKey);
    Q_INVOKABLE ChatInfo *getInfo(const QString &uuid) const;
    Q_INVOKABLE MessageListModel *getMessageList(const QString &uuid) const;
    Q_INVOKABLE bool hasInChat(const QString &uuid) const;
    // The conversation a page's opening map names (route parameters, a popup's properties).
    Q_INVOKABLE Conversation named(const QVariantMap &params) const;
    // The open chat's peer became a contact.
    Q_INVOKABLE void setFriend(const QString &uuid, bool isFriend) const;
    // Loads the next older page; calls made while one loads are dropped.
    Q_INVOKABLE void queryMessage(const Conversation &chat);
    Q_INVOKABLE bool isLoading(const QString &uuid) const { return m_loading.contains(uuid); }
    Q_INVOKABLE QCoro::QmlTask queryLastMessage(const Conversation &chat, bool scrollToTop = false);
    Q_INVOKABLE QCoro::QmlTask messageCount(const Conversation &chat, int atMost = -1);

signals:
    void pagesChanged();
    void loadingChanged(const QString &uuid);

private:
    explicit ChatLogicQml(QObject *parent = nullptr);
    int m_revision = 0;
    QSet<QString> m_loading;
};

// The QML face of the message operations the conversation views use.
class ImMessageActionQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ImMessageAction)
    QML_SINGLETON

public:
    static ImMessageActionQml *create(QQmlEngine *, QJSEngine *);

    // A text message of the chat; completes with whether the message was created (the
    // composer keeps the text otherwise), after the list has loaded it.
    Q_INVOKABLE QCoro::QmlTask sendText(const QString &text, const Conversation &chat);
    Q_INVOKABLE void sendReadMsg(const Message &message);
    Q_INVOKABLE void reSendMessage(const Message &message);
    // The "Resend message" sheet of a failed message.
    Q_INVOKABLE void offerResend(const Message &message);
    // Ask first, then recall or delete.
    Q_INVOKABLE void confirmRecall(const Message &message);
    Q_INVOKABLE void confirmDelete(const QString &uuid);
    Q_INVOKABLE void forward(const Message &message);
    // Forwards a piece of a message's text as a text message of its own.
    Q_INVOKABLE void forwardText(const QString &text);
    Q_INVOKABLE bool canRecall(const Message &message) const;
    Q_INVOKABLE void copyText(const QString &text) const;
    Q_INVOKABLE QString chatContent(const QString &type, const QString &content) const;
    // The sender of a received message (of the group, when there is one) from the local
    // cache into Global's cached users, which its SenderInfo follows. Each sender is looked
    // up once per opened chat, after the rows asking for it are made.
    Q_INVOKABLE void loadSender(const QString &userId, const QString &groupId);
    // The one object of that user (null for no user): every row of the sender binds to it.
    Q_INVOKABLE SenderInfo *sender(const QString &userId) const;
    // A chat opened: its senders are looked up afresh.
    void forgetSenders() { m_askedSenders.clear(); }

    // The list's row menu, with the row the list gives.
    Q_INVOKABLE void setTop(const Conversation &row, bool on);
    Q_INVOKABLE void setRemind(const Conversation &row, bool on);
    Q_INVOKABLE void chatRead(const QString &uuid);
    Q_INVOKABLE void cleanChat(const QString &uuid);
    Q_INVOKABLE void deleteChat(const Conversation &row);
    Q_INVOKABLE void queryChatList();

private:
    explicit ImMessageActionQml(QObject *parent = nullptr);
    void lookUpSenders();

    quint64 m_askSession = 0;         // the session the senders below were asked in
    QSet<QString> m_askedSenders;     // "user\ngroup"
    QSet<QString> m_reading;          // uuids whose read receipt is on its way
    QList<QStringList> m_sendersToAsk; // {user, group}
    QTimer m_senderTimer;
};
