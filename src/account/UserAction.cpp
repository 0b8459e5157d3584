#include "account/UserAction.h"
#include "messaging/UserSettings.h"

#include "contacts/FriendAction.h"
#include "core/AppRouter.h"
#include "core/AppWindowListener.h"
#include "messaging/ChatLogic.h"
#include "core/Log.h"
#include "core/Global.h"
#include "messaging/db/ImDb.h"
#include "messaging/ImMessageAction.h"
#include "core/LocalStorage.h"
#include "core/Session.h"
#include "messaging/SocketService.h"
#include "core/VymEncrypt.h"
#include "core/WidgetNotify.h"
#include "core/api/user_api.h"

#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoroSignal>

#include <exception>
#include <stdexcept>

namespace {

const QString kToken = QStringLiteral("token");
const QString kInfo = QStringLiteral("info");
const QString kPublicPem = QStringLiteral("public_pem");
const QString kPrivatePem = QStringLiteral("private_pem");

struct State
{
    bool inited = false;
    // The init load in flight and the session it loads for.
    bool initRunning = false;
    quint64 initSession = 0;
    bool retryIgnoreNotLogin = false;
    // Ends of a session still running; a login waits for them.
    int clearing = 0;
    std::function<void()> socketStarter;
};

State &state()
{
    static State s;
    return s;
}

void defaultSocketStarter()
{
    // Not awaited: the channel connects, reconnects and reports on its own.
    SocketService::startSocket();
}

QVariantMap storedReply()
{
    const QVariant raw = LocalStorage::get(kInfo);
    if (raw.isNull())
        return {};
    return QJsonDocument::fromJson(raw.toString().toUtf8()).object().toVariantMap();
}

QString textOf(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

// The session a login reply opens; the reply itself is stored as it came.
struct LoginReply
{
    QString token;
    QString publicPem;
    QString privatePem;
    QVariantMap user;

    static LoginReply fromJson(const QVariantMap &reply)
    {
        return {.token = textOf(reply.value(QStringLiteral("token"))),
                .publicPem = textOf(reply.value(QStringLiteral("public_key"))),
                .privatePem = textOf(reply.value(QStringLiteral("private_key"))),
                .user = reply.value(QStringLiteral("user")).toMap()};
    }
};

// Marks an end of a session as running until it is destroyed, however it ends.
struct ClearingScope
{
    ClearingScope() { ++state().clearing; }
    ~ClearingScope()
    {
        --state().clearing;
        emit UserAction::instance()->sessionCleared();
    }
    ClearingScope(const ClearingScope &) = delete;
    ClearingScope &operator=(const ClearingScope &) = delete;
};

class SessionEnded : public std::runtime_error
{
public:
    SessionEnded() : std::runtime_error("the session ended while it was being opened") {}
};

void ensureSession(quint64 session)
{
    if (Session::current() != session)
        throw SessionEnded();
}

// Everything one session kept in memory, forgotten at every end of a session and before
// every sign-in, so nothing of one user reaches the next: the engine's caches and
// catch-up, the open chats and the session number that work in flight checks.
void resetSessionState()
{
    Session::advance();
    ImMessageAction::resetSession();
    ChatLogic::resetSession();
    FriendAction::forgetList();
    Global::instance()->clearSessionData();
}

} // namespace

UserAction::UserAction(QObject *parent) : QObject(parent)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(std::chrono::seconds(5));
    connect(&m_retry, &QTimer::timeout, this, [] {
        // The retry belongs to the session that scheduled it; an end of the session
        // stops the timer, so a firing timer is always the current session's.
        init(state().retryIgnoreNotLogin);
    });
}

UserAction *UserAction::instance()
{
    static UserAction *const self = new UserAction;
    return self;
}

QVariant UserAction::token()
{
    return LocalStorage::get(kToken);
}

namespace {
QVariantMap storedUser()
{
    return LoginReply::fromJson(storedReply()).user;
}
} // namespace

UserInfo UserAction::info()
{
    return UserInfo::fromJson(storedUser());
}

QCoro::Task<void> UserAction::update(QVariantMap reply)
{
    const LoginReply login = LoginReply::fromJson(reply);
    const QString &publicPem = login.publicPem;
    const QString &privatePem = login.privatePem;
    // A different key pair must not meet the parsed keys of the last one.
    if (LocalStorage::get(kPublicPem).toString() != publicPem
        || LocalStorage::get(kPrivatePem).toString() != privatePem) {
        VymEncrypt::clearUserPem();
    }
    LocalStorage::save(kToken, login.token);
    LocalStorage::save(kPublicPem, publicPem);
    LocalStorage::save(kPrivatePem, privatePem);
    LocalStorage::save(kInfo, QString::fromUtf8(
                                  QJsonDocument(QJsonObject::fromVariantMap(reply)).toJson(QJsonDocument::Compact)));
    updateNotifier(UserInfo::fromJson(login.user));
    co_return;
}

