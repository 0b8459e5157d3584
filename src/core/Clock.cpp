/*
 * Answers with the system's wall-clock and monotonic time unless setInstance() has installed an
 * override. That pointer is only borrowed, so the override has to stay alive until it is replaced
 * or reset.
 */
#include "core/Clock.h"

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
    // Started by the first call, so the count begins near 0 there and not at process start.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

Clock *Clock::instance()
{
    static Clock system;
    return g_override ? g_override : &system;
}

QString Clock::nowText()
{
    static const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // An override's time can stand still or jump, so its text is never cached.
    if (g_override)
        return g_override->now().toString(format);
    // The local time's text changes only with the second (a change of offset included).
    thread_local qint64 second = -1;
    thread_local QString text;
    const qint64 at = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (at != second) {
        text = QDateTime::fromSecsSinceEpoch(at).toString(format);
        second = at;
    }
    return text;
}

void Clock::setInstance(Clock *clock)
{
    g_override = clock;
}
