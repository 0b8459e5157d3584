// The line protocol between bench_calls and the processes it starts: commands come one a
// line on stdin, replies go one a line to stdout. "cpu" is answered with the process's
// CPU seconds (all threads) and what it counted; stdin closing ends the process.
#pragma once

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include <unistd.h>

namespace bench {

inline double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

inline void reply(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Calls `onLine` for every line read on stdin; quits the application at its end.
inline void readCommands(QObject *owner, std::function<void(const QString &)> onLine)
{
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, owner);
    auto buffer = std::make_shared<std::string>();
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [notifier, buffer, onLine] {
        char chunk[65536];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            notifier->setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        buffer->append(chunk, size_t(n));
        size_t end;
        while ((end = buffer->find('\n')) != std::string::npos) {
            const QString line = QString::fromUtf8(buffer->data(), qsizetype(end));
            buffer->erase(0, end + 1);
            if (line == QLatin1String("quit"))
                QCoreApplication::quit();
            else
                onLine(line);
        }
    });
}

} // namespace bench
