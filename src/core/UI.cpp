/*
 * Shows dialogs, action sheets, popups, toasts and the loading state, and opens things outside the
 * program. Dialogs, sheets and popups go through pushOnRoot, which puts an entry on the root
 * navigator; the QML view reports a button or row by name through the entry's triggered signal,
 * and the handler connected here runs the callbacks. Toast and loading are plain state in the one
 * UI object, announced by signals. UIQml turns JavaScript arguments into the C++ forms and calls
 * UI, and UiRequestFeedback does the same for the request layer.
 */
#include "core/UI.h"

#include "core/AppRouter.h"
#include "core/Localization.h"
#include "core/Log.h"
#include "core/Navigator.h"
#include "core/SharedRules.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QJSEngine>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickItem>
#include <QStandardPaths>

namespace {

// File names are appended directly, so the closing slash is needed.
const QString kQmlBase = QStringLiteral("qrc:/Kavrel/Core/");

DesktopSystemOpener g_desktopOpener;
SystemOpener *g_opener = nullptr;

// Returns the entry already pushed. The callers connect to its triggered signal or await its
// result straight afterwards, before control goes back to the event loop.
NavEntry *pushOnRoot(const char *file, NavEntry::Kind kind, QVariantMap properties, bool barrierDismissible)
{
    NavEntry::Setup setup;
    setup.source = QUrl(kQmlBase + QLatin1String(file));
    setup.properties = std::move(properties);
    setup.kind = kind;
    setup.opaque = false;
    setup.transition = PageTransition::Standard;
    setup.barrierDismissible = barrierDismissible;
    auto *entry = new NavEntry(std::move(setup));
    AppRouter::rootNavigator()->push(entry);
    return entry;
}

// Carries only what the view draws. The onTap callback stays in C++, and the view refers to a row
// by its index, so rows must keep the order of the items. A colour that is not set becomes an
// empty string.
QVariant rowView(const ActionSheetItem &item)
{
    const auto &look = item.titleStyle;
    return QVariant::fromValue(ActionSheetRow{item.title, item.style,
                                              look.color.isValid() ? look.color.name(QColor::HexArgb) : QString(),
                                              look.pixelSize});
}

// Copies the array into C++ values. A value without a length, such as undefined, gives an empty
// list.
QList<ActionSheetItem> jsItems(const QJSValue &items)
{
    QList<ActionSheetItem> out;
    const int n = items.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < n; ++i) {
        const QJSValue v = items.property(quint32(i));
        ActionSheetItem item;
        item.title = v.property(QStringLiteral("title")).toString();
        item.style = v.property(QStringLiteral("style")).toInt();
        const QJSValue look = v.property(QStringLiteral("titleStyle"));
        if (look.isObject()) {
            // Without this check a missing colour would reach QColor as the text "undefined" or
            // "null".
            if (const QJSValue color = look.property(QStringLiteral("color")); !color.isUndefined() && !color.isNull())
                item.titleStyle.color = QColor(color.toString());
            // 0 when the style names no size.
            item.titleStyle.pixelSize = look.property(QStringLiteral("pixelSize")).toInt();
        }
        item.onTap = core::jsCallback(v.property(QStringLiteral("onTap")), lcUi(), "callback");
        out << item;
    }
    return out;
}

// A view as the popup frame loads it: a Component, an address, or a registered page
// whose name goes into the properties.
QVariant viewSource(const QVariant &view, QVariantMap &properties)
{
    // value<QObject *>() is null for a variant that holds no object, so addresses and names pass
    // on to the tests below.
    if (qobject_cast<QQmlComponent *>(view.value<QObject *>()))
        return view;
    if (view.typeId() == QMetaType::QUrl)
        return view;
    const QString text = view.toString();
    // A bare name is a registered view ("VymImageGallery"); anything else an address.
    if (!text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char(':'))) {
        // Changes the caller's map, so the caller has to call viewSource before it hands the
        // properties on.
        properties.insert(QStringLiteral("pageName"), text);
        return AppRouter::pageSource(text);
    }
    return QUrl(text);
}

} // namespace