QCoro::Task<void> UserAction::updateData(QVariantMap user)
{
    if (LocalStorage::get(kInfo).isNull())
        throw std::runtime_error("no session is stored");
    QVariantMap reply = storedReply();
    reply.insert(QStringLiteral("user"), user);
    co_await update(std::move(reply));
}

QCoro::Task<void> UserAction::updateUserData(QString key, QVariant value)
{
    QVariantMap user = storedUser();
    user.insert(key, value);
    co_await updateData(std::move(user));
}

void UserAction::updateNotifier(const UserInfo &user)
{
    Global::instance()->setUserInfo(user);
}

QCoro::Task<void> UserAction::init(bool ignoreNotLogin)
{
    State &s = state();
    if (s.inited)
        co_return;
    const quint64 session = Session::current();
    if (s.initRunning && s.initSession == session) {
        // One load at a time: a second caller waits for the one in flight.
        while (s.initRunning && s.initSession == session)
            co_await qCoro(instance(), &UserAction::initFinished);
        co_return;
    }

    s.initRunning = true;
    s.initSession = session;
    // This attempt replaces a pending retry, so there is never more than one chain.
    instance()->m_retry.stop();
    updateNotifier(info());

    const bool loaded = co_await loadInfo(ignoreNotLogin);

    if (Session::current() == session) {
        if (loaded) {
            s.inited = true;
            if (s.socketStarter)
                s.socketStarter();
            else
                defaultSocketStarter();
        } else if (Global::instance()->isLogin()) {
            startRetry(ignoreNotLogin);
        }
    }
    if (s.initSession == session)
        s.initRunning = false;
    emit instance()->stateChanged();
    emit instance()->initFinished();
}

void UserAction::startRetry(bool ignoreNotLogin)
{
    state().retryIgnoreNotLogin = ignoreNotLogin;
    instance()->m_retry.start();
}

QCoro::Task<bool> UserAction::loadInfo(bool ignoreNotLogin)
{
    const auto failed = [] {
        qCWarning(lcAccount).noquote() << QStringLiteral("=================加载用户信息出错");
        return false;
    };
    const quint64 session = Session::current();
    QVariantMap data;
    try {
        // Not a throw for the usual failure: a start without the service ends here.
        const std::optional<api::Reply> reply = co_await api::tryUserInfo(ignoreNotLogin);
        if (!reply)
            co_return failed();
        // A reply for a session that has ended since must not reach the next one.
        if (Session::current() != session)
            co_return false;
        const auto record = reply->record();
        if (reply->status == QLatin1String("error") || !record)
            co_return false;
        data = *record;
    } catch (const std::exception &) {
        co_return failed();
    }
    try {
        co_await updateData(std::move(data));
    } catch (const std::exception &) {
        co_return failed();
    }
    co_return true;
}

QCoro::Task<void> UserAction::login(QVariantMap reply)
{
    State &s = state();
    // A session still being torn down finishes first, or its last steps would remove
    // the keys stored here.
    while (s.clearing > 0)
        co_await qCoro(instance(), &UserAction::sessionCleared);

    const LoginReply opened = LoginReply::fromJson(reply);
    if (opened.token.isEmpty() || opened.publicPem.isEmpty() || opened.privatePem.isEmpty()
        || UserInfo::fromJson(opened.user).username.isEmpty()) {
        throw std::runtime_error("the login reply holds no session");
    }

    // A new session: nothing that began before this sign-in may write into it.
    resetSessionState();
    co_await update(reply);
    const quint64 session = Session::current();
    std::exception_ptr failure;
    try {
        // The new user's database is open before the push channel can deliver anything.
        co_await ImDb::close();
        ensureSession(session);
        co_await ImDb::open();
        ensureSession(session);
        // A failed first load does not stop the login: its retry is then pending.
        co_await init(false);
        ensureSession(session);
        co_await ImMessageAction::queryChatList();
        ensureSession(session);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Half a session is no session: roll back what was stored, unless the session
        // has already ended (and maybe a newer one begun) meanwhile.
        if (Session::current() == session)
            co_await clearLoginInfo();
        std::rethrow_exception(failure);
    }

    // The page area starts empty.
    AppRouter::clear();
    AppRouter::switchTo(QStringLiteral("index"));
}

