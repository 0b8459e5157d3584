/*
 * One process-wide counter without a lock; guards compare their copy for equality.
 */
#include "core/Session.h"

namespace {
quint64 g_session = 0;
}

quint64 Session::current()
{
    return g_session;
}

void Session::advance()
{
    ++g_session;
}

void Session::Guard::check() const
{
    if (!alive())
        throw Ended();
}
