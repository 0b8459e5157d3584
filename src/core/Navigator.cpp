/*
 * Keeps a stack of open entries and, beside it, the rows a view draws. Opening an entry puts it in
 * both; closing one takes it off the stack, completes its result and leaves the row until the view
 * releases it, a timer fires or no view is attached. The stack thus decides which entry is top,
 * the rows which are still shown and alive. Stack changes are signalled before the rows change.
 * The rest tells subscribed pages when another page covers or uncovers them, and builds the QML
 * items.
 */
#include "core/Navigator.h"

#include "core/AppRouter.h"
#include "core/Log.h"
#include "core/MyNavigator_p.h"
#include "core/QueuedResume.h"

#include <QCoreApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>

namespace {
// A view that never reports the end of an animation must not keep an entry forever.
constexpr int kLeaveTimeoutMs = 2000;
// Shared by all navigators, so an id tells entries apart across stacks too.
int g_nextEntryId = 1;
} // namespace

void EntryResult::finish(const QVariant &result)
{
    // The first value stands; a later close neither overwrites it nor resumes anyone twice.
    if (done)
        return;
    // Set before the waiters are posted: a coroutine that starts to await from here on does not
    // suspend and reads the value directly.
    done = true;
    value = result;
    auto handles = std::move(waiters);
    waiters.clear();
    // Resumed from the event loop: the closing call finishes its own work first.
    for (auto h : handles)
        QueuedResume::post(h);
}

// ---------------------------------------------------------------------------------

NavEntry::NavEntry(Setup setup, QObject *parent) : QObject(parent), m_setup(std::move(setup)), m_id(g_nextEntryId++) {}

QString NavEntry::path() const
{
    // "chat?id=5" gives "chat"; an unnamed entry gives an empty path.
    const qsizetype q = m_setup.name.indexOf(QLatin1Char('?'));
    return q < 0 ? m_setup.name : m_setup.name.left(q);
}

void NavEntry::close(const QVariant &result)
{
    // A repeated close, say from a double click, stops here. The last entry of the stack stays
    // open, since remove() hands the top one to pop(), which refuses it.
    if (m_navigator && !m_leaving)
        m_navigator->remove(this, result);
}

void NavEntry::trigger(const QString &action, const QVariant &value)
{
    if (!m_leaving)
        emit triggered(action, value);
}

void NavEntry::markEntered()
{
    // Without a view appendRow() sets the flag itself, so entryEntered() is not reached and the
    // pushing method does the clean-up.
    if (m_entered)
        return;
    m_entered = true;
    if (m_navigator)
        m_navigator->entryEntered(this);
}

void NavEntry::release()
{
    // An entry still on the stack keeps its row, whatever the view reports.
    if (m_navigator && m_leaving)
        m_navigator->dropRow(this);
}

void NavEntry::finish(const QVariant &result)
{
    if (m_result->done)
        return;
    // The result is stored before the signal, so a slot of finished() can already read result().
    m_result->finish(result);
    emit finished(result);
}

// ---------------------------------------------------------------------------------

Navigator::Navigator(QObject *parent)
    : QAbstractListModel(parent), m_observer(new MyNavigator(&PageRecord::instance(), this)),
      m_routeObserver(new RouteObserver(this))
{
    m_observer->attach(this);
}

Navigator::~Navigator()
{
    AppRouter::instance()->navigatorGone(this);
    // The pages go with the navigator: they leave the record and their openers hear of it.
    for (qsizetype i = m_stack.size() - 1; i >= 0; --i) {
        m_observer->forget(m_stack[i]);
        // Completes the shared result without emitting finished(). Awaiters hold the result by
        // shared pointer, so it outlives the entries, which are deleted as children of the
        // navigator.
        m_stack[i]->m_result->finish({});
    }
}

int Navigator::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant Navigator::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || role != EntryRole)
        return {};
    return QVariant::fromValue(m_rows[index.row()]);
}

QHash<int, QByteArray> Navigator::roleNames() const
{
    return {{EntryRole, "entry"}};
}

