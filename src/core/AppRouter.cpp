/*
 * Turns text addresses into pages placed on navigators, and offers the same calls to QML through
 * AppRouterQml. navigateTo() first handles alerts and web addresses, then builds a full path with
 * encoded parameters, compares it with the shared page record and has makePageEntry() resolve it
 * through the route and page tables. placeEntry() pushes, replaces or resets, and the caller's
 * task ends when the entry gives its result. setUp() must fill the route table before the first
 * navigation, or paths resolve to the not-found page. The router owns the root navigator; an inner
 * one reports itself once completed and is then preferred.
 */
#include "core/AppRouter.h"

#include "core/Global.h"
#include "core/Profile.h"
#include "core/Log.h"
#include "core/MyNavigator_p.h"
#include "core/UI.h"

#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>

namespace {

const QString kQmlBase = QStringLiteral("qrc:/Kavrel/Core/");

QUrl coreView(const char *file)
{
    return QUrl(kQmlBase + QLatin1String(file));
}

// Gives the text a parameter value has in a query. Invalid and null values become empty text, and
// a map becomes compact JSON, so {"a": 1} travels as {"a":1} before it is escaped.
QString valueText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QVariantMap:
        return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(v.toMap())).toJson(QJsonDocument::Compact));
    default:
        return v.toString();
    }
}

