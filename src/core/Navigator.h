#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

class MyNavigator;
class Navigator;
class RouteObserver;

// How a page comes in and leaves.
namespace PageTransition {
Q_NAMESPACE
QML_ELEMENT
enum Value {
    Standard,         // slides in from the right
    None,             // no animation
    FromBottom,       // slides up from the bottom edge in 250 ms
    FullScreenDialog, // rises from the bottom like a full-screen dialog
};
Q_ENUM_NS(Value)
} // namespace PageTransition

// The value an entry was closed with, shared by everyone who awaits it. Waiters are
// resumed from the event loop, never inside the navigator call that closed the entry.
struct EntryResult
{
    bool done = false;
    QVariant value;
    std::vector<std::coroutine_handle<>> waiters;

    void finish(const QVariant &result);
};

struct EntryResultAwaiter
{
    std::shared_ptr<EntryResult> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
    QVariant await_resume() const { return state->value; }
};

// One entry of a navigator: a named page, or an unnamed dialog, sheet or popup.
class NavEntry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Entries are made by the router and the dialogs")
    Q_PROPERTY(int id READ id CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(QString pageName READ pageName CONSTANT)
    Q_PROPERTY(QVariantMap params READ params CONSTANT)
    Q_PROPERTY(QVariant source READ source CONSTANT)
    Q_PROPERTY(QVariantMap properties READ properties CONSTANT)
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(bool opaque READ opaque CONSTANT)
    Q_PROPERTY(int transition READ transition CONSTANT)
    Q_PROPERTY(bool barrierDismissible READ barrierDismissible CONSTANT)
    Q_PROPERTY(bool leaving READ leaving NOTIFY leavingChanged)
    Q_PROPERTY(bool animateLeave READ animateLeave NOTIFY leavingChanged)
    Q_PROPERTY(bool covered READ covered NOTIFY coveredChanged)
    Q_PROPERTY(bool isTop READ isTop NOTIFY isTopChanged)
    Q_PROPERTY(Navigator *navigator READ navigator CONSTANT)

public:
    enum Kind { Page, Dialog, Sheet, Popup };
    Q_ENUM(Kind)

    struct Setup
    {
        QString name;           // full path with query; empty for unnamed entries
        QString pageName;       // the page the route builds, for placeholders and logs
        QVariantMap params;     // name -> QStringList, from the query
        QVariant source;        // QUrl of a QML file, or a QQmlComponent*
        QVariantMap properties; // set on the view when it declares them
        Kind kind = Page;
        bool opaque = true;
        int transition = PageTransition::Standard;
        bool barrierDismissible = false;
    };

    explicit NavEntry(Setup setup, QObject *parent = nullptr);

    int id() const { return m_id; }
    QString name() const { return m_setup.name; }
    QString path() const;
    QString pageName() const { return m_setup.pageName; }
    QVariantMap params() const { return m_setup.params; }
    QVariant source() const { return m_setup.source; }
    QVariantMap properties() const { return m_setup.properties; }
    Kind kind() const { return m_setup.kind; }
    bool opaque() const { return m_setup.opaque; }
    int transition() const { return m_setup.transition; }
    bool barrierDismissible() const { return m_setup.barrierDismissible; }
    bool leaving() const { return m_leaving; }
    bool animateLeave() const { return m_animateLeave; }
    bool covered() const { return m_covered; }
    bool isTop() const { return m_isTop; }
    bool entered() const { return m_entered; }
    Navigator *navigator() const { return m_navigator; }

    bool isFinished() const { return m_result->done; }
    QVariant result() const { return m_result->value; }
    // co_await entry->resultAwaiter(): the value the entry was closed with.
    EntryResultAwaiter resultAwaiter() const { return {m_result}; }

    // Closes this entry (the top one or any below), handing result to its opener.
    Q_INVOKABLE void close(const QVariant &result = {});
    // A button of the entry's view was used; the opener decides what it means.
    Q_INVOKABLE void trigger(const QString &action, const QVariant &value = {});
    // The view finished the entry's arrival.
    Q_INVOKABLE void markEntered();
    // The view finished the entry's departure; the navigator may drop it.
    Q_INVOKABLE void release();

    // The record generation the entry's name was written under (see MyNavigator).
    quint64 recordGeneration() const { return m_recordGeneration; }
    void setRecordGeneration(quint64 g) { m_recordGeneration = g; }

signals:
    void triggered(const QString &action, const QVariant &value);
    void leavingChanged();
    void coveredChanged();
    void isTopChanged();
    void finished(const QVariant &result);

private:
    friend class Navigator;
    void finish(const QVariant &result);

    Setup m_setup;
    int m_id;
    Navigator *m_navigator = nullptr;
    bool m_leaving = false;
    bool m_animateLeave = false;
    bool m_covered = false;
    bool m_isTop = false;
    bool m_entered = false;
    quint64 m_recordGeneration = 0;
    std::shared_ptr<EntryResult> m_result = std::make_shared<EntryResult>();
};

