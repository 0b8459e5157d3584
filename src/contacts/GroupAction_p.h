#pragma once

#include "core/api/ApiTypes.h"
#include "messaging/db/Records.h"

#include <QStringList>
#include <QVariantList>

#include <QCoroTask>

#include <functional>
#include <optional>

// The signed-in user's group-membership operations on the service. Each one shows the
// loading mask for the length of its request and completes with whether it succeeded; a
// failure has already been shown by the request layer, and the caller's page stays as it
// was. Refreshing what a change affects is the caller's work.
class GroupAction
{
public:
    using Done = std::function<void()>;

    // The "user_id" texts of picked contacts, in their order; others are skipped.
    static QStringList memberIds(const QVariantList &contacts);

    // Opens the name dialog for a group of these contacts (possibly none).
    static void createGroup(QVariantList contacts);
    // The creation behind the dialog's "Confirm": the new group's conversation once its
    // conversation row exists (or could not be written), or nothing after a failure,
    // which a dialog has reported. The conversation list reloads; the caller opens the chat.
    static QCoro::Task<std::optional<Conversation>> create(QVariantList contacts, QString title);

    static QCoro::Task<bool> invite(QString groupId, QVariantList contacts, Done onSuccess = {});
    static QCoro::Task<bool> join(QString groupId, Done onSuccess = {});
    // Without the request layer's toast.
    static QCoro::Task<bool> remove(api::GroupMembers removed, Done onSuccess = {});
    static QCoro::Task<bool> setAdmin(api::GroupMember member, Done onSuccess = {});
    static QCoro::Task<bool> cancelAdmin(api::GroupMember member, Done onSuccess = {});
    // A member's switch: true mutes.
    static QCoro::Task<bool> setGroupMemberStopChat(api::GroupSwitch muted, Done onSuccess = {});
};
