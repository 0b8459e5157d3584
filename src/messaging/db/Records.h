#pragma once

// The engine's records as C++ values: a message, a conversation, the cached users and
// group members. Each converts from and to its SQLite row (the columns of DbSchema.cpp)
// and from and to the wire's JSON (frames, catch-up items, REST replies) here and nowhere
// else, so a column or field name is spelled in Records.cpp only.
//
// Properties carry the stored names ("is_top", "group_id"), so QML that read the maps
// reads a record the same way.

#include "messaging/model/MessageEnums.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// What a message row or frame does: "action" in both.
namespace MessageAction {
Q_NAMESPACE

enum Value { none, send, receive, read, recall, received, reply, response };
Q_ENUM_NS(Value)

// By name; an unknown or empty text reads as `none`.
Value fromString(const QString &name);
// The name as stored and sent; empty for `none`.
QString name(Value value);

} // namespace MessageAction

// A conversation's kind as "chat_type" stores it.
namespace ChatKind {
Q_NAMESPACE

enum Value { none, chat, group };
Q_ENUM_NS(Value)

Value fromString(const QString &name);
QString name(Value value);

} // namespace ChatKind

namespace records {

// A stored or received flag: true for the boolean true and the number 1 (1, 1.0) only, as
// everywhere in the engine; the text "1" is not a flag.
bool flag(const QVariant &value);
// An id as text: 42 and 42.0 read "42", missing and null the empty text.
QString id(const QVariant &value);

} // namespace records

// One row of "message_list", with its content decoded once for its type.
class Message
{
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id)
    Q_PROPERTY(QString uuid MEMBER uuid)
    Q_PROPERTY(QString quote_id MEMBER quoteId)
    Q_PROPERTY(QString send_user_id MEMBER sendUserId)
    Q_PROPERTY(QString group_id MEMBER groupId)
    Q_PROPERTY(QString user_id MEMBER userId)
    Q_PROPERTY(QString data MEMBER content)
    Q_PROPERTY(QString time MEMBER time)
    Q_PROPERTY(QString type READ typeName)
    Q_PROPERTY(QString action READ actionName)
    Q_PROPERTY(int status READ statusNumber)
    Q_PROPERTY(QString created_at MEMBER createdAt)

public:
    qint64 id = 0;
    QString uuid;
    QString quoteId;
    QString sendUserId;
    QString groupId;
    QString userId;
    // The content as stored: the text of a text message, a JSON object for the others.
    QString content;
    QString time;
    MessageType::Value type = MessageType::text;
    // A type this build does not know, kept so that the row is written back as it came.
    QString otherType;
    MessageAction::Value action = MessageAction::none;
    // An action this build does not know, kept as it came (as `otherType`).
    QString otherAction;
    MessageStatus::Value status = MessageStatus::sending;
    QString createdAt;

    // Decoded from `content` for the types that store a JSON object (image, file, ...);
    // empty for text types and for content that is not an object.
    QJsonObject body;

    // Wire only: the sender's and the group's name and picture a frame carries along.
    QString senderName;
    QString senderAvatar;
    QString groupName;
    QString groupAvatar;
    // Whether the frame carried the sender's card ("user") and the group's ("group").
    bool hasSender = false;
    bool hasGroupCard = false;
    // Whether the frame asks to be announced ("remind").
    bool remind = false;

    QString typeName() const;
    QString actionName() const;
    int statusNumber() const { return int(status); }
    bool isGroup() const { return !groupId.isEmpty(); }
    bool isReceived() const { return !sendUserId.isEmpty(); }
    // Whether this type keeps a JSON object in its content.
    static bool hasBody(MessageType::Value type);

    // A missing or NULL status reads as sending (a row written before its status was).
    static Message fromRow(const QVariantMap &row);
    // Every column but "id" (the database gives it); NULL for nothing only where the
    // schema defaults to NULL ("quote_id", "send_user_id").
    QVariantMap toRow() const;
    // The same columns as a list for inserting many rows at once, in the order of
    // rowColumns() (the uuid first).
    static const QStringList &rowColumns();
    QVariantList toRowValues() const;
    // A frame's or catch-up item's message: "type", "data" (the content, also as an
    // object), "user"/"group" as objects or JSON texts. Ids may be numbers; a missing one
    // reads as the empty text, which a row stores as it is; a missing status reads as
    // `missingStatus`.
    static Message fromJson(const QVariantMap &item, MessageStatus::Value missingStatus = MessageStatus::sending);
    static Message fromJson(const QJsonObject &item);
    QJsonObject toJson() const;
    // The frame that sends it: the ids, "action", and "type" and "data" unless this is a
    // bare receipt (no type name, no content), "quote_id" only when set.
    QVariantMap toFrame() const;

    bool operator==(const Message &other) const = default;
};

