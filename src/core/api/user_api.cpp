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

QCoro::Task<Reply> userInfo(bool ignoreNotLogin)
{
    return reply(Request::get(userPath("info"), {}, false, ignoreNotLogin));
}

QCoro::Task<std::optional<Reply>> tryUserInfo(bool ignoreNotLogin)
{
    Request::Outcome outcome = co_await Request::tryGet(userPath("info"), {}, false, ignoreNotLogin);
    if (const auto *body = std::get_if<QVariantMap>(&outcome))
        co_return Reply::fromBody(*body);
    co_return std::nullopt;
}

QCoro::Task<Reply> userLogout()
{
    return reply(Request::get(userPath("logout")));
}

QCoro::Task<Reply> getDevices()
{
    return reply(Request::get(userPath("devices")));
}

QCoro::Task<Reply> removeDevice(QString id)
{
    co_return Reply::fromBody(co_await Request::del(withId(QStringLiteral("user/devices"), id)));
}

QCoro::Task<Reply> updateName(QString name)
{
    return reply(Request::post(userPath("update_name"), {{QStringLiteral("name"), name}}));
}

QCoro::Task<Reply> updateUserName(QString username)
{
    return reply(Request::post(userPath("update_username"), {{QStringLiteral("username"), username}}));
}

QCoro::Task<Reply> updateHomepage(QString homepage)
{
    return reply(Request::post(userPath("update_homepage"), {{QStringLiteral("homepage"), homepage}}));
}

QCoro::Task<Reply> updateBio(QString bio)
{
    return reply(Request::post(userPath("update_bio"), {{QStringLiteral("bio"), bio}}));
}

QCoro::Task<Reply> uploadUserAvatar(QString filePath)
{
    return reply(Request::upload(userPath("upload_avatar"), std::move(filePath)));
}

QCoro::Task<Reply> updatePassword(PasswordChange form)
{
    const FormFields body{{QStringLiteral("old_password"), encrypt(form.oldPassword)},
                          {QStringLiteral("password"), encrypt(form.password)},
                          {QStringLiteral("confirm_password"), encrypt(form.confirmPassword)}};
    co_return Reply::fromBody(co_await Request::postForm(userPath("update_password"), body));
}

// Not a coroutine: a password that cannot be encrypted refuses the call before it is sent.
QCoro::Task<Reply> bindPhone(PhoneBinding form)
{
    QString password;
    try {
        password = encrypt(form.password);
    } catch (const RequestError &e) {
        return failed(e);
    }
    return reply(Request::postForm(userPath("bind_phone"), {{QStringLiteral("password"), password},
                                                            {QStringLiteral("country_num"), form.countryNum},
                                                            {QStringLiteral("phone"), form.phone},
                                                            {QStringLiteral("code"), form.code}}));
}

QCoro::Task<Reply> removeUser(QString password)
{
    const QVariantMap body{{QStringLiteral("password"), encrypt(password)}};
    co_return Reply::fromBody(co_await Request::post(userPath("remove"), body));
}

QCoro::Task<Reply> updateSettings(QString name, QVariant value)
{
    const QVariantMap form{{QStringLiteral("name"), name}, {QStringLiteral("value"), value}};
    return reply(Request::post(userPath("settings"), form));
}

} // namespace api
