/*
 * Holds the chats that are open, in one state for the whole process: the list of pages, and for
 * each chat key the info, message list and scroll controller its pages share. init registers a
 * page, creates what a new key needs and starts the loads that fill it; dispose removes the page
 * and, with the last page of a key, its objects. The last page in the list is the chat in front. A
 * key that is not open gets a shared detached object, so late writes to its info are dropped.
 * Coroutines look their targets up again after waiting.
 */
#include "messaging/ChatLogic.h"

#include "messaging/model/ContactModel.h"
#include "messaging/ImMessageAction.h"
#include "messaging/model/MessageEnums.h"
#include "core/Session.h"
#include "core/api/chat_api.h"
#include "core/api/friend_api.h"
#include "core/SharedRules.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

namespace {

// The pointers turn null when their object dies. Info and list are created and deleted here; the
// scroll controller comes from the caller of init and is not deleted here.
struct Chat
{
    QPointer<ChatInfo> info;
    QPointer<MessageListModel> list;
    QPointer<ChatScrollController> scroll;
};

// Pages stand in the order they were opened, and several may carry the same chat key. Listeners
// are keyed by a growing id, so they run in the order they were added.
struct State
{
    QPointer<QObject> owner;
    QHash<QString, Chat> chats;
    QList<ChatLogic::ChatCacheData> pages;
    QMap<int, std::function<void()>> listeners;
    int nextListener = 1;
    ChatLogic::Hooks hooks;
    int scrollDelayMs = 300;
    int scrollDurationMs = 500;
    QPointer<ChatInfo> detachedInfo;
    QPointer<MessageListModel> detachedList;
};

State &state()
{
    static State s;
    return s;
}

QObject *owner()
{
    State &s = state();
    // The owner dies with the application object; the pointer is then null, and the next call
    // makes a new one.
    if (!s.owner)
        s.owner = new QObject(QCoreApplication::instance());
    return s.owner;
}

void notifyPages()
{
    // Works on a copy, so a listener may add or remove listeners while it runs. One removed during
    // the round can still be called in that round.
    const auto listeners = state().listeners;
    for (const auto &listener : listeners) {
        if (listener)
            listener();
    }
}

// The facts come by value, because the coroutine goes on after its caller has returned.
QCoro::Task<> loadGroupInfo(ChatFacts chat)
{
    // Taken before the merge and put back after it, so a uuid in the reply cannot turn the write
    // towards another chat.
    const QString key = chat.key();
    // The group's record belongs to the session that asked for it.
    const Session::Guard guard;
    try {
        const api::Reply reply = co_await api::getUserGroupInfo(chat.groupId.value_or(QString()));
        // After a change of session the reply belongs to someone else's login and is dropped.
        if (!guard.alive())
            co_return;
        const std::optional<QVariantMap> record = reply.record();
        if (!record)
            co_return;
        const ChatFacts facts = ChatFacts::fromJson(*record);
        chat.merge(facts);
        chat.uuid = key;
        ChatLogic::setInfo(chat);
        const Conversation group = Conversation::fromJson(*record);
        ChatChange values{.isTop = group->isTop, .remind = group->remind, .showNick = group->showNick};
        // A conversation's name and picture only ever change to something; the row takes
        // the picture the reply calls "logo".
        const QString title = facts.title.value_or(QString());
        const QString logo = record->value(QStringLiteral("logo")).toString();
        if (!title.isEmpty())
            values.title = title;
        if (!logo.isEmpty())
            values.avatar = logo;
        co_await ImMessageAction::updateChatData(key, values);
        // Started after the row's write has been awaited, so the reload can find the new values.
        core::logged(ImMessageAction::queryChatList(), lcChatLogic(), "conversation list reload");
    } catch (const std::exception &e) {
        qCWarning(lcChatLogic).noquote() << "chat_logic===================群信息获取失败" << e.what();
    }
}

// Cache and server are read in separate try blocks: when either fails, the other's result still
// reaches the info. Both gather into one copy of the facts, written once at the end.
QCoro::Task<> loadUserInfo(ChatFacts chat)
{
    const QString userId = chat.userId.value_or(QString());
    const Session::Guard guard;
    try {
        const QVariantList args{userId};
        const ModelFirst q{.whereArgs = args};
        const auto cached = co_await ChatUserModel().getFirst(QStringLiteral("user_id=?"), q);
        if (cached)
            chat.bio = ChatUser::fromRow(*cached).bio;
    } catch (const std::exception &e) {
        qCWarning(lcChatLogic).noquote() << "chat_logic===================读取用户缓存失败" << e.what();
    }
    try {
        const api::Reply reply = co_await api::friendInfo(userId);
        if (!guard.alive())
            co_return;
        const std::optional<QVariantMap> record = reply.record();
        if (!record) {
            // A reply without a record makes both flags known to be false, which ChatInfo shows as
            // a stranger. A failed request leaves them as they were.
            chat.isFriend = false;
            chat.isBlack = false;
        } else {
            if (const auto &update = ChatLogic::hooks().updateUserInfo)
                update(*record);
            chat.merge(ChatFacts::ofProfile(*record));
        }
    } catch (const std::exception &e) {
        qCWarning(lcChatLogic).noquote() << "chat_logic===================用户信息获取失败" << e.what();
    }
    // Checked again because a failed request gets here too, without having passed the test above.
    if (guard.alive())
        ChatLogic::setInfo(chat);
}

// Starts one of the two loads and does not wait for it. A chat with neither a group nor a user id
// loads nothing.
void getChatInfo(const ChatFacts &chat)
{
    // The group test decides, whatever else the chat carries (a member search hands over
    // a group with the member's "user_id").
    if (chat.isGroup())
        loadGroupInfo(chat);
    else if (!chat.userId.value_or(QString()).isEmpty())
        loadUserInfo(chat);
}

// A chat opened from anywhere but the list (a search, a profile) knows only its ids: the
// stored conversation row gives it its name and picture, also while offline.
QCoro::Task<> fillFromStoredRow(QString key)
{
    try {
        co_await ImDb::open();
        const QVariantList args{key};
        const ModelFirst q{.whereArgs = args, .autoFormat = false};
        const auto row = co_await ChatModel().getFirst(QStringLiteral("uuid=?"), q);
        if (!row)
            co_return;
        const Conversation stored = Conversation::fromRow(*row);
        // Read after the waits, so a title or picture that arrived meanwhile is kept and the
        // stored one just fills a gap.
        const ChatFacts info = ChatLogic::getInfo(key)->facts();
        ChatFacts values{.uuid = key};
        if (info.title.value_or(QString()).isEmpty() && !stored->title.isEmpty())
            values.title = stored->title;
        if (info.avatar.value_or(QString()).isEmpty() && !stored->avatar.isEmpty())
            values.avatar = stored->avatar;
        if (values.title || values.avatar)
            ChatLogic::setInfo(values);
    } catch (const std::exception &e) {
        qCWarning(lcChatLogic).noquote() << "reading the stored conversation failed:" << e.what();
    }
}

// Empty when no page is open, so callers test the page list first.
QString frontKey()
{
    const State &s = state();
    return s.pages.isEmpty() ? QString() : s.pages.last().uuid;
}

} // namespace

