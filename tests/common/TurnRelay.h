#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

// A TURN relay on loopback for the relay-only call tests: coturn on a free port with one
// long-term user, stopped by its own process at the end. Verbose, so the tests can read
// the permissions it granted.
class TurnRelay
{
public:
    static constexpr const char *user = "kavrel";
    static constexpr const char *credential = "relay-test";

    ~TurnRelay() { stop(); }

    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("turnserver")); }

    // Starts it and waits until it serves; false when it did not come up in waitMs.
    bool start(int waitMs)
    {
        QUdpSocket probe;
        if (!probe.bind(QHostAddress::LocalHost, 0))
            return false;
        port = QString::number(probe.localPort());
        probe.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program(),
                        {QStringLiteral("-n"), QStringLiteral("-v"), QStringLiteral("--lt-cred-mech"),
                         QStringLiteral("--allow-loopback-peers"), QStringLiteral("--listening-ip"),
                         QStringLiteral("127.0.0.1"), QStringLiteral("--relay-ip"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("--listening-port"), port, QStringLiteral("--user"),
                         QStringLiteral("%1:%2").arg(QLatin1String(user), QLatin1String(credential)),
                         QStringLiteral("--realm"), QStringLiteral("kavrel"), QStringLiteral("--no-tls"),
                         QStringLiteral("--no-dtls"), QStringLiteral("--no-cli"), QStringLiteral("--pidfile"),
                         m_dir.filePath(QStringLiteral("pid")), QStringLiteral("--userdb"),
                         m_dir.filePath(QStringLiteral("db")), QStringLiteral("--log-file"),
                         QStringLiteral("stdout"), QStringLiteral("--simple-log")});
        if (!m_process.waitForStarted())
            return false;
        return QTest::qWaitFor([this] { return readLog().contains("Total General servers"); }, waitMs);
    }

    // Everything it printed so far.
    const QByteArray &readLog()
    {
        m_log += m_process.readAll();
        return m_log;
    }

    QString url() const { return QStringLiteral("turn:127.0.0.1:") + port; }

    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        m_process.terminate();
        return m_process.waitForFinished(10000) || (m_process.kill(), m_process.waitForFinished());
    }

    QString port;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_log;
};