// ---------------------------------------------------------------------------------

SystemOpener *SystemOpener::get()
{
    return g_opener ? g_opener : &g_desktopOpener;
}

// Keeps the bare pointer without owning it: the opener must live until another is set. Null brings
// the desktop opener back.
void SystemOpener::set(SystemOpener *opener)
{
    g_opener = opener;
}

bool DesktopSystemOpener::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

// Asks the file manager over D-Bus to select the file and returns at once. When that fails,
// xdg-open shows the folder instead, without a selection.
void DesktopSystemOpener::showInFolder(const QString &path)
{
    const QFileInfo info(path);
    // Absolute paths only: an argument starting with "-" could read as an option.
    const QString file = info.absoluteFilePath();
    const QString folder = info.absolutePath();
    // The file manager's D-Bus call selects the file; dbus-send splits its array
    // argument at commas, so those are escaped in the address.
    QString uri = QString::fromUtf8(QUrl::fromLocalFile(file).toEncoded());
    // For example "a,b.png" goes out as "a%2Cb.png"; with a bare comma dbus-send would see two
    // addresses.
    uri.replace(QLatin1Char(','), QLatin1String("%2C"));
    // Without a parent, because it has to outlive this call; each of the two handlers deletes it
    // when done.
    auto *process = new QProcess;
    // Covers a dbus-send that ran but failed, for instance because no file manager answers on the
    // session bus.
    QObject::connect(process, &QProcess::finished, process, [process, folder](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
        process->deleteLater();
    });
    // A process that could not start emits no finished signal, so the fallback and the deletion
    // are repeated here. Other errors are left alone: a crash also emits finished, and handling it
    // twice would open the folder twice.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, folder](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
            process->deleteLater();
        }
    });
    // With --print-reply dbus-send waits for the answer and exits with an error code when the call
    // fails; without it the handler above could not tell.
    process->start(QStringLiteral("dbus-send"),
                   {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                    QStringLiteral("--dest=org.freedesktop.FileManager1"), QStringLiteral("--type=method_call"),
                    QStringLiteral("/org/freedesktop/FileManager1"),
                    QStringLiteral("org.freedesktop.FileManager1.ShowItems"), QStringLiteral("array:string:") + uri,
                    QStringLiteral("string:")});
}

// ---------------------------------------------------------------------------------

UI::UI(QObject *parent) : QObject(parent)
{
    m_toastTimer.setSingleShot(true);
    m_toastTimer.setInterval(kToastMs);
    // A toast ends by its text becoming empty, which is announced like a new one.
    connect(&m_toastTimer, &QTimer::timeout, this, [this] {
        m_toastText.clear();
        emit toastChanged();
    });
}

UI *UI::instance()
{
    static UI *const ui = new UI;
    return ui;
}