QString encode(const QString &text)
{
    // Every reserved character is escaped, so an id holding "&", "=", "/", "?", "#"
    // or "+" travels as one parameter.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Plus signs are turned into spaces before the percent decoding, not after it. That way a raw "+"
// reads as a space while "%2B", which encode() writes for a real plus, still comes out as "+".
QString decode(QString text)
{
    text.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// Parsed parameters are lists, as a name may repeat; this takes the first value, or an empty
// string when the name is absent.
QString firstValue(const QVariantMap &params, const QString &name)
{
    const QStringList values = params.value(name).toStringList();
    return values.isEmpty() ? QString() : values.first();
}

PageRecord &record()
{
    return PageRecord::instance();
}

} // namespace

// ---------------------------------------------------------------------------------

TabPageConfig::TabPageConfig(QString name, QString page, QString label, QString icon, QString activeIcon,
                             QObject *parent)
    : QObject(parent), m_name(std::move(name)), m_page(std::move(page)), m_label(std::move(label)),
      m_icon(std::move(icon)), m_activeIcon(std::move(activeIcon))
{
}

// Adds up the counts of all keys: badges of 2 and 3 under two keys give 5.
int TabPageConfig::badgeSum() const
{
    int sum = 0;
    for (const auto &v : m_badges)
        sum += v.toInt();
    return sum;
}

void TabPageConfig::setBadge(const QString &key, int count)
{
    // The contains() test lets a first count of 0 for a new key be stored and signalled; only a
    // repeated count for a known key is dropped.
    if (m_badges.value(key) == count && m_badges.contains(key))
        return;
    m_badges.insert(key, count);
    emit badgesChanged();
}

// ---------------------------------------------------------------------------------

AppRouter::AppRouter(QObject *parent) : QObject(parent), m_root(new Navigator(this))
{
    // Starting sources for the pages the core itself can show. registerPage() overwrites an entry
    // of the same name, which is how a real login or home page takes the place of its placeholder.
    m_pages = {
        {QStringLiteral("RootPage"), coreView("RootPage.qml")},
        {QStringLiteral("LoginPage"), coreView("PlaceholderLoginPage.qml")},
        {QStringLiteral("TabPage"), coreView("PlaceholderHomePage.qml")},
        {QStringLiteral("DefaultPage"), coreView("DefaultPage.qml")},
        {QStringLiteral("NotFoundPage"), coreView("NotFoundPage.qml")},
    };
}

AppRouter *AppRouter::instance()
{
    static AppRouter *const router = new AppRouter;
    return router;
}

// Fills the route table and adds the three standard tabs. A filled route table marks the work as
// done, so a second call neither repeats the routes nor adds the tabs twice; resetForTest()
// empties both, which lets it run again.
void AppRouter::setUp()
{
    auto *self = instance();
    if (!self->m_routes.isEmpty())
        return;
    using M = ParamMode;
    // Each row maps a path to a page name and a ParamMode, which tells resolve() what the page
    // receives from the query. The page name is looked up separately in m_pages, so a route may
    // exist before its page is registered.
    self->m_routes = {
        {QStringLiteral("/"), QStringLiteral("RootPage"), M::Root},
        {QStringLiteral("/default"), QStringLiteral("DefaultPage"), M::None},
        {QStringLiteral("/pages/chat"), QStringLiteral("ChatPage"), M::Map},
        {QStringLiteral("/pages/my"), QStringLiteral("MyPage"), M::None},
        {QStringLiteral("/pages/login"), QStringLiteral("LoginPage"), M::None},
        {QStringLiteral("/pages/add_friend"), QStringLiteral("AddFriendPage"), M::None},
        {QStringLiteral("/pages/search_user"), QStringLiteral("SearchUserPage"), M::None},
        {QStringLiteral("/pages/info"), QStringLiteral("InfoPage"), M::Map},
        {QStringLiteral("/pages/myinfo"), QStringLiteral("MyinfoPage"), M::None},
        {QStringLiteral("/pages/my_qr"), QStringLiteral("MyQRPage"), M::None},
        {QStringLiteral("/pages/setting"), QStringLiteral("SettingPage"), M::None},
        {QStringLiteral("/pages/chat_info"), QStringLiteral("ChatInfoPage"), M::Map},
        {QStringLiteral("/pages/group_chat_info"), QStringLiteral("GroupChatInfoPage"), M::Map},
        {QStringLiteral("/pages/language"), QStringLiteral("LanguagePage"), M::None},
        {QStringLiteral("/pages/settings"), QStringLiteral("SettingsPage"), M::None},
        {QStringLiteral("/pages/scan"), QStringLiteral("ScanPage"), M::Map},
        {QStringLiteral("/pages/blacklist"), QStringLiteral("BlackListPage"), M::None},
        {QStringLiteral("/pages/remark"), QStringLiteral("RemarkPage"), M::EmptyRecord},
        {QStringLiteral("/pages/register"), QStringLiteral("RegisterPage"), M::None},
        {QStringLiteral("/pages/find_password"), QStringLiteral("FindPasswordPage"), M::None},
        {QStringLiteral("/pages/system_notify"), QStringLiteral("SystemNotifyPage"), M::None},
        {QStringLiteral("/pages/group_chat"), QStringLiteral("GroupChatsPage"), M::None},
        {QStringLiteral("/pages/group_qr"), QStringLiteral("GroupQRPage"), M::Map},
        {QStringLiteral("/pages/group_info"), QStringLiteral("GroupInfoPage"), M::Map},
        {QStringLiteral("/pages/group_members"), QStringLiteral("GroupMembersPage"), M::Map},
        {QStringLiteral("/pages/group_members_manage"), QStringLiteral("GroupMembersManagePage"), M::Map},
        {QStringLiteral("/pages/quick_service"), QStringLiteral("QuickServicePage"), M::None},
        {QStringLiteral("/pages/wallet"), QStringLiteral("WalletPage"), M::None},
        {QStringLiteral("/pages/web"), QStringLiteral("WebViewPage"), M::Web},
        {QStringLiteral("/pages/pcweb"), QStringLiteral("PcWebPage"), M::PcWeb},
        {QStringLiteral("/pages/devices"), QStringLiteral("DevicesPage"), M::None},
        {QStringLiteral("/pages/remove"), QStringLiteral("RemovePage"), M::None},
        {QStringLiteral("/pages/smart_screen"), QStringLiteral("SmartScreenPage"), M::None},
    };
    addTabPage(new TabPageConfig(QStringLiteral("index"), QStringLiteral("IndexPage"), QStringLiteral("Message"),
                                 QStringLiteral("assets/images/chat.png"), QStringLiteral("assets/images/chat_1.png"),
                                 self));
    addTabPage(new TabPageConfig(QStringLiteral("contact"), QStringLiteral("ContactPage"), QStringLiteral("Contacts"),
                                 QStringLiteral("assets/images/contact.png"),
                                 QStringLiteral("assets/images/contact_1.png"), self));
    addTabPage(new TabPageConfig(QStringLiteral("my"), QStringLiteral("MyPage"), QStringLiteral("Me"),
                                 QStringLiteral("assets/images/my.png"), QStringLiteral("assets/images/my_1.png"),
                                 self));
}

const QList<AppRouter::Route> &AppRouter::routes()
{
    return instance()->m_routes;
}

// A later call for the same name replaces the source. Entries take their source when they are
// made, so this affects pages opened afterwards, not those already open.
void AppRouter::registerPage(const QString &pageName, const QUrl &source)
{
    instance()->m_pages.insert(pageName, source);
}

// Keeps each name once, in the order given. The list is read when an engine's warm-up runs in
// navigatorCompleted(), so a name added after that is not preloaded for the same engine.
void AppRouter::warmUpPage(const QString &pageName)
{
    if (!instance()->m_warmPages.contains(pageName))
        instance()->m_warmPages.append(pageName);
}

QUrl AppRouter::pageSource(const QString &pageName)
{
    // A page without a registered source still opens, showing the placeholder view.
    return instance()->m_pages.value(pageName, coreView("PlaceholderPage.qml"));
}

// Appends the parameters as an escaped query that parseQuery() can read back. For example
// "/pages/info" with id "a&b" gives "/pages/info?id=a%26b". The map iterates in key order, so
// equal parameters give equal paths, which the duplicate check in navigateTo() relies on.
QString AppRouter::buildPath(const QString &destination, const QVariantMap &params)
{
    if (params.isEmpty())
        return destination;
    QStringList pairs;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        const QString name = encode(it.key());
        // A list becomes one pair per element under the same name: ids of 1 and 2 give
        // "ids=1&ids=2". An empty list adds no pair.
        if (it.value().typeId() == QMetaType::QVariantList || it.value().typeId() == QMetaType::QStringList) {
            const QVariantList values = it.value().toList();
            for (const auto &v : values)
                pairs << name + QLatin1Char('=') + encode(valueText(v));
        } else {
            pairs << name + QLatin1Char('=') + encode(valueText(it.value()));
        }
    }
    // Reached when the values were all empty lists; no bare "?" is added.
    if (pairs.isEmpty())
        return destination;
    return destination + (destination.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?'))
           + pairs.join(QLatin1Char('&'));
}

// Every value in the result is a string list, even for a name that occurs once: "a=1&a=2&b" gives
// a = ["1", "2"] and b = [""]. Empty pieces, as in "a=1&&b=2", are skipped.
QVariantMap AppRouter::parseQuery(const QString &query)
{
    QVariantMap out;
    const QStringList pieces = query.split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        // Only the first "=" separates name and value, so later ones stay in the value. The split
        // comes before decoding, so an escaped "=" or "&" cannot break a pair apart.
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        const QString name = decode(eq < 0 ? piece : piece.left(eq));
        const QString value = eq < 0 ? QString() : decode(piece.mid(eq + 1));
        QStringList values = out.value(name).toStringList();
        values << value;
        out.insert(name, values);
    }
    return out;
}

