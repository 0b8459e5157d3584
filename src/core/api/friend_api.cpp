#include "core/api/friend_api.h"

#include "core/api/api_common_p.h"

using namespace api_detail;

namespace api {

namespace {
QString friendPath(const char *rest)
{
    return kPrefix + QStringLiteral("friend/") + QLatin1String(rest);
}

QCoro::Task<Reply> putWithId(const char *rest, QString userId)
{
    co_return Reply::fromBody(co_await Request::put(withId(QStringLiteral("friend/") + QLatin1String(rest), userId)));
}
} // namespace

QCoro::Task<Reply> getFriendList()
{
    return reply(Request::get(friendPath("list"), {}, false));
}

QCoro::Task<Reply> getFriendBlackList()
{
    return reply(Request::get(friendPath("black_list"), {}, false));
}

QCoro::Task<Reply> friendInfo(QString userId)
{
    co_return Reply::fromBody(co_await Request::get(withId(QStringLiteral("friend/info"), userId), {}, false));
}

QCoro::Task<Reply> searchFriend(QString keyword)
{
    return reply(Request::post(friendPath("search"), {{QStringLiteral("keyword"), keyword}}));
}

QCoro::Task<Reply> addFriend(QString userId)
{
    return reply(Request::post(friendPath("add"), {{QStringLiteral("user_id"), userId}}));
}

QCoro::Task<Reply> deleteFriend(QString userId)
{
    co_return Reply::fromBody(co_await Request::del(withId(QStringLiteral("friend/delete"), userId)));
}

QCoro::Task<Reply> friendAddToBlack(QString userId)
{
    return putWithId("black", std::move(userId));
}
QCoro::Task<Reply> friendRemoveFromBlack(QString userId)
{
    return putWithId("black_out", std::move(userId));
}
QCoro::Task<Reply> friendSetTop(QString userId)
{
    return putWithId("top", std::move(userId));
}
QCoro::Task<Reply> friendCancelTop(QString userId)
{
    return putWithId("cancel_top", std::move(userId));
}
QCoro::Task<Reply> friendSetRemind(QString userId)
{
    return putWithId("remind", std::move(userId));
}
QCoro::Task<Reply> friendCancelRemind(QString userId)
{
    return putWithId("cancel_remind", std::move(userId));
}

QCoro::Task<Reply> friendSetRemark(RemarkForm form)
{
    return reply(Request::postForm(friendPath("remark"),
                             Request::inOrder(form.toFields(),
                                              {QStringLiteral("user_id"), QStringLiteral("name"), QStringLiteral("tag"),
                                               QStringLiteral("phone"), QStringLiteral("remark")})));
}

} // namespace api