// The task is finished as soon as the dialog is pushed, not when the user answers. The answer
// comes through onConfirm or options.onCancel, so code that depends on it belongs there and not
// after a co_await.
QCoro::Task<void> UI::confirm(QString message, std::function<void()> onConfirm, ConfirmOptions options)
{
    // Empty titles and button texts get localised defaults. The message is taken as it is, so the
    // caller translates it.
    QVariantMap props{
        {QStringLiteral("title"), options.title.isEmpty() ? lg(QStringLiteral("Tip")) : options.title},
        {QStringLiteral("message"), message},
        {QStringLiteral("confirmText"),
         options.confirmText.isEmpty() ? lg(QStringLiteral("Confirm")) : options.confirmText},
        {QStringLiteral("cancelText"),
         options.cancelText.isEmpty() ? lg(QStringLiteral("Cancel")) : options.cancelText},
        {QStringLiteral("showCancel"), options.showCancel},
    };
    // Left out when not set, so that the view keeps its own colour.
    if (options.confirmTextColor.isValid())
        props.insert(QStringLiteral("confirmTextColor"), options.confirmTextColor);
    if (options.contentWidget.isValid()) {
        // A copy, because viewSource may add pageName to it; the entry is inserted after that call
        // for the same reason.
        QVariantMap contentProps = options.contentProperties;
        props.insert(QStringLiteral("contentWidget"), viewSource(options.contentWidget, contentProps));
        props.insert(QStringLiteral("contentProperties"), contentProps);
    }
    // The one-button form has no title view of its own.
    if (options.showCancel && options.titleWidget.isValid()) {
        QVariantMap unused;
        props.insert(QStringLiteral("titleWidget"), viewSource(options.titleWidget, unused));
    }

    // The barrier does not dismiss this dialog, since closing it that way would run neither
    // callback.
    NavEntry *entry = pushOnRoot("ConfirmDialog.qml", NavEntry::Dialog, props, false);
    // Copied into locals because the handler below runs long after this coroutine and its options
    // are gone.
    const bool backOnConfirm = options.backOnConfirm;
    // The one-button form has nothing to cancel, so a given onCancel is dropped.
    auto onCancel = options.showCancel ? options.onCancel : std::function<void()>();
    QObject::connect(entry, &NavEntry::triggered, entry,
                     [entry, backOnConfirm, onConfirm, onCancel](const QString &action, const QVariant &) {
                         if (action == QLatin1String("confirm")) {
                             // The dialog is closed before onConfirm runs, so a callback that
                             // opens another page or dialog comes after the close. With
                             // backOnConfirm false it stays open, as offerUpdate needs.
                             if (backOnConfirm)
                                 entry->close();
                             if (onConfirm)
                                 onConfirm();
                         } else if (action == QLatin1String("cancel")) {
                             // Cancel closes in either case; backOnConfirm concerns the confirm
                             // button alone.
                             entry->close();
                             if (onCancel)
                                 onCancel();
                         }
                     });
    co_return;
}

// The one-button form of confirm, and like it finished before the user answers. Unlike confirm it
// passes the message through lg itself. An empty buttonText becomes the localised "Confirm".
QCoro::Task<void> UI::dialog(QString message, QString buttonText, std::function<void()> callback)
{
    ConfirmOptions options;
    options.confirmText = buttonText;
    options.showCancel = false;
    return confirm(lg(message), std::move(callback), std::move(options));
}

// Suspends until the sheet closes, then gives the chosen row. Cancelling, or dismissing the sheet
// by its barrier, gives nullopt.
QCoro::Task<std::optional<ActionSheetChoice>> UI::showActionSheet(QList<ActionSheetItem> items, QString title)
{
    QVariantList rows;
    for (const auto &item : items)
        rows << rowView(item);
    QPointer<NavEntry> entry = pushOnRoot("ActionSheet.qml", NavEntry::Sheet,
                                          {{QStringLiteral("title"), title},
                                           {QStringLiteral("rows"), rows},
                                           {QStringLiteral("cancelText"), lg(QStringLiteral("Cancel"))}},
                                          true);
    // Taken while the entry is certain to exist; the pointer is not used again after the wait.
    auto awaiter = entry->resultAwaiter();
    // The entry is also the context object, so the connection ends with it and the bare pointer e
    // cannot outlive it. The lambda has its own copy of items.
    QObject::connect(
        entry, &NavEntry::triggered, entry, [e = entry.data(), items](const QString &action, const QVariant &value) {
            if (action == QLatin1String("row")) {
                // The index comes from the view: of three rows, 0 to 2 are accepted and anything
                // else is ignored, leaving the sheet open.
                const int index = value.toInt();
                if (index < 0 || index >= items.size())
                    return;
                // The row's action runs first, then the sheet closes.
                if (items[index].onTap)
                    items[index].onTap();
                // The choice becomes the entry's result, which resumes the wait below. Tapping the
                // second row gives index 1 and its title.
                e->close(QVariant::fromValue(ActionSheetChoice{index, items[index].title}));
            } else if (action == QLatin1String("cancel")) {
                e->close();
            }
        });
    const QVariant chosen = co_await awaiter;
    // A sheet closed without a choice has a result of another type, or none.
    if (!chosen.canConvert<ActionSheetChoice>())
        co_return std::nullopt;
    co_return chosen.value<ActionSheetChoice>();
}