ChatLogic::Hooks &ChatLogic::hooks()
{
    return state().hooks;
}

void ChatLogic::setHooks(Hooks hooks)
{
    state().hooks = std::move(hooks);
}

void ChatLogic::setScrollTimings(int delayMs, int durationMs)
{
    state().scrollDelayMs = delayMs;
    state().scrollDurationMs = durationMs;
}

Conversation ChatLogic::init(const QString &pageKey, ChatFacts chat, ChatScrollController *scroll)
{
    State &s = state();
    ImMessageAction::setFrontChatKeySource(frontKey);
    // Turns an unset id into an empty one, so the facts of an open chat always have both ids set.
    chat.userId = chat.userId.value_or(QString());
    chat.groupId = chat.groupId.value_or(QString());
    const QString key = chat.key();
    chat.uuid = key;
    const bool known = s.chats.contains(key);
    // A second page on an open chat shares the info, list and scroll controller that are already
    // there.
    if (!known) {
        Chat c;
        c.info = new ChatInfo(chat, false, owner());
        c.list = new MessageListModel(false, owner());
        c.scroll = scroll;
        s.chats.insert(key, c);
    }
    // Comes after the insert: the loads deliver by key through setInfo, which drops a write for a
    // key that is not registered.
    if (s.hooks.fetchDetails)
        getChatInfo(chat);
    s.pages.append({pageKey, key});
    notifyPages();
    if (!known)
        fillFromStoredRow(key);
    // Read back from the info and not from the argument, so a chat that was already open returns
    // what has been loaded for it.
    return s.chats.value(key).info->chat();
}

