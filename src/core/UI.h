#pragma once

#include "core/RequestFeedback.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QJSValue>
#include <QQuickItem>
#include <QCoroQmlTask>
#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class NavEntry;
class QQmlEngine;
class QJSEngine;

// Opening files and addresses with the system, behind an interface so tests can
// watch what would have been opened.
class SystemOpener
{
public:
    virtual ~SystemOpener() = default;
    // True when the system took the address.
    virtual bool openUrl(const QUrl &url) = 0;
    // Opens the folder of a file, with the file selected where the file manager can.
    virtual void showInFolder(const QString &path) = 0;

    // Never null; set(nullptr) restores the system's one. No ownership is taken.
    static SystemOpener *get();
    static void set(SystemOpener *opener);
};

// The desktop's opener: QDesktopServices, and the file manager's ShowItems call over
// D-Bus (dbus-send), falling back to opening the folder with xdg-open.
class DesktopSystemOpener : public SystemOpener
{
public:
    bool openUrl(const QUrl &url) override;
    void showInFolder(const QString &path) override;
};

// One row of an action sheet.
struct ActionSheetItem
{
    // What overrides the row text's look: an invalid colour or no size keeps the sheet's.
    struct TitleStyle
    {
        QColor color;
        int pixelSize = 0;
    };

    QString title; // already localised
    int style = 0; // the normal row style
    TitleStyle titleStyle;
    std::function<void()> onTap;
};

// An action sheet's row as the sheet draws it.
struct ActionSheetRow
{
    Q_GADGET
    QML_VALUE_TYPE(actionSheetRow)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(int style MEMBER style)
    // "" and 0 for the sheet's own colour and size.
    Q_PROPERTY(QString titleColor MEMBER titleColor)
    Q_PROPERTY(int titlePixelSize MEMBER titlePixelSize)
public:
    QString title;
    int style = 0;
    QString titleColor;
    int titlePixelSize = 0;
};

// The row chosen on an action sheet.
struct ActionSheetChoice
{
    Q_GADGET
    QML_VALUE_TYPE(actionSheetChoice)
    Q_PROPERTY(int index MEMBER index)
    Q_PROPERTY(QString title MEMBER title)
public:
    int index = -1;
    QString title;

    bool operator==(const ActionSheetChoice &) const = default;
};

struct ConfirmOptions
{
    bool backOnConfirm = true;
    QString cancelText;  // default lg("Cancel")
    QString confirmText; // default lg("Confirm")
    QColor confirmTextColor;
    // A view in place of the message: QUrl, page name or Component, and its properties.
    QVariant contentWidget;
    QVariantMap contentProperties;
    std::function<void()> onCancel;
    bool showCancel = true;
    QString title; // default lg("Tip")
    QVariant titleWidget;
};

// The standard dialogs, sheets, popups, toasts and the loading mask. Every dialog,
// sheet and popup is an entry of the root navigator, above everything else, so
// returning the root navigator to "/" closes them.
class UI : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY loadingChanged)
    Q_PROPERTY(QString toastText READ toastText NOTIFY toastChanged)

public:
    static UI *instance();

    // Completes once the dialog is shown; the answer comes through the callbacks.
    static QCoro::Task<void> confirm(QString message, std::function<void()> onConfirm, ConfirmOptions options = {});
    // One button; the message goes through lg.
    static QCoro::Task<void> dialog(QString message, QString buttonText = {}, std::function<void()> callback = {});
    // Completes when the sheet closes: the chosen row, or nothing when it was cancelled.
    static QCoro::Task<std::optional<ActionSheetChoice>> showActionSheet(QList<ActionSheetItem> items,
                                                                        QString title = {});
    // Rows and a separate cancel button; each button's action closes the sheet itself.
    static NavEntry *showCupertinoActionSheet(QList<ActionSheetItem> actions, ActionSheetItem cancelButton);
    // view: QUrl of a QML file, a registered page name or a Component.
    static QCoro::Task<QVariant> widgetPopup(QVariant view, QVariantMap properties = {},
                                             bool barrierDismissible = true);
    static QCoro::Task<QVariant> fullScreenPopup(QVariant view, QVariantMap properties = {}, bool fromBottom = true);

    static void showToast(const QString &text);
    static void showLoading(const QString &status = {});
    static void dismissLoading();

    bool loading() const { return m_loading; }
    QString loadingText() const { return m_loadingText; }
    QString toastText() const { return m_toastText; }

    // The root view's layers, for the shell's menus and banners.
    QQuickItem *menuLayer() const { return m_menuLayer; }
    QQuickItem *bannerLayer() const { return m_bannerLayer; }
    void setLayers(QQuickItem *menuLayer, QQuickItem *bannerLayer);

    // How long a toast stays.
    static constexpr int kToastMs = 2000;