QCoro::Task<bool> UserAction::logout()
{
    try {
        co_await api::userLogout();
    } catch (const std::exception &) {
        qCWarning(lcAccount).noquote() << QStringLiteral("退出登陆失败");
        co_return false;
    }
    AppWindowListener::getInstance()->removeTray();
    co_await clearLoginInfo();
    AppRouter::navigateTo(QStringLiteral("/pages/login"),
                          {.clearStack = true, .navigator = AppRouter::rootNavigator()});
    co_return true;
}

void UserAction::endSession()
{
    State &s = state();
    SocketService::closedByUser = true;
    s.inited = false;
    resetSessionState();
    // The retry chain ends with the session; a load in flight sees the new number.
    instance()->m_retry.stop();
    emit instance()->stateChanged();
}

QCoro::Task<void> UserAction::clearLoginInfo()
{
    ClearingScope scope;
    endSession();
    updateNotifier(UserInfo());
    WidgetNotify::getInstance()->clear();
    co_await SocketService::close();
    // Closed here, not only at the next sign-in: work of the ended session still in flight
    // (a catch-up reply, a receipt) must find no database to write into.
    co_await ImDb::close();
    LocalStorage::remove(kToken);
    LocalStorage::remove(kInfo);
    VymEncrypt::clearUserPem();
    AppRouter::setTabPageName(QStringLiteral("index"));
}

QCoro::Task<void> UserAction::remove()
{
    ClearingScope scope;
    // Named from the record before anything can clear it: a "no-login" frame for the
    // same session may arrive while the channel closes.
    QString path;
    try {
        path = ImDb::currentPath();
    } catch (const DbError &) {
        qCInfo(lcAccount).noquote() << QStringLiteral("no database file to remove");
    }
    // The end of the session also stops the engine's retry, which would otherwise keep
    // calling the service for an account that is gone.
    endSession();
    WidgetNotify::getInstance()->clear();
    // As after a refused request, the tray icon stays; only a logout removes it.
    co_await SocketService::close();
    if (!path.isEmpty())
        co_await ImDb::removeFile(path);
    LocalStorage::remove(kToken);
    LocalStorage::remove(kInfo);
    VymEncrypt::clearUserPem();
    updateNotifier(UserInfo());
    AppRouter::setTabPageName(QStringLiteral("index"));
}

QString UserAction::setting(const QString &name)
{
    const QVariant value = settingValues(Global::instance()->userInfo().toMap()).value(name);
    return value.isNull() ? QString() : value.toString();
}

QCoro::Task<void> UserAction::updateSetting(QString name, QVariant value)
{
    co_await api::updateSettings(std::move(name), std::move(value));
    co_await loadInfo();
}

bool UserAction::inited()
{
    return state().inited;
}

bool UserAction::retryPending()
{
    return instance()->m_retry.isActive();
}

bool UserAction::initRunning()
{
    return state().initRunning && state().initSession == Session::current();
}

quint64 UserAction::sessionNumber()
{
    return Session::current();
}

bool UserAction::clearing()
{
    return state().clearing > 0;
}

std::chrono::milliseconds UserAction::retryInterval()
{
    return instance()->m_retry.intervalAsDuration();
}

void UserAction::setRetryInterval(std::chrono::milliseconds interval)
{
    instance()->m_retry.setInterval(interval);
}

void UserAction::setSocketStarter(std::function<void()> starter)
{
    state().socketStarter = std::move(starter);
}

void UserAction::resetForTest()
{
    State &s = state();
    instance()->m_retry.stop();
    s.inited = false;
    s.initRunning = false;
    resetSessionState();
    for (const QString &key : LocalStorage::keys())
        LocalStorage::remove(key);
    VymEncrypt::clearUserPem();
    updateNotifier(UserInfo());
}

// ---------------------------------------------------------------------------------

UserActionQml *UserActionQml::create(QQmlEngine *, QJSEngine *)
{
    static UserActionQml *const face = new UserActionQml;
    QJSEngine::setObjectOwnership(face, QJSEngine::CppOwnership);
    return face;
}

QCoro::QmlTask UserActionQml::logout()
{
    return UserAction::logout();
}

QCoro::QmlTask UserActionQml::loadInfo()
{
    return UserAction::loadInfo();
}

namespace {
QCoro::Task<bool> succeeded(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &) {
        co_return false;
    }
    co_return true;
}
} // namespace

QCoro::QmlTask UserActionQml::updateUserData(const QString &key, const QVariant &value)
{
    return succeeded(UserAction::updateUserData(key, value));
}

QCoro::QmlTask UserActionQml::updateSetting(const QString &name, const QVariant &value)
{
    return succeeded(UserAction::updateSetting(name, value));
}
