/*
 * Numbers searches so that a reply is delivered only if its number, its owner and the session all
 * outlast the wait.
 */
#include "shell/SearchSequence.h"

#include "core/Session.h"

int SearchSequence::next()
{
    ++m_current;
    emit currentChanged();
    return m_current;
}

QCoro::Task<QVariant> SearchSequence::guard(SearchSequence *sequence, QCoro::Task<QVariant> task)
{
    // A null sequence still awaits the task, then gives an undefined value.
    const QPointer<SearchSequence> owner(sequence);
    const int started = sequence ? sequence->current() : 0;
    const Session::Guard session;
    QVariant result = co_await std::move(task);
    if (!owner || owner->current() != started || !session.alive())
        co_return QVariant();
    co_return result;
}
