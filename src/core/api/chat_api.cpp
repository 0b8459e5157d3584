#include "core/api/chat_api.h"

#include "core/api/api_common_p.h"
#include "core/Log.h"

#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QCoroSignal>

#include <exception>
#include <memory>

using namespace api_detail;

namespace api {

namespace {

QString chatPath(const char *rest)
{
    return kPrefix + QStringLiteral("chat/") + QLatin1String(rest);
}

QString chatPathWithId(const char *rest, const QString &id)
{
    return withId(QStringLiteral("chat/") + QLatin1String(rest), id);
}

QCoro::Task<Reply> putWithId(const char *rest, QString groupId)
{
    co_return Reply::fromBody(co_await Request::put(chatPathWithId(rest, groupId)));
}

// The forms as the service reads them; keys go in name order, as they always did.
QVariantMap pageQuery(const PageQuery &q)
{
    return {{QStringLiteral("keyword"), q.keyword},
            {QStringLiteral("page"), q.page},
            {QStringLiteral("pagesize"), q.pageSize}};
}

QVariantMap membersForm(const GroupMembers &g)
{
    return {{QStringLiteral("group_id"), g.groupId}, {QStringLiteral("members"), g.members}};
}

QVariantMap memberForm(const GroupMember &m)
{
    return {{QStringLiteral("group_id"), m.groupId}, {QStringLiteral("user_id"), m.userId}};
}

QVariantMap switchForm(const GroupSwitch &s)
{
    return {{QStringLiteral("id"), s.groupId}, {QStringLiteral("value"), s.value}};
}

QVariantMap textForm(const GroupText &t)
{
    return {{QStringLiteral("id"), t.groupId}, {QStringLiteral("title"), t.text}};
}

// One running chat-file upload; later callers for the same path wait on `finished`.
class Upload : public QObject
{
    Q_OBJECT
public:
    bool done = false;
    Reply reply;
    std::exception_ptr error;
signals:
    void finished();
};

QHash<QString, std::shared_ptr<Upload>> g_uploadTasks;

} // namespace

QCoro::Task<Reply> getGroupList(PageQuery query)
{
    return reply(Request::get(chatPath("group_list"), pageQuery(query), false));
}

QCoro::Task<Reply> postCreateGroup(NewGroup group)
{
    const FormFields form{{QStringLiteral("title"), group.title}, {QStringLiteral("members"), group.members}};
    return reply(Request::postForm(chatPath("create_group"), form, false));
}

QCoro::Task<Reply> getGroupInfo(QString groupId)
{
    co_return Reply::fromBody(co_await Request::get(chatPathWithId("group", groupId), {}, false));
}

QCoro::Task<Reply> getGroupSimpleInfo(QString groupId)
{
    co_return Reply::fromBody(co_await Request::get(chatPathWithId("group_simple_info", groupId)));
}

QCoro::Task<Reply> getUserGroupInfo(QString groupId)
{
    co_return Reply::fromBody(co_await Request::get(chatPathWithId("user_group", groupId), {}, false));
}

QCoro::Task<Reply> getGroupMembers(MembersQuery query)
{
    QVariantMap params = pageQuery(query.page);
    params.insert(QStringLiteral("group_id"), query.groupId);
    return reply(Request::get(chatPath("group_members"), params));
}

QCoro::Task<Reply> postInviteJoinGroup(GroupMembers invited)
{
    return reply(Request::post(chatPath("invite_join_group"), membersForm(invited)));
}

QCoro::Task<Reply> putJoinGroup(QString groupId)
{
    return putWithId("join_group", std::move(groupId));
}
QCoro::Task<Reply> putOutGroup(QString groupId)
{
    return putWithId("out_group", std::move(groupId));
}
QCoro::Task<Reply> putStopGroup(QString groupId)
{
    return putWithId("stop_group", std::move(groupId));
}

QCoro::Task<Reply> deleteGroupMembers(GroupMembers removed)
{
    return reply(Request::del(chatPath("group_member"), membersForm(removed), false));
}

QCoro::Task<Reply> putSetGroupAdmin(GroupMember member)
{
    return reply(Request::put(chatPath("set_group_admin"), memberForm(member)));
}

QCoro::Task<Reply> putCancelGroupAdmin(GroupMember member)
{
    return reply(Request::put(chatPath("cancel_group_admin"), memberForm(member)));
}

QCoro::Task<Reply> postSetGroupMemberStopChat(GroupSwitch muted)
{
    QVariantMap form = switchForm(muted);
    form.insert(QStringLiteral("user_id"), muted.userId);
    return reply(Request::post(chatPath("member_stop_chat"), form));
}

QCoro::Task<Reply> postUpdateGroupAllowInvite(GroupSwitch setting)
{
    return reply(Request::post(chatPath("allow_invite"), switchForm(setting)));
}
QCoro::Task<Reply> postUpdateGroupStopChat(GroupSwitch setting)
{
    return reply(Request::post(chatPath("stop_chat"), switchForm(setting)));
}
QCoro::Task<Reply> postUpdateGroupNeedValidate(GroupSwitch setting)
{
    return reply(Request::post(chatPath("need_validate"), switchForm(setting)));
}
QCoro::Task<Reply> postUpdateGroupCanAddFriend(GroupSwitch setting)
{
    return reply(Request::post(chatPath("can_add_friend"), switchForm(setting)));
}
QCoro::Task<Reply> postUpdateGroupShowNick(GroupSwitch setting)
{
    return reply(Request::post(chatPath("show_nick"), switchForm(setting)));
}
QCoro::Task<Reply> postUpdateGroupIsTop(GroupSwitch setting)
{
    return reply(Request::post(chatPath("is_top"), switchForm(setting)));
}
QCoro::Task<Reply> postUpdateGroupRemind(GroupSwitch setting)
{
    return reply(Request::post(chatPath("remind"), switchForm(setting)));
}
QCoro::Task<Reply> postUpdateGroupNick(GroupText text)
{
    return reply(Request::post(chatPath("nick"), textForm(text)));
}
QCoro::Task<Reply> postUpdateGroupName(GroupText text)
{
    return reply(Request::post(chatPath("update_group_name"), textForm(text)));
}
QCoro::Task<Reply> postUpdateGroupRemarkTitle(GroupText text)
{
    return reply(Request::post(chatPath("title"), textForm(text)));
}

QCoro::Task<Reply> uploadGroupAvatar(QString groupId, QString filePath)
{
    co_return Reply::fromBody(co_await Request::upload(chatPathWithId("update_group_logo", groupId), filePath));
}

QCoro::Task<Reply> offlineMessage()
{
    return reply(Request::get(chatPath("message"), {}, false));
}

QCoro::Task<Reply> uploadChatFile(QString filePath, Request::Progress onSendProgress)
{
    if (const auto running = g_uploadTasks.value(filePath)) {
        if (!running->done)
            co_await qCoro(running.get(), &Upload::finished);
        if (running->error)
            std::rethrow_exception(running->error);
        co_return Reply(running->reply); // a copy: QCoro moves from lvalues
    }

    const auto upload = std::make_shared<Upload>();
    g_uploadTasks.insert(filePath, upload);
    try {
        upload->reply = Reply::fromBody(co_await Request::upload(chatPath("upload"), filePath, std::move(onSendProgress)));
    } catch (...) {
        upload->error = std::current_exception();
    }
    g_uploadTasks.remove(filePath);
    upload->done = true;
    emit upload->finished();
    if (upload->error)
        std::rethrow_exception(upload->error);
    co_return Reply(upload->reply); // a copy: later waiters still read it
}

bool isFileUploading(const QString &filePath)
{
    qCDebug(lcApi) << "chat-file uploads running:" << g_uploadTasks.size();
    return g_uploadTasks.contains(filePath);
}

#include "chat_api.moc"

} // namespace api
