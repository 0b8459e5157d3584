/*
 * Decides what a scanned text leads to, and holds the WiFi and storage permission steps that the
 * QR pages need. done() tries the program's own codes first, then web and mini-program prefixes,
 * then the two application schemes; a false result leaves the text to the scanner. Links in
 * message text enter at openAppLink() and share the later part of that path. WiFi joining and the
 * storage permission go through replaceable interfaces whose installed pointer is null while the
 * desktop version serves. Answers from dialogs arrive later, so callbacks and coroutines hold
 * copies of their data.
 */
#include "account/qr/QrResultAction.h"

#include "core/AppRouter.h"
#include "core/Config.h"
#include "core/Localization.h"
#include "core/Log.h"
#include "core/UI.h"

#include <QRegularExpression>
#include <QUrl>

#include <exception>

namespace {

const QString kAppScheme = QStringLiteral("parvolo://");
// The scheme the link detector finds in message text: the same links under another name.
const QString kSecondScheme = QStringLiteral("quessa://");
// A confirmation shows at most this much of a link.
constexpr qsizetype kShownLinkChars = 300;

class DesktopWifiJoiner : public WifiJoiner
{
public:
    QCoro::Task<bool> join(QString, std::optional<QString>, Security) override
    {
        // The false answer reaches the user as the "Connect failed" toast of joinWithFeedback().
        qCInfo(lcQr).noquote() << QStringLiteral("joining a WiFi network is not supported on this system");
        co_return false;
    }
};

class DesktopStoragePermission : public StoragePermission
{
public:
    // With this answer requestStorage() calls back at once, without a dialog or a request.
    bool granted() override { return true; }
    bool shouldShowRationale() override { return false; }
    QCoro::Task<bool> request() override { co_return true; }
};

WifiJoiner *&installedJoiner()
{
    static WifiJoiner *joiner = nullptr;
    return joiner;
}

StoragePermission *&installedPermission()
{
    static StoragePermission *permission = nullptr;
    return permission;
}

// Parameters are taken by value because the coroutine outlives the dialog callback that starts it.
QCoro::Task<void> joinWithFeedback(QString name, std::optional<QString> password, WifiDetails::Encryption encryption)
{
    UI::showLoading(lg(QStringLiteral("Connecting to WiFi:%wifi%"), {{QStringLiteral("wifi"), name}}));
    // connectWifi() turns exceptions of the joiner into false, so the mask is taken down on
    // failure too.
    const bool joined = co_await QrResultAction::connectWifi(name, password, encryption);
    UI::dismissLoading();
    UI::showToast(lg(joined ? QStringLiteral("Successfully connected") : QStringLiteral("Connect failed")));
}

QCoro::Task<void> askStorageThenCall(std::function<void(bool)> callback)
{
    bool granted = false;
    try {
        granted = co_await StoragePermission::get()->request();
    } catch (const std::exception &) {
        granted = false;
    }
    // Called outside the try block, so an exception from the callback itself is not mistaken for a
    // refusal and the callback is not run twice.
    callback(granted);
}

} // namespace

WifiJoiner *WifiJoiner::get()
{
    static DesktopWifiJoiner desktop;
    return installedJoiner() ? installedJoiner() : &desktop;
}

void WifiJoiner::set(WifiJoiner *joiner)
{
    installedJoiner() = joiner;
}

StoragePermission *StoragePermission::get()
{
    static DesktopStoragePermission desktop;
    return installedPermission() ? installedPermission() : &desktop;
}

void StoragePermission::set(StoragePermission *permission)
{
    installedPermission() = permission;
}

// ---------------------------------------------------------------------------------

const QStringList &QrResultAction::canJump()
{
    // Entries must be lower case, because done() compares them with the lowered text.
    static const QStringList prefixes{
        QStringLiteral("https://"),      QStringLiteral("http://"),     QStringLiteral("#mp://"),
        QString::fromUtf8("#小程序://"), QStringLiteral("out:http://"), QStringLiteral("out:https://"),
    };
    return prefixes;
}

bool QrResultAction::isValidId(const QString &id)
{
    // The pattern also matches an empty id, so "u/" with nothing after it still opens the user
    // page.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]*$"));
    return allowed.match(id).hasMatch();
}

bool QrResultAction::done(const QString &text)
{
    const QString lower = text.toLower();
    const QString base = Config::qrBase().toLower();
    // Own codes come before the prefixes: if the base is itself a web address, the loop below
    // would offer them to the browser. A text with the base but no known kind or valid id falls
    // through to that loop. The original text is passed on, since lowering it would change the id.
    if (!base.isEmpty() && lower.startsWith(base) && parvoloUrl(text))
        return true;
    for (const QString &prefix : canJump()) {
        if (!lower.startsWith(prefix))
            continue;
        // Mini-program links open at once; the other prefixes go through the confirmation. True
        // here means that the dialog was opened, not that the user agreed.
        if (prefix.startsWith(QLatin1Char('#')))
            return openAppLink(text, true);
        confirmLink(text);
        return true;
    }
    if (lower.startsWith(kAppScheme) || lower.startsWith(kSecondScheme))
        return openAppLink(text, true);
    return false;
}

