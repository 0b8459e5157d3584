#pragma once

#include "core/Navigator.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QCoroQmlTask>
#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// One tab of the home frame with its badge counts by source key.
class TabPageConfig : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Tabs are made by AppRouter.setUp")
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString page READ page CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString icon READ icon CONSTANT)
    Q_PROPERTY(QString activeIcon READ activeIcon CONSTANT)
    Q_PROPERTY(QVariantMap badges READ badges NOTIFY badgesChanged)
    Q_PROPERTY(int badgeSum READ badgeSum NOTIFY badgesChanged)

public:
    TabPageConfig(QString name, QString page, QString label, QString icon, QString activeIcon,
                  QObject *parent = nullptr);

    QString name() const { return m_name; }
    QString page() const { return m_page; }   // the page name the tab shows
    QString label() const { return m_label; } // localisation key
    QString icon() const { return m_icon; }
    QString activeIcon() const { return m_activeIcon; }
    QVariantMap badges() const { return m_badges; }
    int badgeSum() const;
    // Sets one source's count; AppRouter::notifyTabList() then tells the tab views.
    void setBadge(const QString &key, int count);

signals:
    void badgesChanged();

private:
    QString m_name, m_page, m_label, m_icon, m_activeIcon;
    QVariantMap m_badges;
};

struct NavigateOptions
{
    bool clearStack = false;
    // The navigator to open the page on; null: the page area's when it exists, else the root.
    Navigator *navigator = nullptr;
    QVariantMap params;
    bool replace = false;
    int transition = PageTransition::Standard;
};

// The route table, the navigation operations, the tabs and the page record.
// Static for C++ callers; QML reaches the same through the AppRouter singleton.
class AppRouter : public QObject
{
    Q_OBJECT

public:
    // What a route hands to its page.
    enum class ParamMode {
        None,        // nothing
        Map,         // "params": the parameter map (name -> list of texts)
        EmptyRecord, // "record": an empty map, whatever the query holds
        Web,         // "url" and "title": the first values, each only when present
        PcWeb,       // "url": the first value
        Root,        // "/": the home frame or the login page
    };
    struct Route
    {
        QString path;
        QString pageName;
        ParamMode mode;
    };
    struct Resolved
    {
        QString name;     // the full path
        QString path;     // before the first "?"
        QString pageName; // "NotFoundPage" when no route matches
        QVariantMap params;
        QVariantMap properties;
        QUrl source;
    };

    static AppRouter *instance();

    // Route table and tabs; once, before the root view.
    static void setUp();
    static const QList<Route> &routes();
    // A subsystem's view for a page name; pages without one show a placeholder.
    static void registerPage(const QString &pageName, const QUrl &source);
    static QUrl pageSource(const QString &pageName);
    // A page whose types load in the background once the signed-in frame is up, so that
    // its first opening does not wait for them to be read and compiled.
    static void warmUpPage(const QString &pageName);

    // "name=value" pairs, both percent-encoded as URI components, after "?" or "&".
    static QString buildPath(const QString &destination, const QVariantMap &params);
    // name -> QStringList, in the order the values stand; "+" reads as a space.
    static QVariantMap parseQuery(const QString &query);
    static Resolved resolve(const QString &fullPath);

    static Navigator *rootNavigator();
    static Navigator *innerNavigator();

    static QCoro::Task<QVariant> navigateTo(QString destination, NavigateOptions options = {});
    static QCoro::Task<QVariant> toChat(QVariantMap chat);
    static void clear();
    static QCoro::Task<void> switchTo(QString name);
    static void switchTab(const QString &name);
    static TabPageConfig *getTabPageByName(const QString &name);
    static bool isCurrentPage(const QString &path, bool equal = true);
    // Hands an address to the system; nothing happens when it cannot be opened.
    static bool goToUrl(const QString &url, const QString &title = {});

    static QStringList pathList();
    static QList<TabPageConfig *> tabList();
    static void addTabPage(TabPageConfig *config);
    static void notifyTabList();
    static QString tabPageName();
    static void setTabPageName(const QString &name);

    // Start-up: the root navigator's first page "/".
    static void pushInitialRoute();

    // Tests: empty navigators, record and tabs, back to before setUp.
    static void resetForTest();

    // Called by navigators.
    void navigatorCompleted(Navigator *navigator);
    void navigatorGone(Navigator *navigator);

signals:
    void innerNavigatorChanged();
    void tabListChanged();
    void tabPageNameChanged();

private:
    explicit AppRouter(QObject *parent = nullptr);
    static NavEntry *makePageEntry(const QString &fullPath, int transition);
    static void placeEntry(Navigator *navigator, NavEntry *entry, bool clearStack, bool replace);

    Navigator *m_root;
    QPointer<Navigator> m_inner;
    QList<Route> m_routes;
    QHash<QString, QUrl> m_pages;
    QStringList m_warmPages;
    QPointer<QQmlEngine> m_warmedEngine;
    QList<TabPageConfig *> m_tabs;
    QString m_tabPageName = QStringLiteral("index");
};

// The QML face of AppRouter.
class AppRouterQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AppRouter)
    QML_SINGLETON
    Q_PROPERTY(Navigator *rootNavigator READ rootNavigator CONSTANT)
    Q_PROPERTY(Navigator *innerNavigator READ innerNavigator NOTIFY innerNavigatorChanged)
    Q_PROPERTY(QVariantList tabList READ tabList NOTIFY tabListChanged)
    Q_PROPERTY(QString tabPageName READ tabPageName WRITE setTabPageName NOTIFY tabPageNameChanged)
    Q_PROPERTY(bool showBottomTabBar READ showBottomTabBar CONSTANT)

public:
    static AppRouterQml *create(QQmlEngine *, QJSEngine *);

    Navigator *rootNavigator() const { return AppRouter::rootNavigator(); }
    Navigator *innerNavigator() const { return AppRouter::innerNavigator(); }
    QVariantList tabList() const;
    QString tabPageName() const { return AppRouter::tabPageName(); }
    void setTabPageName(const QString &name) { AppRouter::setTabPageName(name); }
    bool showBottomTabBar() const { return true; }

    // options: clearStack, params, replace, transition (PageTransition), root (bool:
    // open on the root navigator), navigator (a Navigator).
    Q_INVOKABLE QCoro::QmlTask navigateTo(const QString &destination, const QVariantMap &options = {});
    Q_INVOKABLE QCoro::QmlTask toChat(const QVariantMap &chat);
    Q_INVOKABLE void clear() { AppRouter::clear(); }
    Q_INVOKABLE QCoro::QmlTask switchTo(const QString &name);
    Q_INVOKABLE void switchTab(const QString &name) { AppRouter::switchTab(name); }
    Q_INVOKABLE TabPageConfig *getTabPageByName(const QString &name) const;
    Q_INVOKABLE bool isCurrentPage(const QString &path, bool equal = true) const;
    Q_INVOKABLE bool goToUrl(const QString &url, const QString &title = {});
    Q_INVOKABLE QStringList pathList() const { return AppRouter::pathList(); }
    Q_INVOKABLE QUrl pageSource(const QString &pageName) const { return AppRouter::pageSource(pageName); }
    // Closes the top entry of the root navigator (dialogs and popups close this way).
    Q_INVOKABLE bool pop(const QVariant &result = {});

signals:
    void innerNavigatorChanged();
    void tabListChanged();
    void tabPageNameChanged();

private:
    explicit AppRouterQml(QObject *parent = nullptr);
};