signals:
    void loadingChanged();
    void toastChanged();
    void layersChanged();

private:
    explicit UI(QObject *parent = nullptr);

    bool m_loading = false;
    QString m_loadingText;
    QString m_toastText;
    QTimer m_toastTimer;
    QPointer<QQuickItem> m_menuLayer;
    QPointer<QQuickItem> m_bannerLayer;
};

// The QML face of UI. Callbacks are JavaScript functions; options are objects with
// the names of ConfirmOptions.
class UIQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(UI)
    QML_SINGLETON
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY loadingChanged)
    Q_PROPERTY(QString toastText READ toastText NOTIFY toastChanged)
    Q_PROPERTY(QQuickItem *menuLayer READ menuLayer NOTIFY layersChanged)
    Q_PROPERTY(QQuickItem *bannerLayer READ bannerLayer NOTIFY layersChanged)

public:
    static UIQml *create(QQmlEngine *, QJSEngine *);

    bool loading() const { return UI::instance()->loading(); }
    QString loadingText() const { return UI::instance()->loadingText(); }
    QString toastText() const { return UI::instance()->toastText(); }
    QQuickItem *menuLayer() const { return UI::instance()->menuLayer(); }
    QQuickItem *bannerLayer() const { return UI::instance()->bannerLayer(); }

    Q_INVOKABLE void confirm(const QString &message, const QJSValue &onConfirm = {}, const QVariantMap &options = {});
    Q_INVOKABLE void dialog(const QString &message, const QString &buttonText = {}, const QJSValue &callback = {});
    // items: [{title, titleStyle, onTap}]
    Q_INVOKABLE QCoro::QmlTask showActionSheet(const QJSValue &items, const QString &title = {});
    Q_INVOKABLE void showCupertinoActionSheet(const QJSValue &actions, const QJSValue &cancelButton);
    Q_INVOKABLE QCoro::QmlTask widgetPopup(const QVariant &view, const QVariantMap &options = {});
    Q_INVOKABLE QCoro::QmlTask fullScreenPopup(const QVariant &view, const QVariantMap &options = {});
    Q_INVOKABLE void showToast(const QString &text) { UI::showToast(text); }
    Q_INVOKABLE void showLoading(const QString &status = {}) { UI::showLoading(status); }
    Q_INVOKABLE void dismissLoading() { UI::dismissLoading(); }
    Q_INVOKABLE void setLayers(QQuickItem *menuLayer, QQuickItem *bannerLayer);

signals:
    void loadingChanged();
    void toastChanged();
    void layersChanged();

private:
    explicit UIQml(QObject *parent = nullptr);
};

// The request layer's feedback through the dialogs and the router.
class UiRequestFeedback : public RequestFeedback
{
public:
    void toast(const QString &text) override;
    void dialog(const QString &text, const QString &buttonText, std::function<void()> onClosed) override;
    void confirm(const QString &text, const QString &cancelText, const QString &confirmText,
                 std::function<void()> onConfirm, std::function<void()> onCancel) override;
    void back() override;
    void navigateReplace(const QString &path) override;
    QCoro::Task<void> sessionExpired() override;
    void offerUpdate(const UpdateOffer &offer, std::function<void()> onUpgrade) override;
    void openExternal(const QUrl &url) override;
};
