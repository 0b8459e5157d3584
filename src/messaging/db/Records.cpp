/*
 * Turns the chat store's records between three shapes: database rows, wire or REST JSON, and typed
 * structs. Rows read through textOf() keep NULL apart from empty text, so toRow() can write the
 * same NULL back, while a message from the wire gets empty texts for missing fields. Names the
 * enums do not know are kept beside them for messages, and for other records presence bits or
 * optionals tell "not sent" from "sent empty". The partial writers (toSavedRow() and the toRow()
 * of the change structs) use that to leave untouched columns out of a write. Text bodies are
 * decoded last, once type and content are set.
 */
#include "messaging/db/Records.h"

#include "core/SharedRules.h"
#include "messaging/ChatKey.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>

namespace {

// Column and field names. Rows, frames and REST replies share most of them.
namespace key {
// Built once as namespace constants, so using one as a map key shares its text instead of making a
// new string per row.
const QString action = QStringLiteral("action");
const QString avatar = QStringLiteral("avatar");
const QString bio = QStringLiteral("bio");
const QString chatKey = QStringLiteral("chat_key");
const QString chatType = QStringLiteral("chat_type");
const QString content = QStringLiteral("content");
const QString count = QStringLiteral("count");
const QString createdAt = QStringLiteral("created_at");
const QString data = QStringLiteral("data");
const QString flag = QStringLiteral("flag");
const QString group = QStringLiteral("group");
const QString groupId = QStringLiteral("group_id");
const QString id = QStringLiteral("id");
const QString isTop = QStringLiteral("is_top");
const QString message = QStringLiteral("message");
const QString msgType = QStringLiteral("msg_type");
const QString name = QStringLiteral("name");
const QString phone = QStringLiteral("phone");
const QString quoteId = QStringLiteral("quote_id");
const QString refreshedAt = QStringLiteral("refreshed_at");
const QString remind = QStringLiteral("remind");
const QString sendUserId = QStringLiteral("send_user_id");
const QString showNick = QStringLiteral("show_nick");
const QString status = QStringLiteral("status");
const QString time = QStringLiteral("time");
const QString title = QStringLiteral("title");
const QString type = QStringLiteral("type");
const QString unread = QStringLiteral("unread");
const QString updatedAt = QStringLiteral("updated_at");
const QString user = QStringLiteral("user");
const QString userId = QStringLiteral("user_id");
const QString userNick = QStringLiteral("user_nick");
const QString username = QStringLiteral("username");
const QString uuid = QStringLiteral("uuid");
} // namespace key

// A stored text; NULL reads as the null text, which toRow writes back as NULL.
QString textOf(const QVariant &value)
{
    // A missing column also arrives here as an invalid variant, so an absent column and a stored
    // NULL both read as the null text. An empty stored text stays empty and is not null.
    return value.isNull() ? QString() : value.toString();
}

// Gives an invalid variant for a null text instead of wrapping the null string, so the result is
// null by itself. Only null maps to NULL: "" is written as an empty text.
QVariant textOrNull(const QString &text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

// Here the presence bit decides, not the text: a title known to be "" is written as "", while one
// that was never known is written as NULL.
QVariant textIf(const QString &text, bool has)
{
    return has ? QVariant(text) : QVariant();
}

// Sets `column` in `present` when the item has the field, whatever its value.
template<typename Column>
void markIf(quint8 &present, const QVariantMap &item, const QString &field, Column column)
{
    // A field sent as null still sets its bit, so the record's toSavedRow() includes that column
    // in the write. An absent field leaves the bit clear and the stored value untouched.
    if (item.contains(field))
        present |= column;
}

// A JSON count: numbers only, a text or anything else is none.
int wholeNumber(const QVariant &value)
{
    // JSON numbers may come as Int, LongLong or Double depending on how they were parsed, so the
    // three are accepted. The number 5 gives 5, the text "5" gives 0.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value.toInt();
    default:
        return 0;
    }
}

// 0 stands for a row without an id, whether the column is NULL or was not selected.
qint64 rowId(const QVariant &value)
{
    return value.isNull() ? 0 : value.toLongLong();
}

// A wire value that may be an object or an object's JSON text ("user", "group", "data").
QVariantMap objectOf(const QVariant &value)
{
    // Text that does not parse, a JSON list and any other value give an empty map, so the result
    // alone cannot tell an empty object from no object. Message::fromJson() looks at the variant's
    // type as well for that reason.
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (value.typeId() == QMetaType::QString) {
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        if (doc.isObject())
            return doc.object().toVariantMap();
    }
    return {};
}

// A wire text: ids and numbers as texts, an object or list as its compact JSON.
QString wireText(const QVariant &value)
{
    // An object such as {"w":1} has to become JSON text because content is a single text column;
    // decodeBody() parses it back for types that have a body. Other values go through
    // core::idText(), whose result may be null, which the caller must handle.
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    return core::idText(value);
}

// The reverse of MessageType::name(), built on first use and then only read, so the name of a type
// is spelled in one place. setType() uses it to recognise texts from rows and from the wire.
const QHash<QString, MessageType::Value> &typeNames()
{
    static const QHash<QString, MessageType::Value> names = [] {
        QHash<QString, MessageType::Value> h;
        // Walks the enum by number, so it relies on text being the first type and response the
        // last, with no gaps between. A type added after response would not be recognised by
        // setType() until this bound moves.
        for (int v = MessageType::text; v <= MessageType::response; ++v)
            h.insert(MessageType::name(MessageType::Value(v)), MessageType::Value(v));
        return h;
    }();
    return names;
}

// Fills body from content, so type and content must be set before the call. The body is left empty
// for a type without one, for empty content and for content that is not a JSON object; content
// itself is never changed, so nothing is lost when parsing fails.
void decodeBody(Message &m)
{
    m.body = {};
    if (!Message::hasBody(m.type) || m.content.isEmpty())
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(m.content.toUtf8());
    if (doc.isObject())
        m.body = doc.object();
}

// An unknown name falls back to the text type, but its spelling is kept in otherType so typeName()
// writes the same name back. A null text leaves otherType null, so the message then counts as
// plain text; "" leaves otherType empty but not null, so typeName() returns "".
void setType(Message &m, const QString &text)
{
    const auto it = typeNames().constFind(text);
    if (it != typeNames().cend()) {
        m.type = *it;
        m.otherType = QString();
    } else {
        m.type = MessageType::text;
        m.otherType = text;
    }
}

// Same idea as setType(): an action the enum does not know is kept word for word in otherAction.
// For a null text otherAction is null too, which lets a NULL action column be written back as
// NULL.
void setAction(Message &m, const QString &text)
{
    m.action = MessageAction::fromString(text);
    m.otherAction = m.action == MessageAction::none ? text : QString();
}

// A wire text that is never null: a message from the wire stores "" where a field is
// missing, not NULL.
QString wireId(const QVariant &value)
{
    const QString text = core::idText(value);
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

namespace MessageAction {

// Matches the exact spelling, case included; "receive" and "received" are different actions.
// Anything else gives none, and the caller must keep the text itself if it matters, as setAction()
// does.
Value fromString(const QString &name)
{
    static const QHash<QString, Value> names{
        {QStringLiteral("send"), send},         {QStringLiteral("receive"), receive},
        {QStringLiteral("read"), read},         {QStringLiteral("recall"), recall},
        {QStringLiteral("received"), received}, {QStringLiteral("reply"), reply},
        {QStringLiteral("response"), response},
    };
    return names.value(name, none);
}

// The spellings must stay equal to those in fromString(), or an action would not survive being
// stored and read again. The null text for none is what becomes NULL in a message row.
QString name(Value value)
{
    switch (value) {
    case none:
        return {};
    case send:
        return QStringLiteral("send");
    case receive:
        return QStringLiteral("receive");
    case read:
        return QStringLiteral("read");
    case recall:
        return QStringLiteral("recall");
    case received:
        return QStringLiteral("received");
    case reply:
        return QStringLiteral("reply");
    case response:
        return QStringLiteral("response");
    }
    // Reached only for a number that is no enumerator, such as one cast from outside. The switch
    // has no default so that compilers can warn when a new action lacks a case.
    return {};
}

} // namespace MessageAction

namespace ChatKind {

// An unrecognised kind becomes none and its text is not kept, unlike an unknown message type or
// action.
Value fromString(const QString &name)
{
    if (name == QLatin1String("chat"))
        return chat;
    if (name == QLatin1String("group"))
        return group;
    return none;
}

QString name(Value value)
{
    switch (value) {
    case none:
        return {};
    case chat:
        return QStringLiteral("chat");
    case group:
        return QStringLiteral("group");
    }
    return {};
}

} // namespace ChatKind

namespace records {

bool flag(const QVariant &value)
{
    return core::isTrue(value);
}

QString id(const QVariant &value)
{
    return core::idText(value);
}

} // namespace records

// -- Message

QString Message::typeName() const
{
    // Tests for null, not for empty: a wire message without a type has otherType "", and that must
    // come back as "" rather than as the name of the text type.
    return otherType.isNull() ? MessageType::name(type) : otherType;
}

QString Message::actionName() const
{
    // The result can be null or empty. toRowValues() turns null into NULL, and the wire forms
    // leave the field out in both cases.
    return action == MessageAction::none ? otherAction : MessageAction::name(action);
}

// Tells which types carry a JSON object in content. For the others content is plain text, so a
// text message whose content happens to be {"a":1} is not parsed and keeps an empty body.
bool Message::hasBody(MessageType::Value type)
{
    switch (type) {
    case MessageType::image:
    case MessageType::sound:
    case MessageType::video:
    case MessageType::file:
    case MessageType::doc:
    case MessageType::map:
    case MessageType::shop:
    case MessageType::card:
    case MessageType::call:
    case MessageType::video_call:
    case MessageType::voice_call:
    case MessageType::tip:
        return true;
    default:
        return false;
    }
}

// Builds a message from a stored row, keeping NULL columns as null texts. The sender and group
// cards are not columns here and are left as a new Message has them.
Message Message::fromRow(const QVariantMap &row)
{
    Message m;
    m.id = rowId(row.value(key::id));
    m.uuid = textOf(row.value(key::uuid));
    m.quoteId = textOf(row.value(key::quoteId));
    m.sendUserId = textOf(row.value(key::sendUserId));
    m.groupId = textOf(row.value(key::groupId));
    m.userId = textOf(row.value(key::userId));
    m.content = textOf(row.value(key::content));
    m.time = textOf(row.value(key::time));
    setType(m, textOf(row.value(key::msgType)));
    setAction(m, textOf(row.value(key::action)));
    // A row without a usable status takes sending as its fallback here, whereas conversation rows
    // fall back to finish.
    m.status = MessageStatus::fromNumber(row.value(key::status), MessageStatus::sending);
    m.createdAt = textOf(row.value(key::createdAt));
    // Has to come after type and content, since it reads both.
    decodeBody(m);
    return m;
}

// Fixes the column order for inserting a message. toRowValues() must list its values in this same
// order, so a column added here needs a value at the same place there. The id is not among them,
// so storing a message does not carry its id along.
const QStringList &Message::rowColumns()
{
    static const QStringList columns{key::uuid,    key::userId,  key::groupId, key::quoteId,
                                     key::sendUserId, key::content, key::msgType, key::action,
                                     key::status,  key::time,    key::createdAt};
    return columns;
}

// Eleven values, one for each name in rowColumns(). The type needs no NULL form, because
// typeName() returns otherType only when that is not null.
QVariantList Message::toRowValues() const
{
    return {textOrNull(uuid),    textOrNull(userId),      textOrNull(groupId), textOrNull(quoteId),
            textOrNull(sendUserId), textOrNull(content),  typeName(),          textOrNull(actionName()),
            int(status),         textOrNull(time),        textOrNull(createdAt)};
}

QVariantMap Message::toRow() const
{
    // Pairs names and values by position. at() requires the index to exist, so the values list
    // must be no shorter than the columns list.
    const QStringList &columns = rowColumns();
    const QVariantList values = toRowValues();
    QVariantMap row;
    for (qsizetype i = 0; i < columns.size(); ++i)
        row.insert(columns.at(i), values.at(i));
    return row;
}

// Reads a message from the wire, where the content is called "data" and the type "type", unlike
// the columns content and msg_type. The row id and the creation time are not read; missingStatus
// is the fallback when the item has no status.
Message Message::fromJson(const QVariantMap &item, MessageStatus::Value missingStatus)
{
    Message m;
    m.uuid = wireId(item.value(key::uuid));
    m.quoteId = wireId(item.value(key::quoteId));
    m.sendUserId = wireId(item.value(key::sendUserId));
    m.groupId = wireId(item.value(key::groupId));
    m.userId = wireId(item.value(key::userId));
    m.content = wireText(item.value(key::data));
    // core::idText() may give a null text for a missing "data"; it is made empty so that a wire
    // message stores "" here, as it does for the ids.
    if (m.content.isNull())
        m.content = QStringLiteral("");
    m.time = wireId(item.value(key::time));
    setType(m, wireId(item.value(key::type)));
    setAction(m, wireId(item.value(key::action)));
    m.status = MessageStatus::fromNumber(item.value(key::status), missingStatus);
    m.remind = core::isTrue(item.value(key::remind));
    const QVariant userCard = item.value(key::user);
    const QVariantMap user = objectOf(userCard);
    // A card sent as an object counts even when it is empty, while a card sent as JSON text counts
    // only when it yields at least one field: {} gives true, the text "{}" gives false.
    m.hasSender = userCard.typeId() == QMetaType::QVariantMap || !user.isEmpty();
    m.senderName = core::idText(user.value(key::name));
    m.senderAvatar = core::idText(user.value(key::avatar));
    // The group card is read only for a group message. The check comes after the ids are filled,
    // since the message must be far enough built for isGroup() to answer.
    if (m.isGroup()) {
        const QVariant groupCard = item.value(key::group);
        const QVariantMap group = objectOf(groupCard);
        m.hasGroupCard = groupCard.typeId() == QMetaType::QVariantMap || !group.isEmpty();
        m.groupName = core::idText(group.value(key::name));
        m.groupAvatar = core::idText(group.value(key::avatar));
    }
    decodeBody(m);
    return m;
}

// toVariantMap() turns nested objects into variant maps, the form objectOf() and wireText() look
// for. The status fallback is the default argument of the other overload.
Message Message::fromJson(const QJsonObject &item)
{
    return fromJson(item.toVariantMap());
}

// Writes the wire field names, so fromJson() can read the result back. The status, the reminder
// flag and the row id are not written; a message read back therefore takes its status from the
// missingStatus fallback.
QJsonObject Message::toJson() const
{
    QJsonObject o{
        {key::uuid, uuid},
        {key::userId, userId},
        {key::groupId, groupId},
        {key::sendUserId, sendUserId},
        {key::type, typeName()},
        {key::data, content},
        {key::time, time},
    };
    if (!quoteId.isEmpty())
        o.insert(key::quoteId, quoteId);
    if (!actionName().isEmpty())
        o.insert(key::action, actionName());
    // hasSender keeps a card that came with empty fields, so reading the JSON back still finds
    // one. A name or avatar alone is also enough to write the card, with the other text empty.
    if (hasSender || !senderName.isEmpty() || !senderAvatar.isEmpty())
        o.insert(key::user, QJsonObject{{key::name, senderName}, {key::avatar, senderAvatar}});
    // The same rule as for the sender, but a card on a message outside a group is dropped, as
    // fromJson() would ignore it anyway.
    if (isGroup() && (hasGroupCard || !groupName.isEmpty() || !groupAvatar.isEmpty()))
        o.insert(key::group, QJsonObject{{key::name, groupName}, {key::avatar, groupAvatar}});
    return o;
}

// The form for sending is narrower than toJson(): it has no time, sender id, status or cards.
// Action, type and quote are left out when empty, while the three ids are always there, even when
// empty.
QVariantMap Message::toFrame() const
{
    QVariantMap frame{{key::uuid, uuid}, {key::userId, userId}, {key::groupId, groupId}};
    if (!actionName().isEmpty())
        frame.insert(key::action, actionName());
    if (!typeName().isEmpty())
        frame.insert(key::type, typeName());
    // Only a null content is left out. An empty one is sent as "", so a frame can carry a data
    // field that is deliberately blank.
    if (!content.isNull())
        frame.insert(key::data, content);
    if (!quoteId.isEmpty())
        frame.insert(key::quoteId, quoteId);
    return frame;
}

// -- Conversation

Conversation::Conversation() : d(new Data) {}

namespace {

// The one pass shared by both row forms: `at(name)` gives a column's value, invalid when
// the row has no such column.
template<typename At>
Conversation conversationFrom(At at)
{
    // Each column is fetched through `at`, so both row forms follow the same rules for NULL and
    // for missing columns. Columns the query did not select do no harm: they just read as absent.
    Conversation c;
    // Reads a text and records whether it was there. NULL and a missing column both leave the bit
    // clear, "" sets it, and toRow() and toMap() later decide by that bit.
    auto text = [&](const QString &name, Conversation::Field field) {
        const QVariant v = at(name);
        if (v.isValid() && !v.isNull())
            c.set(field);
        return textOf(v);
    };
    const QVariant id = at(key::id);
    if (id.isValid() && !id.isNull()) {
        c->id = id.toLongLong();
        c.set(Conversation::HasId);
    }
    c->uuid = text(key::uuid, Conversation::HasUuid);
    c->userId = textOf(at(key::userId));
    c->groupId = textOf(at(key::groupId));
    c->avatar = text(key::avatar, Conversation::HasAvatar);
    c->title = text(key::title, Conversation::HasTitle);
    c->content = text(key::content, Conversation::HasContent);
    const QVariant count = at(key::count);
    c->count = count.isValid() && !count.isNull() ? count.toInt() : 0;
    const QVariant time = at(key::time);
    // Falls back to created_at only when time is missing or NULL; an empty stored time is kept as
    // it is.
    c->time = time.isValid() && !time.isNull() ? time.toString() : textOf(at(key::createdAt));
    // The bit tells that a value was stored, not that it was understood: an unknown kind sets
    // HasChatType and still gives ChatKind::none. The same holds for the action below.
    c->chatType = ChatKind::fromString(text(key::chatType, Conversation::HasChatType));
    c->action = MessageAction::fromString(text(key::action, Conversation::HasAction));
    c->unread = core::isTrue(at(key::unread));
    c->remind = core::isTrue(at(key::remind));
    c->status = MessageStatus::fromNumber(at(key::status), MessageStatus::finish);
    c->isTop = core::isTrue(at(key::isTop));
    c->showNick = core::isTrue(at(key::showNick));
    c->chatKey = textOf(at(key::chatKey));
    c->updatedAt = textOf(at(key::updatedAt));
    c->refreshedAt = textOf(at(key::refreshedAt));
    // The sender id, message type, username and name are read if the query supplies them, but
    // toRow() does not write them back. They reach the caller through toMap().
    c->sendUserId = textOf(at(key::sendUserId));
    c->msgType = textOf(at(key::msgType));
    c->username = textOf(at(key::username));
    c->name = text(key::name, Conversation::HasName);
    return c;
}

} // namespace

// value() gives an invalid variant for a missing key, which is just what conversationFrom()
// expects for an absent column.
Conversation Conversation::fromRow(const QVariantMap &row)
{
    return conversationFrom([&row](const QString &name) { return row.value(name); });
}

Conversation Conversation::fromRow(const QStringList &columns, const QVariantList &values)
{
    // A list reload reads thousands of rows of one column list: the place of each name is
    // looked up once per list, not once per row.
    thread_local QStringList known;
    // Belongs to the names in `known` and must change together with them. Being thread-local, the
    // pair needs no lock.
    thread_local QHash<QString, qsizetype> places;
    // The pointer check comes first because it costs almost nothing, and comparing the texts is
    // needed only when the list is another object. Since `known` holds a share of the list, a
    // caller who changes its copy gets new storage, so a stale match on the pointer is not
    // possible.
    if (!columns.isSharedWith(known) && columns != known) {
        known = columns;
        places.clear();
        // A column name that occurs twice ends up with its last place, since insert() replaces the
        // earlier entry.
        for (qsizetype i = 0; i < columns.size(); ++i)
            places.insert(columns.at(i), i);
    }
    return conversationFrom([&](const QString &name) {
        const qsizetype i = places.value(name, -1);
        // A row shorter than its column list gives an invalid variant for the missing tail, the
        // same as for an unknown column name.
        return i >= 0 && i < values.size() ? values.at(i) : QVariant();
    });
}

// Writes the full set of stored columns, so a field without its presence bit is written as NULL
// and would clear a stored value. Use ChatChange::toRow() to change only some columns. The flags
// become 1 or 0, and the id is left out.
QVariantMap Conversation::toRow() const
{
    return {
        {key::uuid, textIf(d->uuid, has(HasUuid))},
        {key::userId, textOrNull(d->userId)},
        {key::groupId, textOrNull(d->groupId)},
        {key::avatar, textIf(d->avatar, has(HasAvatar))},
        {key::title, textIf(d->title, has(HasTitle))},
        {key::content, textIf(d->content, has(HasContent))},
        {key::count, d->count},
        {key::time, textOrNull(d->time)},
        {key::chatType, textIf(ChatKind::name(d->chatType), has(HasChatType))},
        {key::action, textIf(MessageAction::name(d->action), has(HasAction))},
        {key::unread, d->unread ? 1 : 0},
        {key::remind, d->remind ? 1 : 0},
        {key::status, int(d->status)},
        {key::isTop, d->isTop ? 1 : 0},
        {key::showNick, d->showNick ? 1 : 0},
        {key::chatKey, textOrNull(d->chatKey)},
        {key::updatedAt, textOrNull(d->updatedAt)},
        {key::refreshedAt, textOrNull(d->refreshedAt)},
    };
}

// The map form for readers: optional fields are missing when unknown rather than null, and flags
// stay booleans instead of 1 and 0. The chat key and the updated and refreshed times are not
// included.
QVariantMap Conversation::toMap() const
{
    QVariantMap m;
    // Skips the entry altogether when the bit is clear, so contains() on the result tells whether
    // the field is known.
    auto optional = [&m, this](const QString &name, Field field, const QVariant &value) {
        if (has(field))
            m.insert(name, value);
    };
    optional(key::action, HasAction, MessageAction::name(d->action));
    optional(key::avatar, HasAvatar, d->avatar);
    optional(key::chatType, HasChatType, ChatKind::name(d->chatType));
    optional(key::content, HasContent, d->content);
    m.insert(key::count, d->count);
    m.insert(key::groupId, d->groupId);
    optional(key::id, HasId, d->id);
    m.insert(key::isTop, d->isTop);
    m.insert(key::msgType, d->msgType);
    optional(key::name, HasName, d->name);
    m.insert(key::remind, d->remind);
    m.insert(key::sendUserId, d->sendUserId);
    m.insert(key::showNick, d->showNick);
    m.insert(key::status, int(d->status));
    m.insert(key::time, d->time);
    optional(key::title, HasTitle, d->title);
    m.insert(key::unread, d->unread);
    m.insert(key::userId, d->userId);
    m.insert(key::username, d->username);
    optional(key::uuid, HasUuid, d->uuid);
    return m;
}

// Builds a conversation from loosely typed values, such as a map holding only ids. The kind and
// the uuid are worked out from the ids, so a "chat_type" in the map has no effect.
Conversation Conversation::named(const QVariantMap &map)
{
    Conversation c;
    auto text = [&](const QString &name, Field field) {
        const QVariant v = map.value(name);
        if (v.isValid() && !v.isNull())
            c.set(field);
        return core::idText(v);
    };
    c->userId = core::idText(map.value(key::userId));
    c->groupId = core::idText(map.value(key::groupId));
    // Missing ids count as empty, so a bare "id" never stands in for the user.
    QVariantMap ids = map;
    // An id that is already there is left alone, even an empty one; the caller's map is not
    // changed because this works on a copy.
    for (const QString &k : {key::groupId, key::userId})
        if (ids.value(k).isNull())
            ids.insert(k, QString());
    // Uses the filled copy, not the caller's map, and HasUuid is set in every case, so toRow()
    // will write the key.
    c->uuid = ChatKey::of(ids);
    c.set(HasUuid);
    c->title = text(key::title, HasTitle);
    c->name = text(key::name, HasName);
    c->avatar = text(key::avatar, HasAvatar);
    // The group id alone decides the kind: with groupId "12" it is a group, with an empty one a
    // single chat. HasChatType is set because this choice always has an answer.
    c->chatType = c->groupId.isEmpty() ? ChatKind::chat : ChatKind::group;
    c.set(HasChatType);
    c->unread = core::isTrue(map.value(key::unread));
    // Tests for false instead of for true, so a value that is not plainly false leaves the
    // reminder on. fromJson() and the row readers do it the other way round and need a true value.
    c->remind = !core::isFalse(map.value(key::remind));
    c->showNick = core::isTrue(map.value(key::showNick));
    c->time = core::idText(map.value(key::time));
    return c;
}

// Takes just the two ids from the message, so title, name and avatar stay without their presence
// bits, and the sender card is not used.
Conversation Conversation::of(const Message &message)
{
    return named({{key::userId, message.userId}, {key::groupId, message.groupId}});
}

// The columns for creating a conversation row. Content, count, time, status and the pinned flag
// are left out, so this map gives no value for them.
QVariantMap Conversation::toNewRow() const
{
    return {
        {key::uuid, d->uuid},
        {key::userId, d->userId},
        {key::groupId, d->groupId},
        {key::title, d->name.isEmpty() ? d->title : d->name},
        {key::avatar, d->avatar},
        {key::chatType, ChatKind::name(d->chatType)},
        {key::unread, d->unread ? 1 : 0},
        {key::remind, d->remind ? 1 : 0},
        {key::showNick, d->showNick ? 1 : 0},
        {key::updatedAt, d->updatedAt},
    };
}

// Reads a conversation from a server item. Unlike named(), it takes uuid and kind as sent and does
// not work them out from the ids.
Conversation Conversation::fromJson(const QVariantMap &item)
{
    Conversation c;
    c->userId = core::idText(item.value(key::userId));
    c->groupId = core::idText(item.value(key::groupId));
    auto text = [&](const QString &name, Field field) {
        const QVariant v = item.value(name);
        if (v.isValid() && !v.isNull())
            c.set(field);
        return core::idText(v);
    };
    c->uuid = text(key::uuid, HasUuid);
    c->title = text(key::title, HasTitle);
    // The name fills in only when the title was missing or null, and it then sets HasTitle, not
    // HasName. {"name":"Team"} gives the title "Team", but {"title":"","name":"Team"} keeps the
    // empty title.
    if (!c.has(HasTitle))
        c->title = text(key::name, HasTitle);
    c->avatar = text(key::avatar, HasAvatar);
    c->chatType = ChatKind::fromString(text(key::chatType, HasChatType));
    // A count sent as text reads as 0, unlike a count from a row, which is converted.
    c->count = wholeNumber(item.value(key::count));
    c->unread = core::isTrue(item.value(key::unread));
    c->remind = core::isTrue(item.value(key::remind));
    c->isTop = core::isTrue(item.value(key::isTop));
    c->showNick = core::isTrue(item.value(key::showNick));
    return c;
}

// Returns a changed copy and leaves this conversation as it was. A field not set in the change
// keeps its value; one set to "" or false does overwrite it.
Conversation Conversation::with(const ChatChange &change) const
{
    Conversation c = *this;
    auto take = [](auto &into, const auto &from) {
        if (from)
            into = *from;
    };
    // The presence bit must be set along with the text, or toRow() would write NULL in place of
    // the new title. Avatar and content need the same; the remaining fields have no such bit.
    if (change.title)
        c.set(HasTitle);
    take(c->title, change.title);
    if (change.avatar)
        c.set(HasAvatar);
    take(c->avatar, change.avatar);
    if (change.content)
        c.set(HasContent);
    take(c->content, change.content);
    take(c->count, change.count);
    take(c->isTop, change.isTop);
    take(c->remind, change.remind);
    take(c->showNick, change.showNick);
    take(c->unread, change.unread);
    take(c->status, change.status);
    take(c->refreshedAt, change.refreshedAt);
    take(c->updatedAt, change.updatedAt);
    return c;
}

QJsonObject Conversation::toJson() const
{
    QJsonObject o{
        {key::userId, d->userId}, {key::groupId, d->groupId},   {key::remind, d->remind},
        {key::isTop, d->isTop},   {key::showNick, d->showNick}, {key::unread, d->unread},
    };
    if (has(HasUuid))
        o.insert(key::uuid, d->uuid);
    if (has(HasTitle))
        o.insert(key::title, d->title);
    if (has(HasAvatar))
        o.insert(key::avatar, d->avatar);
    if (has(HasChatType))
        o.insert(key::chatType, ChatKind::name(d->chatType));
    // A zero count is left out, which loses nothing, since fromJson() reads a missing count as 0.
    // The message content, time and status are not part of this form.
    if (d->count != 0)
        o.insert(key::count, d->count);
    return o;
}

// -- ChatChange, MessageChange

QVariantMap ChatChange::toRow() const
{
    // Holds only the fields set in the change, so an update built from it touches no other column.
    // When nothing is set the map is empty, and the caller has to expect that.
    QVariantMap row;
    auto text = [&row](const QString &name, const std::optional<QString> &v) {
        if (v)
            row.insert(name, *v);
    };
    auto flag = [&row](const QString &name, const std::optional<bool> &v) {
        if (v)
            row.insert(name, *v ? 1 : 0);
    };
    text(key::title, title);
    text(key::avatar, avatar);
    text(key::content, content);
    if (count)
        row.insert(key::count, *count);
    flag(key::isTop, isTop);
    flag(key::remind, remind);
    flag(key::showNick, showNick);
    flag(key::unread, unread);
    if (status)
        row.insert(key::status, int(*status));
    text(key::refreshedAt, refreshedAt);
    text(key::updatedAt, updatedAt);
    return row;
}

// The presence of a key decides, not its value: a title column holding NULL still sets the
// optional, whereas a missing column leaves it unset. It accepts what toRow() writes, including
// flags stored as 1 and 0.
ChatChange ChatChange::fromRow(const QVariantMap &row)
{
    ChatChange c;
    auto text = [&row](const QString &name, std::optional<QString> &v) {
        const auto it = row.constFind(name);
        if (it != row.cend())
            v = core::idText(*it);
    };
    auto flag = [&row](const QString &name, std::optional<bool> &v) {
        const auto it = row.constFind(name);
        if (it != row.cend())
            v = core::isTrue(*it);
    };
    text(key::title, c.title);
    text(key::avatar, c.avatar);
    text(key::content, c.content);
    if (const auto it = row.constFind(key::count); it != row.cend())
        c.count = it->toInt();
    flag(key::isTop, c.isTop);
    flag(key::remind, c.remind);
    flag(key::showNick, c.showNick);
    flag(key::unread, c.unread);
    if (const auto it = row.constFind(key::status); it != row.cend())
        c.status = MessageStatus::fromNumber(*it, MessageStatus::finish);
    text(key::refreshedAt, c.refreshedAt);
    text(key::updatedAt, c.updatedAt);
    return c;
}

// Same contract as ChatChange::toRow(): unset fields are left out, and an unset change gives an
// empty map.
QVariantMap MessageChange::toRow() const
{
    QVariantMap row;
    if (content)
        row.insert(key::content, *content);
    if (status)
        row.insert(key::status, int(*status));
    return row;
}

// -- MessageFile

double MessageFile::uploadProgress() const
{
    // Progress is 0 while either number is unknown, and a total of zero or less also stops here,
    // before the division below.
    if (!sent || !total || *total <= 0)
        return 0;
    // The clamp keeps the result in 0 to 1 even when the numbers disagree: 25 of 100 gives 0.25,
    // and 120 of 100 gives 1.
    return std::clamp(*sent / *total, 0.0, 1.0);
}

MessageFile MessageFile::fromJson(const QJsonObject &content)
{
    MessageFile f;
    const QJsonValue file = content.value(QStringLiteral("file"));
    // Tells a "file" sent as an empty text from one that is missing or of another type; in the
    // latter case file is just empty.
    f.hasFile = file.isString();
    f.file = file.toString();
    f.fileUrl = content.value(QStringLiteral("file_url")).toString();
    f.name = content.value(key::name).toString();
    // Checking for the key keeps "unknown" apart from 0. A value that is there but is not a number
    // becomes 0, which uploadProgress() reports as no progress.
    if (content.contains(QStringLiteral("send")))
        f.sent = content.value(QStringLiteral("send")).toDouble();
    if (content.contains(QStringLiteral("total")))
        f.total = content.value(QStringLiteral("total")).toDouble();
    return f;
}

// -- ChatFacts

QString ChatFacts::key() const
{
    // Missing ids count as empty, but a missing uuid is passed as "_", which keeps it apart from a
    // uuid known to be empty.
    return ChatKey::of(groupId.value_or(QString()), userId.value_or(QString()), uuid.value_or(QStringLiteral("_")));
}

// Lays newer facts over older ones. Only fields that are set in `write` replace anything, so a
// partial answer does not erase what is known; false and "" do replace, and a known fact cannot be
// made unknown again. A fact added to the struct must be listed here too, or merging would drop
// it.
void ChatFacts::merge(const ChatFacts &write)
{
    auto over = [](auto &into, const auto &from) {
        if (from)
            into = from;
    };
    over(uuid, write.uuid);
    over(userId, write.userId);
    over(groupId, write.groupId);
    over(title, write.title);
    over(name, write.name);
    over(avatar, write.avatar);
    over(bio, write.bio);
    over(memberCount, write.memberCount);
    over(isFriend, write.isFriend);
    over(isBlack, write.isBlack);
    over(isTop, write.isTop);
    over(remind, write.remind);
    over(showNick, write.showNick);
    over(isCreator, write.isCreator);
    over(isAdmin, write.isAdmin);
    over(canAddFriend, write.canAddFriend);
    over(stopChat, write.stopChat);
}

// Builds the conversation these facts describe. The kind follows from the group id, and the uuid
// is the computed key(), not the stored uuid text. The friend and admin facts and the member count
// are not carried over.
Conversation ChatFacts::chat() const
{
    Conversation c;
    c->userId = userId.value_or(QString());
    c->groupId = groupId.value_or(QString());
    c->uuid = key();
    c.set(Conversation::HasUuid);
    auto text = [&c](const std::optional<QString> &v, Conversation::Field field) {
        // Sets or clears the bit to match the optional, so a title that is known to be empty stays
        // different from an unknown one.
        c.set(field, v.has_value());
        return v.value_or(QString());
    };
    c->title = text(title, Conversation::HasTitle);
    c->name = text(name, Conversation::HasName);
    c->avatar = text(avatar, Conversation::HasAvatar);
    c->chatType = c->groupId.isEmpty() ? ChatKind::chat : ChatKind::group;
    c.set(Conversation::HasChatType);
    // The reminder is on unless it was turned off.
    c->remind = remind.value_or(true);
    c->showNick = showNick.value_or(false);
    return c;
}

// Reads facts from a reply or from a route's parameters, using one of three readers per field. A
// field that is missing, or whose value the reader cannot use, stays unset, so a later merge()
// leaves the known fact alone.
ChatFacts ChatFacts::fromJson(const QVariantMap &item)
{
    ChatFacts f;
    // A null counts as missing here, so a server sending null for a title does not wipe a title
    // already known.
    auto present = [&item](const QString &name, QVariant &v) {
        const auto it = item.constFind(name);
        if (it == item.cend() || !it->isValid() || it->isNull())
            return false;
        v = *it;
        return true;
    };
    auto text = [&](const QString &name, std::optional<QString> &into) {
        QVariant v;
        if (present(name, v))
            into = core::idText(v);
    };
    // Follows core::jsonBool() alone and does not look for the words "true" and "false" itself, as
    // toggle does for the switches a route can also carry.
    auto answer = [&](const QString &name, std::optional<bool> &into) {
        if (const std::optional<bool> v = core::jsonBool(item.value(name)))
            into = v;
    };
    auto toggle = [&](const QString &name, std::optional<bool> &into) {
        QVariant v;
        if (!present(name, v))
            return;
        // A route's parameters are texts.
        const QString text = v.typeId() == QMetaType::QString ? v.toString() : QString();
        // Text is compared only when the value really is text. A value that is neither true nor
        // false by these tests sets nothing, rather than counting as false.
        if (core::isTrue(v) || text == QLatin1String("true"))
            into = true;
        else if (core::isFalse(v) || text == QLatin1String("false"))
            into = false;
    };
    text(key::uuid, f.uuid);
    text(key::userId, f.userId);
    text(key::groupId, f.groupId);
    text(key::title, f.title);
    text(key::name, f.name);
    text(key::avatar, f.avatar);
    text(key::bio, f.bio);
    // toInt() also converts a numeric text, so "12" gives 12, while a text that is no number gives
    // 0 and still counts as known.
    if (QVariant v; present(QStringLiteral("member_count"), v))
        f.memberCount = v.toInt();
    answer(QStringLiteral("is_friend"), f.isFriend);
    answer(QStringLiteral("is_black"), f.isBlack);
    answer(QStringLiteral("is_creator"), f.isCreator);
    answer(QStringLiteral("is_admin"), f.isAdmin);
    answer(QStringLiteral("can_add_friend"), f.canAddFriend);
    answer(QStringLiteral("stop_chat"), f.stopChat);
    toggle(key::isTop, f.isTop);
    toggle(key::remind, f.remind);
    toggle(key::showNick, f.showNick);
    return f;
}

// Unlike fromJson(), the three facts are always set, even when the record lacks them, so merging
// the result overwrites an earlier bio, friend or block state. The other facts stay unset.
ChatFacts ChatFacts::ofProfile(const QVariantMap &record)
{
    return {.bio = textOf(record.value(key::bio)),
            .isFriend = core::isTrue(record.value(QStringLiteral("is_friend"))),
            .isBlack = core::isTrue(record.value(QStringLiteral("is_black")))};
}

// -- ChatUser

ChatUser ChatUser::fromRow(const QVariantMap &row)
{
    ChatUser u;
    u.id = rowId(row.value(key::id));
    u.userId = textOf(row.value(key::userId));
    u.name = textOf(row.value(key::name));
    u.avatar = textOf(row.value(key::avatar));
    u.phone = textOf(row.value(key::phone));
    u.bio = textOf(row.value(key::bio));
    u.createdAt = textOf(row.value(key::createdAt));
    return u;
}

// Writes each of these columns, with NULL for a null text. To store a reply that may lack fields,
// use toSavedRow(), which does not clear the missing ones.
QVariantMap ChatUser::toRow() const
{
    return {{key::userId, textOrNull(userId)}, {key::name, textOrNull(name)},
            {key::avatar, textOrNull(avatar)}, {key::phone, textOrNull(phone)},
            {key::bio, textOrNull(bio)},       {key::createdAt, textOrNull(createdAt)}};
}

QVariantMap ChatUser::toSavedRow() const
{
    // The user id is always included, and the rest only where the presence bit is set. A reply
    // with just user_id and name gives two columns, so a phone number stored earlier is not
    // touched.
    QVariantMap row{{key::userId, userId}};
    if (has(Name))
        row.insert(key::name, textOrNull(name));
    if (has(Avatar))
        row.insert(key::avatar, textOrNull(avatar));
    if (has(Phone))
        row.insert(key::phone, textOrNull(phone));
    if (has(Bio))
        row.insert(key::bio, textOrNull(bio));
    if (has(CreatedAt))
        row.insert(key::createdAt, textOrNull(createdAt));
    return row;
}

ChatUser ChatUser::fromJson(const QVariantMap &item)
{
    ChatUser u;
    const QVariant userId = item.value(key::userId);
    // Some items name the user only by "id". It is used when user_id is missing or null, but a
    // user_id that is an empty text is taken as it is.
    u.userId = core::idText(userId.isValid() && !userId.isNull() ? userId : item.value(key::id));
    u.name = core::idText(item.value(key::name));
    u.avatar = core::idText(item.value(key::avatar));
    u.phone = core::idText(item.value(key::phone));
    u.bio = core::idText(item.value(key::bio));
    u.createdAt = core::idText(item.value(key::createdAt));
    // Cleared first because markIf() only adds bits; whatever the field starts with would
    // otherwise pass for fields that were sent.
    u.present = 0;
    markIf(u.present, item, key::name, Name);
    markIf(u.present, item, key::avatar, Avatar);
    markIf(u.present, item, key::phone, Phone);
    markIf(u.present, item, key::bio, Bio);
    markIf(u.present, item, key::createdAt, CreatedAt);
    return u;
}

// The presence bits are not carried over: name, avatar, phone and bio are always written, so
// fromJson() on this result marks them as present even if they were never known.
QJsonObject ChatUser::toJson() const
{
    return {{key::userId, userId}, {key::name, name}, {key::avatar, avatar}, {key::phone, phone}, {key::bio, bio}};
}

// -- Contact

Contact Contact::fromRow(const QVariantMap &row)
{
    Contact c;
    c.id = rowId(row.value(key::id));
    c.userId = textOf(row.value(key::userId));
    c.name = textOf(row.value(key::name));
    c.username = textOf(row.value(key::username));
    c.userNick = textOf(row.value(key::userNick));
    c.avatar = textOf(row.value(key::avatar));
    c.phone = textOf(row.value(key::phone));
    c.createdAt = textOf(row.value(key::createdAt));
    return c;
}

QVariantMap Contact::toRow() const
{
    return {{key::userId, textOrNull(userId)},     {key::name, textOrNull(name)},
            {key::username, textOrNull(username)}, {key::userNick, textOrNull(userNick)},
            {key::avatar, textOrNull(avatar)},     {key::phone, textOrNull(phone)},
            {key::createdAt, textOrNull(createdAt)}};
}

QVariantMap Contact::toSavedRow() const
{
    // As for ChatUser, columns the reply did not have are left out. The creation time is never
    // part of this row, since fromJson() does not read it.
    QVariantMap row{{key::userId, userId}};
    if (has(Name))
        row.insert(key::name, textOrNull(name));
    if (has(Username))
        row.insert(key::username, textOrNull(username));
    // A remark the reply clears is stored empty, not NULL, as the list always has been.
    if (has(UserNick))
        row.insert(key::userNick, QVariant(userNick));
    if (has(Avatar))
        row.insert(key::avatar, textOrNull(avatar));
    if (has(Phone))
        row.insert(key::phone, textOrNull(phone));
    return row;
}

// Passes the texts as they are, null or not, and leaves out the row id and the creation time.
// Presence is not considered, so the six keys are always there.
QVariantMap Contact::toListed() const
{
    return {{key::userId, userId},     {key::name, name},     {key::username, username},
            {key::userNick, userNick}, {key::avatar, avatar}, {key::phone, phone}};
}

Contact Contact::fromJson(const QVariantMap &item)
{
    Contact c;
    const QVariant userId = item.value(key::userId);
    // The same fallback from user_id to "id" as in ChatUser::fromJson().
    c.userId = core::idText(userId.isValid() && !userId.isNull() ? userId : item.value(key::id));
    c.name = core::idText(item.value(key::name));
    c.username = core::idText(item.value(key::username));
    c.userNick = core::idText(item.value(key::userNick));
    c.avatar = core::idText(item.value(key::avatar));
    c.phone = core::idText(item.value(key::phone));
    // Reset before marking, so that only fields found in the item end up in toSavedRow().
    c.present = 0;
    markIf(c.present, item, key::name, Name);
    markIf(c.present, item, key::username, Username);
    markIf(c.present, item, key::userNick, UserNick);
    markIf(c.present, item, key::avatar, Avatar);
    markIf(c.present, item, key::phone, Phone);
    return c;
}

// Keeps the order of the items but skips entries that are not objects, so the result can be
// shorter than the input. Objects given as JSON text are skipped too, as this does not go through
// objectOf().
QList<Contact> Contact::listFromJson(const QVariantList &items)
{
    QList<Contact> list;
    list.reserve(items.size());
    for (const QVariant &item : items) {
        if (item.typeId() == QMetaType::QVariantMap)
            list.append(fromJson(item.toMap()));
    }
    return list;
}

QJsonObject Contact::toJson() const
{
    return {{key::userId, userId},     {key::name, name},     {key::username, username},
            {key::userNick, userNick}, {key::avatar, avatar}, {key::phone, phone}};
}

// -- GroupMember

GroupMember GroupMember::fromRow(const QVariantMap &row)
{
    GroupMember g;
    g.id = rowId(row.value(key::id));
    g.groupId = textOf(row.value(key::groupId));
    g.userId = textOf(row.value(key::userId));
    g.name = textOf(row.value(key::name));
    g.avatar = textOf(row.value(key::avatar));
    g.createdAt = textOf(row.value(key::createdAt));
    return g;
}

// The flag column is worked out again by flag() on each write; fromRow() does not read it back.
QVariantMap GroupMember::toRow() const
{
    return {{key::flag, flag()},
            {key::groupId, textOrNull(groupId)},
            {key::userId, textOrNull(userId)},
            {key::name, textOrNull(name)},
            {key::avatar, textOrNull(avatar)},
            {key::createdAt, textOrNull(createdAt)}};
}

QVariantMap GroupMember::toSavedRow() const
{
    // Flag, group id and user id are written whatever the reply held, since they tell which member
    // the row is for. The rest follows the presence bits.
    QVariantMap row{{key::flag, flag()}, {key::groupId, groupId}, {key::userId, userId}};
    if (has(Name))
        row.insert(key::name, textOrNull(name));
    if (has(Avatar))
        row.insert(key::avatar, textOrNull(avatar));
    if (has(CreatedAt))
        row.insert(key::createdAt, textOrNull(createdAt));
    return row;
}

GroupMember GroupMember::fromJson(const QVariantMap &item, const QString &groupId)
{
    GroupMember g;
    const QString own = core::idText(item.value(key::groupId));
    // The item's own group id wins, and the parameter is used when it is missing or empty: an item
    // without group_id read for group "12" gets "12". There is no fallback to "id" for the user
    // here, unlike in Contact::fromJson().
    g.groupId = own.isEmpty() ? groupId : own;
    g.userId = core::idText(item.value(key::userId));
    g.name = core::idText(item.value(key::name));
    g.avatar = core::idText(item.value(key::avatar));
    g.createdAt = core::idText(item.value(key::createdAt));
    g.present = 0;
    markIf(g.present, item, key::name, Name);
    markIf(g.present, item, key::avatar, Avatar);
    markIf(g.present, item, key::createdAt, CreatedAt);
    return g;
}

QJsonObject GroupMember::toJson() const
{
    return {{key::groupId, groupId}, {key::userId, userId}, {key::name, name}, {key::avatar, avatar}};
}

// -- PendingFrame

MessageAction::Value PendingFrame::action() const
{
    // none can mean three things: the stored frame was unreadable, it had no action, or its action
    // is not a known one. Check `frame` to tell the first from the others.
    return frame ? MessageAction::fromString(core::idText(frame->value(key::action))) : MessageAction::none;
}

PendingFrame PendingFrame::fromRow(const QVariantMap &row)
{
    PendingFrame p;
    p.id = rowId(row.value(key::id));
    p.uuid = textOf(row.value(key::uuid));
    p.createdAt = textOf(row.value(key::createdAt));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(textOf(row.value(key::message)).toUtf8(), &error);
    // The frame stays unset for an empty text, broken JSON or JSON that is not an object. The id
    // and uuid are filled in either way, so the caller can still tell which row it was.
    if (error.error == QJsonParseError::NoError && doc.isObject())
        p.frame = doc.object().toVariantMap();
    return p;
}