bool QrResultAction::openAppLink(const QString &text, bool replace)
{
    const QString lower = text.toLower();
    if (lower.startsWith(QLatin1String("#mp://")) || lower.startsWith(QString::fromUtf8("#小程序://"))) {
        // The whole text serves as the path, prefix included, in its original case.
        AppRouter::navigateTo(text, {.replace = replace});
        return true;
    }
    if (!lower.startsWith(kAppScheme) && !lower.startsWith(kSecondScheme))
        return false;
    return parvoloQr(text, replace);
}

bool QrResultAction::parvoloUrl(const QString &text)
{
    // The text must start with the base in some letter case, since its length is simply cut off. A
    // rest of "u/ab12" gives "u" and "ab12" and opens the user page with user_id "ab12";
    // "u/ab12/x" has three parts and is refused.
    const QStringList parts = text.mid(Config::qrBase().size()).split(QLatin1Char('/'));
    if (parts.size() != 2 || !isValidId(parts[1]))
        return false;
    const QString kind = parts[0].toLower();
    if (kind == QLatin1String("u")) {
        openWithParam(QStringLiteral("/pages/info"), QStringLiteral("user_id"), parts[1]);
        return true;
    }
    if (kind == QLatin1String("g")) {
        openWithParam(QStringLiteral("/pages/group_info"), QStringLiteral("group_id"), parts[1]);
        return true;
    }
    return false;
}

bool QrResultAction::parvoloQr(const QString &text, bool replace)
{
    const QStringList pieces = text.split(QStringLiteral("://"));
    if (pieces.size() < 2)
        return false;
    const QStringList segments = pieces[1].split(QLatin1Char('/'));
    if (segments.size() < 2)
        return false;
    if (segments[0].toLower() == QLatin1String("user"))
        return vymUserQr(segments, replace);
    return false;
}

bool QrResultAction::vymUserQr(const QStringList &segments, bool replace)
{
    // Exactly three segments are accepted, so a trailing slash, which adds an empty fourth, makes
    // the link fail.
    if (segments.size() != 3 || segments[1].toLower() != QLatin1String("info") || !isValidId(segments[2]))
        return false;
    openWithParam(QStringLiteral("/pages/info"), QStringLiteral("user_id"), segments[2], replace);
    return true;
}

void QrResultAction::openWithParam(const QString &path, const QString &name, const QString &id, bool replace)
{
    // The id travels as an encoded parameter, never as part of the path.
    AppRouter::navigateTo(path, {.params = {{name, id}}, .replace = replace});
}

void QrResultAction::confirmLink(const QString &text)
{
    // Only the display is shortened: a link of 350 characters shows 300 and an ellipsis, while the
    // callback navigates to the full text.
    const QString shown = text.size() > kShownLinkChars ? text.left(kShownLinkChars) + QChar(0x2026) : text;
    ConfirmOptions options;
    options.title = lg(QStringLiteral("Open in browser"));
    options.confirmText = lg(QStringLiteral("Open"));
    UI::confirm(
        shown, [text] { AppRouter::navigateTo(text, {.replace = true}); }, options);
}

void QrResultAction::wifiResult(const QString &name, const std::optional<QString> &password,
                                WifiDetails::Encryption encryption)
{
    ConfirmOptions options;
    options.title = lg(QStringLiteral("Do you want to connect to this WIFI?"));
    options.confirmText = lg(QStringLiteral("Connect"));
    options.contentWidget = QUrl(QStringLiteral("qrc:/Kavrel/Account/WifiInfo.qml"));
    // The dialog shows a missing password as empty, but the callback keeps the optional, so the
    // joiner can still tell "none" from "empty".
    options.contentProperties = {{QStringLiteral("name"), name},
                                 {QStringLiteral("password"), password.value_or(QString())}};
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    UI::confirm(
        QString(), [name, password, encryption] { joinWithFeedback(name, password, encryption); }, options);
}

QCoro::Task<bool> QrResultAction::connectWifi(QString name, std::optional<QString> password,
                                              WifiDetails::Encryption encryption)
{
    const WifiJoiner::Security security = encryption == WifiDetails::Wep   ? WifiJoiner::Wep
                                          : encryption == WifiDetails::Wpa ? WifiJoiner::Wpa
                                                                           : WifiJoiner::Open;
    try {
        // Awaited inside the try block, so that an exception thrown after a suspension is caught
        // as well.
        co_return co_await WifiJoiner::get()->join(name, password, security);
    } catch (const std::exception &) {
        co_return false;
    }
}

// ---------------------------------------------------------------------------------

QCoro::Task<QVariant> QrcodeAction::show()
{
    co_return co_await AppRouter::navigateTo(QStringLiteral("/pages/scan?mode=all&onlyFromCamera=false"),
                                             {.transition = PageTransition::FromBottom});
}

void PermissionAction::requestStorage(std::function<void(bool)> callback)
{
    StoragePermission *permission = StoragePermission::get();
    // The callback may run before this function returns, so callers must have their state ready
    // beforehand.
    if (permission->granted()) {
        callback(true);
        return;
    }
    if (permission->shouldShowRationale()) {
        ConfirmOptions options;
        options.title = lg(QStringLiteral("Storage permission required"));
        // Declining the explanation counts as a refusal, and the system is not asked.
        options.onCancel = [callback] { callback(false); };
        UI::confirm(
            lg(QStringLiteral("We need your authorization to save files to the local album")),
            [callback] { _requestStorage(callback); }, options);
        return;
    }
    _requestStorage(std::move(callback));
}

void PermissionAction::_requestStorage(std::function<void(bool)> callback)
{
    askStorageThenCall(std::move(callback));
}