struct ChatChange;

// One row of "chat_list", as the conversation list reads it with its last message.
// Copies share one set of values until one of them is changed (a reload hands thousands
// of them between the formatter, the engine and the list model); the values are read
// and written through `->`, and writing detaches. The views read it by role, one per
// field (ChatListModel).
class Conversation
{
    Q_GADGET
    // What the views read of a row or a chat, under the stored names; read-only, as a view
    // only hands a conversation on.
    Q_PROPERTY(qint64 id READ qmlId)
    Q_PROPERTY(QString uuid READ qmlUuid)
    Q_PROPERTY(QString user_id READ qmlUserId)
    Q_PROPERTY(QString group_id READ qmlGroupId)
    Q_PROPERTY(QString avatar READ qmlAvatar)
    Q_PROPERTY(QString title READ qmlTitle)
    Q_PROPERTY(QString name READ qmlName)
    Q_PROPERTY(QString content READ qmlContent)
    Q_PROPERTY(int count READ qmlCount)
    Q_PROPERTY(QString time READ qmlTime)
    Q_PROPERTY(QString chat_type READ chatTypeName)
    Q_PROPERTY(bool unread READ qmlUnread)
    Q_PROPERTY(bool remind READ qmlRemind)
    Q_PROPERTY(int status READ statusNumber)
    Q_PROPERTY(bool is_top READ qmlIsTop)
    Q_PROPERTY(bool show_nick READ qmlShowNick)
    Q_PROPERTY(QString send_user_id READ qmlSendUserId)
    Q_PROPERTY(QString msg_type READ qmlMsgType)
    Q_PROPERTY(QString username READ qmlUsername)
    Q_PROPERTY(bool isGroup READ isGroup)

public:
    // Which of the optional values a row had: the list tells "no last message" from an
    // empty one, and QML tells a missing key from an empty text.
    enum Field : quint16 {
        HasId = 1 << 0,
        HasUuid = 1 << 1,
        HasAvatar = 1 << 2,
        HasTitle = 1 << 3,
        HasContent = 1 << 4,
        HasChatType = 1 << 5,
        HasAction = 1 << 6,
        HasName = 1 << 7,
    };

    struct Fields
    {
        qint64 id = 0;
        QString uuid;
        QString userId;
        QString groupId;
        QString avatar;
        QString title;
        // The last message's content (the list) or the stored column.
        QString content;
        int count = 0;
        QString time;
        ChatKind::Value chatType = ChatKind::none;
        MessageAction::Value action = MessageAction::none;
        bool unread = false;
        bool remind = false;
        MessageStatus::Value status = MessageStatus::finish;
        bool isTop = false;
        bool showNick = false;
        QString chatKey;
        QString updatedAt;
        QString refreshedAt;
        // From the list's join: the last message and its sender's name in the group.
        QString sendUserId;
        QString msgType;
        QString username;
        // A search row's name of the matched sender.
        QString name;
        quint16 present = 0;

        bool operator==(const Fields &other) const = default;
    };

    Conversation();

    const Fields *operator->() const { return d.constData(); }
    Fields *operator->() { return d.data(); }
    // Whether this copy still shares its values with `other` (nothing was written since
    // one was copied from the other).
    bool isSharedWith(const Conversation &other) const { return d == other.d; }

    bool has(Field field) const { return d->present & field; }
    void set(Field field, bool on = true)
    {
        d->present = quint16(on ? (d->present | field) : (d->present & ~field));
    }
    bool isGroup() const { return !d->groupId.isEmpty(); }
    QString chatTypeName() const { return ChatKind::name(d->chatType); }
    int statusNumber() const { return int(d->status); }
    // The share of the badge: the unread count when the reminder is on.
    int badgeShare() const { return d->remind ? d->count : 0; }

    // A row of the conversation list's query (chat_list joined with its last message) or
    // of the table itself. "time" falls back to the message's "created_at"; "status"
    // missing reads as finish.
    static Conversation fromRow(const QVariantMap &row);
    static Conversation fromRow(const QStringList &columns, const QVariantList &values);
    // The stored columns this record holds (not the joined ones, not "id").
    QVariantMap toRow() const;
    // The map the views and route parameters have always had (see ChatModel::format);
    // QML hands it to the router.
    Q_INVOKABLE QVariantMap toMap() const;
    // The conversation a chat page's map, a contact, a frame or a message row names, as
    // the engine finds or makes it: its chat key as uuid, title and name kept apart, the
    // reminder on unless the map turns it off, and the map's time.
    static Conversation named(const QVariantMap &map);
    // The conversation a message belongs to, named by its ids.
    static Conversation of(const Message &message);
    // The columns a new conversation is stored with; it is named by `name` first, then
    // `title`, and dated by updatedAt.
    QVariantMap toNewRow() const;
    // The conversation fields of a REST reply or a frame ("title", "avatar", the flags).
    static Conversation fromJson(const QVariantMap &item);
    // This conversation with what the change sets.
    Conversation with(const ChatChange &change) const;
    QJsonObject toJson() const;