void Navigator::componentComplete()
{
    // Until this is set, setInner() leaves the router alone; properties given in QML are in place
    // by now, so the router sees their values.
    m_completed = true;
    AppRouter::instance()->navigatorCompleted(this);
}

void Navigator::setInner(bool inner)
{
    if (m_inner == inner)
        return;
    m_inner = inner;
    emit innerChanged();
    if (m_completed)
        AppRouter::instance()->navigatorCompleted(this);
}

void Navigator::setInitialRoute(const QString &route)
{
    if (m_initialRoute == route)
        return;
    m_initialRoute = route;
    emit initialRouteChanged();
}

QStringList Navigator::names() const
{
    QStringList out;
    for (auto *e : m_stack)
        out << e->name();
    return out;
}

void Navigator::adopt(NavEntry *entry)
{
    // From here the navigator owns the entry; dropRow() may delete it sooner.
    entry->setParent(this);
    entry->m_navigator = this;
}

void Navigator::appendRow(NavEntry *entry)
{
    // Without a view nothing animates: the entry is in place at once.
    if (!animated())
        entry->m_entered = true;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
    m_rows.append(entry);
    endInsertRows();
}

void Navigator::push(NavEntry *entry)
{
    adopt(entry);
    NavEntry *previous = top();
    // The stack changes before didPush, so a slot sees the new top. The row follows, as
    // updateStates() walks the rows and must find the new one.
    m_stack.append(entry);
    emit didPush(entry, previous);
    appendRow(entry);
    updateStates();
    emit depthChanged();
}

void Navigator::replaceTop(NavEntry *entry)
{
    if (m_stack.isEmpty()) {
        push(entry);
        return;
    }
    adopt(entry);
    NavEntry *old = m_stack.takeLast();
    m_stack.append(entry);
    emit didReplace(entry, old);
    // Not animated: the old row stays still beneath the new one while that arrives, and goes once
    // it has entered.
    leave(old, false, {});
    appendRow(entry);
    updateStates();
    emit depthChanged();
    // When the entry is not in place yet, entryEntered() does this later.
    if (entry->m_entered)
        dropReplacedBelow(entry);
}

void Navigator::resetTo(NavEntry *entry)
{
    adopt(entry);
    // The stack is emptied first, so slots of didRemove find no top. With A, B, C open they hear
    // of C, B, A, and then of a push with no previous entry.
    const auto old = m_stack;
    m_stack.clear();
    for (qsizetype i = old.size() - 1; i >= 0; --i) {
        emit didRemove(old[i]);
        leave(old[i], false, {});
    }
    m_stack.append(entry);
    emit didPush(entry, nullptr);
    appendRow(entry);
    updateStates();
    emit depthChanged();
    if (entry->m_entered)
        dropReplacedBelow(entry);
}

bool Navigator::pop(const QVariant &result)
{
    if (!canPop())
        return false;
    // Taken off before didPop, so top() is the uncovered entry; canPop() made sure there is one.
    NavEntry *entry = m_stack.takeLast();
    emit didPop(entry, top());
    leave(entry, true, result);
    updateStates();
    emit depthChanged();
    return true;
}

void Navigator::popUntil(const std::function<bool(NavEntry *)> &keep)
{
    // Without a match the bottom entry remains: from A, B, C, first C and then B close with an
    // empty result, and A stays.
    while (canPop() && !keep(top()))
        pop();
}

void Navigator::popUntilName(const QString &name)
{
    popUntil([&name](NavEntry *e) { return e->name() == name; });
}

void Navigator::remove(NavEntry *entry, const QVariant &result)
{
    if (!m_stack.contains(entry))
        return;
    if (entry == top()) {
        pop(result);
        return;
    }
    m_stack.removeOne(entry);
    emit didRemove(entry);
    // Without a view this already drops the row; the dropRow() below then finds none and returns.
    leave(entry, false, result);
    // It lay under the top entry: nothing to animate.
    dropRow(entry);
    emit depthChanged();
}

