#include "core/api/friend_api.h"

#include "core/api/api_common_p.h"

using namespace api_detail;

namespace api {

namespace {
QString friendPath(const char *rest)
{
    return kPrefix + QStringLiteral("friend/") + QLatin1String(rest);
}

QCoro::Task<QVariantMap> putWithId(const char *rest, QString userId)
{
    co_return co_await Request::put(withId(QStringLiteral("friend/") + QLatin1String(rest), userId));
}
} // namespace

QCoro::Task<QVariantMap> getFriendList()
{
    return Request::get(friendPath("list"), {}, false);
}

QCoro::Task<QVariantMap> getFriendBlackList()
{
    return Request::get(friendPath("black_list"), {}, false);
}

QCoro::Task<QVariantMap> friendInfo(QString userId)
{
    co_return co_await Request::get(withId(QStringLiteral("friend/info"), userId), {}, false);
}

QCoro::Task<QVariantMap> searchFriend(QVariantMap form)
{
    return Request::post(friendPath("search"), std::move(form));
}

QCoro::Task<QVariantMap> addFriend(QVariantMap form)
{
    return Request::post(friendPath("add"), std::move(form));
}

QCoro::Task<QVariantMap> deleteFriend(QString userId)
{
    co_return co_await Request::del(withId(QStringLiteral("friend/delete"), userId));
}

QCoro::Task<QVariantMap> friendAddToBlack(QString userId)
{
    return putWithId("black", std::move(userId));
}
QCoro::Task<QVariantMap> friendRemoveFromBlack(QString userId)
{
    return putWithId("black_out", std::move(userId));
}
QCoro::Task<QVariantMap> friendSetTop(QString userId)
{
    return putWithId("top", std::move(userId));
}
QCoro::Task<QVariantMap> friendCancelTop(QString userId)
{
    return putWithId("cancel_top", std::move(userId));
}
QCoro::Task<QVariantMap> friendSetRemind(QString userId)
{
    return putWithId("remind", std::move(userId));
}
QCoro::Task<QVariantMap> friendCancelRemind(QString userId)
{
    return putWithId("cancel_remind", std::move(userId));
}

QCoro::Task<QVariantMap> friendSetRemark(QVariantMap form)
{
    return Request::postForm(friendPath("remark"),
                             Request::inOrder(form,
                                              {QStringLiteral("user_id"), QStringLiteral("name"), QStringLiteral("tag"),
                                               QStringLiteral("phone"), QStringLiteral("remark")}));
}

} // namespace api
