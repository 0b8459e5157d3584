#pragma once

#include "core/api/ApiTypes.h"

#include <QString>
#include <QCoroTask>

namespace api {

// Groups, chat files and missed messages. Each completes with the decoded reply or
// fails with RequestError after Request has shown its feedback. Ids are sent as one
// percent-encoded path segment; "members" lists go as one field per user id.

QCoro::Task<Reply> getGroupList(PageQuery query); // no toast
QCoro::Task<Reply> postCreateGroup(NewGroup group); // no toast
QCoro::Task<Reply> getGroupInfo(QString groupId);     // no toast
QCoro::Task<Reply> getGroupSimpleInfo(QString groupId);
QCoro::Task<Reply> getUserGroupInfo(QString groupId);     // no toast
QCoro::Task<Reply> getGroupMembers(MembersQuery query);
QCoro::Task<Reply> postInviteJoinGroup(GroupMembers invited);
QCoro::Task<Reply> putJoinGroup(QString groupId);
QCoro::Task<Reply> putOutGroup(QString groupId);
QCoro::Task<Reply> putStopGroup(QString groupId);
QCoro::Task<Reply> deleteGroupMembers(GroupMembers removed); // no toast
QCoro::Task<Reply> putSetGroupAdmin(GroupMember member);
QCoro::Task<Reply> putCancelGroupAdmin(GroupMember member);
QCoro::Task<Reply> postSetGroupMemberStopChat(GroupSwitch muted); // with its userId
// The group's own switches (no userId).
QCoro::Task<Reply> postUpdateGroupAllowInvite(GroupSwitch setting);
QCoro::Task<Reply> postUpdateGroupStopChat(GroupSwitch setting);
QCoro::Task<Reply> postUpdateGroupNeedValidate(GroupSwitch setting);
QCoro::Task<Reply> postUpdateGroupCanAddFriend(GroupSwitch setting);
QCoro::Task<Reply> postUpdateGroupShowNick(GroupSwitch setting);
QCoro::Task<Reply> postUpdateGroupIsTop(GroupSwitch setting);
QCoro::Task<Reply> postUpdateGroupRemind(GroupSwitch setting);
// The user's nickname in the group, the group's name, the user's name for it.
QCoro::Task<Reply> postUpdateGroupNick(GroupText text);
QCoro::Task<Reply> postUpdateGroupName(GroupText text);
QCoro::Task<Reply> postUpdateGroupRemarkTitle(GroupText text);
QCoro::Task<Reply> uploadGroupAvatar(QString groupId, QString filePath);
// Its data is the encrypted envelope of the missed messages; no toast.
QCoro::Task<Reply> offlineMessage();
// One upload per path at a time: a second call for a path still uploading waits for
// the running one and gets its reply (its own progress callback is not attached).
QCoro::Task<Reply> uploadChatFile(QString filePath, Request::Progress onSendProgress = {});
bool isFileUploading(const QString &filePath);

} // namespace api
