#include "account/Account.h"
#include "account/pages/AccountPages_p.h"

#include "core/AppRouter.h"
#include "core/Config.h"
#include "core/Log.h"
#include "core/Global.h"
#include "messaging/db/ImDb.h"
#include "core/Localization.h"
#include "core/Navigator.h"
#include "account/qr/QrCodes_p.h"
#include "core/Request.h"
#include "shell/frame/ShellPages.h"
#include "messaging/SystemAction.h"
#include "account/UserAction.h"
#include "core/VymEncrypt.h"
#include "core/api/index_api.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QJSEngine>
#include <QStandardPaths>

#include <cmath>

namespace {

const QString kQmlBase = QStringLiteral("qrc:/Kavrel/Account/");

// The text the login page shows when a login cannot go through on this side.
const QString kLoginFailed = QStringLiteral("登陆失败");

QCoro::Task<void> openLoginPage()
{
    AppRouter::navigateTo(QStringLiteral("/pages/login"), {.clearStack = true,
                                                           .navigator = AppRouter::rootNavigator(),
                                                           .transition = PageTransition::FullScreenDialog});
    co_return;
}

// The request layer shows its own feedback for everything but a call it refused
// before sending (a field that could not be encrypted, an unreadable file).
void showUnsentFailure(const RequestError &e)
{
    if (e.kind() == RequestError::Invalid)
        UI::showToast(e.message());
}

} // namespace

void Account::registerPages()
{
    AppRouter::registerPage(QStringLiteral("LoginPage"), QUrl(kQmlBase + QStringLiteral("LoginPage.qml")));
    AppRouter::registerPage(QStringLiteral("RegisterPage"), QUrl(kQmlBase + QStringLiteral("RegisterPage.qml")));
    AppRouter::registerPage(QStringLiteral("FindPasswordPage"),
                            QUrl(kQmlBase + QStringLiteral("FindPasswordPage.qml")));
    Qr::registerPages();
    AccountPages::registerPages();
    // Services and web pages, opened by paths the service hands out.
    for (const char *name : {"QuickServicePage", "SmartScreenPage", "SystemNotifyPage", "WebViewPage", "PcWebPage"})
        AppRouter::registerPage(QLatin1String(name), QUrl(kQmlBase + QLatin1String(name) + QStringLiteral(".qml")));
}

void Account::install()
{
    // The database is named from the record of the session, not from what a view shows.
    ImDb::setUserIdSource([] { return QVariant(UserAction::info().id); });
    // Signed out (or ending a session), no database file opens.
    ImDb::setSessionCheck([] { return Global::instance()->isLogin() && !UserAction::clearing(); });
    // A "no-login" frame ends the session as a refused request does, not only the record
    // and the page: a session the service no longer knows would otherwise keep its token,
    // keys and channel, and the next sign-in would find it started and skip its own start.
    // While an end of the session runs already (a logout, the account's removal) it has
    // nothing left to end; while the removal request waits, the removal's own end follows.
    SystemAction::setSessionEndedHandler([]() -> QCoro::Task<void> {
        if (UserAction::clearing() || AccountPages::removalRunning() || !Global::instance()->isLogin())
            co_return;
        co_await UserAction::clearLoginInfo();
        co_await openLoginPage();
    });
    // The header's account menu, after the user confirmed.
    Shell::setLogoutHandler([] { UserAction::logout(); });
}

api::LoginFields Account::loginFields(const LoginForm &form)
{
    api::LoginFields fields;
    fields.username = form.username;
    fields.password = VymEncrypt::encode(form.password);
    fields.deviceId = VymEncrypt::encode(Global::instance()->systemInfo().deviceUuid);
    // The desktop has no push token.
    fields.pushToken = VymEncrypt::encode(QString());
    return fields;
}

namespace {
bool g_loginRunning = false;

// Marks the login as running until it ends, however it ends.
struct LoginScope
{
    LoginScope() { set(true); }
    ~LoginScope() { set(false); }
    LoginScope(const LoginScope &) = delete;
    LoginScope &operator=(const LoginScope &) = delete;
    static void set(bool running)
    {
        g_loginRunning = running;
        emit AccountQml::instance()->loginRunningChanged();
    }
};
} // namespace

bool Account::loginRunning()
{
    return g_loginRunning;
}

QCoro::Task<bool> Account::submitLogin(LoginForm form)
{
    // Enter pressed again, or the button clicked again, while a sign-in runs: a second
    // sign-in would replace the first one's session under its feet.
    if (g_loginRunning) {
        qCInfo(lcAccount).noquote() << QStringLiteral("a login is running; this submit is ignored");
        co_return false;
    }
    LoginScope running;
    UI::showLoading();
    api::LoginFields fields;
    try {
        fields = loginFields(form);
    } catch (const std::exception &) {
        UI::dismissLoading();
        qCWarning(lcAccount).noquote() << QStringLiteral("the login form could not be encrypted");
        UI::showToast(kLoginFailed);
        co_return false;
    }

    api::Reply reply;
    try {
        reply = co_await api::postLogin(std::move(fields));
    } catch (const RequestError &e) {
        UI::dismissLoading();
        qCWarning(lcAccount).noquote() << QStringLiteral("the login request failed");
        showUnsentFailure(e);
        co_return false;
    } catch (const std::exception &) {
        UI::dismissLoading();
        qCWarning(lcAccount).noquote() << QStringLiteral("the login request failed");
        co_return false;
    }
    UI::dismissLoading();

    bool signedIn = true;
    try {
        co_await UserAction::login(reply.data.toMap());
    } catch (const std::exception &) {
        signedIn = false;
    }
    if (!signedIn) {
        qCWarning(lcAccount).noquote() << QStringLiteral("the login reply could not be turned into a session");
        UI::showToast(kLoginFailed);
    }
    co_return signedIn;
}

