#pragma once

#include <QDateTime>

// The wall clock and monotonic time, replaceable so tests control time.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const;      // local time
    virtual qint64 monotonicMs() const; // milliseconds since an arbitrary start

    static Clock *instance();
    // now() as "yyyy-MM-dd HH:mm:ss". The system clock's text is made once a second: every
    // stored message and every frame sent asks for it.
    static QString nowText();
    // Takes no ownership; nullptr restores the system clock.
    static void setInstance(Clock *clock);
};

// A clock for tests that moves only when told.
class FakeClock : public Clock
{
public:
    explicit FakeClock(const QDateTime &start = QDateTime::currentDateTime()) : m_now(start) {}
    QDateTime now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_mono; }
    void set(const QDateTime &t) { m_now = t; }
    void advance(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        m_mono += ms;
    }

private:
    QDateTime m_now;
    qint64 m_mono = 0;
};
