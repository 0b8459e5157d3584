/*
 * Runs the group pages' requests and carries their results into the open chat's info, the stored
 * conversation row and the conversation list. A call from QML enters through GroupsQml, which
 * starts a coroutine in the Groups namespace or in GroupAction and wraps its result in a QVariant.
 * Local state is changed only after the service has answered, and where a session guard is held,
 * only after that guard has been consulted. Coroutine parameters are taken by value, since the
 * caller's references may be gone once the first wait begins.
 */
#include "contacts/Groups_p.h"

#include "core/AppRouter.h"
#include "messaging/ChatLogic.h"
#include "messaging/FileAction.h"
#include "contacts/GroupAction_p.h"
#include "messaging/ImMessageAction.h"
#include "core/Log.h"
#include "core/Session.h"
#include "core/SharedRules.h"
#include "core/JsonNumber.h"
#include "shell/frame/ShellPages.h"
#include "core/UI.h"
#include "core/api/chat_api.h"

#include <QHash>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QSet>
#include <QUrl>

#include <cmath>

namespace {

const QString kQml = QStringLiteral("qrc:/Kavrel/Contacts/");
const QString kGroupId = QStringLiteral("group_id");

void warn(const char *what, const char *why)
{
    qCWarning(lcContacts).noquote() << what << why;
}

using Endpoint = QCoro::Task<api::Reply> (*)(api::GroupSwitch);

// The keys listed here define what isKnownSwitch accepts. Each also needs a value from
// GroupSettings::switchValue, because setSwitch refuses a key that lacks either one; a new switch
// therefore has to be added in both places.
const QHash<QString, Endpoint> &switchEndpoints()
{
    static const QHash<QString, Endpoint> endpoints{
        {QStringLiteral("can_add_friend"), api::postUpdateGroupCanAddFriend},
        {QStringLiteral("need_validate"), api::postUpdateGroupNeedValidate},
        {QStringLiteral("stop_chat"), api::postUpdateGroupStopChat},
        {QStringLiteral("allow_invite"), api::postUpdateGroupAllowInvite},
        {QStringLiteral("remind"), api::postUpdateGroupRemind},
        {QStringLiteral("is_top"), api::postUpdateGroupIsTop},
        {QStringLiteral("show_nick"), api::postUpdateGroupShowNick},
    };
    return endpoints;
}

// Awaits a list request and reduces its reply to rows and a last page. A std::exception, an ended
// session and an unreadable last page all give the same empty result, so callers need just one
// failure check. `what` is kept as a bare pointer across the wait, so it must outlive the request,
// as the string literals passed here do.
QCoro::Task<std::optional<Groups::Page>> paged(QCoro::Task<api::Reply> request, const char *what)
{
    const Session::Guard guard;
    try {
        const api::Reply reply = co_await std::move(request);
        if (!guard.alive())
            co_return std::nullopt;
        // Without this check a malformed reply would have to pass as some page count, and a list
        // could seem to end too early.
        const auto last = core::wholeNumber(reply.lastPage);
        if (!last) {
            warn(what, "a reply without its last page");
            co_return std::nullopt;
        }
        Groups::Page page;
        page.rows = reply.rows();
        page.lastPage = *last;
        co_return page;
    } catch (const std::exception &e) {
        warn(what, e.what());
        co_return std::nullopt;
    }
}

} // namespace

