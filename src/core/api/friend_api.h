#pragma once

#include <QString>
#include <QVariantMap>
#include <QCoroTask>

namespace api {

// Contacts. Each completes with the decoded reply or fails with RequestError after
// Request has shown its feedback. Ids are sent as one percent-encoded path segment.

QCoro::Task<QVariantMap> getFriendList();                // no toast
QCoro::Task<QVariantMap> getFriendBlackList();           // no toast
QCoro::Task<QVariantMap> friendInfo(QString userId);     // no toast
QCoro::Task<QVariantMap> searchFriend(QVariantMap form); // "keyword"
QCoro::Task<QVariantMap> addFriend(QVariantMap form);    // "user_id"
QCoro::Task<QVariantMap> deleteFriend(QString userId);
QCoro::Task<QVariantMap> friendAddToBlack(QString userId);
QCoro::Task<QVariantMap> friendRemoveFromBlack(QString userId);
QCoro::Task<QVariantMap> friendSetTop(QString userId);
QCoro::Task<QVariantMap> friendCancelTop(QString userId);
QCoro::Task<QVariantMap> friendSetRemind(QString userId);
QCoro::Task<QVariantMap> friendCancelRemind(QString userId);
// "user_id", "name", "tag", "phone", "remark"
QCoro::Task<QVariantMap> friendSetRemark(QVariantMap form);

} // namespace api