QCoro::Task<bool> Account::submitRegister(api::Registration form)
{
    UI::showLoading();
    try {
        co_await api::postRegister(std::move(form));
    } catch (const RequestError &e) {
        UI::dismissLoading();
        qCWarning(lcAccount).noquote() << QStringLiteral("the registration request failed");
        showUnsentFailure(e);
        co_return false;
    } catch (const std::exception &) {
        UI::dismissLoading();
        qCWarning(lcAccount).noquote() << QStringLiteral("the registration request failed");
        co_return false;
    }
    UI::dismissLoading();
    UI::dialog(QStringLiteral("Registration successful, please go to login"), {}, [] { backToLogin(); });
    co_return true;
}

QCoro::Task<bool> Account::submitFindPassword(api::PasswordReset form)
{
    UI::showLoading();
    try {
        co_await api::postFindPassword(std::move(form));
    } catch (const RequestError &e) {
        UI::dismissLoading();
        qCWarning(lcAccount).noquote() << QStringLiteral("the password reset request failed");
        showUnsentFailure(e);
        co_return false;
    } catch (const std::exception &) {
        UI::dismissLoading();
        qCWarning(lcAccount).noquote() << QStringLiteral("the password reset request failed");
        co_return false;
    }
    UI::dismissLoading();
    UI::dialog(QStringLiteral("Password reset successful, please go to login"), {}, [] { backToLogin(); });
    co_return true;
}

QCoro::Task<QString> Account::uploadRegisterAvatar(QString path)
{
    UI::showLoading();
    QString address;
    try {
        address = (co_await api::uploadRegisterAvatar(std::move(path))).fileAddress();
    } catch (const RequestError &e) {
        qCWarning(lcAccount).noquote() << QStringLiteral("the avatar upload failed");
        showUnsentFailure(e);
    } catch (const std::exception &) {
        qCWarning(lcAccount).noquote() << QStringLiteral("the avatar upload failed");
    }
    UI::dismissLoading();
    co_return address;
}

QString Account::cropSquare(const QString &path, const QRectF &cut)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    const int w = image.width();
    const int h = image.height();
    int side = qMin(w, h);
    int x = (w - side) / 2;
    int y = (h - side) / 2;
    const double cw = cut.width();
    const double ch = cut.height();
    if (cw > 0 && ch > 0) {
        // The square the cropper's frame showed, in this picture's pixels, kept inside it.
        side = qBound(1, int(std::lround(qMin(cw * w, ch * h))), qMin(w, h));
        x = qBound(0, int(std::lround(cut.x() * w)), w - side);
        y = qBound(0, int(std::lround(cut.y() * h)), h - side);
    }
    image = image.copy(x, y, side, side);
    // An avatar needs no more than this; smaller files upload faster.
    constexpr int kMaxSide = 600;
    if (side > kMaxSide)
        image = image.scaled(kMaxSide, kMaxSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QDir cache(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    if (!cache.mkpath(QStringLiteral(".")))
        return {};
    const QString target = cache.filePath(QStringLiteral("cache_%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
    if (!image.save(target, "PNG"))
        return {};
    return target;
}

void Account::backToLogin()
{
    AppRouter::rootNavigator()->popUntil([](NavEntry *e) {
        const QString path = e->path();
        return path == QLatin1String("/") || path == QLatin1String("/pages/login");
    });
}

// ---------------------------------------------------------------------------------

QCoro::Task<void> AccountRequestFeedback::sessionExpired()
{
    co_await UserAction::clearLoginInfo();
    co_await openLoginPage();
}

AccountRequestFeedback *AccountRequestFeedback::instance()
{
    static AccountRequestFeedback feedback;
    return &feedback;
}

// ---------------------------------------------------------------------------------

AccountQml *AccountQml::instance()
{
    static AccountQml *const face = new AccountQml;
    return face;
}

AccountQml *AccountQml::create(QQmlEngine *, QJSEngine *)
{
    AccountQml *face = instance();
    QJSEngine::setObjectOwnership(face, QJSEngine::CppOwnership);
    return face;
}

QCoro::QmlTask AccountQml::submitLogin(const LoginForm &form)
{
    return Account::submitLogin(form);
}

QCoro::QmlTask AccountQml::submitRegister(const api::Registration &form)
{
    return Account::submitRegister(form);
}

QCoro::QmlTask AccountQml::submitFindPassword(const api::PasswordReset &form)
{
    return Account::submitFindPassword(form);
}

QCoro::QmlTask AccountQml::uploadRegisterAvatar(const QString &path)
{
    return Account::uploadRegisterAvatar(path);
}

QString AccountQml::agreementUrl() const
{
    return Config::agreementUrl();
}

QString AccountQml::capturePath() const
{
    const QDir cache(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    cache.mkpath(QStringLiteral("."));
    return cache.filePath(QStringLiteral("cache_%1.jpg").arg(QDateTime::currentMSecsSinceEpoch()));
}

QString AccountQml::localPath(const QUrl &url) const
{
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}
