#pragma once

#include <QObject>
#include <QString>
#include "core/UserInfo.h"


#include <QCoroQmlTask>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The program's own codes and the QR pages.
namespace Qr {

// The QR landing base, "u/" and the user's id ("" when the record has none).
QString userCode(const QString &userId);
// The QR landing base, "g/" and the group's id.
QString groupCode(const QString &groupId);
// The scanner, the user's QR page and the QR popup (by the page name "MakeQrPage").
void registerPages();

} // namespace Qr

// The QML face of the codes.
class QrCodes : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static QrCodes *create(QQmlEngine *, QJSEngine *);

    // The user code of a user record (its "id").
    Q_INVOKABLE QString userCode(const UserInfo &record) const;
    Q_INVOKABLE QString groupCode(const QString &groupId) const { return Qr::groupCode(groupId); }
    // Any text as a QR code in a popup; completes when the popup closes.
    Q_INVOKABLE QCoro::QmlTask showMakeQr(const QString &text);
    // The scanner, as the phone header's scan button opens it.
    Q_INVOKABLE QCoro::QmlTask showScanner();

private:
    explicit QrCodes(QObject *parent = nullptr) : QObject(parent) {}
};