    bool operator==(const Conversation &other) const { return d == other.d || *d == *other.d; }

private:
    qint64 qmlId() const { return d->id; }
    QString qmlUuid() const { return d->uuid; }
    QString qmlUserId() const { return d->userId; }
    QString qmlGroupId() const { return d->groupId; }
    QString qmlAvatar() const { return d->avatar; }
    QString qmlTitle() const { return d->title; }
    QString qmlName() const { return d->name; }
    QString qmlContent() const { return d->content; }
    int qmlCount() const { return d->count; }
    QString qmlTime() const { return d->time; }
    bool qmlUnread() const { return d->unread; }
    bool qmlRemind() const { return d->remind; }
    bool qmlIsTop() const { return d->isTop; }
    bool qmlShowNick() const { return d->showNick; }
    QString qmlSendUserId() const { return d->sendUserId; }
    QString qmlMsgType() const { return d->msgType; }
    QString qmlUsername() const { return d->username; }

    struct Data : QSharedData, Fields
    {
    };
    QSharedDataPointer<Data> d;
};

// The columns of a conversation row a caller changes; what is unset stays as stored.
struct ChatChange
{
    std::optional<QString> title;
    std::optional<QString> avatar;
    std::optional<QString> content;
    std::optional<int> count;
    std::optional<bool> isTop;
    std::optional<bool> remind;
    std::optional<bool> showNick;
    std::optional<bool> unread;
    std::optional<MessageStatus::Value> status;
    std::optional<QString> refreshedAt;
    std::optional<QString> updatedAt;

    bool isEmpty() const { return toRow().isEmpty(); }
    // The columns to write, the flags as 1/0.
    QVariantMap toRow() const;
    // The columns of a map a REST record or a switch names; other keys are ignored.
    static ChatChange fromRow(const QVariantMap &row);

    bool operator==(const ChatChange &other) const = default;
};

// The columns of a message row a caller changes.
struct MessageChange
{
    std::optional<QString> content;
    std::optional<MessageStatus::Value> status;

    QVariantMap toRow() const;

    bool operator==(const MessageChange &other) const = default;
};

// A user of "chat_user": a sender or peer whose name and picture are cached.
class ChatUser
{
    Q_GADGET
    Q_PROPERTY(QString user_id MEMBER userId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString avatar MEMBER avatar)
    Q_PROPERTY(QString phone MEMBER phone)
    Q_PROPERTY(QString bio MEMBER bio)

public:
    qint64 id = 0;
    QString userId;
    QString name;
    QString avatar;
    QString phone;
    QString bio;
    QString createdAt;
    // The columns a save writes besides "user_id", as for a Contact.
    enum Column : quint8 { Name = 1, Avatar = 2, Phone = 4, Bio = 8, CreatedAt = 16, All = 31 };
    quint8 present = All;

    bool has(Column column) const { return present & column; }

    static ChatUser fromRow(const QVariantMap &row);
    QVariantMap toRow() const;
    // "user_id" and the columns present, for an upsert that keeps the others.
    QVariantMap toSavedRow() const;
    // A user of a REST reply or a frame's "user": "user_id", else "id"; the columns present
    // are the fields the item has.
    static ChatUser fromJson(const QVariantMap &item);
    QJsonObject toJson() const;

    bool operator==(const ChatUser &other) const = default;
};

// A friend of "contact".
class Contact
{
    Q_GADGET
    Q_PROPERTY(QString user_id MEMBER userId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString username MEMBER username)
    Q_PROPERTY(QString user_nick MEMBER userNick)
    Q_PROPERTY(QString avatar MEMBER avatar)
    Q_PROPERTY(QString phone MEMBER phone)

public:
    qint64 id = 0;
    QString userId;
    QString name;
    QString username;
    QString userNick;
    QString avatar;
    QString phone;
    QString createdAt;

    // Which columns a save writes besides "user_id": a reply that leaves a field out keeps
    // what is stored. A record read from a row or made in code has them all, one read from
    // the wire the fields it had.
    enum Column : quint8 { Name = 1, Username = 2, UserNick = 4, Avatar = 8, Phone = 16, All = 31 };
    quint8 present = All;

    bool has(Column column) const { return present & column; }
    // The name shown: the user's remark ("user_nick") when there is one.
    QString shownName() const { return userNick.isEmpty() ? name : userNick; }

