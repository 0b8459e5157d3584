/*
 * Keeps the visible tabs, the current index and the "my" badge sum in step with the router. start
 * builds the list, subscribes and settles the first index; later, list changes arrive in onChange
 * and name changes in onPageNameChange. Taps, pager reports and names set elsewhere lead to the
 * same pair of steps, the router's name first and then the index. The destructor runs dispose,
 * which ends the subscriptions.
 */
#include "shell/frame/TabPageState_p.h"

#include "core/AppNotifier.h"
#include "core/AppRouter.h"
#include "core/AppWindowListener.h"
#include "core/Global.h"
#include "shell/frame/ShellPages.h"
#include "core/VymSound.h"
#include "core/WidgetNotify.h"

TabPageState::TabPageState(QObject *parent) : QObject(parent), m_desktop(Global::instance()->isPc()) {}

TabPageState::~TabPageState()
{
    dispose();
}

const QStringList &TabPageState::desktopTabNames()
{
    static const QStringList names{QStringLiteral("index"), QStringLiteral("contact")};
    return names;
}

QList<TabPageConfig *> TabPageState::getShowTabPages(bool desktop)
{
    QList<TabPageConfig *> out;
    const auto all = AppRouter::tabList();
    for (TabPageConfig *tab : all) {
        // With "index", "contact" and "my" registered, the desktop gets the first two and other
        // platforms all three.
        if (!desktop || desktopTabNames().contains(tab->name()))
            out.append(tab);
    }
    return out;
}

void TabPageState::start()
{
    // A second call does nothing, so listeners are registered once.
    if (m_started)
        return;
    m_started = true;
    recomputeTabs();

    auto *router = AppRouter::instance();
    m_connections << connect(router, &AppRouter::tabListChanged, this, &TabPageState::onChange);
    // A rebuild of the root view (a language or theme change) runs the page listeners.
    QPointer<TabPageState> self(this);
    // The listener is not a Qt connection and does not end with this object by itself. It
    // therefore holds a guarded pointer, and its id is kept for dispose.
    m_pageListenerId = AppNotifier::instance()->addPageListener([self] {
        if (self)
            self->onChange();
    });
    m_connections << connect(router, &AppRouter::tabPageNameChanged, this, &TabPageState::onPageNameChange);

    int index = -1;
    const QString current = AppRouter::tabPageName();
    for (int i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs.at(i) && m_tabs.at(i)->name() == current) {
            index = i;
            break;
        }
    }
    // The index is set before the name below: onPageNameChange is already connected, finds the
    // first tab current under that name and does nothing.
    setCurrentIndex(index < 0 ? 0 : index);
    // A current tab that does not show here: the first tab shows, and the name says so.
    if (index < 0 && !m_tabs.isEmpty() && m_tabs.first())
        AppRouter::setTabPageName(m_tabs.first()->name());
    // The "my" button shows what the badges hold already, not 0 until the next change.
    recomputeMyBadge();

    // Read at start alone; changing the property later neither attaches nor detaches anything.
    if (m_attachServices) {
        m_notifyId = WidgetNotify::getInstance()->addNotifyApi([self](const NotifyData &data) {
            if (self)
                self->onSystemNotify(data);
        });
        AppWindowListener::getInstance()->initTray();
        AppWindowListener::getInstance()->setDefaultWindowSize();
    }
}

QList<TabPageConfig *> TabPageState::tabs() const
{
    QList<TabPageConfig *> out;
    for (const auto &tab : m_tabs) {
        // Entries whose tab object has been deleted are left out.
        if (tab)
            out.append(tab);
    }
    return out;
}

QVariantList TabPageState::tabsForQml() const
{
    QVariantList out;
    for (TabPageConfig *tab : tabs())
        out << QVariant::fromValue(tab);
    return out;
}

void TabPageState::setDesktop(bool desktop)
{
    if (m_desktop == desktop)
        return;
    m_desktop = desktop;
    emit desktopChanged();
    // Before start there is no list to rebuild; start reads the flag itself.
    if (m_started)
        onChange();
}

