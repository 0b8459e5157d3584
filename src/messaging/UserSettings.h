#pragma once

#include <QVariantMap>

// The user's option values by key, flattened from the groups of "settings" in a user
// record (each option carries its "value"). Shared by the session and the engine's
// announce rules so both read the same switch.
QVariantMap settingValues(const QVariantMap &userInfo);