void Navigator::leave(NavEntry *entry, bool animate, const QVariant &result)
{
    // Both flags are set before leavingChanged, which is the notifier of both properties.
    entry->m_leaving = true;
    entry->m_animateLeave = animate && animated();
    emit entry->leavingChanged();
    entry->finish(result);
    if (!animated()) {
        dropRow(entry);
        return;
    }
    // The entry is the timer's context object: if it is deleted earlier, the call is cancelled and
    // never meets a dangling pointer.
    QTimer::singleShot(kLeaveTimeoutMs, entry, [this, entry] { dropRow(entry); });
}

void Navigator::dropRow(NavEntry *entry)
{
    const qsizetype row = m_rows.indexOf(entry);
    // The view's release, the timeout and the clean-ups can each ask for the same row; the first
    // one wins.
    if (row < 0)
        return;
    beginRemoveRows({}, int(row), int(row));
    m_rows.removeAt(row);
    endRemoveRows();
    // Deferred, because the call may come from the entry's own release().
    entry->deleteLater();
    updateStates();
}

void Navigator::dropReplacedBelow(NavEntry *entry)
{
    const qsizetype at = m_rows.indexOf(entry);
    // Collected first, since dropRow() changes the list being walked. Rows playing an exit
    // animation are left to their view: of A (replaced), B (popped, animating) and C (entered),
    // only A goes.
    QList<NavEntry *> gone;
    for (qsizetype i = 0; i < at; ++i) {
        if (m_rows[i]->m_leaving && !m_rows[i]->m_animateLeave)
            gone << m_rows[i];
    }
    for (auto *e : gone)
        dropRow(e);
}

void Navigator::entryEntered(NavEntry *entry)
{
    // An entry begins to cover those below only once it has entered, so their state changes now.
    updateStates();
    // The view may report this while it handles the row's insertion: the rows below
    // go once that is over.
    QMetaObject::invokeMethod(
        entry, [this, entry] { dropReplacedBelow(entry); }, Qt::QueuedConnection);
}

void Navigator::updateStates()
{
    bool coveredAbove = false;
    // Taken from the stack, not the last row, which may be an entry on its way out.
    NavEntry *topEntry = top();
    // Walks from the top down. With opaque pages A and B under a dialog that is not opaque, the
    // dialog and B are uncovered and A is covered. While B is still arriving A stays uncovered, as
    // it shows behind the animation.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        NavEntry *e = m_rows[i];
        const bool isTop = e == topEntry;
        if (e->m_covered != coveredAbove) {
            e->m_covered = coveredAbove;
            emit e->coveredChanged();
        }
        if (e->m_isTop != isTop) {
            e->m_isTop = isTop;
            emit e->isTopChanged();
        }
        if (e->opaque() && e->m_entered && !e->m_leaving)
            coveredAbove = true;
    }
}

void Navigator::attachView()
{
    // Views are counted; animated() changes only between none and one.
    if (++m_views == 1)
        emit animatedChanged();
}

void Navigator::detachView()
{
    if (m_views == 0)
        return;
    if (--m_views == 0) {
        emit animatedChanged();
        // Nobody will report the end of an animation any more.
        QList<NavEntry *> gone;
        for (auto *e : m_rows) {
            if (e->m_leaving)
                gone << e;
        }
        for (auto *e : gone)
            dropRow(e);
    }
}

// ---------------------------------------------------------------------------------

RouteObserver::RouteObserver(Navigator *navigator) : QObject(navigator)
{
    // didReplace and didRemove are not connected, so replacing the top page tells subscribers
    // nothing.
    connect(navigator, &Navigator::didPush, this, &RouteObserver::pushed);
    connect(navigator, &Navigator::didPop, this, &RouteObserver::popped);
}

void RouteObserver::subscribe(QObject *subscriber, NavEntry *entry)
{
    if (!subscriber || !entry)
        return;
    for (const auto &s : std::as_const(m_subs)) {
        if (s.subscriber == subscriber && s.entry == entry)
            return;
    }
    // Added before the call, so subscribing again from within didPush() is caught as a duplicate.
    m_subs.append({subscriber, entry});
    if (subscriber->metaObject()->indexOfMethod("didPush()") >= 0)
        QMetaObject::invokeMethod(subscriber, "didPush");
}

