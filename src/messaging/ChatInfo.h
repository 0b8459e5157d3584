#pragma once

#include "messaging/db/Records.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The observable info of one open conversation. The fields the views show are typed and
// each notifies only when it changes, so a write of the peer's profile does not redo the
// header's bindings. What is known of the chat stays with the engine (facts()).
class ChatInfo : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by ChatLogic")
    // The conversation, as the calls that take one want it (Conversation::named).
    Q_PROPERTY(Conversation chat READ chat NOTIFY chatChanged)
    Q_PROPERTY(QString uuid READ uuid NOTIFY uuidChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QString avatar READ avatar NOTIFY avatarChanged)
    Q_PROPERTY(QString bio READ bio NOTIFY bioChanged)
    Q_PROPERTY(int memberCount READ memberCount NOTIFY memberCountChanged)
    Q_PROPERTY(bool group READ isGroup NOTIFY groupChanged)
    // The peer's record says neither contact nor blacklisted (false until it is known).
    Q_PROPERTY(bool stranger READ isStranger NOTIFY strangerChanged)
    // A group shows its members' names over their messages.
    Q_PROPERTY(bool showNick READ showNick NOTIFY showNickChanged)
    // The user may open a group member's profile (creator, admin, or the group allows it).
    Q_PROPERTY(bool canOpenProfiles READ canOpenProfiles NOTIFY canOpenProfilesChanged)
    // A group that has stopped its members' chat, and the user is neither its creator nor an
    // administrator: the composer is closed.
    Q_PROPERTY(bool silenced READ isSilenced NOTIFY silencedChanged)

public:
    // What the views and the message menu read of the record.
    struct Fields
    {
        QString uuid, title, name, avatar, bio;
        int memberCount = 0;
        bool group = false;
        bool stranger = false;
        bool showNick = false;
        bool canOpenProfiles = false;
        bool silenced = false;
        // The user administers the group.
        bool admin = false;
    };

    explicit ChatInfo(ChatFacts facts = {}, bool detached = false, QObject *parent = nullptr);

    ChatFacts facts() const { return m_facts; }
    // Writes to the info of a conversation that is not open are lost.
    void setFacts(const ChatFacts &facts);
    bool isDetached() const { return m_detached; }

    Conversation chat() const { return m_chat; }
    Fields fields() const { return m_fields; }
    QString uuid() const { return m_fields.uuid; }
    QString title() const { return m_fields.title; }
    QString name() const { return m_fields.name; }
    QString avatar() const { return m_fields.avatar; }
    QString bio() const { return m_fields.bio; }
    int memberCount() const { return m_fields.memberCount; }
    bool isGroup() const { return m_fields.group; }
    bool isStranger() const { return m_fields.stranger; }
    bool showNick() const { return m_fields.showNick; }
    bool canOpenProfiles() const { return m_fields.canOpenProfiles; }
    bool isSilenced() const { return m_fields.silenced; }

signals:
    // After any change of the record.
    void changed();
    void chatChanged();
    void uuidChanged();
    void titleChanged();
    void nameChanged();
    void avatarChanged();
    void bioChanged();
    void memberCountChanged();
    void groupChanged();
    void strangerChanged();
    void showNickChanged();
    void canOpenProfilesChanged();
    void silencedChanged();

private:
    // The fields of m_facts.
    Fields read() const;
    ChatFacts m_facts;
    Fields m_fields;
    Conversation m_chat;
    bool m_detached;
};

// The scroll position of a chat's message list, a reversed list whose offset 0 is the
// newest end. The list view writes `offset` and counts itself in `attachedViews`; the
// engine asks it to scroll through animateTo.
class ChatScrollController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal offset READ offset WRITE setOffset NOTIFY offsetChanged)
    Q_PROPERTY(int attachedViews READ attachedViews WRITE setAttachedViews NOTIFY attachedViewsChanged)

public:
    using QObject::QObject;

    qreal offset() const { return m_offset; }
    void setOffset(qreal offset)
    {
        if (qFuzzyCompare(offset + 1, m_offset + 1))
            return;
        m_offset = offset;
        emit offsetChanged();
    }
    int attachedViews() const { return m_attached; }
    void setAttachedViews(int count)
    {
        if (count == m_attached)
            return;
        m_attached = count;
        emit attachedViewsChanged();
    }
    // The view animates to the offset over the duration, with an ease curve.
    Q_INVOKABLE void animateTo(qreal offset, int durationMs) { emit animateRequested(offset, durationMs); }

signals:
    void offsetChanged();
    void attachedViewsChanged();
    void animateRequested(qreal offset, int durationMs);

private:
    qreal m_offset = 0;
    int m_attached = 0;
};
