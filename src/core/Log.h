#pragma once

// The program's logging categories, one per area, each named "kavrel.<area>"; log with
// qCDebug/qCInfo/qCWarning and one of these. Debug lines are off unless QT_LOGGING_RULES
// asks for them (e.g. "kavrel.socket.debug=true"). Nothing secret is ever logged: lines
// name kinds, ids and steps, never tokens, keys, passwords, SMS codes, TURN credentials
// or call signal payloads.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