namespace Groups {

void install()
{
    // Each name serves both as the route and as the file name: "GroupInfoPage" is loaded from
    // GroupInfoPage.qml under kQml. Renaming a page means changing its file and its callers
    // together.
    for (const char *page : {"GroupChatInfoPage", "GroupMembersPage", "GroupMembersManagePage", "GroupChatsPage",
                             "GroupInfoPage", "GroupNameDialog"}) {
        const QString name = QString::fromLatin1(page);
        AppRouter::registerPage(name, QUrl(kQml + name + QStringLiteral(".qml")));
    }
    Shell::setCreateGroupHandler([](const QVariantList &contacts) { GroupAction::createGroup(contacts); });
}

// The key of a group's conversation: "<group id>_".
QString chatKeyOf(const QString &groupId)
{
    return ChatKey::of({{kGroupId, groupId}, {QStringLiteral("user_id"), QString()}});
}

bool isPersonalSwitch(const QString &key)
{
    return key == QLatin1String("remind") || key == QLatin1String("is_top") || key == QLatin1String("show_nick");
}

bool isKnownSwitch(const QString &key)
{
    return switchEndpoints().contains(key);
}

// Fetches the record, then spreads it outwards: first the open chat's info, then the conversation
// row, then the list. An exception while the row is written also ends in an empty result, although
// the chat's info has been merged by then.
QCoro::Task<std::optional<GroupSettings>> loadInfo(QString groupId)
{
    const Session::Guard guard;
    try {
        const auto reply = (co_await api::getGroupInfo(groupId)).record();
        // Tested before anything is stored, so that a late reply isn't written into a session that
        // has since ended.
        if (!guard.alive() || !reply)
            co_return std::nullopt;
        const GroupSettings record = GroupSettings::fromJson(*reply);
        const ChatFacts facts = record.toFacts();
        ChatLogic::setInfo(facts);
        ChatChange change;
        change.title = record.title;
        change.avatar = record.avatar;
        change.isTop = record.isTop;
        // The row gets false for an unknown remind, while the facts merged above keep it unknown.
        change.remind = record.remind.value_or(false);
        change.showNick = record.showNick;
        co_await ImMessageAction::updateChatData(facts.key(), change);
        // Not awaited: the page gets its record without waiting for the list to reload.
        core::logged(ImMessageAction::queryChatList(), lcContacts(), "conversation list reload");
        co_return record;
    } catch (const std::exception &e) {
        warn("group record load failed:", e.what());
        co_return std::nullopt;
    }
}

// Sends the value that the record already holds under the key. For "is_top" with isTop true, the
// service gets the group id and true, the whole record is merged into the open chat, and the row's
// isTop is set to true. On failure nothing local has been touched, so the caller can go back to
// its earlier record.
QCoro::Task<bool> setSwitch(GroupSettings record, QString key)
{
    const Endpoint endpoint = switchEndpoints().value(key);
    const std::optional<bool> value = record.switchValue(key);
    // Both lookups must succeed before a request goes out; an unknown key gives a null endpoint,
    // which must not be called.
    if (!endpoint || !value)
        co_return false;
    // The member id that setMuted fills in the same form is left at its default, since this switch
    // concerns the whole group.
    const api::GroupSwitch form{record.groupId, *value};
    const Session::Guard guard;
    try {
        co_await endpoint(form);
    } catch (const std::exception &e) {
        warn("group switch failed:", e.what());
        co_return false;
    }
    if (!guard.alive())
        co_return false;
    const ChatFacts facts = record.toFacts();
    ChatLogic::setInfo(facts);
    // The row has its own try because the service has accepted the change by now: a failed local
    // write is logged, and the result stays true.
    if (isPersonalSwitch(key)) {
        try {
            ChatChange change;
            // The last branch takes whatever isPersonalSwitch lets through besides the first two
            // keys. A fourth personal key needs its own branch here, or its value would land in
            // showNick.
            if (key == QLatin1String("remind"))
                change.remind = *value;
            else if (key == QLatin1String("is_top"))
                change.isTop = *value;
            else
                change.showNick = *value;
            co_await ImMessageAction::updateChatData(facts.key(), change);
        } catch (const std::exception &e) {
            warn("conversation row update failed:", e.what());
        }
    }
    co_return true;
}

// Only the title and the avatar reach the open chat, while the row receives the whole change.
// Exceptions are not caught here; rename and changeLogo wrap the call in core::logged.
QCoro::Task<> updateInfo(QString groupId, ChatChange change)
{
    ChatFacts facts;
    facts.groupId = groupId;
    facts.userId = QString();
    facts.title = change.title;
    facts.avatar = change.avatar;
    ChatLogic::setInfo(facts);
    co_await ImMessageAction::updateChatData(facts.key(), change);
    core::logged(ImMessageAction::queryChatList(), lcContacts(), "conversation list reload");
}

// The flag picks the endpoint and nothing else: both kinds of name travel in the same form and end
// up as the local title.
QCoro::Task<bool> rename(QString groupId, QString title, bool forEveryone)
{
    const api::GroupText form{groupId, title};
    const Session::Guard guard;
    UI::showLoading();
    try {
        if (forEveryone)
            co_await api::postUpdateGroupName(form);
        else
            co_await api::postUpdateGroupRemarkTitle(form);
    } catch (const std::exception &e) {
        UI::dismissLoading();
        warn("group rename failed:", e.what());
        co_return false;
    }
    // The mask is taken down before the guard is consulted, so it can't stay up when the session
    // has ended meanwhile.
    UI::dismissLoading();
    if (!guard.alive())
        co_return false;
    ChatChange change;
    change.title = title;
    co_await core::logged(updateInfo(groupId, change), lcContacts(), "group title");
    co_return true;
}

// Holds no session guard because nothing local is written after the request; showing the new
// nickname is left to the caller.
QCoro::Task<bool> setNick(QString groupId, QString nick)
{
    const api::GroupText form{groupId, nick};
    UI::showLoading();
    try {
        co_await api::postUpdateGroupNick(form);
    } catch (const std::exception &e) {
        UI::dismissLoading();
        warn("group nickname failed:", e.what());
        co_return false;
    }
    UI::dismissLoading();
    co_return true;
}

// Picks, uploads, then stores the address the service returned. Empty text stands for a cancelled
// pick, a failed upload, an ended session or a reply without an address. An exception from the
// picker is not caught here but in logoTask.
QCoro::Task<QString> changeLogo(QString groupId)
{
    const QStringList files = co_await FileAction::chooseImage();
    if (files.isEmpty())
        co_return QString();
    const Session::Guard guard;
    // Shown only once a picture has been chosen, so the mask doesn't cover the time spent in the
    // picker.
    UI::showLoading();
    QString address;
    try {
        address = (co_await api::uploadGroupAvatar(groupId, files.first())).fileAddress();
    } catch (const std::exception &e) {
        UI::dismissLoading();
        warn("group logo upload failed:", e.what());
        co_return QString();
    }
    UI::dismissLoading();
    if (!guard.alive() || address.isEmpty())
        co_return QString();
    ChatChange change;
    change.avatar = address;
    co_await core::logged(updateInfo(groupId, change), lcContacts(), "group logo");
    co_return address;
}

// Empties the message list in memory before the stored records, then waits for the conversation
// list, so completion means that the list has been reloaded too. Exceptions pass on to clearTask.
QCoro::Task<> clearRecords(QString groupId)
{
    ChatLogic::clearMessageList(chatKeyOf(groupId));
    co_await ImMessageAction::cleanChat(QString(), false, groupId, QString());
    co_await ImMessageAction::queryChatList();
}

// The local conversation goes only after the service has accepted the request. An exception at any
// step, the local deletion and the list reload included, gives false and leaves the pages open.
QCoro::Task<bool> leave(QString groupId, bool dissolve)
{
    const Session::Guard guard;
    UI::showLoading();
    try {
        if (dissolve)
            co_await api::putStopGroup(groupId);
        else
            co_await api::putOutGroup(groupId);
        guard.check();
        co_await ImMessageAction::deleteChat(chatKeyOf(groupId));
        co_await ImMessageAction::queryChatList();
    } catch (const std::exception &e) {
        UI::dismissLoading();
        warn("leaving a group failed:", e.what());
        co_return false;
    }
    UI::dismissLoading();
    // Reached on success alone: the open pages may still show the group that was just left.
    AppRouter::clear();
    co_return true;
}

// The query is a named local, so it lives in the coroutine's frame until the whole fetch has
// finished.
QCoro::Task<std::optional<Page>> members(QString groupId, int page, QString keyword)
{
    // Braced values stay out of co_await expressions (a g++ 12 coroutine fault).
    const api::MembersQuery query{groupId, {keyword, page, kPageSize}};
    co_return co_await paged(api::getGroupMembers(query), "group members fetch:");
}

QCoro::Task<std::optional<Page>> groupList(QString keyword, int page)
{
    const api::PageQuery query{keyword, page, kPageSize};
    co_return co_await paged(api::getGroupList(query), "group list fetch:");
}

// A reply without a record and a failed request both end in the empty result below; only the
// failure is logged. No guard is needed, as nothing is stored.
QCoro::Task<std::optional<GroupCard>> simpleInfo(QString groupId)
{
    try {
        if (auto card = (co_await api::getGroupSimpleInfo(groupId)).record())
            co_return GroupCard::fromJson(*card);
    } catch (const std::exception &e) {
        warn("group card fetch failed:", e.what());
    }
    co_return std::nullopt;
}

// Steps back by the removed count in pages, rounded up, and never below page 1. From page 3, one
// removal gives (1 + 39) / 40 = 1 step, so page 2; 41 removals give 80 / 40 = 2 steps, so page 1.
// Rounding down would leave the page unchanged for fewer than 40 removals and skip the members who
// moved forward.
int pageAfterRemoval(int page, int removed)
{
    if (removed <= 0)
        return std::max(page, 1);
    const int back = (removed + kPageSize - 1) / kPageSize;
    return std::max(page - back, 1);
}

// Works on its own copy of the list and keeps the order. With users 1 and 2 listed, incoming rows
// 2, 3, 3 give 1, 2, 3. For a user already present the older row stays, so this adds members but
// doesn't refresh them.
QVariantList mergeRows(QVariantList list, const QVariantList &rows)
{
    if (list.isEmpty())
        return rows;
    QSet<QString> seen;
    for (const QVariant &r : std::as_const(list))
        seen.insert(GroupMember::fromJson(r.toMap()).userId);
    for (const QVariant &r : rows) {
        const QString id = GroupMember::fromJson(r.toMap()).userId;
        if (seen.contains(id))
            continue;
        // Recorded at once, so that a user repeated within the incoming rows is dropped as well.
        seen.insert(id);
        list.append(r);
    }
    return list;
}

} // namespace Groups

