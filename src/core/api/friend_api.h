#pragma once

#include <QString>
#include "core/api/ApiTypes.h"

#include "core/Profile.h"

#include <QCoroTask>

namespace api {

// Contacts. Each completes with the decoded reply or fails with RequestError after
// Request has shown its feedback. Ids are sent as one percent-encoded path segment.

QCoro::Task<Reply> getFriendList();                // no toast
QCoro::Task<Reply> getFriendBlackList();           // no toast
QCoro::Task<Reply> friendInfo(QString userId);     // no toast
QCoro::Task<Reply> searchFriend(QString keyword);
QCoro::Task<Reply> addFriend(QString userId);
QCoro::Task<Reply> deleteFriend(QString userId);
QCoro::Task<Reply> friendAddToBlack(QString userId);
QCoro::Task<Reply> friendRemoveFromBlack(QString userId);
QCoro::Task<Reply> friendSetTop(QString userId);
QCoro::Task<Reply> friendCancelTop(QString userId);
QCoro::Task<Reply> friendSetRemind(QString userId);
QCoro::Task<Reply> friendCancelRemind(QString userId);
// Sends "user_id", "name", "tag", "phone", "remark" in that order.
QCoro::Task<Reply> friendSetRemark(RemarkForm form);

} // namespace api