// Splits a full path into route and query and works out the page source and its initial
// properties. The name keeps the query while path does not, so "/pages/chat?id=5" is matched as
// "/pages/chat".
AppRouter::Resolved AppRouter::resolve(const QString &fullPath)
{
    Resolved r;
    r.name = fullPath;
    const qsizetype q = fullPath.indexOf(QLatin1Char('?'));
    r.path = q < 0 ? fullPath : fullPath.left(q);
    r.params = parseQuery(q < 0 ? QString() : fullPath.mid(q + 1));

    const Route *route = nullptr;
    for (const auto &candidate : std::as_const(instance()->m_routes)) {
        // The comparison is exact and case-sensitive; a trailing slash is enough to miss the
        // route.
        if (candidate.path == r.path) {
            route = &candidate;
            break;
        }
    }
    // An unknown path is no error for the caller: it gives an entry for the not-found page, with
    // the parsed parameters but no properties set.
    if (!route) {
        r.pageName = QStringLiteral("NotFoundPage");
        r.source = pageSource(r.pageName);
        return r;
    }
    r.pageName = route->pageName;
    switch (route->mode) {
    case ParamMode::None:
        break;
    case ParamMode::Map:
        // The page gets the parsed form, where each parameter is a list of strings.
        r.properties.insert(QStringLiteral("params"), r.params);
        break;
    case ParamMode::EmptyRecord:
        // The page starts with a default-constructed Profile; the query is not turned into one.
        r.properties.insert(QStringLiteral("record"), QVariant::fromValue(Profile()));
        break;
    case ParamMode::Web:
        // A property is set only when the query has the parameter, so an absent one leaves the
        // page's own default in place.
        if (r.params.contains(QStringLiteral("url")))
            r.properties.insert(QStringLiteral("url"), firstValue(r.params, QStringLiteral("url")));
        if (r.params.contains(QStringLiteral("title")))
            r.properties.insert(QStringLiteral("title"), firstValue(r.params, QStringLiteral("title")));
        break;
    case ParamMode::PcWeb:
        if (r.params.contains(QStringLiteral("url")))
            r.properties.insert(QStringLiteral("url"), firstValue(r.params, QStringLiteral("url")));
        break;
    case ParamMode::Root:
        qCInfo(lcRouter).noquote() << QStringLiteral("route params: ")
                                          + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(r.params))
                                                                  .toJson(QJsonDocument::Compact));
        break;
    }
    r.properties.insert(QStringLiteral("pageName"), r.pageName);
    r.source = pageSource(r.pageName);
    return r;
}

