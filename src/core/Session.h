#pragma once

#include <QtGlobal>

#include <stdexcept>

// The number of the signed-in session. Every end of a session and every sign-in moves it
// on, so work that began in one session can tell after an await that its session is over
// and drop what it was about to write.
class Session
{
public:
    static quint64 current();
    // Only the session's owner (UserAction) and tests move it.
    static void advance();

    // Taken before an await; checked after it.
    class Guard
    {
    public:
        Guard() : m_at(current()) {}
        bool alive() const { return m_at == current(); }
        // Throws Session::Ended when the session it was taken in is over.
        void check() const;
        quint64 at() const { return m_at; }

    private:
        quint64 m_at;
    };

    class Ended : public std::runtime_error
    {
    public:
        Ended() : std::runtime_error("the session ended meanwhile") {}
    };
};
