/*
 * Sends the user's relation changes to the service and keeps the local copies of contacts and
 * profiles in step. A change runs through masked, which turns an exception into false, and then
 * settle, which runs the callback and the refresh that the change calls for. updateList and
 * queryList move contacts from the service to the table and from the table to ContactListModel.
 * Overlapping refreshes share one generation counter: each takes a new number, and one that finds
 * a higher number after waiting gives up. updateUserInfo spreads one profile record over the
 * memory caches, the database and the conversation row.
 */
#include "contacts/FriendAction.h"

#include "contacts/ContactListModel_p.h"
#include "core/Session.h"
#include "messaging/ChatLogic.h"
#include "messaging/model/ContactModel.h"
#include "core/Global.h"
#include "messaging/ImMessageAction.h"
#include "core/UI.h"
#include "core/api/friend_api.h"
#include "core/SharedRules.h"
#include "core/Log.h"

#include <QJSEngine>
#include <QLoggingCategory>

namespace {

// The number of the newest friend list refresh. updateList and forgetList raise it, and a refresh
// may write to the table only while the counter still equals the number it took.
quint64 &listGeneration()
{
    static quint64 generation = 0;
    return generation;
}

// Falls back to "title" when "name" is missing or empty; with neither, the result is empty.
QString displayName(const QVariantMap &record)
{
    const QString name = record.value(QStringLiteral("name")).toString();
    return name.isEmpty() ? record.value(QStringLiteral("title")).toString() : name;
}

// Which list a successful change makes stale. None is for a remark, after which settle refreshes
// nothing.
enum class FollowUp { None, FriendList, ChatList };

// The request under the loading mask; false when it failed (the request layer has shown why).
template<typename Arg>
QCoro::Task<bool> masked(QCoro::Task<api::Reply> (*endpoint)(Arg), Arg arg, const char *what)
{
    UI::showLoading();
    bool ok = true;
    try {
        co_await endpoint(std::move(arg));
    } catch (const std::exception &e) {
        ok = false;
        qCWarning(lcFriend).noquote() << what << "failed:" << e.what();
    }
    // Placed after the catch block so that it runs on success and on failure alike; the exception
    // goes no further than this function.
    UI::dismissLoading();
    co_return ok;
}

// After a successful reply: the callback, then the refresh of what the change affects.
QCoro::Task<bool> settle(bool ok, FriendAction::Done onSuccess, FollowUp followUp)
{
    if (!ok)
        co_return false;
    // The callback runs before the refresh, so it still sees the old published list.
    if (onSuccess)
        onSuccess();
    // The friend list refresh is awaited and the conversation reload is not. A caller of remove
    // therefore resumes after the refresh has ended, while a caller of top resumes without waiting
    // for the reload.
    if (followUp == FollowUp::FriendList)
        co_await core::logged(FriendAction::updateList(), lcFriend(), "friend list refresh");
    else if (followUp == FollowUp::ChatList)
        core::logged(ImMessageAction::queryChatList(), lcFriend(), "conversation list reload");
    co_return true;
}

QCoro::Task<bool> runOnUser(QCoro::Task<api::Reply> (*endpoint)(QString), QString userId,
                            FriendAction::Done onSuccess, FollowUp followUp, const char *what)
{
    // Checked before the mask is shown, so a missing id causes neither a flash of the mask nor a
    // request.
    if (userId.isEmpty()) {
        qCWarning(lcFriend).noquote() << what << "failed: no user id";
        co_return false;
    }
    const bool ok = co_await masked<QString>(endpoint, std::move(userId), what);
    co_return co_await settle(ok, std::move(onSuccess), followUp);
}

QCoro::Task<bool> runOnForm(QCoro::Task<api::Reply> (*endpoint)(RemarkForm), RemarkForm form,
                            FriendAction::Done onSuccess, FollowUp followUp, const char *what)
{
    const bool ok = co_await masked<RemarkForm>(endpoint, std::move(form), what);
    co_return co_await settle(ok, std::move(onSuccess), followUp);
}

} // namespace

QCoro::Task<bool> FriendAction::add(QString userId, Done onSuccess)
{
    const bool ok = co_await masked<QString>(api::addFriend, std::move(userId), "adding a friend");
    co_return co_await settle(ok, std::move(onSuccess), FollowUp::FriendList);
}