void TabPageState::setAttachServices(bool on)
{
    if (m_attachServices == on)
        return;
    m_attachServices = on;
    emit attachServicesChanged();
}

void TabPageState::onItemTapped(int index)
{
    VymSound::shortVibrate();
    if (m_tabs.isEmpty())
        return;
    // A stale index (the list shrank meanwhile) falls back to the first tab.
    if (index < 0 || index >= m_tabs.size())
        index = 0;
    const QPointer<TabPageConfig> tab = m_tabs.at(index);
    if (!tab)
        return;
    // Listeners run now, so the tab pages' hooks see the change before the frame does.
    AppRouter::setTabPageName(tab->name());
    // A name listener may have moved the index here already; then this changes nothing and emits
    // no second signal.
    setCurrentIndex(index);
}

void TabPageState::pageChanged(int index)
{
    // Unlike a tap, a report outside the list is ignored instead of falling back to the first tab,
    // and it does not vibrate.
    if (index < 0 || index >= m_tabs.size() || !m_tabs.at(index))
        return;
    AppRouter::setTabPageName(m_tabs.at(index)->name());
    setCurrentIndex(index);
}

void TabPageState::onPageNameChange()
{
    const QString value = AppRouter::tabPageName();
    // Also false when the tab object is gone, which keeps the name comparison below from using a
    // null pointer.
    const bool inRange = m_currentIndex >= 0 && m_currentIndex < m_tabs.size() && m_tabs.at(m_currentIndex);
    if (!inRange || m_tabs.at(m_currentIndex)->name() != value)
        changeToPage(value);
}

void TabPageState::changeToPage(const QString &name)
{
    // Stays 0 when no visible tab has the name. onItemTapped then writes the first tab's name back
    // to the router, so asking for "my" on the desktop ends on the first tab.
    int index = 0;
    for (int i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs.at(i) && m_tabs.at(i)->name() == name) {
            index = i;
            break;
        }
    }
    onItemTapped(index);
}

void TabPageState::onChange()
{
    recomputeTabs();
    // With index 2 and a list cut from three tabs to two, 2 >= 2 holds and the first tab is
    // chosen.
    if (m_currentIndex >= m_tabs.size())
        onItemTapped(0);
    recomputeMyBadge();
}

void TabPageState::recomputeTabs()
{
    const QList<TabPageConfig *> now = getShowTabPages(m_desktop);
    QList<QPointer<TabPageConfig>> next;
    for (TabPageConfig *tab : now)
        next.append(tab);
    // Every notification rebuilds the rail, so its badge sums are read again.
    m_tabs = next;
    emit tabsChanged();
}

void TabPageState::recomputeMyBadge()
{
    // With the desktop flag off the sum keeps its last value and no signal goes out.
    if (!m_desktop)
        return;
    int sum = 0;
    if (TabPageConfig *my = AppRouter::getTabPageByName(QStringLiteral("my")))
        sum = my->badgeSum();
    if (sum == m_myBadgeSum)
        return;
    m_myBadgeSum = sum;
    emit myBadgeSumChanged();
}

void TabPageState::setCurrentIndex(int index)
{
    if (m_currentIndex == index)
        return;
    m_currentIndex = index;
    emit currentIndexChanged();
}

void TabPageState::onSystemNotify(const NotifyData &data)
{
    // A count of 5 with showNum gives 5; the same count without it, or a count of -1, gives 0.
    int count = data.count;
    if (count < 1 || !data.showNum)
        count = 0;
    Shell::putBadge(count, QStringLiteral("system"), QStringLiteral("my"));
}

void TabPageState::dispose()
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    // An id of 0 means not registered, so whatever start did not set up is skipped here.
    if (m_pageListenerId) {
        AppNotifier::instance()->removePageListener(m_pageListenerId);
        m_pageListenerId = 0;
    }
    if (m_notifyId) {
        WidgetNotify::getInstance()->removeCallback(m_notifyId);
        m_notifyId = 0;
    }
}
