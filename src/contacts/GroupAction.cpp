/*
 * Creates group conversations and sends membership changes to the service. Creation has its own
 * path: it posts the group, builds a conversation from the reply, stores a row unless one exists
 * and returns the conversation to open. The other requests share masked, which shows the loading
 * mask, turns an exception into false and runs the caller's callback. These requests refresh no
 * list themselves, so whatever must change on screen belongs in that callback. Replies that arrive
 * after the session has ended are treated as unsuccessful.
 */
#include "contacts/GroupAction_p.h"

#include "contacts/GroupRecords.h"

#include "messaging/ChatLogic.h"
#include "messaging/model/ChatModel.h"
#include "messaging/db/ImDb.h"
#include "messaging/ImMessageAction.h"
#include "core/Localization.h"
#include "core/Log.h"
#include "core/Request.h"
#include "core/Session.h"
#include "core/SharedRules.h"
#include "core/UI.h"
#include "core/api/chat_api.h"

#include <QLoggingCategory>
#include <QUrl>

namespace {

void warn(const char *what, const char *why)
{
    qCWarning(lcContacts).noquote() << what << why;
}

// The request under the loading mask; false when it failed (the request layer has shown why).
template<typename Arg>
QCoro::Task<bool> masked(QCoro::Task<api::Reply> (*endpoint)(Arg), Arg arg, GroupAction::Done onSuccess,
                         const char *what)
{
    UI::showLoading();
    // Taken before the request, so alive() afterwards speaks of the session that sent it.
    const Session::Guard guard;
    bool ok = true;
    try {
        co_await endpoint(std::move(arg));
    } catch (const std::exception &e) {
        ok = false;
        warn(what, e.what());
    }
    UI::dismissLoading();
    // An answer for a session that has ended changes nothing on screen.
    ok = ok && guard.alive();
    // Runs after the mask is gone, so a callback may open a dialog or change the page without the
    // mask over it.
    if (ok && onSuccess)
        onSuccess();
    co_return ok;
}

// What a failed creation says: the service's message, else the standard text.
QString failureText(const std::exception &e)
{
    // A RequestError with a message shows that message, and one without shows the translated
    // standard text. Any other exception, such as one thrown while the reply is converted, shows
    // its own what() text.
    if (const auto *r = dynamic_cast<const RequestError *>(&e))
        return r->message().isEmpty() ? lg(QStringLiteral("Failed to create group chat")) : r->message();
    return QString::fromUtf8(e.what());
}

} // namespace

QStringList GroupAction::memberIds(const QVariantList &contacts)
{
    QStringList ids;
    for (const QVariant &c : contacts) {
        const QVariant id = c.toMap().value(QStringLiteral("user_id"));
        // Keeps ids that are non-empty strings and skips the rest: user_id values "a", 7 and ""
        // give just "a". The order stays, and so do duplicates.
        if (id.typeId() == QMetaType::QString && !id.toString().isEmpty())
            ids << id.toString();
    }
    return ids;
}

// Opens the name dialog with the chosen contacts and sends nothing itself; the request is made by
// create, which needs the title.
void GroupAction::createGroup(QVariantList contacts)
{
    // Like the other dialogs it closes only through its buttons.
    auto shown = UI::widgetPopup(QStringLiteral("GroupNameDialog"),
                                 {{QStringLiteral("purpose"), QStringLiteral("create")},
                                  {QStringLiteral("contacts"), contacts}},
                                 false);
    Q_UNUSED(shown);
}

QCoro::Task<std::optional<Conversation>> GroupAction::create(QVariantList contacts, QString title)
{
    const api::NewGroup group{title, memberIds(contacts)};
    const Session::Guard guard;
    UI::showLoading();
    // Declared outside the try block because the conversation is built from it after the request's
    // errors have been dealt with.
    GroupCard made;
    try {
        const auto record = (co_await api::postCreateGroup(group)).record();
        UI::dismissLoading();
        // A reply without a record counts as a failure: the user gets the standard text and the
        // caller gets nothing.
        if (!record) {
            UI::dialog(lg(QStringLiteral("Failed to create group chat")));
            co_return std::nullopt;
        }
        made = GroupCard::fromCreated(*record);
    } catch (const std::exception &e) {
        UI::dismissLoading();
        UI::dialog(failureText(e));
        co_return std::nullopt;
    }
    // The group exists on the service by now, but its conversation must not be stored or opened
    // under another session.
    if (!guard.alive())
        co_return std::nullopt;

    Conversation chat = made.chat();
    // A new group shows its members' names.
    chat->showNick = true;
    // Starts as the built record, so a database error below costs the stored row but still gives
    // the caller a conversation to open.
    Conversation opened = chat;
    try {
        co_await ImDb::open();
        const QVariantList args{chat->uuid};
        const ModelFirst q{.whereArgs = args};
        const auto existing = co_await ChatModel().getFirst(QStringLiteral("uuid=?"), q);
        // A row already there stays as it is; the conversation opens from the built record.
        if (!existing && guard.alive())
            opened = co_await ImMessageAction::createChat(chat);
    } catch (const std::exception &e) {
        warn("group conversation row:", e.what());
    }
    // Covers the time spent in createChat, and also the path through the catch block.
    if (!guard.alive())
        co_return std::nullopt;
    // Comes after the row is written, so the reload can find the new group. The caller does not
    // wait for it.
    core::logged(ImMessageAction::queryChatList(), lcContacts(), "conversation list reload");
    co_return opened;
}

QCoro::Task<bool> GroupAction::invite(QString groupId, QVariantList contacts, Done onSuccess)
{
    // Contacts without a usable string id are dropped by memberIds, so the invitation may name
    // fewer people than were picked.
    const api::GroupMembers invited{groupId, memberIds(contacts)};
    co_return co_await masked<api::GroupMembers>(api::postInviteJoinGroup, invited, std::move(onSuccess),
                                                 "group invitation");
}

QCoro::Task<bool> GroupAction::join(QString groupId, Done onSuccess)
{
    co_return co_await masked<QString>(api::putJoinGroup, std::move(groupId), std::move(onSuccess), "joining a group");
}

// Takes the finished request, unlike invite: the caller fills in the member ids, and memberIds
// does not filter them here.
QCoro::Task<bool> GroupAction::remove(api::GroupMembers removed, Done onSuccess)
{
    co_return co_await masked<api::GroupMembers>(api::deleteGroupMembers, std::move(removed), std::move(onSuccess),
                                                 "removing group members");
}

QCoro::Task<bool> GroupAction::setAdmin(api::GroupMember member, Done onSuccess)
{
    co_return co_await masked<api::GroupMember>(api::putSetGroupAdmin, std::move(member), std::move(onSuccess),
                                                "setting an administrator");
}

QCoro::Task<bool> GroupAction::cancelAdmin(api::GroupMember member, Done onSuccess)
{
    co_return co_await masked<api::GroupMember>(api::putCancelGroupAdmin, std::move(member), std::move(onSuccess),
                                                "revoking an administrator");
}

QCoro::Task<bool> GroupAction::setGroupMemberStopChat(api::GroupSwitch muted, Done onSuccess)
{
    // The log text is fixed and does not depend on the value that the switch carries.
    co_return co_await masked<api::GroupSwitch>(api::postSetGroupMemberStopChat, std::move(muted), std::move(onSuccess),
                                                "muting a member");
}
