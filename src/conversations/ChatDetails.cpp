/*
 * Turns the route of a one-to-one chat's details page into a ChatDetailsCopy and carries out what
 * the page's switches and buttons ask for. startCopy builds the copy, followInfo reads the open
 * chat's info over it, and flip completes with a changed copy that takeFlip folds into the one the
 * page holds by then. No copy is kept here: the page owns its state and passes it in with each
 * call. ChatDetailsQml forwards to these functions and turns exceptions of the asynchronous ones
 * into logged results.
 */
#include "conversations/ChatDetails_p.h"

#include "contacts/Contacts.h"
#include "conversations/Conversations.h"
#include "core/AppRouter.h"
#include "core/Log.h"
#include "core/Session.h"
#include "core/SharedRules.h"
#include "messaging/ChatLogic.h"
#include "messaging/ImMessageAction.h"

#include <QJSEngine>
#include <QLoggingCategory>

namespace {

const QString kRemind = QStringLiteral("remind");
const QString kTop = QStringLiteral("is_top");
const QString kFriend = QStringLiteral("is_friend");
const QString kBlack = QStringLiteral("is_black");

// Gives QML the changed copy, or an invalid QVariant both for a refusal and for an exception. The
// page can't tell these two apart; the exception leaves a log line here.
QCoro::Task<QVariant> copyTask(QCoro::Task<std::optional<ChatDetailsCopy>> task)
{
    try {
        const auto copy = co_await std::move(task);
        co_return copy ? QVariant::fromValue(*copy) : QVariant();
    } catch (const std::exception &e) {
        qCWarning(lcConv).noquote() << "chat details switch failed:" << e.what();
        co_return QVariant();
    }
}

// Maps a task without a result to true when it ran to its end and to false when it threw. The
// coroutine keeps `what` as a bare pointer across the await, so pass a string literal or something
// else that outlives the task.
QCoro::Task<QVariant> doneTask(QCoro::Task<> task, const char *what)
{
    try {
        co_await std::move(task);
        co_return QVariant(true);
    } catch (const std::exception &e) {
        qCWarning(lcConv).noquote() << what << e.what();
        co_return QVariant(false);
    }
}

} // namespace

// -- ChatDetailsCopy

Conversation ChatDetailsCopy::chat() const
{
    return Conversation::named(toMap());
}

// Shares the key matching with the const overload. Casting const away is allowed because this
// overload runs on a copy that is not const itself.
std::optional<bool> *ChatDetailsCopy::flag(const QString &key)
{
    return const_cast<std::optional<bool> *>(std::as_const(*this).flag(key));
}

const std::optional<bool> *ChatDetailsCopy::flag(const QString &key) const
{
    if (key == kRemind)
        return &remind;
    if (key == kTop)
        return &isTop;
    if (key == kFriend)
        return &isFriend;
    if (key == kBlack)
        return &isBlack;
    return nullptr;
}

// Only values that are present overwrite, so a partial source doesn't erase what an earlier one
// brought: with isTop true here and a source that carries remind alone, isTop stays true. A text
// that is present but empty does overwrite.
void ChatDetailsCopy::readOver(const ChatFacts &values)
{
    const auto text = [](const std::optional<QString> &v, QString &into) {
        if (v)
            into = *v;
    };
    text(values.uuid, uuid);
    text(values.userId, userId);
    text(values.groupId, groupId);
    text(values.name, name);
    text(values.title, title);
    text(values.avatar, avatar);
    const auto known = [](const std::optional<bool> &v, std::optional<bool> &into) {
        if (v)
            into = v;
    };
    known(values.remind, remind);
    known(values.isTop, isTop);
    known(values.isFriend, isFriend);
    known(values.isBlack, isBlack);
}

QVariantMap ChatDetailsCopy::toMap() const
{
    QVariantMap m{{QStringLiteral("uuid"), uuid},   {QStringLiteral("user_id"), userId},
                  {QStringLiteral("group_id"), groupId}, {QStringLiteral("name"), name},
                  {QStringLiteral("title"), title}, {QStringLiteral("avatar"), avatar}};
    // An unknown flag gets no key at all instead of false, so a reader of the map can tell the two
    // apart. The six texts above are in the map even when empty.
    for (const QString &key : {kRemind, kTop, kFriend, kBlack})
        if (const std::optional<bool> &v = *flag(key))
            m.insert(key, *v);
    return m;
}

// -- ChatDetails