// A stack of entries drawn by NavigatorView. Rows are the entries on screen, bottom
// first; an entry that is closing stays a row until its view lets it go, but has
// left the stack (and the page record) at once.
class Navigator : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The page area's navigator registers itself with the router.
    Q_PROPERTY(bool inner READ inner WRITE setInner NOTIFY innerChanged)
    // Route pushed when the navigator is created from QML.
    Q_PROPERTY(QString initialRoute READ initialRoute WRITE setInitialRoute NOTIFY initialRouteChanged)
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(bool canPop READ canPop NOTIFY depthChanged)
    Q_PROPERTY(NavEntry *top READ top NOTIFY depthChanged)
    Q_PROPERTY(bool animated READ animated NOTIFY animatedChanged)

public:
    enum Roles { EntryRole = Qt::UserRole + 1 };

    explicit Navigator(QObject *parent = nullptr);
    ~Navigator() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void classBegin() override {}
    void componentComplete() override;

    bool inner() const { return m_inner; }
    void setInner(bool inner);
    QString initialRoute() const { return m_initialRoute; }
    void setInitialRoute(const QString &route);

    // The stack, bottom first, without entries that are leaving.
    QList<NavEntry *> stack() const { return m_stack; }
    NavEntry *top() const { return m_stack.isEmpty() ? nullptr : m_stack.last(); }
    int depth() const { return int(m_stack.size()); }
    bool canPop() const { return m_stack.size() > 1; }
    QStringList names() const; // names of the stack, bottom first (unnamed as "")

    // Takes ownership of entry.
    void push(NavEntry *entry);
    // In place of the top entry (a push when empty).
    void replaceTop(NavEntry *entry);
    // Every entry leaves; entry becomes the only one.
    void resetTo(NavEntry *entry);
    // Closes the top entry, unless it is the last one.
    Q_INVOKABLE bool pop(const QVariant &result = {});
    // Closes entries from the top until keep(top) holds; never closes the last one.
    void popUntil(const std::function<bool(NavEntry *)> &keep);
    Q_INVOKABLE void popUntilName(const QString &name);
    // Closes one entry wherever it is.
    void remove(NavEntry *entry, const QVariant &result = {});

    MyNavigator *observer() const { return m_observer; }
    RouteObserver *routeObserver() const { return m_routeObserver; }

    // A view draws this navigator: departures wait for its animations.
    bool animated() const { return m_views > 0; }
    Q_INVOKABLE void attachView();
    Q_INVOKABLE void detachView();

signals:
    void didPush(NavEntry *entry, NavEntry *previous);
    void didPop(NavEntry *entry, NavEntry *newTop);
    void didReplace(NavEntry *newEntry, NavEntry *oldEntry);
    void didRemove(NavEntry *entry);
    void innerChanged();
    void initialRouteChanged();
    void depthChanged();
    void animatedChanged();

private:
    friend class NavEntry;
    void adopt(NavEntry *entry);
    void appendRow(NavEntry *entry);
    // Leaves the stack; animate: the view plays the exit before release().
    void leave(NavEntry *entry, bool animate, const QVariant &result);
    void dropRow(NavEntry *entry);
    void dropReplacedBelow(NavEntry *entry);
    void updateStates();
    void entryEntered(NavEntry *entry);

    QList<NavEntry *> m_rows;
    QList<NavEntry *> m_stack;
    MyNavigator *m_observer;
    RouteObserver *m_routeObserver;
    bool m_inner = false;
    bool m_completed = false;
    QString m_initialRoute;
    int m_views = 0;
};

// Pages that want to know when they are covered and uncovered subscribe here. A
// subscriber is told didPush() at once, didPushNext() when a page is pushed over its
// page and didPopNext() when the page above it closes (QML functions of those names).
class RouteObserver : public QObject
{
    Q_OBJECT

public:
    explicit RouteObserver(Navigator *navigator);

    void subscribe(QObject *subscriber, NavEntry *entry);
    void unsubscribe(QObject *subscriber);
    int subscriberCount() const { return int(m_subs.size()); }

private:
    void pushed(NavEntry *entry, NavEntry *previous);
    void popped(NavEntry *entry, NavEntry *newTop);
    void notify(NavEntry *entry, const char *method);

    struct Sub
    {
        QPointer<QObject> subscriber;
        QPointer<NavEntry> entry;
    };
    QList<Sub> m_subs;
};

// Creates views for the navigator: a component is instantiated with only those of
// the given properties that it declares, so pages take what they need.
class ViewFactory : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ViewFactory(QObject *parent = nullptr) : QObject(parent) {}
    // source: a QUrl or url text of a QML file, or a Component.
    Q_INVOKABLE QQuickItem *create(const QVariant &source, QQuickItem *parent, const QVariantMap &properties = {});
};
