#pragma once

// Every endpoint function of the service's REST interface.
#include "core/api/app_api_p.h"
#include "core/api/app_tool_api.h"
#include "core/api/chat_api.h"
#include "core/api/friend_api.h"
#include "core/api/index_api.h"
#include "core/api/mp_api.h"
#include "core/api/notify_api.h"
#include "core/api/user_api.h"
