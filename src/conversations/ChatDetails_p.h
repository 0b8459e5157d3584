#pragma once

#include "messaging/db/Records.h"

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroQmlTask>
#include <QCoroTask>

#include <optional>

class QQmlEngine;
class QJSEngine;

// The working copy of a one-to-one chat's details page: the chat's ids and names and its
// four switches, each unknown until a boolean for it has come (a profile, the route).
class ChatDetailsCopy
{
    Q_GADGET
    Q_PROPERTY(QString uuid MEMBER uuid)
    Q_PROPERTY(QString user_id MEMBER userId)
    Q_PROPERTY(QString group_id MEMBER groupId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString avatar MEMBER avatar)
    // The peer's relation is known (its record has come): only then may it be changed.
    Q_PROPERTY(bool relationKnown READ relationKnown)
    // The chat, for the searches and the router.
    Q_PROPERTY(Conversation chat READ chat)

public:
    QString uuid;
    QString userId;
    QString groupId;
    QString name;
    QString title;
    QString avatar;
    std::optional<bool> remind;
    std::optional<bool> isTop;
    std::optional<bool> isFriend;
    std::optional<bool> isBlack;

    bool relationKnown() const { return isFriend.has_value(); }
    Conversation chat() const;
    // The switch of "remind", "is_top", "is_friend" or "is_black"; null for another key.
    std::optional<bool> *flag(const QString &key);
    const std::optional<bool> *flag(const QString &key) const;

    // What a route or a chat's info knows, written over this copy.
    void readOver(const ChatFacts &values);
    // The peer as the avatar, the profile page and the contacts' calls read a record:
    // the ids, the names, the known flags.
    Q_INVOKABLE QVariantMap toMap() const;

    bool operator==(const ChatDetailsCopy &other) const = default;
};

// The work behind a one-to-one chat's details page: its working copy, its four
// switches, and the clearing and deleting of the chat.
namespace ChatDetails {

// The route's first values with the open chat's info over them, keyed by the chat key.
// A flag that is still a route text ("true", "false") is read as that boolean.
ChatDetailsCopy startCopy(const QVariantMap &params);
// The copy with the open chat's info over it again (the info changed).
ChatDetailsCopy followInfo(ChatDetailsCopy copy);

// What a switch shows: "remind" is shown negated ("Message immunity" is on only for a
// "remind" that is false, so a missing one shows off); the others are on for true only.
bool shows(const ChatDetailsCopy &copy, const QString &key);

// Turns the switch of `key` ("remind", "is_top", "is_friend", "is_black") to what it does
// not show now. "is_top" and "remind" go through the calls of the list's row menu (the
// service, then the open chat's info and the conversation row); the relations through
// the contacts' relation change. Completes with the changed copy, or empty when the
// service refused (nothing changed then).
QCoro::Task<std::optional<ChatDetailsCopy>> flip(ChatDetailsCopy copy, QString key);
// `into` with what a flip of `key` changed in `changed`: that switch and the relation,
// which a relation change moves together.
ChatDetailsCopy takeFlip(ChatDetailsCopy into, const ChatDetailsCopy &changed, const QString &key);

// Empties the open chat's list at once, then deletes the chat's stored messages and
// their media; the conversation row stays.
QCoro::Task<> clearRecords(ChatDetailsCopy copy);
// Drops the conversation row with its messages and empties the page area.
QCoro::Task<> deleteChat(ChatDetailsCopy copy);

} // namespace ChatDetails

// The QML face of ChatDetails.
class ChatDetailsQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatDetails)
    QML_SINGLETON

public:
    static ChatDetailsQml *create(QQmlEngine *, QJSEngine *);

    // The route's parameters are its one map.
    Q_INVOKABLE ChatDetailsCopy startCopy(const QVariantMap &params) const { return ChatDetails::startCopy(params); }
    Q_INVOKABLE ChatDetailsCopy followInfo(const ChatDetailsCopy &copy) const { return ChatDetails::followInfo(copy); }
    Q_INVOKABLE bool shows(const ChatDetailsCopy &copy, const QString &key) const
    {
        return ChatDetails::shows(copy, key);
    }
    // Completes with the changed copy, or null.
    Q_INVOKABLE QCoro::QmlTask flip(const ChatDetailsCopy &copy, const QString &key);
    Q_INVOKABLE ChatDetailsCopy takeFlip(const ChatDetailsCopy &into, const ChatDetailsCopy &changed,
                                         const QString &key) const
    {
        return ChatDetails::takeFlip(into, changed, key);
    }
    Q_INVOKABLE QCoro::QmlTask clearRecords(const ChatDetailsCopy &copy);
    Q_INVOKABLE QCoro::QmlTask deleteChat(const ChatDetailsCopy &copy);

private:
    explicit ChatDetailsQml(QObject *parent = nullptr) : QObject(parent) {}
};

Q_DECLARE_METATYPE(ChatDetailsCopy)
