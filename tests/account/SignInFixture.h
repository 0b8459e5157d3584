#pragma once

// The session's world for a test: the local service in-process with the demo users,
// the client's settings pointed at it, short channel and retry timers, and the
// session's hooks installed as start-up installs them.

#include "account/Account.h"
#include "core/AppRouter.h"
#include "core/Global.h"
#include "messaging/db/ImDb.h"
#include "core/LocalStorage.h"
#include "core/Request.h"
#include "core/RequestFeedback.h"
#include "ServiceFixture.h"
#include "TestTimes.h"
#include "messaging/SocketService.h"
#include "account/UserAction.h"
#include "core/VymEncrypt.h"
#include "core/api/index_api.h"

#include <QCoroTask>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace signin {

inline const QString kPassword = QStringLiteral("demo1234");

// Everything written to stdout and stderr (the console logger, Qt's messages and
// the test log) while it lives.
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_file.open();
        m_savedOut = ::dup(1);
        m_savedErr = ::dup(2);
        ::dup2(m_file.handle(), 1);
        ::dup2(m_file.handle(), 2);
    }
    ~ConsoleCapture() { stop(); }

    QByteArray stop()
    {
        if (m_savedOut >= 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::dup2(m_savedOut, 1);
            ::dup2(m_savedErr, 2);
            ::close(m_savedOut);
            ::close(m_savedErr);
            m_savedOut = m_savedErr = -1;
            m_file.seek(0);
            m_text = m_file.readAll();
            // Still shown, for whoever reads the test's output.
            std::fwrite(m_text.constData(), 1, size_t(m_text.size()), stdout);
        }
        return m_text;
    }

private:
    QTemporaryFile m_file;
    int m_savedOut = -1;
    int m_savedErr = -1;
    QByteArray m_text;
};

// Whether the task failed. QCoro::waitFor never returns from a task that throws, so
// tests wait for this instead.
inline QCoro::Task<bool> failsTask(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &) {
        co_return true;
    }
    co_return false;
}

inline bool fails(QCoro::Task<void> task)
{
    return QCoro::waitFor(failsTask(std::move(task)));
}

class SignInWorld
{
public:
    ServiceFixture fixture;

    bool start()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (!fixture.start())
            return false;
        fixture.useForClient();
        MyHttpOverrides::install();
        SocketService::setTimings({.liveCheckMs = 100,
                                   .reconnectDelayMs = 100,
                                   .silenceLimitMs = testtime::ms(11000),
                                   .connectTimeoutMs = testtime::ms(10000),
                                   .closeTimeoutMs = 1000});
        // The service runs in this thread: while it checks a password or makes a user's
        // keys, no byte of the call moves and the call's idle clock runs on.
        Request::Timeouts calls;
        calls.inactivity *= testtime::scale();
        Request::setTimeouts(calls);
        UserAction::setRetryInterval(std::chrono::milliseconds(50));
        AppRouter::setUp();
        AppRouter::pushInitialRoute();
        Global::initSystemInfo();
        Account::install();
        RequestFeedback::set(AccountRequestFeedback::instance());
        return true;
    }

    void stop()
    {
        RequestFeedback::set(nullptr);
        QCoro::waitFor(SocketService::close());
        QCoro::waitFor(ImDb::close());
        fixture.service.stop();
    }

    // stop() for a test whose engine may still be waiting on the database: ends as the
    // application does, which QTest never does. aboutToQuit runs, so those callers resume
    // and end instead of staying suspended past exit. Nothing of the client runs after it.
    void quit()
    {
        RequestFeedback::set(nullptr);
        QCoro::waitFor(SocketService::close());
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        fixture.service.stop();
    }

    // Back to signed out between cases, with a closed channel and no scripted replies.
    void reset()
    {
        fixture.service.clearScriptedReplies();
        if (Global::instance()->isLogin() || !LocalStorage::get(QStringLiteral("token")).isNull())
            QCoro::waitFor(UserAction::clearLoginInfo());
        QCoro::waitFor(SocketService::close());
        UserAction::setSocketStarter({});
        UserAction::resetForTest();
        AppRouter::setTabPageName(QStringLiteral("index"));
    }

    // The "data" of a real login reply, through the client's own endpoint function.
    QVariantMap loginReply(const QString &username, const QString &password = kPassword)
    {
        const api::Reply reply = QCoro::waitFor(api::postLogin(
            Account::loginFields({.username = username, .password = password})));
        return reply.data.toMap();
    }

    static QString userId(const QVariantMap &reply)
    {
        return reply.value(QStringLiteral("user")).toMap().value(QStringLiteral("id")).toString();
    }

    // How many requests of that path the service has seen since its log was cleared.
    int requestCount(const QString &pathEnd) const
    {
        int n = 0;
        const QJsonArray log = fixture.service.requestLog();
        for (const QJsonValue &entry : log) {
            if (entry.toObject().value(QStringLiteral("path")).toString().endsWith(pathEnd))
                ++n;
        }
        return n;
    }

    // Decrypts a field as the service does, with the service's private key.
    QString decrypt(const QString &field) const
    {
        QFile key(QDir(fixture.dir.path()).filePath(QStringLiteral("private.pem")));
        if (!key.open(QIODevice::ReadOnly))
            return QStringLiteral("<no key>");
        return QString::fromUtf8(Crypto::rsaDecrypt(key.readAll(), Crypto::fromBase64Strict(field)));
    }

    static bool sessionKeysGone()
    {
        for (const QString &key : LocalStorage::keys()) {
            if (!LocalStorage::get(key).isNull())
                return false;
        }
        return true;
    }
};

} // namespace signin