QCoro::Task<bool> FriendAction::remove(QString userId, Done onSuccess)
{
    co_return co_await runOnUser(api::deleteFriend, std::move(userId), std::move(onSuccess), FollowUp::FriendList,
                                 "deleting a friend");
}

QCoro::Task<bool> FriendAction::addToBlack(QString userId, Done onSuccess)
{
    co_return co_await runOnUser(api::friendAddToBlack, std::move(userId), std::move(onSuccess), FollowUp::FriendList,
                                 "adding to the blacklist");
}

QCoro::Task<bool> FriendAction::removeFromBlack(QString userId, Done onSuccess)
{
    co_return co_await runOnUser(api::friendRemoveFromBlack, std::move(userId), std::move(onSuccess), FollowUp::FriendList,
                                 "removing from the blacklist");
}

// Topping and reminders are columns of the conversation row, so these four actions reload the
// conversation list and leave the friend list alone.
QCoro::Task<bool> FriendAction::top(QString userId, Done onSuccess)
{
    co_return co_await runOnUser(api::friendSetTop, std::move(userId), std::move(onSuccess), FollowUp::ChatList,
                                 "topping");
}

QCoro::Task<bool> FriendAction::cancelTop(QString userId, Done onSuccess)
{
    co_return co_await runOnUser(api::friendCancelTop, std::move(userId), std::move(onSuccess), FollowUp::ChatList,
                                 "cancelling top");
}

QCoro::Task<bool> FriendAction::remind(QString userId, Done onSuccess)
{
    co_return co_await runOnUser(api::friendSetRemind, std::move(userId), std::move(onSuccess), FollowUp::ChatList,
                                 "reminders on");
}

QCoro::Task<bool> FriendAction::notRemind(QString userId, Done onSuccess)
{
    co_return co_await runOnUser(api::friendCancelRemind, std::move(userId), std::move(onSuccess), FollowUp::ChatList,
                                 "reminders off");
}

// Changes no local copy. Contacts::applyRemark puts the form into a profile, and updateUserInfo
// writes a profile to the caches; both are separate steps for the caller.
QCoro::Task<bool> FriendAction::remark(RemarkForm form, Done onSuccess)
{
    co_return co_await runOnForm(api::friendSetRemark, std::move(form), std::move(onSuccess), FollowUp::None,
                                 "setting a remark");
}

QCoro::Task<QVariantList> FriendAction::blackList()
{
    // Shows no mask and catches nothing: a failed request throws to the caller.
    co_return (co_await api::getFriendBlackList()).rows();
}

QCoro::Task<> FriendAction::queryList()
{
    // Taken before the database is opened, because the session can end during either of the two
    // waits below.
    const Session::Guard guard;
    co_await ImDb::open();
    const DbRows rows = co_await ContactModel().getData();
    // Another user's table, read before the session ended, is not this user's list.
    if (!guard.alive())
        co_return;
    QList<Contact> list;
    list.reserve(rows.size());
    for (const QVariantMap &row : rows)
        list.append(Contact::fromRow(row));
    ContactListModel::instance()->setContacts(list);
}

// A refresh holding number 5 finds 6 after its next check and stops before it writes to the table.
void FriendAction::forgetList()
{
    // A refresh still in flight belongs to the ended session: its answer is dropped.
    ++listGeneration();
    ContactListModel::instance()->setContacts({});
}

QCoro::Task<> FriendAction::updateList()
{
    // Taken before the first wait, so the order of the numbers is the order in which refreshes
    // started. If A takes 1 and B takes 2, A's reply is dropped even when it arrives last.
    const quint64 generation = ++listGeneration();
    // Publishes what is already stored, so the list has content while the request is under way.
    co_await queryList();
    const api::Reply reply = co_await api::getFriendList();
    // A refresh started after this one holds the newer list.
    if (generation != listGeneration())
        co_return;
    const QVariantList entries = reply.rows();
    co_await ImDb::open();
    // Checked again because opening the database is another wait, during which a newer refresh or
    // forgetList may have raised the counter.
    if (generation != listGeneration())
        co_return;
    const QList<Contact> contacts = Contact::listFromJson(entries);
    co_await ContactModel().replaceAll(contacts);
    for (const Contact &entry : contacts) {
        // Without an id the key would be a bare "_", which belongs to no user.
        if (entry.userId.isEmpty())
            continue;
        ChatChange values;
        values.title = entry.name;
        values.avatar = entry.avatar;
        // The row updates are started without being awaited, so the list below is published
        // without waiting for them.
        core::logged(ImMessageAction::updateChatData(QStringLiteral("_") + entry.userId, values), lcFriend(),
                     "conversation row update");
    }
    // Reads the table back instead of publishing the reply, so the model shows what was really
    // stored.
    co_await queryList();
}

