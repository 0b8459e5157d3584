/*
 * Carries out what the account pages submit and shapes records into text and lists for them. A
 * profile submission shows the loading overlay, awaits its request, and only then writes the
 * accepted value into the stored record through UserAction; an exception becomes a false result,
 * so QML has one outcome to check. Account removal goes further: it compares session numbers
 * around the request and ends the local session before opening the login page. The conversion
 * helpers keep no state, and the QML singleton at the end forwards to these functions. The one
 * shared variable is the count of running removals.
 */
#include "account/pages/AccountPages_p.h"

#include "account/Account.h"
#include "core/AppRouter.h"
#include "core/Config.h"
#include "core/Log.h"
#include "messaging/FileAction.h"
#include "core/Global.h"
#include "core/Localization.h"
#include "core/Request.h"
#include "core/UI.h"
#include "account/UserAction.h"
#include "core/api/user_api.h"
#include "core/SharedRules.h"

#include <QJSEngine>
#include <QLocale>

#include <exception>

namespace {

const QString kQmlBase = QStringLiteral("qrc:/Kavrel/Account/");

// A count, not a flag: with two overlapping removals it goes 2, 1, 0, and removalRunning() stays
// true until the last one ends. It is a plain int without locking, so it must be changed and read
// on one thread.
int g_removals = 0;

// Ties the count to a block, so it drops again whether the awaited request returns or throws.
struct RemovalScope
{
    RemovalScope() { ++g_removals; }
    ~RemovalScope() { --g_removals; }
    // A copy would decrement on destruction without having incremented, and the count would go
    // below the removals still running.
    RemovalScope(const RemovalScope &) = delete;
    RemovalScope &operator=(const RemovalScope &) = delete;
};

// The request layer shows its own feedback for everything but a call it refused
// before sending (a field that could not be encrypted, an unreadable file).
void showUnsent(const std::exception &e)
{
    // The pointer form of dynamic_cast gives null for other exception types, so those pass through
    // without a toast.
    if (const auto *r = dynamic_cast<const RequestError *>(&e); r && r->kind() == RequestError::Invalid)
        UI::showToast(r->message());
}

// Missing and null values become empty text; other values go through QVariant's own conversion, so
// the number 5 gives "5".
QString textOf(const QVariant &v)
{
    return v.isNull() || !v.isValid() ? QString() : v.toString();
}

// Not a coroutine itself: it reads the key at once and returns the request's task, so the key
// reference need not outlive the call.
QCoro::Task<api::Reply> fieldRequest(const QString &key, QString value)
{
    if (key == QLatin1String("name"))
        return api::updateName(std::move(value));
    if (key == QLatin1String("username"))
        return api::updateUserName(std::move(value));
    if (key == QLatin1String("homepage"))
        return api::updateHomepage(std::move(value));
    // Every other key lands here, so callers must check isProfileField() first.
    return api::updateBio(std::move(value));
}

// Keep this list in step with fieldRequest(): a key added only here would be sent as the bio.
bool isProfileField(const QString &key)
{
    return key == QLatin1String("name") || key == QLatin1String("username") || key == QLatin1String("homepage")
           || key == QLatin1String("bio");
}

} // namespace

SettingGroup SettingGroup::fromJson(const QVariantMap &item)
{
    SettingGroup group;
    group.title = textOf(item.value(QStringLiteral("title")));
    const QVariant options = item.value(QStringLiteral("options"));
    // The title is already set, so a group whose options are missing or are a list still appears,
    // with its title and no rows.
    if (options.typeId() != QMetaType::QVariantMap)
        return group;
    const QVariantMap map = options.toMap();
    // QVariantMap iterates in key order, so rows come sorted by option name, not in the order of
    // the reply.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QVariantMap option = it.value().toMap();
        const QVariant value = option.value(QStringLiteral("value"));
        // The switch state needs a string: "1" gives value "1" and on true, while the number 1
        // also gives value "1" but on false.
        group.options.append({.name = it.key(),
                              .type = textOf(option.value(QStringLiteral("type"))),
                              .title = textOf(option.value(QStringLiteral("title"))),
                              .value = textOf(value),
                              .valueTitle = textOf(option.value(QStringLiteral("value_title"))),
                              .on = value.typeId() == QMetaType::QString && value.toString() == QLatin1String("1")});
    }
    return group;
}