void ChatLogic::dispose(const QString &pageKey)
{
    State &s = state();
    qsizetype at = -1;
    for (qsizetype i = 0; i < s.pages.size(); ++i) {
        if (s.pages.at(i).key == pageKey) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return;
    // Removed before hasInChat is asked, which would otherwise find this very page and keep the
    // chat forever.
    const QString key = s.pages.takeAt(at).uuid;
    notifyPages();
    if (!hasInChat(key)) {
        const Chat c = s.chats.take(key);
        // Deleted later, not at once, since a view being torn down may still read from it in this
        // event.
        if (c.info)
            c.info->deleteLater();
        if (c.list)
            c.list->deleteLater();
    }
    // Voice goes on while another chat page remains open.
    if (s.pages.isEmpty() && s.hooks.stopVoice)
        s.hooks.stopVoice();
}

ChatInfo *ChatLogic::getInfo(const QString &uuid)
{
    State &s = state();
    const auto it = s.chats.constFind(uuid);
    if (it != s.chats.cend() && it->info)
        return it->info;
    // Made at the first need and then shared by all keys that are not open.
    if (!s.detachedInfo)
        s.detachedInfo = new ChatInfo({}, true, owner());
    return s.detachedInfo;
}

MessageListModel *ChatLogic::getMessageList(const QString &uuid)
{
    State &s = state();
    const auto it = s.chats.constFind(uuid);
    if (it != s.chats.cend() && it->list)
        return it->list;
    if (!s.detachedList)
        s.detachedList = new MessageListModel(true, owner());
    return s.detachedList;
}

void ChatLogic::setMessageList(const QString &uuid, const QList<Message> &newestFirst)
{
    getMessageList(uuid)->setRows(newestFirst);
}

void ChatLogic::clearMessageList(const QString &uuid)
{
    getMessageList(uuid)->clear();
}

void ChatLogic::setInfo(const ChatFacts &write)
{
    ChatInfo *info = getInfo(write.key());
    if (info->isDetached())
        return;
    // The write is merged into a copy, so setFacts still has the old facts to compare with and
    // stays silent when nothing changed.
    ChatFacts merged = info->facts();
    merged.merge(write);
    info->setFacts(merged);
}

QCoro::Task<> ChatLogic::queryMessage(Conversation chat)
{
    const QString key = chat->uuid;
    // The list can be deleted during the wait below, when the chat's last page closes; the guarded
    // pointer shows that.
    QPointer<MessageListModel> list = getMessageList(key);
    if (list->isDetached())
        co_return;
    // The oldest loaded message is all the query needs of the list.
    const qint64 oldest = list->count() > 0 ? list->rows().last().id : 0;
    const Session::Guard guard;
    const QList<Message> older = co_await ImMessageAction::queryMessageList(chat, oldest);
    // An answer for a closed chat or a past session is thrown away.
    if (!older.isEmpty() && list && guard.alive())
        list->appendOlder(older);
}

QCoro::Task<> ChatLogic::queryLastMessage(Conversation chat, bool scrollToTop)
{
    const QString key = chat->uuid;
    QPointer<MessageListModel> list = getMessageList(key);
    if (list->isDetached())
        co_return; // nothing of a closed conversation is shown
    // The newest loaded message is all the query needs of the list.
    const qint64 newest = list->count() > 0 ? list->rows().first().id : 0;
    const Session::Guard guard;
    const QList<Message> newer = co_await ImMessageAction::queryLastMessage(chat, newest);
    if (!list || !guard.alive())
        co_return;
    list->prependNewer(newer);

    // Looked up after the wait, as the chat may have closed or been opened anew meanwhile.
    const auto it = state().chats.constFind(key);
    if (it == state().chats.cend() || !it->scroll)
        co_return;
    ChatScrollController *scroll = it->scroll;
    // Scrolls when exactly one view is attached; with none or two, nothing moves.
    if (scroll->attachedViews() != 1)
        co_return;
    // Offset 0 is the newest end. A reader at 40 is taken along to the new messages, one at 250
    // stays there unless scrollToTop asks for it.
    if (scroll->offset() < 100 || scrollToTop) {
        // Captures the key and not the controller, which may be gone after the delay; the
        // conditions are therefore tested again when the timer fires.
        QTimer::singleShot(state().scrollDelayMs, owner(), [key] {
            const auto found = state().chats.constFind(key);
            if (found == state().chats.cend() || !found->scroll || found->scroll->attachedViews() != 1)
                return;
            found->scroll->animateTo(0, state().scrollDurationMs);
        });
    }
}

void ChatLogic::refreshCurrentChat()
{
    if (state().pages.isEmpty())
        return;
    if (const std::optional<Conversation> front = frontChat())
        core::logged(queryLastMessage(*front), lcChatLogic(), "refreshing the chat in front");
}

void ChatLogic::updateMessageByUUID(const QString &id, const MessageChange &change)
{
    // The message's id does not tell its chat, so the change is offered to the list of each open
    // chat.
    for (const Chat &c : std::as_const(state().chats)) {
        if (!c.list)
            continue;
        // Status and content are independent: an unset one is left alone.
        if (change.status)
            c.list->setStatus(id, *change.status);
        if (change.content)
            c.list->setContent(id, *change.content);
    }
}

void ChatLogic::deleteMessageByUUID(const QString &id)
{
    for (const Chat &c : std::as_const(state().chats)) {
        if (c.list)
            c.list->removeUuid(id);
    }
}

QCoro::Task<> ChatLogic::deleteSelectedMessage(QString chatKey)
{
    // Taken once before the first wait, so a selection made while the deletes run is not included.
    const QList<Message> taken = getMessageList(chatKey)->takeSelected();
    const Session::Guard guard;
    for (const Message &m : taken) {
        // Each delete can suspend, so the session is checked anew before the next one.
        guard.check();
        co_await ImMessageAction::deleteMessage(m.uuid, false, getFilePath(m), false);
    }
    // The conversation list is reloaded once, after the last delete, not after each.
    co_await ImMessageAction::queryChatList();
}

std::optional<Conversation> ChatLogic::frontChat()
{
    if (state().pages.isEmpty())
        return std::nullopt;
    return getInfo(frontKey())->chat();
}

ChatInfo::Fields ChatLogic::getLastChatFields()
{
    if (state().pages.isEmpty())
        return {};
    return getInfo(frontKey())->fields();
}

QList<Message> ChatLogic::getLastChatMessageList()
{
    if (state().pages.isEmpty())
        return {};
    return getMessageList(frontKey())->rows();
}

bool ChatLogic::isCurrentChat(const Conversation &chat)
{
    // Without the test for pages, a chat with an empty key would count as current while nothing is
    // open.
    return !state().pages.isEmpty() && frontKey() == chat->uuid;
}

bool ChatLogic::hasInChat(const QString &chatKey)
{
    for (const ChatCacheData &page : std::as_const(state().pages))
        if (page.uuid == chatKey)
            return true;
    return false;
}

QList<ChatLogic::ChatCacheData> ChatLogic::chatPageList()
{
    return state().pages;
}

int ChatLogic::addChatPageListListener(std::function<void()> listener)
{
    // Ids start at 1 and are not used again, even after resetForTest, so a stale id cannot remove
    // a newer listener.
    const int id = state().nextListener++;
    state().listeners.insert(id, std::move(listener));
    return id;
}

void ChatLogic::removeChatPageListListener(int id)
{
    state().listeners.remove(id);
}

QString ChatLogic::getFilePath(const Message &message)
{
    // A message with another type set is treated as text, and so has no file path even when its
    // own type is an image.
    switch (message.otherType.isNull() ? message.type : MessageType::text) {
    case MessageType::image:
    case MessageType::sound:
    case MessageType::video:
    case MessageType::file:
    case MessageType::doc:
        break;
    default:
        return {};
    }
    // The content is parsed just when the body is empty, to tell broken content from a message
    // with a file.
    if (message.body.isEmpty() && !QJsonDocument::fromJson(message.content.toUtf8()).isObject()) {
        qCWarning(lcChatLogic).noquote() << "chat_logic===================消息内容不是JSON";
        return {};
    }
    return MessageFile::of(message).file;
}

int ChatLogic::enumFromString(const QString &type)
{
    return MessageType::fromString(type);
}

void ChatLogic::resetSession()
{
    State &s = state();
    for (const Chat &c : std::as_const(s.chats)) {
        if (c.info)
            c.info->deleteLater();
        if (c.list)
            c.list->deleteLater();
    }
    // Noted before the lists are cleared, while the listeners are told afterwards and find no page
    // left. Hooks and listeners survive the change of session.
    const bool hadPages = !s.pages.isEmpty();
    s.chats.clear();
    s.pages.clear();
    if (hadPages)
        notifyPages();
}

void ChatLogic::resetForTest()
{
    State &s = state();
    // Runs while the listeners are still registered, so they learn that the pages closed.
    resetSession();
    s.listeners.clear();
    s.hooks = {};
    // The same values as the defaults in State; both places have to change together.
    s.scrollDelayMs = 300;
    s.scrollDurationMs = 500;
}
