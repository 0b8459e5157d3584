#pragma once

#include "core/Request.h"

#include <QString>
#include <QVariantMap>
#include <QCoroTask>

namespace api {

// Groups, chat files and missed messages. Each completes with the decoded reply or
// fails with RequestError after Request has shown its feedback. Ids are sent as one
// percent-encoded path segment; "members" lists go as one field per user id.

QCoro::Task<QVariantMap> getGroupList(QVariantMap query);   // "keyword", "page", "pagesize"; no toast
QCoro::Task<QVariantMap> postCreateGroup(QVariantMap form); // "title", "members"; no toast
QCoro::Task<QVariantMap> getGroupInfo(QString groupId);     // no toast
QCoro::Task<QVariantMap> getGroupSimpleInfo(QString groupId);
QCoro::Task<QVariantMap> getUserGroupInfo(QString groupId);     // no toast
QCoro::Task<QVariantMap> getGroupMembers(QVariantMap query);    // "group_id", "page", "pagesize", "keyword"
QCoro::Task<QVariantMap> postInviteJoinGroup(QVariantMap form); // "group_id", "members"
QCoro::Task<QVariantMap> putJoinGroup(QString groupId);
QCoro::Task<QVariantMap> putOutGroup(QString groupId);
QCoro::Task<QVariantMap> putStopGroup(QString groupId);
QCoro::Task<QVariantMap> deleteGroupMembers(QVariantMap form);         // "group_id", "members"; no toast
QCoro::Task<QVariantMap> putSetGroupAdmin(QVariantMap form);           // "group_id", "user_id"
QCoro::Task<QVariantMap> putCancelGroupAdmin(QVariantMap form);        // "group_id", "user_id"
QCoro::Task<QVariantMap> postSetGroupMemberStopChat(QVariantMap form); // "id", "user_id", "value"
// Group switches: "id" (group id) and "value" (a boolean).
QCoro::Task<QVariantMap> postUpdateGroupAllowInvite(QVariantMap form);
QCoro::Task<QVariantMap> postUpdateGroupStopChat(QVariantMap form);
QCoro::Task<QVariantMap> postUpdateGroupNeedValidate(QVariantMap form);
QCoro::Task<QVariantMap> postUpdateGroupCanAddFriend(QVariantMap form);
QCoro::Task<QVariantMap> postUpdateGroupShowNick(QVariantMap form);
QCoro::Task<QVariantMap> postUpdateGroupIsTop(QVariantMap form);
QCoro::Task<QVariantMap> postUpdateGroupRemind(QVariantMap form);
// "id" and "title": the user's nickname in the group, the group's name, the user's remark.
QCoro::Task<QVariantMap> postUpdateGroupNick(QVariantMap form);
QCoro::Task<QVariantMap> postUpdateGroupName(QVariantMap form);
QCoro::Task<QVariantMap> postUpdateGroupRemarkTitle(QVariantMap form);
QCoro::Task<QVariantMap> uploadGroupAvatar(QString groupId, QString filePath);
// "data" is the encrypted envelope of the missed messages; no toast.
QCoro::Task<QVariantMap> offlineMessage();
// One upload per path at a time: a second call for a path still uploading waits for
// the running one and gets its reply (its own progress callback is not attached).
QCoro::Task<QVariantMap> uploadChatFile(QString filePath, Request::Progress onSendProgress = {});
bool isFileUploading(const QString &filePath);

} // namespace api
