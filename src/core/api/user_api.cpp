#include "core/api/user_api.h"

#include "core/api/api_common_p.h"

using namespace api_detail;

namespace api {

namespace {
QString userPath(const char *rest)
{
    return kPrefix + QStringLiteral("user/") + QLatin1String(rest);
}
} // namespace

QCoro::Task<QVariantMap> userInfo(bool ignoreNotLogin)
{
    return Request::get(userPath("info"), {}, false, ignoreNotLogin);
}

QCoro::Task<QVariantMap> userLogout()
{
    return Request::get(userPath("logout"));
}

QCoro::Task<QVariantMap> getDevices()
{
    return Request::get(userPath("devices"));
}

QCoro::Task<QVariantMap> removeDevice(QString id)
{
    co_return co_await Request::del(withId(QStringLiteral("user/devices"), id));
}

QCoro::Task<QVariantMap> updateName(QVariantMap form)
{
    return Request::post(userPath("update_name"), std::move(form));
}

QCoro::Task<QVariantMap> updateUserName(QVariantMap form)
{
    return Request::post(userPath("update_username"), std::move(form));
}

QCoro::Task<QVariantMap> updateHomepage(QVariantMap form)
{
    return Request::post(userPath("update_homepage"), std::move(form));
}

QCoro::Task<QVariantMap> updateBio(QVariantMap form)
{
    return Request::post(userPath("update_bio"), std::move(form));
}

QCoro::Task<QVariantMap> uploadUserAvatar(QString filePath)
{
    return Request::upload(userPath("upload_avatar"), std::move(filePath));
}

QCoro::Task<QVariantMap> updatePassword(QVariantMap form)
{
    FormFields body;
    for (const char *key : {"old_password", "password", "confirm_password"}) {
        const QString name = QLatin1String(key);
        body.append({name, encrypt(form.value(name).toString())});
    }
    co_return co_await Request::postForm(userPath("update_password"), body);
}

// Not a coroutine: the caller's map is changed before the call returns, never later.
QCoro::Task<QVariantMap> bindPhone(QVariantMap &form)
{
    try {
        form.insert(QStringLiteral("password"), encrypt(form.value(QStringLiteral("password")).toString()));
    } catch (const RequestError &e) {
        return failed(e);
    }
    return Request::postForm(userPath("bind_phone"),
                             Request::inOrder(form, {QStringLiteral("password"), QStringLiteral("country_num"),
                                                     QStringLiteral("phone"), QStringLiteral("code")}));
}

QCoro::Task<QVariantMap> removeUser(QVariantMap form)
{
    const QVariantMap body{{QStringLiteral("password"), encrypt(form.value(QStringLiteral("password")).toString())}};
    co_return co_await Request::post(userPath("remove"), body);
}

QCoro::Task<QVariantMap> updateSettings(QVariantMap form)
{
    return Request::post(userPath("settings"), std::move(form));
}

} // namespace api
