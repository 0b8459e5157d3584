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

QCoro::Task<QVariantMap> putWithId(const char *rest, QString groupId)
{
    co_return co_await Request::put(chatPathWithId(rest, groupId));
}

// One running chat-file upload; later callers for the same path wait on `finished`.
class Upload : public QObject
{
    Q_OBJECT
public:
    bool done = false;
    QVariantMap reply;
    std::exception_ptr error;
signals:
    void finished();
};

QHash<QString, std::shared_ptr<Upload>> g_uploadTasks;

} // namespace

QCoro::Task<QVariantMap> getGroupList(QVariantMap query)
{
    return Request::get(chatPath("group_list"), std::move(query), false);
}

QCoro::Task<QVariantMap> postCreateGroup(QVariantMap form)
{
    return Request::postForm(chatPath("create_group"),
                             Request::inOrder(form, {QStringLiteral("title"), QStringLiteral("members")}), false);
}

QCoro::Task<QVariantMap> getGroupInfo(QString groupId)
{
    co_return co_await Request::get(chatPathWithId("group", groupId), {}, false);
}

QCoro::Task<QVariantMap> getGroupSimpleInfo(QString groupId)
{
    co_return co_await Request::get(chatPathWithId("group_simple_info", groupId));
}

QCoro::Task<QVariantMap> getUserGroupInfo(QString groupId)
{
    co_return co_await Request::get(chatPathWithId("user_group", groupId), {}, false);
}

QCoro::Task<QVariantMap> getGroupMembers(QVariantMap query)
{
    return Request::get(chatPath("group_members"), std::move(query));
}

QCoro::Task<QVariantMap> postInviteJoinGroup(QVariantMap form)
{
    return Request::post(chatPath("invite_join_group"), std::move(form));
}

QCoro::Task<QVariantMap> putJoinGroup(QString groupId)
{
    return putWithId("join_group", std::move(groupId));
}
QCoro::Task<QVariantMap> putOutGroup(QString groupId)
{
    return putWithId("out_group", std::move(groupId));
}
QCoro::Task<QVariantMap> putStopGroup(QString groupId)
{
    return putWithId("stop_group", std::move(groupId));
}

QCoro::Task<QVariantMap> deleteGroupMembers(QVariantMap form)
{
    return Request::del(chatPath("group_member"), std::move(form), false);
}

QCoro::Task<QVariantMap> putSetGroupAdmin(QVariantMap form)
{
    return Request::put(chatPath("set_group_admin"), std::move(form));
}

QCoro::Task<QVariantMap> putCancelGroupAdmin(QVariantMap form)
{
    return Request::put(chatPath("cancel_group_admin"), std::move(form));
}

QCoro::Task<QVariantMap> postSetGroupMemberStopChat(QVariantMap form)
{
    return Request::post(chatPath("member_stop_chat"), std::move(form));
}

QCoro::Task<QVariantMap> postUpdateGroupAllowInvite(QVariantMap form)
{
    return Request::post(chatPath("allow_invite"), std::move(form));
}
QCoro::Task<QVariantMap> postUpdateGroupStopChat(QVariantMap form)
{
    return Request::post(chatPath("stop_chat"), std::move(form));
}
QCoro::Task<QVariantMap> postUpdateGroupNeedValidate(QVariantMap form)
{
    return Request::post(chatPath("need_validate"), std::move(form));
}
QCoro::Task<QVariantMap> postUpdateGroupCanAddFriend(QVariantMap form)
{
    return Request::post(chatPath("can_add_friend"), std::move(form));
}
QCoro::Task<QVariantMap> postUpdateGroupShowNick(QVariantMap form)
{
    return Request::post(chatPath("show_nick"), std::move(form));
}
QCoro::Task<QVariantMap> postUpdateGroupIsTop(QVariantMap form)
{
    return Request::post(chatPath("is_top"), std::move(form));
}
QCoro::Task<QVariantMap> postUpdateGroupRemind(QVariantMap form)
{
    return Request::post(chatPath("remind"), std::move(form));
}
QCoro::Task<QVariantMap> postUpdateGroupNick(QVariantMap form)
{
    return Request::post(chatPath("nick"), std::move(form));
}
QCoro::Task<QVariantMap> postUpdateGroupName(QVariantMap form)
{
    return Request::post(chatPath("update_group_name"), std::move(form));
}
QCoro::Task<QVariantMap> postUpdateGroupRemarkTitle(QVariantMap form)
{
    return Request::post(chatPath("title"), std::move(form));
}

QCoro::Task<QVariantMap> uploadGroupAvatar(QString groupId, QString filePath)
{
    co_return co_await Request::upload(chatPathWithId("update_group_logo", groupId), filePath);
}

QCoro::Task<QVariantMap> offlineMessage()
{
    return Request::get(chatPath("message"), {}, false);
}

QCoro::Task<QVariantMap> uploadChatFile(QString filePath, Request::Progress onSendProgress)
{
    if (const auto running = g_uploadTasks.value(filePath)) {
        if (!running->done)
            co_await qCoro(running.get(), &Upload::finished);
        if (running->error)
            std::rethrow_exception(running->error);
        co_return QVariantMap(running->reply); // a copy: QCoro moves from lvalues
    }

    const auto upload = std::make_shared<Upload>();
    g_uploadTasks.insert(filePath, upload);
    try {
        upload->reply = co_await Request::upload(chatPath("upload"), filePath, std::move(onSendProgress));
    } catch (...) {
        upload->error = std::current_exception();
    }
    g_uploadTasks.remove(filePath);
    upload->done = true;
    emit upload->finished();
    if (upload->error)
        std::rethrow_exception(upload->error);
    co_return QVariantMap(upload->reply); // a copy: later waiters still read it
}

bool isFileUploading(const QString &filePath)
{
    qCDebug(lcApi) << "chat-file uploads running:" << g_uploadTasks.size();
    return g_uploadTasks.contains(filePath);
}

#include "chat_api.moc"

} // namespace api
