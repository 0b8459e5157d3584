#pragma once

// Many HTTPS clients at once from 127.0.0.1, each on a thread of its own with blocking
// sockets, so that only the service's event loop serves them. They start together and
// each sends its share of plain GET requests (answered 404), on one kept-alive
// connection or on a fresh connection per request.

#include <QByteArray>
#include <QSslConfiguration>
#include <QSslSocket>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace crowd {

struct Result
{
    int answered = 0;
    int failed = 0;
};

namespace detail {

// One response read whole: its status, or 0 when it did not come in time.
inline int readResponse(QSslSocket &s, QByteArray &buffer, int timeoutMs)
{
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end >= 0) {
            qsizetype length = 0;
            const qsizetype at = buffer.toLower().indexOf("\r\ncontent-length:");
            if (at >= 0 && at < end)
                length = buffer.mid(at + 17, buffer.indexOf("\r\n", at + 2) - at - 17).trimmed().toLongLong();
            if (buffer.size() >= end + 4 + length) {
                const int status = buffer.startsWith("HTTP/1.1 ") ? buffer.mid(9, 3).toInt() : 0;
                buffer.remove(0, end + 4 + length);
                return status;
            }
        }
        if (!s.waitForReadyRead(timeoutMs))
            return 0;
        buffer += s.readAll();
    }
}

inline bool open(QSslSocket &s, quint16 port, const QSslCertificate &ca, int timeoutMs)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(ca);
    s.setSslConfiguration(config);
    s.setPeerVerifyName(QStringLiteral("127.0.0.1"));
    s.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    return s.waitForEncrypted(timeoutMs);
}

} // namespace detail

// `clients` at once, `requests` each; timeoutMs bounds every single wait.
inline Result run(quint16 port, const QSslCertificate &ca, int clients, int requests, bool keepAlive, int timeoutMs)
{
    std::atomic<int> answered{0}, failed{0};
    std::latch start(clients);
    std::vector<std::thread> threads;
    threads.reserve(size_t(clients));
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            std::unique_ptr<QSslSocket> s;
            QByteArray buffer;
            for (int r = 0; r < requests; ++r) {
                const bool last = r + 1 == requests;
                if (!s || s->state() != QAbstractSocket::ConnectedState) {
                    s = std::make_unique<QSslSocket>();
                    buffer.clear();
                    if (!detail::open(*s, port, ca, timeoutMs)) {
                        ++failed;
                        s.reset();
                        continue;
                    }
                }
                const bool close = !keepAlive || last;
                s->write(QByteArrayLiteral("GET /crowd HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                         + (close ? QByteArrayLiteral("Connection: close\r\n\r\n") : QByteArrayLiteral("\r\n")));
                if (detail::readResponse(*s, buffer, timeoutMs) == 404)
                    ++answered;
                else
                    ++failed;
                if (close) {
                    s->disconnectFromHost();
                    if (s->state() != QAbstractSocket::UnconnectedState)
                        s->waitForDisconnected(timeoutMs);
                    s.reset();
                }
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    return {answered.load(), failed.load()};
}

} // namespace crowd
