#include "Log.h"

Q_LOGGING_CATEGORY(lcApp, "kavrel.app")
Q_LOGGING_CATEGORY(lcUi, "kavrel.ui")
