/*
 * Looks the tab up through the router on each call and keeps no state.
 */
#include "messaging/BadgeAction.h"

#include "core/AppRouter.h"

void BadgeAction::put(int count, const QString &key, const QString &tab)
{
    if (TabPageConfig *page = AppRouter::getTabPageByName(tab))
        page->setBadge(key, count);
    AppRouter::notifyTabList();
}
