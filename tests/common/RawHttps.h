#pragma once

// A TLS connection to the service that sends bytes exactly as given, for requests no
// well-behaved client would send. The service's CA is trusted; verification stays on.

#include "TestTimes.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>

#include <memory>

class RawHttps
{
public:
    RawHttps(quint16 port, const QSslCertificate &ca) : m_port(port)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificate(ca);
        socket.setSslConfiguration(config);
        socket.setPeerVerifyName(QStringLiteral("127.0.0.1"));
        QObject::connect(&socket, &QSslSocket::readyRead, &socket, [this] {
            if (reading)
                received += socket.readAll();
        });
        QObject::connect(&socket, &QSslSocket::disconnected, &socket, [this] { closed = true; });
    }

    // True once the TLS handshake is done.
    bool open(int timeoutMs = testtime::ms(10000))
    {
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        return QTest::qWaitFor([&] { return socket.isEncrypted() || closed; }, timeoutMs) && socket.isEncrypted();
    }

    void send(const QByteArray &bytes) { socket.write(bytes); }

    // The status code of the first response; 0 when none came (closed or timed out).
    int status(int timeoutMs = testtime::ms(10000))
    {
        [[maybe_unused]] const bool done = QTest::qWaitFor([&] { return received.contains("\r\n") || closed; },
                                                           timeoutMs);
        return statusOf(received);
    }

    // Waits until the service closed the connection.
    bool waitClosed(int timeoutMs = testtime::ms(10000))
    {
        return QTest::qWaitFor([&] { return closed || socket.state() == QAbstractSocket::UnconnectedState; },
                               timeoutMs);
    }

    // Every status line among the bytes received (pipelined answers).
    QList<int> statuses() const
    {
        QList<int> out;
        for (qsizetype at = received.indexOf("HTTP/1.1 "); at >= 0; at = received.indexOf("HTTP/1.1 ", at + 1))
            out << received.mid(at + 9, 3).toInt();
        return out;
    }

    static int statusOf(const QByteArray &bytes)
    {
        if (!bytes.startsWith("HTTP/1.1 ") || bytes.size() < 12)
            return 0;
        return bytes.mid(9, 3).toInt();
    }

    // The body of the first response (after the blank line).
    QByteArray body() const
    {
        const qsizetype end = received.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : received.mid(end + 4);
    }

    // A fresh connection with one request: the milliseconds until the status line came,
    // or -1 when it never did.
    static qint64 probe(quint16 port, const QSslCertificate &ca, int timeoutMs = testtime::ms(10000))
    {
        QElapsedTimer clock;
        clock.start();
        RawHttps c(port, ca);
        if (!c.open(timeoutMs))
            return -1;
        c.send("GET /probe HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        return c.status(timeoutMs) == 404 ? clock.elapsed() : -1;
    }

    QSslSocket socket;
    QByteArray received;
    bool reading = true; // false: bytes stay unread in the socket
    bool closed = false;

private:
    quint16 m_port;
};