namespace {

// Steps 1 to 4 of caching a profile, none of which waits.
QString cacheInMemory(QVariantMap &record)
{
    // The record is changed in place: the added "user_id" is still there when updateUserInfo
    // builds the ChatUser from it, so this function has to run first.
    const std::optional<Conversation> front = ChatLogic::frontChat();
    if (record.contains(QStringLiteral("id")))
        record.insert(QStringLiteral("user_id"), record.value(QStringLiteral("id")));
    const QString id = record.value(QStringLiteral("id")).toString();
    const QString key = QStringLiteral("_") + id;
    // The info is merged only if the open conversation is the one with this user, for example "_7"
    // for id 7; otherwise the profile would overwrite another chat's title and flags.
    if (!id.isEmpty() && front && (*front)->uuid == key) {
        QVariantMap merge{{QStringLiteral("uuid"), key}, {QStringLiteral("title"), displayName(record)}};
        static const QStringList keys{QStringLiteral("avatar"), QStringLiteral("is_friend"), QStringLiteral("is_black"),
                                      QStringLiteral("is_top"), QStringLiteral("remind"),    QStringLiteral("bio")};
        for (const QString &k : keys)
            merge.insert(k, record.value(k));
        ChatLogic::setInfo(ChatFacts::fromJson(merge));
    }
    // Replaces an entry that exists already and adds none for users who are not in the cache.
    if (Global::instance()->hasChatUser(id))
        Global::instance()->setChatUser(id, UserInfo::fromJson(record));
    return key;
}

// The conversation row's columns the record names; its flags count only as true or 1.
ChatChange rowChange(const QVariantMap &record)
{
    ChatChange change;
    change.title = displayName(record);
    change.avatar = core::idText(record.value(QStringLiteral("avatar")));
    change.isTop = core::isTrue(record.value(QStringLiteral("is_top")));
    change.remind = core::isTrue(record.value(QStringLiteral("remind")));
    return change;
}

} // namespace

QCoro::Task<> FriendAction::updateUserInfo(QVariantMap record)
{
    // Runs before the first wait, so the open chat shows the new profile without waiting for the
    // database.
    const QString key = cacheInMemory(record);
    co_await ImDb::open();
    const ChatUser user = ChatUser::fromJson(record);
    co_await ChatUserModel().save(user);
    // Started once the user's record is saved, and not awaited, so the conversation row below does
    // not wait for a request to the service.
    core::logged(updateList(), lcFriend(), "friend list refresh");
    const ChatChange change = rowChange(record);
    // Awaited, unlike its neighbours: the reload that follows has to read the row with its new
    // title and flags.
    co_await ImMessageAction::updateChatData(key, change);
    core::logged(ImMessageAction::queryChatList(), lcFriend(), "conversation list reload");
}

void FriendAction::resetForTest()
{
    // Call it with no refresh in flight: one that holds number 1 would count as the newest again
    // as soon as the next updateList raises 0 to 1.
    listGeneration() = 0;
}

FriendActionQml *FriendActionQml::create(QQmlEngine *, QJSEngine *)
{
    // Shared by every engine and kept under C++ ownership, so an engine that shuts down does not
    // delete it.
    static FriendActionQml *const self = new FriendActionQml;
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

QCoro::QmlTask FriendActionQml::add(const QString &userId)
{
    return FriendAction::add(userId);
}

QCoro::QmlTask FriendActionQml::top(const QString &userId, bool on)
{
    // QML passes the wanted state, not a toggle: true tops the conversation, false cancels it.
    return on ? FriendAction::top(userId) : FriendAction::cancelTop(userId);
}

QCoro::QmlTask FriendActionQml::remind(const QString &userId, bool on)
{
    return on ? FriendAction::remind(userId) : FriendAction::notRemind(userId);
}

void FriendActionQml::updateList()
{
    core::logged(FriendAction::updateList(), lcFriend(), "friend list refresh");
}