// ---------------------------------------------------------------------------------

namespace {

// Gives QML a plain true or false in every outcome: a std::exception that escapes the operation is
// logged and becomes false.
QCoro::Task<QVariant> boolTask(QCoro::Task<bool> task)
{
    try {
        co_return QVariant(co_await task);
    } catch (const std::exception &e) {
        warn("group operation failed:", e.what());
        co_return QVariant(false);
    }
}

// Record must be a registered metatype, or QVariant::fromValue won't compile; GroupSettings and
// GroupCard are declared so in their header. No record and a failure look alike to QML.
template <typename Record>
QCoro::Task<QVariant> recordTask(QCoro::Task<std::optional<Record>> task)
{
    try {
        const auto record = co_await task;
        co_return record ? QVariant::fromValue(*record) : QVariant();
    } catch (const std::exception &e) {
        warn("group operation failed:", e.what());
        co_return QVariant();
    }
}

// Has no catch of its own because paged already turns a failed request into an empty result.
QCoro::Task<QVariant> pageTask(QCoro::Task<std::optional<Groups::Page>> task)
{
    const auto page = co_await task;
    if (!page)
        co_return QVariant();
    co_return QVariant(QVariantMap{{QStringLiteral("rows"), page->rows}, {QStringLiteral("lastPage"), page->lastPage}});
}

// Hands over the conversation as a map; an invalid QVariant tells QML that no group was created.
QCoro::Task<QVariant> createTask(QVariantList contacts, QString title)
{
    try {
        const auto chat = co_await GroupAction::create(std::move(contacts), std::move(title));
        co_return chat ? QVariant(chat->toMap()) : QVariant();
    } catch (const std::exception &e) {
        warn("group creation failed:", e.what());
        co_return QVariant();
    }
}

// Failure is reported as empty text, the same value as a cancelled pick, so QML can always treat
// the result as a string.
QCoro::Task<QVariant> logoTask(QString groupId)
{
    try {
        co_return QVariant(co_await Groups::changeLogo(std::move(groupId)));
    } catch (const std::exception &e) {
        warn("group logo failed:", e.what());
        co_return QVariant(QString());
    }
}

// clearRecords has no result of its own, so finishing without an exception counts as success.
QCoro::Task<QVariant> clearTask(QString groupId)
{
    try {
        co_await Groups::clearRecords(std::move(groupId));
        co_return QVariant(true);
    } catch (const std::exception &e) {
        warn("clearing group records failed:", e.what());
        co_return QVariant(false);
    }
}

} // namespace