void RouteObserver::unsubscribe(QObject *subscriber)
{
    // Also sweeps out subscribers that were destroyed; until then subscriberCount() includes them.
    m_subs.removeIf([subscriber](const Sub &s) { return s.subscriber == subscriber || !s.subscriber; });
}

void RouteObserver::pushed(NavEntry *entry, NavEntry *previous)
{
    // Only pages cover pages: a dialog over a page does not count.
    if (previous && previous->kind() == NavEntry::Page && entry->kind() == NavEntry::Page)
        notify(previous, "didPushNext");
}

void RouteObserver::popped(NavEntry *entry, NavEntry *newTop)
{
    if (newTop && newTop->kind() == NavEntry::Page && entry->kind() == NavEntry::Page)
        notify(newTop, "didPopNext");
}

void RouteObserver::notify(NavEntry *entry, const char *method)
{
    const QByteArray signature = QByteArray(method) + "()";
    // A copy, because a called method may subscribe or unsubscribe.
    const auto subs = m_subs;
    for (const auto &s : subs) {
        if (s.entry != entry || !s.subscriber)
            continue;
        if (s.subscriber->metaObject()->indexOfMethod(signature.constData()) >= 0)
            QMetaObject::invokeMethod(s.subscriber, method);
    }
}

// ---------------------------------------------------------------------------------

QQuickItem *ViewFactory::create(const QVariant &source, QQuickItem *parent, const QVariantMap &properties)
{
    if (!parent)
        return nullptr;
    QQmlEngine *engine = qmlEngine(parent);
    if (!engine)
        return nullptr;

    auto *component = qobject_cast<QQmlComponent *>(source.value<QObject *>());
    if (!component) {
        const QUrl url = source.toUrl();
        if (url.isEmpty())
            return nullptr;
        // Components are kept per engine: a page opened again is not parsed again.
        static QHash<QQmlEngine *, QHash<QUrl, QPointer<QQmlComponent>>> cache;
        // Connected once per engine, so that no later engine at the same address inherits deleted
        // components.
        if (!cache.contains(engine))
            QObject::connect(engine, &QObject::destroyed, [engine] { cache.remove(engine); });
        auto &perEngine = cache[engine];
        component = perEngine.value(url);
        if (!component) {
            component = new QQmlComponent(engine, url, QQmlComponent::PreferSynchronous, engine);
            perEngine.insert(url, component);
        }
    }
    if (component->isLoading()) {
        qCWarning(lcNav) << "component still loading" << component->url();
        return nullptr;
    }
    if (component->isError()) {
        qCWarning(lcNav) << component->errors();
        return nullptr;
    }

    // Set for components declared in QML; one made here from a url has none and takes the parent's
    // context.
    QQmlContext *context = component->creationContext();
    if (!context)
        context = qmlContext(parent);
    // Properties and parent are set between beginCreate() and completeCreate(), so they are in
    // place when Component.onCompleted runs.
    QObject *object = component->beginCreate(context);
    if (!object) {
        qCWarning(lcNav) << component->errors();
        return nullptr;
    }
    // Only what the view declares; setInitialProperties also drops the view's own
    // default binding of each property set, which a plain setProperty would not.
    const QMetaObject *meta = object->metaObject();
    QVariantMap declared;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        if (meta->indexOfProperty(it.key().toUtf8().constData()) >= 0)
            declared.insert(it.key(), it.value());
    }
    component->setInitialProperties(object, declared);
    auto *item = qobject_cast<QQuickItem *>(object);
    if (item) {
        item->setParentItem(parent);
        item->setParent(parent);
    }
    // Called for a non-item too, as each beginCreate() needs its completion.
    component->completeCreate();
    if (!item) {
        delete object;
        return nullptr;
    }
    // Keeps the JavaScript garbage collector off the returned item; its parent deletes it.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    return item;
}
