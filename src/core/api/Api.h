#pragma once

// Every endpoint function of the service's REST interface.
#include "api/app_api.h"
#include "api/app_tool_api.h"
#include "api/chat_api.h"
#include "api/friend_api.h"
#include "api/index_api.h"
#include "api/mp_api.h"
#include "api/notify_api.h"
#include "api/user_api.h"