Navigator *AppRouter::rootNavigator()
{
    return instance()->m_root;
}

Navigator *AppRouter::innerNavigator()
{
    return instance()->m_inner.data();
}

// Builds the entry without showing it; placeEntry() puts it on a navigator.
NavEntry *AppRouter::makePageEntry(const QString &fullPath, int transition)
{
    const Resolved r = resolve(fullPath);
    NavEntry::Setup setup;
    setup.name = r.name;
    setup.pageName = r.pageName;
    setup.params = r.params;
    setup.source = r.source;
    setup.properties = r.properties;
    setup.kind = NavEntry::Page;
    setup.opaque = true;
    setup.transition = transition;
    return new NavEntry(std::move(setup));
}

// clearStack wins when replace is set as well.
void AppRouter::placeEntry(Navigator *navigator, NavEntry *entry, bool clearStack, bool replace)
{
    if (clearStack)
        navigator->resetTo(entry);
    else if (replace)
        navigator->replaceTop(entry);
    else
        navigator->push(entry);
    // Signed out, "/" shows the login page, which then counts as the page on top.
    if (entry->path() == QLatin1String("/") && !Global::instance()->isLogin())
        record().reset({QStringLiteral("/pages/login")});
}

// The arguments are taken by value because the coroutine can stay suspended until the page closes,
// long after the caller's own objects are gone. Alerts, web addresses, empty destinations and
// repeated pushes finish at once with an empty result.
QCoro::Task<QVariant> AppRouter::navigateTo(QString destination, NavigateOptions options)
{
    const auto starts = [&destination](const char *prefix) {
        return destination.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
    };
    if (starts("alert:")) {
        // Skips the six characters of "alert:"; the rest is the dialog text.
        UI::dialog(destination.mid(6));
        co_return QVariant();
    }
    if (starts("out:http://") || starts("out:https://")) {
        // Only the four characters of "out:" are cut, so the web address keeps its scheme.
        goToUrl(destination.mid(4));
        co_return QVariant();
    }
    if (starts("http://") || starts("https://") || starts("www.")) {
        goToUrl(destination);
        co_return QVariant();
    }
    if (destination.isEmpty())
        co_return QVariant();

    const QString fullPath = buildPath(destination, options.params);
    PageRecord &rec = record();
    // Done before the comparison below, so that the path which was on top can be opened again on
    // the cleared stack.
    if (options.clearStack)
        rec.reset();
    // A push of the very path already on top, parameters included, is dropped. A replace passes
    // this test and builds the page anew.
    if (!options.replace && !rec.paths.isEmpty() && rec.paths.last() == fullPath)
        co_return QVariant();
    if (options.replace && !rec.paths.isEmpty())
        rec.paths.last() = fullPath;

    // Signed in on the desktop, every page opens over the home frame: whatever lies
    // above it (pages, dialogs, sheets, popups) closes first.
    if (Global::instance()->isPc() && Global::instance()->isLogin() && fullPath != QLatin1String("/"))
        switchTo(QString());

    Navigator *navigator = options.navigator;
    // Without an explicit navigator the inner one is used if there is one, otherwise the root.
    if (!navigator)
        navigator = innerNavigator() ? innerNavigator() : rootNavigator();
    QPointer<NavEntry> entry = makePageEntry(fullPath, options.transition);
    // Taken before the entry is placed, so the wait below does not go through the entry pointer
    // again.
    auto awaiter = entry->resultAwaiter();
    placeEntry(navigator, entry, options.clearStack, options.replace);
    co_return co_await awaiter;
}

