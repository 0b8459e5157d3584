#include "Clock.h"

#include <QElapsedTimer>

namespace {
Clock *g_override = nullptr;
}

QDateTime Clock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 Clock::monotonicMs() const
{
    static QElapsedTimer timer = [] { QElapsedTimer t; t.start(); return t; }();
    return timer.elapsed();
}

Clock *Clock::instance()
{
    static Clock system;
    return g_override ? g_override : &system;
}

void Clock::setInstance(Clock *clock)
{
    g_override = clock;
}
