#pragma once

#include <QMetaObject>
#include <QPointer>

#include <coroutine>

class QNetworkReply;

// co_await wait.done() on a local ReplyWait goes on when a reply of Request::httpClient()
// finishes, or as the application ends, when the reply is left unfinished (check
// isFinished()): nothing waiting on the client stays suspended past the end.
class ReplyWait
{
public:
    explicit ReplyWait(QNetworkReply *reply);
    ~ReplyWait();
    ReplyWait(const ReplyWait &) = delete;
    ReplyWait &operator=(const ReplyWait &) = delete;

    // A plain pointer, so that the awaiter may be copied (GCC 12 copies awaitables).
    struct Done
    {
        ReplyWait *wait;
        bool await_ready() const noexcept { return wait->ready(); }
        void await_suspend(std::coroutine_handle<> handle) const { wait->suspend(handle); }
        void await_resume() const noexcept {}
    };
    Done done() { return {this}; }

    // Goes on with the waiting coroutine, once.
    void resume();

private:
    bool ready() const noexcept;
    void suspend(std::coroutine_handle<> handle);

    QPointer<QNetworkReply> m_reply;
    QMetaObject::Connection m_finished;
    std::coroutine_handle<> m_handle;
};