// Opens a chat with its data as parameters. On the desktop a chat already on top is replaced
// without a transition, so switching chats does not pile up pages; elsewhere the chat is pushed
// with the default options.
QCoro::Task<QVariant> AppRouter::toChat(QVariantMap chat)
{
    const QString chatPath = QStringLiteral("/pages/chat");
    // The options are a named local: g++ 12 destroys a temporary inside a co_await operand
    // twice, and this await ends when the chat page closes.
    NavigateOptions options{.params = chat};
    if (Global::instance()->isPc()) {
        if (!isCurrentPage(chatPath, false))
            clear();
        // Asked again because clear() may have changed which page is on top.
        const bool onChat = isCurrentPage(chatPath, false);
        options.replace = onChat;
        options.transition = onChat ? PageTransition::None : PageTransition::Standard;
    }
    QVariant result = co_await navigateTo(chatPath, options);
    co_return result;
}

// Goes back to the base page: "/default" on the inner navigator, or "/" on the root one. On the
// desktop without an inner navigator it does nothing.
void AppRouter::clear()
{
    if (Navigator *inner = innerNavigator())
        inner->popUntilName(QStringLiteral("/default"));
    else if (!Global::instance()->isPc())
        rootNavigator()->popUntilName(QStringLiteral("/"));
}

// Shows the home frame, on the named tab if a name is given; an empty or unknown name keeps the
// current tab. navigateTo() calls this for signed-in desktop users except when the path is "/",
// since the last step here navigates to "/" and the two would otherwise call each other endlessly.
QCoro::Task<void> AppRouter::switchTo(QString name)
{
    if (!name.isEmpty())
        switchTab(name);
    // A recorded "/" means the home frame is open underneath, so closing what lies above is
    // enough. When signed out, placeEntry() records the login page instead of "/", so the first
    // switch after signing in builds a new frame below.
    if (record().paths.contains(QStringLiteral("/"))) {
        rootNavigator()->popUntilName(QStringLiteral("/"));
        co_return;
    }
    // The new home frame stays open: switchTo ends once it is shown, not when it closes.
    // It replaces the login page at another window size in one step: a frame sliding in
    // over the page it replaces would show both, shifted, while the window grows.
    navigateTo(QStringLiteral("/"),
               {.clearStack = true, .navigator = rootNavigator(), .transition = PageTransition::None});
    co_return;
}