// Builds a fresh list at each read, so changing the returned list does not change the group.
QVariantList SettingGroup::optionList() const
{
    QVariantList list;
    for (const SettingOption &o : options)
        list.append(QVariant::fromValue(o));
    return list;
}

Device Device::fromJson(const QVariantMap &item)
{
    // Designated initializers must follow the order in which Device declares its members;
    // reordering them there means reordering them here.
    return {.id = core::idText(item.value(QStringLiteral("id"))),
            .name = textOf(item.value(QStringLiteral("device_name"))),
            .system = textOf(item.value(QStringLiteral("device_system"))),
            .current = core::isTrue(item.value(QStringLiteral("is_current"))),
            .online = core::isTrue(item.value(QStringLiteral("is_online"))),
            .lastTime = textOf(item.value(QStringLiteral("last_time")))};
}

QVariantList DeviceLists::listOf(const QList<Device> &devices)
{
    QVariantList out;
    out.reserve(devices.size());
    for (const Device &d : devices)
        out.append(QVariant::fromValue(d));
    return out;
}

namespace AccountPages {

void registerPages()
{
    // One name serves as both the route and the file name: "MyPage" loads "MyPage.qml" under
    // kQmlBase, so a rename must change both.
    const auto page = [](const char *name) {
        AppRouter::registerPage(QLatin1String(name), QUrl(kQmlBase + QLatin1String(name) + QStringLiteral(".qml")));
    };
    page("MyPage");
    page("MyinfoPage");
    page("SettingPage");
    page("SettingsPage");
    page("LanguagePage");
    page("WalletPage");
    page("DevicesPage");
    page("RemovePage");
}

QCoro::Task<bool> submitField(QString key, QString value)
{
    // Refused before the overlay is shown, so nothing has to be dismissed on this path.
    if (!isProfileField(key))
        co_return false;
    UI::showLoading();
    try {
        // The value is copied, not moved, because the record update below still needs it.
        co_await fieldRequest(key, value);
        UI::dismissLoading();
        co_await UserAction::updateUserData(key, value);
    } catch (const std::exception &e) {
        UI::dismissLoading();
        qCWarning(lcAccount).noquote() << QStringLiteral("saving the %1 failed").arg(key);
        showUnsent(e);
        co_return false;
    }
    co_return true;
}

// The form is moved into the request and no password text is kept for the record, which receives
// only a flag.
QCoro::Task<bool> submitPassword(api::PasswordChange form)
{
    UI::showLoading();
    try {
        co_await api::updatePassword(std::move(form));
        UI::dismissLoading();
        co_await UserAction::updateUserData(QStringLiteral("password"), true);
    } catch (const std::exception &e) {
        UI::dismissLoading();
        qCWarning(lcAccount).noquote() << QStringLiteral("the password change failed");
        showUnsent(e);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> submitBindPhone(api::PhoneBinding form)
{
    // Taken before the form is moved into the request; afterwards its fields can no longer be
    // relied on.
    const QString country = form.countryNum;
    const QString phone = form.phone;
    UI::showLoading();
    try {
        co_await api::bindPhone(std::move(form));
        UI::dismissLoading();
        co_await UserAction::updateUserData(QStringLiteral("country_num"), country);
        co_await UserAction::updateUserData(QStringLiteral("phone"), phone);
    } catch (const std::exception &e) {
        UI::dismissLoading();
        qCWarning(lcAccount).noquote() << QStringLiteral("binding the phone failed");
        showUnsent(e);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> changeAvatar(QString path)
{
    // chooseAvatar() completes with "" when nothing was picked, so an empty path ends here without
    // overlay or message.
    if (path.isEmpty())
        co_return false;
    UI::showLoading();
    try {
        // The record gets the address from the upload's reply, not the local path.
        const QString address = (co_await api::uploadUserAvatar(std::move(path))).fileAddress();
        UI::dismissLoading();
        co_await UserAction::updateUserData(QStringLiteral("avatar"), address);
    } catch (const std::exception &e) {
        UI::dismissLoading();
        qCWarning(lcAccount).noquote() << QStringLiteral("the avatar upload failed");
        showUnsent(e);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> submitRemove(QString password)
{
    // Remembered before the first await, because the session can end or be replaced while the
    // service answers.
    const quint64 session = UserAction::sessionNumber();
    UI::showLoading();
    try {
        // Declared inside the try block so that the count has dropped before the handler runs, and
        // before the local session is ended below.
        RemovalScope removing;
        co_await api::removeUser(std::move(password));
    } catch (const std::exception &e) {
        // A wrong password, or a 401 (whose end of the session the request layer ran).
        UI::dismissLoading();
        qCWarning(lcAccount).noquote() << QStringLiteral("removing the account failed");
        showUnsent(e);
        co_return false;
    }
    // If the number was 7 at the start and is 8 now, remove() would act on a session this removal
    // does not belong to, so the local end is skipped.
    if (UserAction::sessionNumber() != session) {
        // Ended meanwhile by something else; that end opened the login page.
        UI::dismissLoading();
        co_return false;
    }
    try {
        // Comes before the navigation: if it throws, the login page is not opened.
        co_await UserAction::remove();
    } catch (const std::exception &) {
        UI::dismissLoading();
        qCWarning(lcAccount).noquote() << QStringLiteral("ending the removed account's session failed");
        co_return false;
    }
    UI::dismissLoading();
    AppRouter::navigateTo(QStringLiteral("/pages/login"),
                          {.clearStack = true, .navigator = AppRouter::rootNavigator()});
    co_return true;
}

bool removalRunning()
{
    return g_removals > 0;
}

QString phoneText(const UserInfo &user)
{
    // The number alone decides; a dial code without a number gives no text. With "86" and "123"
    // the result is "+86 123".
    if (user.phone.isEmpty())
        return {};
    return QStringLiteral("+") + user.countryNum + QLatin1Char(' ') + user.phone;
}

QList<SettingGroup> settingGroups(const UserInfo &user)
{
    QList<SettingGroup> out;
    // An entry that is not a map still yields an empty group, so positions match the record's
    // list.
    for (const QVariant &g : user.settings)
        out.append(SettingGroup::fromJson(g.toMap()));
    return out;
}

// Works on its own copy, so the caller's groups stay as they were and the result must be used.
QList<SettingGroup> withOptionValue(QList<SettingGroup> groups, const QString &name, const QString &value)
{
    for (SettingGroup &group : groups) {
        for (SettingOption &option : group.options) {
            if (option.name != name)
                continue;
            option.value = value;
            // Recomputed together with the value to hold the rule of SettingGroup::fromJson();
            // valueTitle is left unchanged.
            option.on = value == QLatin1String("1");
        }
    }
    return groups;
}

QVariantList settingList(const QList<SettingGroup> &groups)
{
    QVariantList list;
    for (const SettingGroup &g : groups)
        list.append(QVariant::fromValue(g));
    return list;
}

// An entry that does not hold a SettingGroup becomes a default one, without title or options.
QList<SettingGroup> settingGroupsOf(const QVariantList &list)
{
    QList<SettingGroup> groups;
    for (const QVariant &v : list)
        groups.append(v.value<SettingGroup>());
    return groups;
}

QString deviceTitle(const Device &device)
{
    if (!device.name.isEmpty())
        return device.name;
    QString system = device.system;
    if (system.isEmpty())
        system = lg(QStringLiteral("Unknown"));
    // The system fills the placeholder: "linux" is passed as "Linux". The translated "Unknown" is
    // capitalised the same way.
    return lg(QStringLiteral("%name% device"), {{QStringLiteral("name"), Global::capitalizeFirst(system)}});
}

DeviceLists splitDevices(const QVariant &data)
{
    DeviceLists lists;
    // Set even when the data is no list: that counts as loaded with no devices, while false is
    // left for a failed request.
    lists.ok = true;
    if (data.typeId() == QMetaType::QVariantList) {
        for (const QVariant &d : data.toList()) {
            const Device device = Device::fromJson(d.toMap());
            (device.online ? lists.online : lists.offline).append(device);
        }
    }
    return lists;
}

QString walletAmount(const QVariant &amount)
{
    bool ok = false;
    double value = amount.toDouble(&ok);
    // Text that is no number, or a missing amount, shows as zero; "12.5" shows with two decimals
    // as ¥12.50.
    if (!ok)
        value = 0;
    return QLocale(QLocale::Chinese, QLocale::China).toCurrencyString(value, QStringLiteral("¥"), 2);
}

QString versionText(const SystemInfo &systemInfo)
{
    return systemInfo.appVersion + QLatin1Char('(') + systemInfo.appBuild + QLatin1Char(')');
}

} // namespace AccountPages

// ---------------------------------------------------------------------------------

namespace {



// Shows neither overlay nor toast; the page learns of a failure only from the false result.
QCoro::Task<bool> savedSetting(QString name, QString value)
{
    try {
        co_await UserAction::updateSetting(std::move(name), std::move(value));
    } catch (const std::exception &) {
        qCWarning(lcAccount).noquote() << QStringLiteral("saving a setting failed");
        co_return false;
    }
    co_return true;
}

QCoro::Task<QVariant> devices()
{
    try {
        const api::Reply reply = co_await api::getDevices();
        co_return QVariant::fromValue(AccountPages::splitDevices(reply.data));
    } catch (const std::exception &) {
        qCWarning(lcAccount).noquote() << QStringLiteral("loading the devices failed");
    }
    // Reached only after a failure: the default lists carry ok as false, which sets them apart
    // from an account with no devices.
    co_return QVariant::fromValue(DeviceLists());
}

// Reports the outcome only; lists loaded earlier still hold the device until the page loads them
// again.
QCoro::Task<bool> deleteDevice(QString id)
{
    UI::showLoading();
    try {
        co_await api::removeDevice(std::move(id));
    } catch (const std::exception &) {
        UI::dismissLoading();
        qCWarning(lcAccount).noquote() << QStringLiteral("removing a device failed");
        co_return false;
    }
    UI::dismissLoading();
    co_return true;
}

// Only picks and crops; the upload happens when the page hands the path to changeAvatar().
QCoro::Task<QString> pickAvatar()
{
    QStringList paths;
    try {
        paths = co_await FileAction::chooseImage();
    } catch (const std::exception &) {
        co_return QString();
    }
    if (paths.isEmpty())
        co_return QString();
    // The desktop picker does not crop: the upload gets the centred square.
    const QString cropped = Account::cropSquare(paths.first());
    // An empty crop result falls back to the picture as chosen, so the pick is not lost.
    co_return cropped.isEmpty() ? paths.first() : cropped;
}

} // namespace

AccountPagesQml *AccountPagesQml::create(QQmlEngine *, QJSEngine *)
{
    static AccountPagesQml *const face = new AccountPagesQml;
    // The static pointer outlives any one engine; without C++ ownership an engine could delete the
    // object and leave the pointer dangling.
    QJSEngine::setObjectOwnership(face, QJSEngine::CppOwnership);
    return face;
}

QCoro::QmlTask AccountPagesQml::submitField(const QString &key, const QString &value)
{
    // The coroutine takes its parameters by value, so the task keeps its own copies after the
    // caller's references are gone.
    return AccountPages::submitField(key, value);
}

QCoro::QmlTask AccountPagesQml::submitPassword(const api::PasswordChange &form)
{
    return AccountPages::submitPassword(form);
}

QCoro::QmlTask AccountPagesQml::submitBindPhone(const api::PhoneBinding &form)
{
    return AccountPages::submitBindPhone(form);
}

QCoro::QmlTask AccountPagesQml::changeAvatar(const QString &path)
{
    return AccountPages::changeAvatar(path);
}

QCoro::QmlTask AccountPagesQml::submitRemove(const QString &password)
{
    return AccountPages::submitRemove(password);
}

QCoro::QmlTask AccountPagesQml::updateSetting(const QString &name, const QString &value)
{
    return savedSetting(name, value);
}

QCoro::QmlTask AccountPagesQml::loadDevices()
{
    return devices();
}

QCoro::QmlTask AccountPagesQml::removeDevice(const QString &id)
{
    return deleteDevice(id);
}

QCoro::QmlTask AccountPagesQml::chooseAvatar()
{
    return pickAvatar();
}

QString AccountPagesQml::serviceCenterUrl() const
{
    return Config::serviceCenterUrl();
}

QString AccountPagesQml::privacyUrl() const
{
    return Config::privacyUrl();
}

QString AccountPagesQml::agreementUrl() const
{
    return Config::agreementUrl();
}
