#pragma once

#include <QString>

// The counts behind the badges of the tab rail: each tab shows the sum of its
// counts by source key ("chat" on "index", "system" on "my").
class BadgeAction
{
public:
    // Sets the count under the key on the named tab, then notifies the tab list
    // (also when no tab has that name).
    static void put(int count, const QString &key, const QString &tab);
};
