#include "core/api/index_api.h"

#include "core/api/api_common_p.h"

using namespace api_detail;

namespace api {

namespace {
QString countryOr86(const QString &countryNum)
{
    return countryNum.isEmpty() ? QStringLiteral("86") : countryNum;
}
} // namespace

QCoro::Task<Reply> postLogin(LoginFields fields)
{
    return reply(Request::postForm(kPrefix + QStringLiteral("login"),
                                   {{QStringLiteral("username"), fields.username},
                                    {QStringLiteral("password"), fields.password},
                                    {QStringLiteral("device_id"), fields.deviceId},
                                    {QStringLiteral("push_token"), fields.pushToken}}));
}

QCoro::Task<Reply> postRegister(Registration form)
{
    return reply(Request::postForm(kPrefix + QStringLiteral("register"),
                                   {{QStringLiteral("avatar"), form.avatar},
                                    {QStringLiteral("name"), form.name},
                                    {QStringLiteral("country_num"), countryOr86(form.countryNum)},
                                    {QStringLiteral("phone"), form.phone},
                                    {QStringLiteral("sms_code"), form.smsCode},
                                    {QStringLiteral("password"), form.password},
                                    {QStringLiteral("confirm_password"), form.confirmPassword},
                                    {QStringLiteral("invite_code"), form.inviteCode}}));
}

// Not a coroutine: a purpose that cannot be encrypted refuses the call before it is sent.
QCoro::Task<Reply> postSendSms(SmsRequest request)
{
    QString type;
    try {
        type = encrypt(request.type);
    } catch (const RequestError &e) {
        return failed(e);
    }
    return reply(Request::postForm(kPrefix + QStringLiteral("send_sms"),
                                   {{QStringLiteral("type"), type},
                                    {QStringLiteral("country_num"), request.countryNum},
                                    {QStringLiteral("phone"), request.phone}}));
}

QCoro::Task<Reply> postFindPassword(PasswordReset form)
{
    return reply(Request::postForm(kPrefix + QStringLiteral("find_password"),
                                   {{QStringLiteral("country_num"), countryOr86(form.countryNum)},
                                    {QStringLiteral("phone"), form.phone},
                                    {QStringLiteral("code"), form.code},
                                    {QStringLiteral("password"), form.password},
                                    {QStringLiteral("confirm_password"), form.confirmPassword}}));
}

QCoro::Task<Reply> uploadRegisterAvatar(QString filePath)
{
    const QVariantMap data{{QStringLiteral("type"), encrypt(QStringLiteral("avatar"))}};
    co_return Reply::fromBody(co_await Request::upload(kPrefix + QStringLiteral("upload_avatar"), filePath, {}, data));
}

} // namespace api