void AppRouter::switchTab(const QString &name)
{
    if (getTabPageByName(name))
        setTabPageName(name);
}

TabPageConfig *AppRouter::getTabPageByName(const QString &name)
{
    for (auto *tab : std::as_const(instance()->m_tabs)) {
        if (tab->name() == name)
            return tab;
    }
    return nullptr;
}

// With equal set the whole path must match, query included; otherwise both are cut at "?". With
// "/pages/chat?id=1" on top, asking for "/pages/chat" is true only when equal is false.
bool AppRouter::isCurrentPage(const QString &path, bool equal)
{
    const QStringList &paths = record().paths;
    if (paths.isEmpty())
        return false;
    if (equal)
        return paths.last() == path;
    return paths.last().section(QLatin1Char('?'), 0, 0) == path.section(QLatin1Char('?'), 0, 0);
}

bool AppRouter::goToUrl(const QString &url, const QString &)
{
    QString text = url.trimmed();
    // A bare "www." address is a web address, never a local file name.
    if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        text.prepend(QStringLiteral("https://"));
    const QUrl address(text, QUrl::StrictMode);
    // Text without a scheme and local files are refused with false; the rest goes to the system
    // opener.
    if (!address.isValid() || address.scheme().isEmpty() || address.isLocalFile()
        || address.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    return SystemOpener::get()->openUrl(address);
}

QStringList AppRouter::pathList()
{
    return record().paths;
}

QList<TabPageConfig *> AppRouter::tabList()
{
    return instance()->m_tabs;
}

// The router becomes the parent of the tab and deletes it with itself. No signal is sent, so
// notifyTabList() has to follow once the list is complete if bindings are to see it.
void AppRouter::addTabPage(TabPageConfig *config)
{
    config->setParent(instance());
    instance()->m_tabs.append(config);
}

void AppRouter::notifyTabList()
{
    emit instance()->tabListChanged();
}

QString AppRouter::tabPageName()
{
    return instance()->m_tabPageName;
}

void AppRouter::setTabPageName(const QString &name)
{
    auto *self = instance();
    if (self->m_tabPageName == name)
        return;
    self->m_tabPageName = name;
    emit self->tabPageNameChanged();
}

// Does nothing when the root navigator already holds an entry, so a repeated call does not stack a
// second home frame.
void AppRouter::pushInitialRoute()
{
    Navigator *root = rootNavigator();
    if (root->depth() == 0)
        placeEntry(root, makePageEntry(QStringLiteral("/"), PageTransition::None), false, false);
}

// Called when a navigator is ready. It records an inner navigator, starts the page warm-up once
// for an engine, and gives an empty navigator its initial route.
void AppRouter::navigatorCompleted(Navigator *navigator)
{
    if (navigator->inner() && m_inner != navigator) {
        m_inner = navigator;
        emit innerNavigatorChanged();
    }
    QQmlEngine *engine = qmlEngine(navigator);
    // Remembering the engine keeps a recreated inner navigator from loading the same pages again,
    // while a new engine gets its own warm-up.
    if (navigator->inner() && engine && m_warmedEngine != engine && !m_warmPages.isEmpty()) {
        m_warmedEngine = engine;
        // After this frame is drawn; the loader thread reads and compiles, and a later
        // synchronous load of the same page takes what it made (or waits for the rest).
        QTimer::singleShot(0, engine, [this, engine] {
            // The engine is the timer's context and the components' parent: if it goes away first,
            // the load is not started, and otherwise the components live as long as it does.
            for (const QString &page : std::as_const(m_warmPages))
                new QQmlComponent(engine, pageSource(page), QQmlComponent::Asynchronous, engine);
        });
    }
    if (navigator->depth() == 0 && !navigator->initialRoute().isEmpty())
        placeEntry(navigator, makePageEntry(navigator->initialRoute(), PageTransition::None), false, false);
}

void AppRouter::navigatorGone(Navigator *navigator)
{
    // Only the current inner navigator is cleared. If a new one has completed before the old one
    // is gone, the new one stays in use.
    if (m_inner == navigator) {
        m_inner = nullptr;
        emit innerNavigatorChanged();
    }
}

// Puts navigators, tabs, routes and the page record back to their state before setUp(). Registered
// page sources and warm-up names are kept.
void AppRouter::resetForTest()
{
    auto *self = instance();
    if (self->m_inner) {
        self->m_inner = nullptr;
        emit self->innerNavigatorChanged();
    }
    Navigator *old = self->m_root;
    // The new root is in place before the old one is deleted, so code that runs during the
    // deletion and asks for rootNavigator() gets a live object.
    self->m_root = new Navigator(self);
    delete old;
    qDeleteAll(self->m_tabs);
    self->m_tabs.clear();
    self->m_routes.clear();
    self->m_tabPageName = QStringLiteral("index");
    record().reset();
}

// ---------------------------------------------------------------------------------

AppRouterQml::AppRouterQml(QObject *parent) : QObject(parent)
{
    // Passes the router's signals on, so QML bindings on this object update when the shared state
    // changes.
    auto *router = AppRouter::instance();
    connect(router, &AppRouter::innerNavigatorChanged, this, &AppRouterQml::innerNavigatorChanged);
    connect(router, &AppRouter::tabListChanged, this, &AppRouterQml::tabListChanged);
    connect(router, &AppRouter::tabPageNameChanged, this, &AppRouterQml::tabPageNameChanged);
}

AppRouterQml *AppRouterQml::create(QQmlEngine *, QJSEngine *)
{
    static AppRouterQml *const face = new AppRouterQml;
    // The one static object is handed out on every call, so the QML engine must not delete it.
    QJSEngine::setObjectOwnership(face, QJSEngine::CppOwnership);
    return face;
}

QVariantList AppRouterQml::tabList() const
{
    QVariantList out;
    for (auto *tab : AppRouter::tabList())
        out << QVariant::fromValue(tab);
    return out;
}

// Reads the options from a script object. Missing keys give false or an empty map, and a missing
// transition means Standard.
QCoro::QmlTask AppRouterQml::navigateTo(const QString &destination, const QVariantMap &options)
{
    NavigateOptions o;
    o.clearStack = options.value(QStringLiteral("clearStack")).toBool();
    o.replace = options.value(QStringLiteral("replace")).toBool();
    o.params = options.value(QStringLiteral("params")).toMap();
    o.transition = options.value(QStringLiteral("transition"), int(PageTransition::Standard)).toInt();
    if (options.value(QStringLiteral("root")).toBool())
        o.navigator = AppRouter::rootNavigator();
    // An explicit navigator takes precedence over root; a value that is no Navigator is ignored
    // and leaves the earlier choice.
    if (auto *nav = qobject_cast<Navigator *>(options.value(QStringLiteral("navigator")).value<QObject *>()))
        o.navigator = nav;
    return AppRouter::navigateTo(destination, o);
}

QCoro::QmlTask AppRouterQml::toChat(const QVariantMap &chat)
{
    return AppRouter::toChat(chat);
}

QCoro::QmlTask AppRouterQml::switchTo(const QString &name)
{
    return AppRouter::switchTo(name);
}

TabPageConfig *AppRouterQml::getTabPageByName(const QString &name) const
{
    return AppRouter::getTabPageByName(name);
}

bool AppRouterQml::isCurrentPage(const QString &path, bool equal) const
{
    return AppRouter::isCurrentPage(path, equal);
}

bool AppRouterQml::goToUrl(const QString &url, const QString &title)
{
    return AppRouter::goToUrl(url, title);
}

// Works on the root navigator, whereas navigateTo() without a navigator prefers the inner one.
bool AppRouterQml::pop(const QVariant &result)
{
    return AppRouter::rootNavigator()->pop(result);
}
