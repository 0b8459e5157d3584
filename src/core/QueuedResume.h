#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <utility>

// Resumes a suspended coroutine from the event loop, so the call that ends the wait
// finishes its own work first. Should the loop never get to it (the application ends
// and drops the call), the coroutine is resumed as the call goes: a coroutine waiting
// on something that is gone always ends, it never stays suspended for good.
class QueuedResume
{
public:
    explicit QueuedResume(std::coroutine_handle<> h) : m_handle(h) {}
    QueuedResume(QueuedResume &&other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    QueuedResume(const QueuedResume &) = delete;
    QueuedResume &operator=(const QueuedResume &) = delete;
    QueuedResume &operator=(QueuedResume &&) = delete;
    ~QueuedResume() { (*this)(); }

    void operator()()
    {
        if (auto h = std::exchange(m_handle, {}))
            h.resume();
    }

    // Without an application there is no loop to come: at once.
    static void post(std::coroutine_handle<> h)
    {
        if (auto *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, QueuedResume(h), Qt::QueuedConnection);
        else
            h.resume();
    }

    // co_await QueuedResume::nextPass(): goes on once the loop has handled what is queued
    // now, like a zero sleep, but a sleep's timer never fires once the loop has stopped,
    // while this ends as the application goes.
    struct NextPass
    {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) const { post(h); }
        void await_resume() const noexcept {}
    };
    static NextPass nextPass() { return {}; }

private:
    std::coroutine_handle<> m_handle;
};