namespace ChatDetails {

ChatDetailsCopy startCopy(const QVariantMap &params)
{
    if (params.isEmpty())
        return {};
    QVariantMap first = Conversations::firstValues(params);
    for (const QString &key : {kRemind, kTop, kFriend, kBlack}) {
        const QVariant v = first.value(key);
        // A real boolean passes by untouched, and so does a text other than the two below.
        if (v.typeId() != QMetaType::QString)
            continue;
        if (v.toString() == QLatin1String("true"))
            first.insert(key, true);
        else if (v.toString() == QLatin1String("false"))
            first.insert(key, false);
    }
    ChatDetailsCopy copy;
    copy.readOver(ChatFacts::fromJson(first));
    // Set after readOver, which may have copied the route's own uuid; followInfo looks the chat's
    // info up by this key.
    copy.uuid = ChatKey::of(first);
    return followInfo(copy);
}

ChatDetailsCopy followInfo(ChatDetailsCopy copy)
{
    if (!copy.uuid.isEmpty())
        copy.readOver(ChatLogic::getInfo(copy.uuid)->facts());
    return copy;
}

bool shows(const ChatDetailsCopy &copy, const QString &key)
{
    const std::optional<bool> *v = copy.flag(key);
    if (!v || !v->has_value())
        return false;
    // With remind false the switch shows on, with remind true it shows off; the other keys show
    // their value as it is.
    return key == kRemind ? !**v : **v;
}

// Works from what the switch shows, then translates back to the stored value. For "remind" stored
// as false, shows() is true, so `on` is false and the value sent is true; an unknown "remind"
// shows off, so `on` is true and the value sent is false. The copy is written only after the
// service agreed, and an unknown key completes empty.
QCoro::Task<std::optional<ChatDetailsCopy>> flip(ChatDetailsCopy copy, QString key)
{
    const bool on = !shows(copy, key);
    if (key == kRemind || key == kTop) {
        const bool value = key == kRemind ? !on : on;
        const Conversation chat = copy.chat();
        // Two awaits in one conditional expression are miscompiled by GCC 12.
        bool ok = false;
        if (key == kRemind)
            ok = co_await Conversations::setRemind(chat, value);
        else
            ok = co_await Conversations::setTop(chat, value);
        if (!ok)
            co_return std::nullopt;
        *copy.flag(key) = value;
        co_return copy;
    }
    Contacts::Relation relation;
    if (key == kFriend) {
        // Unknown until the peer's record is in: adding someone who may be a contact
        // already would be a guess.
        if (!copy.relationKnown())
            co_return std::nullopt;
        relation = on ? Contacts::Relation::Add : Contacts::Relation::Delete;
    } else if (key == kBlack) {
        relation = on ? Contacts::Relation::Block : Contacts::Relation::Unblock;
    } else {
        co_return std::nullopt;
    }
    // toMap also writes the known flags, so the profile carries the relation as the page knows it
    // and not just the ids.
    const Profile peer = Profile::fromJson(copy.toMap());
    const auto changed = co_await Contacts::changeRelation(peer, relation);
    if (!changed)
        co_return std::nullopt;
    // Both flags are taken from the answer, not from the request, since one relation change can
    // move the other flag too.
    copy.isFriend = changed->isFriend;
    copy.isBlack = changed->isBlack;
    co_return copy;
}

// The page's copy may have moved on while the flip was waiting, so `into` keeps everything but the
// flipped switch and the two relation flags. For an unknown key flag() is null, and the check of
// `v` comes first so that the null is not dereferenced in `changed`.
ChatDetailsCopy takeFlip(ChatDetailsCopy into, const ChatDetailsCopy &changed, const QString &key)
{
    // What the flip left unknown stays as the page has it.
    for (const QString &k : {key, kFriend, kBlack}) {
        std::optional<bool> *v = into.flag(k);
        if (v && changed.flag(k)->has_value())
            *v = *changed.flag(k);
    }
    return into;
}

QCoro::Task<> clearRecords(ChatDetailsCopy copy)
{
    ChatLogic::clearMessageList(copy.uuid);
    // The row is found by the peer and stays; its messages and their media go.
    co_await ImMessageAction::cleanChat(QString(), false, copy.groupId, copy.userId);
    // The row keeps its last preview and unread count otherwise, for messages that are gone.
    const ChatChange emptied{.content = QString(), .count = 0};
    // Runs after the messages are gone and before the list is queried, so that the query comes
    // after the row was emptied.
    co_await ImMessageAction::updateChatData(copy.uuid, emptied);
    co_await ImMessageAction::queryChatList();
}

QCoro::Task<> deleteChat(ChatDetailsCopy copy)
{
    // Taken before the first await: when the session ends while the chat is being deleted, the
    // page area is no longer this session's to empty.
    const Session::Guard guard;
    co_await ImMessageAction::deleteChat(copy.uuid);
    co_await ImMessageAction::queryChatList();
    if (guard.alive())
        AppRouter::clear();
}

} // namespace ChatDetails

// ---------------------------------------------------------------------------------

ChatDetailsQml *ChatDetailsQml::create(QQmlEngine *, QJSEngine *)
{
    // One object for the whole process, without a parent. C++ ownership keeps a QML engine from
    // deleting it, so a later engine gets a valid object again.
    static ChatDetailsQml *const self = new ChatDetailsQml;
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

// The references need to last for this call only: ChatDetails::flip takes both by value, and they
// live on in its coroutine.
QCoro::QmlTask ChatDetailsQml::flip(const ChatDetailsCopy &copy, const QString &key)
{
    return copyTask(ChatDetails::flip(copy, key));
}

QCoro::QmlTask ChatDetailsQml::clearRecords(const ChatDetailsCopy &copy)
{
    return doneTask(ChatDetails::clearRecords(copy), "clearing chat records failed:");
}

QCoro::QmlTask ChatDetailsQml::deleteChat(const ChatDetailsCopy &copy)
{
    return doneTask(ChatDetails::deleteChat(copy), "deleting the chat failed:");
}
