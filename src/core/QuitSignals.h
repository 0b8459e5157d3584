#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C, a closed terminal) end the
// client the way its own exit does, on the event loop: the handler only writes the
// signal's number to a socket pair that a notifier reads. After the first of them the
// signals are back to their default, so a second one ends a quit that hangs.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    // onQuit runs on the calling thread's event loop once per process. False when the
    // socket pair or a handler could not be set up.
    static bool install(std::function<void()> onQuit);
    // The signals back to their default disposition, the socket pair closed.
    static void uninstall();

    static const int signalsHandled[3];

private:
    explicit QuitSignals(std::function<void()> onQuit, int readFd);
    ~QuitSignals() override;
    void readSignal();

    std::function<void()> m_onQuit;
    QSocketNotifier *m_notifier = nullptr;
    int m_readFd = -1;
};