// The factory the QML engine calls for the singleton, apart from the overload that creates a
// group. The object is made once and shared by any further engine; C++ ownership is set because an
// engine would otherwise delete it on shutdown.
GroupsQml *GroupsQml::create(QQmlEngine *, QJSEngine *)
{
    static GroupsQml *const self = new GroupsQml;
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

// The arguments are copied into the coroutine's parameters, so the references from QML need only
// last for this call.
QCoro::QmlTask GroupsQml::create(const QVariantList &contacts, const QString &title)
{
    return createTask(contacts, title);
}

void GroupsQml::createGroup(const QVariantList &contacts)
{
    GroupAction::createGroup(contacts);
}

// No success callback is passed, here or in the calls below: QML acts on the completed task
// instead.
QCoro::QmlTask GroupsQml::invite(const QString &groupId, const QVariantList &contacts)
{
    return boolTask(GroupAction::invite(groupId, contacts));
}

QCoro::QmlTask GroupsQml::join(const QString &groupId)
{
    return boolTask(GroupAction::join(groupId));
}

QCoro::QmlTask GroupsQml::removeMembers(const QString &groupId, const QStringList &userIds)
{
    return boolTask(GroupAction::remove({groupId, userIds}));
}

// The service has separate requests for granting and revoking, so the flag chooses between two
// calls; only the chosen one is started.
QCoro::QmlTask GroupsQml::setAdmin(const QString &groupId, const QString &userId, bool on)
{
    const api::GroupMember member{groupId, userId};
    return boolTask(on ? GroupAction::setAdmin(member) : GroupAction::cancelAdmin(member));
}

// The order inside the braces matters: the switch value comes second and the member's id last.
QCoro::QmlTask GroupsQml::setMuted(const QString &groupId, const QString &userId, bool muted)
{
    return boolTask(GroupAction::setGroupMemberStopChat({groupId, muted, userId}));
}

QCoro::QmlTask GroupsQml::loadInfo(const QString &groupId)
{
    return recordTask(Groups::loadInfo(groupId));
}

// Takes no value argument: the record must come with the new one set, as withSwitch returns it.
QCoro::QmlTask GroupsQml::setSwitch(const GroupSettings &record, const QString &key)
{
    return boolTask(Groups::setSwitch(record, key));
}

QCoro::QmlTask GroupsQml::rename(const QString &groupId, const QString &title, bool forEveryone)
{
    return boolTask(Groups::rename(groupId, title, forEveryone));
}

QCoro::QmlTask GroupsQml::setNick(const QString &groupId, const QString &nick)
{
    return boolTask(Groups::setNick(groupId, nick));
}

QCoro::QmlTask GroupsQml::changeLogo(const QString &groupId)
{
    return logoTask(groupId);
}

QCoro::QmlTask GroupsQml::clearRecords(const QString &groupId)
{
    return clearTask(groupId);
}

QCoro::QmlTask GroupsQml::leave(const QString &groupId, bool dissolve)
{
    return boolTask(Groups::leave(groupId, dissolve));
}

// Pages count from 1, the lowest number pageAfterRemoval returns.
QCoro::QmlTask GroupsQml::members(const QString &groupId, int page, const QString &keyword)
{
    return pageTask(Groups::members(groupId, page, keyword));
}

QCoro::QmlTask GroupsQml::groupList(const QString &keyword, int page)
{
    return pageTask(Groups::groupList(keyword, page));
}

QCoro::QmlTask GroupsQml::simpleInfo(const QString &groupId)
{
    return recordTask(Groups::simpleInfo(groupId));
}
