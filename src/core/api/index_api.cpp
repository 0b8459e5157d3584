#include "core/api/index_api.h"

#include "core/api/api_common_p.h"

using namespace api_detail;

namespace api {

namespace {
void defaultCountry(QVariantMap &form)
{
    if (form.value(QStringLiteral("country_num")).toString().isEmpty())
        form.insert(QStringLiteral("country_num"), QStringLiteral("86"));
}
} // namespace

QCoro::Task<Reply> postLogin(QVariantMap form)
{
    return reply(Request::postForm(kPrefix + QStringLiteral("login"),
                             Request::inOrder(form, {QStringLiteral("username"), QStringLiteral("password"),
                                                     QStringLiteral("device_id"), QStringLiteral("push_token")})));
}

QCoro::Task<Reply> postRegister(QVariantMap form)
{
    defaultCountry(form);
    return reply(Request::postForm(
        kPrefix + QStringLiteral("register"),
        Request::inOrder(form, {QStringLiteral("avatar"), QStringLiteral("name"), QStringLiteral("country_num"),
                                QStringLiteral("phone"), QStringLiteral("sms_code"), QStringLiteral("password"),
                                QStringLiteral("confirm_password"), QStringLiteral("invite_code")})));
}

// Not a coroutine: the caller's map is changed before the call returns, never later.
QCoro::Task<Reply> postSendSms(QVariantMap &form)
{
    try {
        form.insert(QStringLiteral("type"), encrypt(form.value(QStringLiteral("type")).toString()));
    } catch (const RequestError &e) {
        return failed(e);
    }
    return reply(Request::postForm(kPrefix + QStringLiteral("send_sms"),
                             Request::inOrder(form, {QStringLiteral("type"), QStringLiteral("country_num"),
                                                     QStringLiteral("phone")})));
}

QCoro::Task<Reply> postFindPassword(QVariantMap form)
{
    defaultCountry(form);
    return reply(Request::postForm(kPrefix + QStringLiteral("find_password"),
                             Request::inOrder(form, {QStringLiteral("country_num"), QStringLiteral("phone"),
                                                     QStringLiteral("code"), QStringLiteral("password"),
                                                     QStringLiteral("confirm_password")})));
}

QCoro::Task<Reply> uploadRegisterAvatar(QString filePath)
{
    const QVariantMap data{{QStringLiteral("type"), encrypt(QStringLiteral("avatar"))}};
    co_return Reply::fromBody(co_await Request::upload(kPrefix + QStringLiteral("upload_avatar"), filePath, {}, data));
}

} // namespace api