    static Contact fromRow(const QVariantMap &row);
    QVariantMap toRow() const;
    // "user_id" and the columns present; "user_nick" is never NULL.
    QVariantMap toSavedRow() const;
    // The map the contact searches list (ContactModel::format): the six texts, no ids.
    QVariantMap toListed() const;
    static Contact fromJson(const QVariantMap &item);
    // The items of a REST list that are objects.
    static QList<Contact> listFromJson(const QVariantList &items);
    QJsonObject toJson() const;

    bool operator==(const Contact &other) const = default;
};

// A member of a group, "group_chat_user", keyed by its flag "<group>_<user>".
class GroupMember
{
    Q_GADGET
    Q_PROPERTY(QString group_id MEMBER groupId)
    Q_PROPERTY(QString user_id MEMBER userId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString avatar MEMBER avatar)

public:
    qint64 id = 0;
    QString groupId;
    QString userId;
    QString name;
    QString avatar;
    QString createdAt;

    // The columns a save writes besides the ids and "flag", as for a Contact.
    enum Column : quint8 { Name = 1, Avatar = 2, CreatedAt = 4, All = 7 };
    quint8 present = All;

    bool has(Column column) const { return present & column; }
    QString flag() const { return groupId + QLatin1Char('_') + userId; }

    static GroupMember fromRow(const QVariantMap &row);
    // With "flag" written from the ids.
    QVariantMap toRow() const;
    // The ids, "flag" and the columns present.
    QVariantMap toSavedRow() const;
    // A member of a group reply or a frame's sender; `groupId` when the item has none. The
    // columns present are the fields the item has.
    static GroupMember fromJson(const QVariantMap &item, const QString &groupId = {});
    QJsonObject toJson() const;

    bool operator==(const GroupMember &other) const = default;
};

// The file a file-bearing message carries (image, sound, video, file, doc), decoded from
// its content; a field that is missing or no text reads as the empty text.
struct MessageFile
{
    QString file;    // the local copy, or the address until it is downloaded
    QString fileUrl; // the service's address
    QString name;    // the name it was sent under
    // "file" is a text (a row whose content does not read has none).
    bool hasFile = false;
    // The upload's bytes sent and in all, while it runs.
    std::optional<double> sent;
    std::optional<double> total;

    // Between 0 and 1; 0 without both counts or with nothing in all.
    double uploadProgress() const;

    static MessageFile fromJson(const QJsonObject &content);
    static MessageFile of(const Message &message) { return fromJson(message.body); }
};

// What is known of an open conversation: the ids and names its page was opened with,
// its stored row, the peer's profile, the group's record. A write carries only what it
// knows and merging it keeps the rest. The service's answers (relations, rights) count
// only as booleans; the conversation's switches also as 1 and 0, as its row stores them,
// and as the texts "true" and "false" of a route.
struct ChatFacts
{
    std::optional<QString> uuid;
    std::optional<QString> userId;
    std::optional<QString> groupId;
    std::optional<QString> title;
    std::optional<QString> name;
    std::optional<QString> avatar;
    std::optional<QString> bio;
    std::optional<int> memberCount;
    std::optional<bool> isFriend;
    std::optional<bool> isBlack;
    std::optional<bool> isTop;
    std::optional<bool> remind;
    std::optional<bool> showNick;
    std::optional<bool> isCreator;
    std::optional<bool> isAdmin;
    std::optional<bool> canAddFriend;
    std::optional<bool> stopChat;

    // The chat key of the ids ("<group>_<user>"); without ids, the uuid.
    QString key() const;
    bool isGroup() const { return !groupId.value_or(QString()).isEmpty(); }
    // Every value `write` carries, over these.
    void merge(const ChatFacts &write);
    // The conversation these name, as Conversation::named names a chat's map.
    Conversation chat() const;
    // A chat page's route, a group's record, a frame's changes: the fields above under
    // their stored names; other keys, and empty values, are ignored.
    static ChatFacts fromJson(const QVariantMap &item);
    // A peer's profile reply: its bio and its relations, a missing one as false.
    static ChatFacts ofProfile(const QVariantMap &record);

    bool operator==(const ChatFacts &other) const = default;
};

// A row of "fail_message": a frame sent on the push channel and not yet confirmed, kept
// as the JSON text it went out as.
struct PendingFrame
{
    qint64 id = 0;
    QString uuid;
    // The frame as it is sent again (raw: it goes out as it was stored); nothing when the
    // stored text is not a JSON object.
    std::optional<QVariantMap> frame;
    QString createdAt;

    // What the frame does; none without a frame.
    MessageAction::Value action() const;

    static PendingFrame fromRow(const QVariantMap &row);
};

Q_DECLARE_METATYPE(Message)
Q_DECLARE_METATYPE(Conversation)
Q_DECLARE_METATYPE(ChatUser)
Q_DECLARE_METATYPE(Contact)
Q_DECLARE_METATYPE(GroupMember)
