/*
 * Turns a termination signal into a callback run from the event loop, where code is free of a
 * signal handler's limits. install() makes the socket pair and the single instance, then routes
 * the signals to the handler, whose byte wakes readSignal(). The write end is a global because a
 * handler receives no object; the instance owns the read end.
 */
#include "core/QuitSignals.h"

#include "core/Log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

const int QuitSignals::signalsHandled[3] = {SIGTERM, SIGINT, SIGHUP};

namespace {

// Written by the handler, so plain ints: only async-signal-safe calls touch them there.
volatile sig_atomic_t writeFd = -1;
QuitSignals *installed = nullptr;

extern "C" void onSignal(int number)
{
    // write() may change errno, which the interrupted code could be about to check.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (writeFd >= 0) {
        const ssize_t n = ::write(writeFd, &byte, 1);
        (void)n; // a full pair already holds a pending quit
    }
    errno = saved;
}

void setDisposition(void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // System calls the handler interrupts are restarted where possible instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : QuitSignals::signalsHandled)
        ::sigaction(number, &action, nullptr);
}

const char *signalName(int number)
{
    switch (number) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    }
    return "a signal";
}

} // namespace

QuitSignals::QuitSignals(std::function<void()> onQuit, int readFd)
    : m_onQuit(std::move(onQuit)), m_readFd(readFd)
{
    m_notifier = new QSocketNotifier(readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignal);
}

QuitSignals::~QuitSignals()
{
    // The notifier goes before the descriptor it watches is closed.
    delete m_notifier;
    if (m_readFd >= 0)
        ::close(m_readFd);
}

bool QuitSignals::install(std::function<void()> onQuit)
{
    // A repeated call keeps the first callback and drops the new one.
    if (installed)
        return true;
    int pair[2];
    // Close-on-exec: the helper processes the client starts do not hold the pair.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
        qCWarning(lcApp).noquote() << QStringLiteral("quit signals: no socket pair (%1)")
                                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    writeFd = pair[0];
    installed = new QuitSignals(std::move(onQuit), pair[1]);
    // Last, so the handler finds writeFd already set.
    setDisposition(onSignal);
    return true;
}

void QuitSignals::uninstall()
{
    if (!installed)
        return;
    setDisposition(SIG_DFL);
    const int fd = writeFd;
    // Cleared before the close, so a handler still running elsewhere is less likely to write to a
    // reused descriptor.
    writeFd = -1;
    ::close(fd);
    delete installed;
    installed = nullptr;
}

void QuitSignals::readSignal()
{
    unsigned char byte = 0;
    if (::read(m_readFd, &byte, 1) != 1)
        return;
    // Further bytes stay unread, so onQuit is not run again.
    m_notifier->setEnabled(false);
    // A second signal now ends the process at once, should the clean quit hang.
    setDisposition(SIG_DFL);
    qCInfo(lcApp).noquote() << QStringLiteral("%1: quitting").arg(QLatin1String(signalName(byte)));
    if (m_onQuit)
        m_onQuit();
}