// Unlike showActionSheet, the handler only runs the item's onTap and does not call close(). It
// returns the entry without waiting, so that the caller can close it or follow it.
NavEntry *UI::showCupertinoActionSheet(QList<ActionSheetItem> actions, ActionSheetItem cancelButton)
{
    QVariantList rows;
    for (const auto &item : actions)
        rows << rowView(item);
    NavEntry *entry = pushOnRoot("ActionSheet.qml", NavEntry::Sheet,
                                 {{QStringLiteral("rows"), rows},
                                  {QStringLiteral("cancelText"), cancelButton.title},
                                  {QStringLiteral("separateCancel"), true}},
                                 true);
    QObject::connect(entry, &NavEntry::triggered, entry,
                     [actions, cancelButton](const QString &action, const QVariant &value) {
                         if (action == QLatin1String("row")) {
                             const int index = value.toInt();
                             if (index >= 0 && index < actions.size() && actions[index].onTap)
                                 actions[index].onTap();
                         } else if (action == QLatin1String("cancel") && cancelButton.onTap) {
                             cancelButton.onTap();
                         }
                     });
    return entry;
}

QCoro::Task<QVariant> UI::widgetPopup(QVariant view, QVariantMap properties, bool barrierDismissible)
{
    // Resolved before the entry's map is built, because viewSource may add pageName to properties.
    const QVariant source = viewSource(view, properties);
    QPointer<NavEntry> entry = pushOnRoot("PopupFrame.qml", NavEntry::Popup,
                                          {{QStringLiteral("content"), source},
                                           {QStringLiteral("contentProperties"), properties},
                                           {QStringLiteral("fullScreen"), false}},
                                          barrierDismissible);
    // Whatever the view closes with is passed on unchanged.
    co_return co_await entry->resultAwaiter();
}

// Same path as widgetPopup with the frame set to full screen. The barrier does not dismiss it, so
// the view has to offer its own way out.
QCoro::Task<QVariant> UI::fullScreenPopup(QVariant view, QVariantMap properties, bool fromBottom)
{
    const QVariant source = viewSource(view, properties);
    QPointer<NavEntry> entry = pushOnRoot("PopupFrame.qml", NavEntry::Popup,
                                          {{QStringLiteral("content"), source},
                                           {QStringLiteral("contentProperties"), properties},
                                           {QStringLiteral("fullScreen"), true},
                                           {QStringLiteral("fromBottom"), fromBottom}},
                                          false);
    co_return co_await entry->resultAwaiter();
}

// A new toast replaces the one on show; there is no queue. Starting the running timer again gives
// the new text its full time.
void UI::showToast(const QString &text)
{
    auto *self = instance();
    self->m_toastText = text;
    self->m_toastTimer.start();
    emit self->toastChanged();
}

// A state, not a counter: however often it is shown, one dismissLoading ends it. A repeated call
// with the same text emits nothing, while a new text updates the view.
void UI::showLoading(const QString &status)
{
    auto *self = instance();
    if (self->m_loading && self->m_loadingText == status)
        return;
    self->m_loading = true;
    self->m_loadingText = status;
    emit self->loadingChanged();
}

// Does nothing when no loading is shown, so callers may call it without checking.
void UI::dismissLoading()
{
    auto *self = instance();
    if (!self->m_loading)
        return;
    self->m_loading = false;
    self->m_loadingText.clear();
    emit self->loadingChanged();
}

void UI::setLayers(QQuickItem *menuLayer, QQuickItem *bannerLayer)
{
    m_menuLayer = menuLayer;
    m_bannerLayer = bannerLayer;
    emit layersChanged();
}

// ---------------------------------------------------------------------------------

