#include "index_api.h"

#include "api_common.h"

using namespace api_detail;

namespace {
void defaultCountry(QVariantMap &form)
{
    if (form.value(QStringLiteral("country_num")).toString().isEmpty())
        form.insert(QStringLiteral("country_num"), QStringLiteral("86"));
}
} // namespace

QCoro::Task<QVariantMap> postLogin(QVariantMap form)
{
    return Request::post(kPrefix + QStringLiteral("login"), std::move(form));
}

QCoro::Task<QVariantMap> postRegister(QVariantMap form)
{
    defaultCountry(form);
    return Request::post(kPrefix + QStringLiteral("register"), std::move(form));
}

// Not a coroutine: the caller's map is changed before the call returns, never later.
QCoro::Task<QVariantMap> postSendSms(QVariantMap &form)
{
    try {
        form.insert(QStringLiteral("type"), encrypt(form.value(QStringLiteral("type")).toString()));
    } catch (const RequestError &e) {
        return failed(e);
    }
    return Request::post(kPrefix + QStringLiteral("send_sms"), form);
}

QCoro::Task<QVariantMap> postFindPassword(QVariantMap form)
{
    defaultCountry(form);
    return Request::post(kPrefix + QStringLiteral("find_password"), std::move(form));
}

QCoro::Task<QVariantMap> uploadRegisterAvatar(QString filePath)
{
    const QVariantMap data{{QStringLiteral("type"), encrypt(QStringLiteral("avatar"))}};
    co_return co_await Request::upload(kPrefix + QStringLiteral("upload_avatar"), filePath, {}, data);
}
