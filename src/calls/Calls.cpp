/*
 * Defines the log category for call code, which filter rules address as "kavrel.calls".
 */
#include "Calls_p.h"

Q_LOGGING_CATEGORY(lcCalls, "kavrel.calls")