UIQml::UIQml(QObject *parent) : QObject(parent)
{
    // UIQml is an object apart from UI, so QML bindings need UI's changes repeated as signals of
    // its own.
    auto *ui = UI::instance();
    connect(ui, &UI::loadingChanged, this, &UIQml::loadingChanged);
    connect(ui, &UI::toastChanged, this, &UIQml::toastChanged);
    connect(ui, &UI::layersChanged, this, &UIQml::layersChanged);
}

UIQml *UIQml::create(QQmlEngine *, QJSEngine *)
{
    // One object for the whole process. C++ ownership keeps the QML engine from deleting it while
    // the static pointer still refers to it.
    static UIQml *const face = new UIQml;
    QJSEngine::setObjectOwnership(face, QJSEngine::CppOwnership);
    return face;
}

// Reads the options by key. Missing switches count as true, and missing texts stay empty, so
// UI::confirm fills in its defaults.
void UIQml::confirm(const QString &message, const QJSValue &onConfirm, const QVariantMap &o)
{
    ConfirmOptions options;
    options.backOnConfirm = o.value(QStringLiteral("backOnConfirm"), true).toBool();
    options.cancelText = o.value(QStringLiteral("cancelText")).toString();
    options.confirmText = o.value(QStringLiteral("confirmText")).toString();
    // Without the key the colour stays invalid, which tells UI::confirm to leave it out.
    if (o.contains(QStringLiteral("confirmTextColor")))
        options.confirmTextColor = QColor(o.value(QStringLiteral("confirmTextColor")).toString());
    options.contentWidget = o.value(QStringLiteral("contentWidget"));
    options.contentProperties = o.value(QStringLiteral("contentProperties")).toMap();
    options.onCancel = core::jsCallback(o.value(QStringLiteral("onCancel")).value<QJSValue>(), lcUi(), "callback");
    options.showCancel = o.value(QStringLiteral("showCancel"), true).toBool();
    options.title = o.value(QStringLiteral("title")).toString();
    options.titleWidget = o.value(QStringLiteral("titleWidget"));
    // The returned task can be dropped: confirm does not suspend, so it has finished by now.
    UI::confirm(message, core::jsCallback(onConfirm, lcUi(), "callback"), std::move(options));
}

void UIQml::dialog(const QString &message, const QString &buttonText, const QJSValue &callback)
{
    UI::dialog(message, buttonText, core::jsCallback(callback, lcUi(), "callback"));
}

QCoro::QmlTask UIQml::showActionSheet(const QJSValue &items, const QString &title)
{
    // QML has the chosen row, or null.
    auto choose = [](QList<ActionSheetItem> rows, QString heading) -> QCoro::Task<QVariant> {
        const std::optional<ActionSheetChoice> choice = co_await UI::showActionSheet(std::move(rows), std::move(heading));
        co_return choice ? QVariant::fromValue(*choice) : QVariant();
    };
    // The JavaScript values are turned into C++ ones before the coroutine starts, so it holds none
    // of them while it waits. Its parameters are taken by value and the lambda captures nothing,
    // so it can outlast this function.
    return choose(jsItems(items), title);
}

void UIQml::showCupertinoActionSheet(const QJSValue &actions, const QJSValue &cancelButton)
{
    ActionSheetItem cancel;
    cancel.title = cancelButton.property(QStringLiteral("title")).toString();
    // A missing title would be the text "undefined" only if the property conversion gave one; an
    // empty title gets the localised default.
    if (cancel.title.isEmpty())
        cancel.title = lg(QStringLiteral("Cancel"));
    cancel.onTap = core::jsCallback(cancelButton.property(QStringLiteral("onTap")), lcUi(), "callback");
    UI::showCupertinoActionSheet(jsItems(actions), cancel);
}

