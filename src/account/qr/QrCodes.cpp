/*
 * Builds the link texts behind user and group codes, registers the QR pages with the router, and
 * offers both to QML through one shared object that forwards to the Qr functions, the popup and
 * the scanner.
 */
#include "account/qr/QrCodes_p.h"

#include "core/AppRouter.h"
#include "core/Config.h"
#include "account/qr/QrResultAction.h"
#include "core/UI.h"

#include <QJSEngine>
#include <QUrl>

namespace {

const QString kQmlBase = QStringLiteral("qrc:/Kavrel/Account/");

} // namespace

namespace Qr {

QString userCode(const QString &userId)
{
    return Config::qrBase() + QStringLiteral("u/") + userId;
}

QString groupCode(const QString &groupId)
{
    return Config::qrBase() + QStringLiteral("g/") + groupId;
}

// The name "MakeQrPage" must stay equal to the one showMakeQr() passes to the popup.
void registerPages()
{
    AppRouter::registerPage(QStringLiteral("ScanPage"), QUrl(kQmlBase + QStringLiteral("ScanPage.qml")));
    AppRouter::registerPage(QStringLiteral("MyQRPage"), QUrl(kQmlBase + QStringLiteral("MyQRPage.qml")));
    AppRouter::registerPage(QStringLiteral("MakeQrPage"), QUrl(kQmlBase + QStringLiteral("MakeQrPage.qml")));
    AppRouter::registerPage(QStringLiteral("GroupQRPage"), QUrl(kQmlBase + QStringLiteral("GroupQRPage.qml")));
}

} // namespace Qr

QrCodes *QrCodes::create(QQmlEngine *, QJSEngine *)
{
    // One object serves every caller. C++ ownership keeps a QML engine from deleting it on
    // shutdown, which would leave this static pointer dangling.
    static QrCodes *const self = [] {
        auto *s = new QrCodes;
        QJSEngine::setObjectOwnership(s, QJSEngine::CppOwnership);
        return s;
    }();
    return self;
}

QString QrCodes::userCode(const UserInfo &record) const
{
    return Qr::userCode(record.id);
}

QCoro::QmlTask QrCodes::showMakeQr(const QString &text)
{
    return UI::widgetPopup(QStringLiteral("MakeQrPage"), {{QStringLiteral("text"), text}});
}

QCoro::QmlTask QrCodes::showScanner()
{
    return QrcodeAction::show();
}
