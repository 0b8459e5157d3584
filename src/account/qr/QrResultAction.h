#pragma once

#include "account/qr/QrCodec.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <optional>

// Joining a WiFi network, behind an interface: the desktop has no way to do it.
class WifiJoiner
{
public:
    enum Security { Open, Wep, Wpa };

    virtual ~WifiJoiner() = default;
    // True once the network is joined.
    virtual QCoro::Task<bool> join(QString ssid, std::optional<QString> password, Security security) = 0;

    // Never null; set(nullptr) restores the platform's one. No ownership is taken.
    static WifiJoiner *get();
    static void set(WifiJoiner *joiner);
};

// The platform's permission to write into the picture gallery.
class StoragePermission
{
public:
    virtual ~StoragePermission() = default;
    virtual bool granted() = 0;
    virtual bool shouldShowRationale() = 0;
    // Asks the user; true when the answer is "granted".
    virtual QCoro::Task<bool> request() = 0;

    // Never null (the desktop's always grants); set(nullptr) restores it.
    static StoragePermission *get();
    static void set(StoragePermission *permission);
};

// What a scanned code leads to. Own codes are the QR landing base followed by "u/" or
// "g/" and an id; application links are "parvolo://user/info/" and an id.
class QrResultAction
{
public:
    // True when the text was acted on (a page opened, or a link offered to the browser),
    // false when the scanner should show it. Web and "out:" links open only after the
    // user confirmed them in a dialog that shows the link.
    static bool done(const QString &text);
    static bool parvoloUrl(const QString &text);
    static bool parvoloQr(const QString &text, bool replace = true);
    static bool vymUserQr(const QStringList &segments, bool replace = true);
    // The one handler of the application's own links, for scanned codes and for links in
    // message text alike: mini-program links ("#mp://", "#小程序://") as page paths, and the
    // application's two schemes ("parvolo://", "quessa://") as user links. `replace` puts
    // the opened page in place of the one on top (the scanner's way).
    static bool openAppLink(const QString &text, bool replace);

    // Asks whether to join the network; joins it on "Connect".
    static void wifiResult(const QString &name, const std::optional<QString> &password,
                           WifiDetails::Encryption encryption);
    static QCoro::Task<bool> connectWifi(QString name, std::optional<QString> password,
                                         WifiDetails::Encryption encryption);

    // Ids from a code are only letters, digits, "_" and "-" (or empty); anything else is
    // no id of ours.
    static bool isValidId(const QString &id);
    // The prefixes handed on to navigation as they stand, in the order tested.
    static const QStringList &canJump();

private:
    static void openWithParam(const QString &path, const QString &name, const QString &id, bool replace = true);
    static void confirmLink(const QString &text);
};

class QrcodeAction
{
public:
    // Opens the scanner, sliding in from the bottom; its result when it closes.
    static QCoro::Task<QVariant> show();
};

class PermissionAction
{
public:
    // The callback runs exactly once: true when writing into the gallery is allowed.
    static void requestStorage(std::function<void(bool)> callback);

private:
    static void _requestStorage(std::function<void(bool)> callback);
};