QCoro::QmlTask UIQml::widgetPopup(const QVariant &view, const QVariantMap &options)
{
    // The options "properties" and "barrierDismissible" are both optional; without the second the
    // barrier dismisses the popup.
    return UI::widgetPopup(view, options.value(QStringLiteral("properties")).toMap(),
                           options.value(QStringLiteral("barrierDismissible"), true).toBool());
}

QCoro::QmlTask UIQml::fullScreenPopup(const QVariant &view, const QVariantMap &options)
{
    // Slides from the bottom unless the option "fromBottom" is false.
    return UI::fullScreenPopup(view, options.value(QStringLiteral("properties")).toMap(),
                               options.value(QStringLiteral("fromBottom"), true).toBool());
}

void UIQml::setLayers(QQuickItem *menuLayer, QQuickItem *bannerLayer)
{
    UI::instance()->setLayers(menuLayer, bannerLayer);
}

// ---------------------------------------------------------------------------------

void UiRequestFeedback::toast(const QString &text)
{
    UI::showToast(text);
}

void UiRequestFeedback::dialog(const QString &text, const QString &buttonText, std::function<void()> onClosed)
{
    // The text passes through lg in UI::dialog, whereas confirm below shows its text as given.
    UI::dialog(text, buttonText, std::move(onClosed));
}

void UiRequestFeedback::confirm(const QString &text, const QString &cancelText, const QString &confirmText,
                                std::function<void()> onConfirm, std::function<void()> onCancel)
{
    // The two texts come in the order cancel, confirm, but the callbacks in the order confirm,
    // cancel; naming the fields keeps them from being swapped.
    ConfirmOptions options;
    options.cancelText = cancelText;
    options.confirmText = confirmText;
    options.onCancel = std::move(onCancel);
    UI::confirm(text, std::move(onConfirm), std::move(options));
}

void UiRequestFeedback::back()
{
    // The inner navigator goes first, since pages inside the main view are on its stack; without
    // one the root navigator pops.
    Navigator *navigator = AppRouter::innerNavigator() ? AppRouter::innerNavigator() : AppRouter::rootNavigator();
    // The service's dialog itself sits on the root navigator and has closed by now.
    navigator->pop();
}

void UiRequestFeedback::navigateReplace(const QString &path)
{
    AppRouter::navigateTo(path, {.replace = true});
}

QCoro::Task<void> UiRequestFeedback::sessionExpired()
{
    // The fallback of a build without the session code, which sets its own feedback
    // (the whole end of a session, channel and notice poller included).
    HeadlessRequestFeedback::clearSessionState();
    // The session state is cleared first, so the login page is opened with none of it left.
    // Clearing the stack leaves no page of the old session to go back to.
    AppRouter::navigateTo(QStringLiteral("/pages/login"), {.clearStack = true,
                                                           .navigator = AppRouter::rootNavigator(),
                                                           .transition = PageTransition::FullScreenDialog});
    co_return;
}

void UiRequestFeedback::offerUpdate(const UpdateOffer &offer, std::function<void()> onUpgrade)
{
    ConfirmOptions options;
    options.title = lg(QStringLiteral("Discover a new version"));
    options.confirmText = lg(QStringLiteral("Upgrade"));
    // The dialog stays open after Upgrade.
    options.backOnConfirm = false;
    // A forced offer has no cancel button; as confirming does not close it either, nothing in this
    // dialog's handler does.
    options.showCancel = !offer.forced;
    options.contentWidget = QUrl(kQmlBase + QStringLiteral("UpdateContent.qml"));
    options.contentProperties = {{QStringLiteral("version"), offer.version},
                                 {QStringLiteral("build"), offer.build},
                                 {QStringLiteral("text"), offer.text}};
    UI::confirm(offer.text, std::move(onUpgrade), std::move(options));
}

void UiRequestFeedback::openExternal(const QUrl &url)
{
    // Only web addresses: the service names a download page, never a local program.
    const QString scheme = url.scheme().toLower();
    // Goes through SystemOpener::get(), so an opener set in place of the desktop one receives the
    // address too. Other schemes are dropped silently.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        SystemOpener::get()->openUrl(url);
}
