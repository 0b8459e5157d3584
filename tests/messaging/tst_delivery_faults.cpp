// Bursts of messages to the real message engine in a child process that is killed
// (SIGKILL) at random points of live receipt and of the catch-up, then started again,
// until everything is stored: nothing lost, nothing stored twice, and the unread count
// equal to the stored rows. KAVREL_FAULT_ROUNDS sets the rounds (default 2).
#include "core/Config.h"
#include "EngineFixture.h"
#include "TestTimes.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>

#include <sqlite3.h>

using namespace enginetest;

namespace {

// Messages per round. The database lives through all the rounds, so after round r (from 0) it
// should hold (r + 1) * 1000 rows from Bob.
constexpr int kBurst = 1000;

// ---- the child: the engine signed in as alice with the session the parent wrote

int clientMain(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // under the HOME the parent gave
    Config::reload();
    VymEncrypt::resetForTest();
    MyHttpOverrides::install();
    Global::instance()->setSystemInfo(SystemInfo::fromMap({{QStringLiteral("app_version"), QStringLiteral("1.0.0")},
                                       {QStringLiteral("app_build"), QStringLiteral("1")},
                                       {QStringLiteral("system"), QStringLiteral("windows")},
                                       {QStringLiteral("device_name"), QStringLiteral("fault test")}}));
    SocketService::setNetworkMonitorFactory([] { return std::make_unique<NetworkMonitor>(); });

    QFile sessionFile(qEnvironmentVariable("KAVREL_FAULT_SESSION"));
    // Leaving here prints nothing, so startClient() sees the process end without a "db " line and
    // returns false.
    if (!sessionFile.open(QIODevice::ReadOnly))
        return 2;
    const QJsonObject session = QJsonDocument::fromJson(sessionFile.readAll()).object();
    VymEncrypt::clearUserPem();
    LocalStorage::save(QStringLiteral("token"), session.value(QStringLiteral("token")).toString());
    LocalStorage::save(QStringLiteral("public_pem"), session.value(QStringLiteral("public_pem")).toString());
    LocalStorage::save(QStringLiteral("private_pem"), session.value(QStringLiteral("private_pem")).toString());
    Global::instance()->setUserInfo(UserInfo::fromJson(session.value(QStringLiteral("user")).toObject().toVariantMap()));
    dbtest::useGlobalUserId();
    dbtest::run(ImDb::open());
    // The handshake with startClient(), which cuts the path out of this line. It has to be
    // flushed: stdout is a pipe here, and a process that is killed never writes out its buffer.
    std::printf("db %s\n", qPrintable(dbtest::userDbPath(kAlice)));
    std::fflush(stdout);

    // The report run ends before the socket is started, so no message can arrive and change the
    // count while it is read.
    if (qEnvironmentVariableIsSet("KAVREL_FAULT_REPORT")) {
        dbtest::run(ImMessageAction::queryChatList());
        std::printf("unread %d\n",
                    ImMessageAction::chatData().value(QStringLiteral("_2"))->count);
        std::fflush(stdout);
        return 0;
    }

    SocketService::Timings st;
    st.liveCheckMs = 200;
    st.reconnectDelayMs = 100;
    SocketService::setTimings(st);
    SubscribeAction::init();
    ImMessageAction::Timings timings;
    timings.retryMs = 300;
    ImMessageAction::setTimings(timings);
    ChatLogic::hooks().fetchDetails = false;
    dbtest::run(ImMessageAction::init());
    Global::instance()->setAppStatus(Global::Connecting);
    SocketService::startSocket();
    // Nothing in this function ends the loop; the parent ends it by killing the process.
    return app.exec();
}

// ---- the parent

struct Counts
{
    // -1 means the database could not be read. It is below every number waited for, so a poll that
    // meets a locked or missing database just tries again.
    int rows = -1;
    int distinct = -1;
};

// Looks at the child's database from outside, through a connection of its own, so it works while
// the child runs and after it was killed.
Counts storedFromBob(const QString &path)
{
    Counts c;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The child may be writing at this moment; wait up to two seconds for its lock instead of
        // failing at once.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt *st = nullptr;
        // Each text of a burst is unique ("0-17" is message 17 of round 0), so a message stored
        // twice raises the first count and not the second.
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*), COUNT(DISTINCT content) FROM message_list WHERE send_user_id='2'",
                               -1, &st, nullptr)
                == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW) {
            c.rows = sqlite3_column_int(st, 0);
            c.distinct = sqlite3_column_int(st, 1);
        }
        sqlite3_finalize(st);
    }
    // Outside the if, because a failed open can still leave a handle to release, and after the
    // finalize, because sqlite3_close() refuses while a statement is open.
    sqlite3_close(db);
    return c;
}

} // namespace

// The parent's side. The service and Bob's connection live in this process through all the kills;
// only the engine that receives for Alice is started and killed.
class TestDeliveryFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(e.startService(), qPrintable(e.f.service.errorString()));
        ServiceClient rest(e.f);
        const ServiceSession alice = rest.login(QStringLiteral("alice"), QStringLiteral("demo1234"));
        QVERIFY(alice.isValid());
        QFile out(home.filePath(QStringLiteral("session.json")));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(QJsonObject{{QStringLiteral("token"), alice.token},
                                            {QStringLiteral("public_pem"), QString::fromLatin1(alice.publicPem)},
                                            {QStringLiteral("private_pem"), QString::fromLatin1(alice.privatePem)},
                                            {QStringLiteral("user"), alice.user}})
                      .toJson());
        // Closed here so that the whole session is on disk before the first child reads it.
        out.close();
        QVERIFY(e.connectBob());
    }

    void killedWhileReceivingStoresEverythingOnce()
    {
        const int rounds = qEnvironmentVariableIsSet("KAVREL_FAULT_ROUNDS")
                               ? qEnvironmentVariableIntValue("KAVREL_FAULT_ROUNDS")
                               : 2;
        // Seeded from the clock, so each run kills at other points.
        QRandomGenerator random(quint32(QDateTime::currentMSecsSinceEpoch()));
        int kills = 0;
        int expected = 0;
        for (int round = 0; round < rounds; ++round) {
            QVERIFY(startClient());
            QVERIFY(QTest::qWaitFor([&] { return e.f.service.socketCount(kAlice) > 0; }, testtime::ms(20000)));
            for (int i = 0; i < kBurst; ++i)
                e.bobSends(textMessage(newUuid(), QStringLiteral("%1-%2").arg(round).arg(i)));
            expected += kBurst;

            // Killed while it receives live, after some of the burst is stored.
            const int liveKill = expected - kBurst + 1 + int(random.bounded(kBurst - 1));
            (void)QTest::qWaitFor([&] { return storedFromBob(m_dbPath).rows >= liveKill; }, testtime::ms(60000));
            killClient();
            ++kills;

            // Killed at a random moment of the catch-up that follows the next start.
            QVERIFY(startClient());
            QTest::qWait(int(random.bounded(1500)));
            killClient();
            ++kills;

            // Started again; what the service still holds arrives (what it gave up never does).
            QVERIFY(startClient());
            // A doubled row could end this wait early, which is why the checks at the end count
            // distinct texts as well.
            const bool complete = QTest::qWaitFor([&] { return storedFromBob(m_dbPath).rows >= expected; }, testtime::ms(60000));
            killClient();
            // Read again after the kill, when no child writes any more.
            const Counts c = storedFromBob(m_dbPath);
            qInfo("round %d: %d stored, %d distinct", round + 1, c.rows, c.distinct);
            if (!complete)
                break;
        }

        const Counts c = storedFromBob(m_dbPath);
        // With 2000 expected, 2001 rows and 1999 distinct texts, one message is lost and two rows
        // are doubled; comparing rows with expected alone would show a difference of only one.
        const int lost = expected - c.distinct;
        const int doubled = c.rows - c.distinct;
        qInfo("fault injection: rounds %d, messages %d, kills %d, lost %d, doubled %d", rounds, expected, kills, lost,
              doubled);
        QCOMPARE(lost, 0);
        QCOMPARE(doubled, 0);

        // The unread count the engine shows is the number of stored rows.
        QProcess report;
        report.setProcessEnvironment(clientEnvironment(true));
        report.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(report.waitForFinished(testtime::ms(60000)));
        const QString text = QString::fromUtf8(report.readAllStandardOutput());
        // The "db " line comes first in the same output, so the report has to be searched for.
        const qsizetype at = text.indexOf(QLatin1String("unread "));
        QVERIFY2(at >= 0, qPrintable(text));
        QCOMPARE(text.mid(at + 7).trimmed().toInt(), c.rows);
    }

    void cleanupTestCase()
    {
        killClient();
        e.f.service.stop();
    }

private:
    // All children get the same HOME, so each start finds the database its killed predecessor
    // left. KAVREL_FAULT_CLIENT is what sends main() into clientMain().
    QProcessEnvironment clientEnvironment(bool report) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("KAVREL_FAULT_CLIENT"), QStringLiteral("1"));
        env.insert(QStringLiteral("KAVREL_FAULT_SESSION"), home.filePath(QStringLiteral("session.json")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=false;*.debug=false;*.warning=false"));
        if (report)
            env.insert(QStringLiteral("KAVREL_FAULT_REPORT"), QStringLiteral("1"));
        return env;
    }

    // Runs this same executable as the child and returns true only once it has named its database,
    // so m_dbPath is set before anything polls it.
    bool startClient()
    {
        client = std::make_unique<QProcess>();
        client->setProcessEnvironment(clientEnvironment(false));
        client->setProcessChannelMode(QProcess::SeparateChannels);
        client->setStandardErrorFile(QProcess::nullDevice());
        client->start(QCoreApplication::applicationFilePath(), {});
        if (!client->waitForStarted(testtime::ms(10000)))
            return false;
        QByteArray line;
        (void)QTest::qWaitFor(
            [&] {
                // The line may come in pieces, so they are joined until the newline is there. A
                // child that has died ends the wait early.
                line += client->readAllStandardOutput();
                return line.contains('\n') || client->state() == QProcess::NotRunning;
            },
            testtime::ms(20000));
        if (!line.startsWith("db "))
            return false;
        // For "db /a/b" the newline is at index 7, which leaves 7 - 3 = 4 characters of path.
        m_dbPath = QString::fromLocal8Bit(line.mid(3, line.indexOf('\n') - 3));
        return true;
    }

    void killClient()
    {
        // Also called by cleanupTestCase(), when a finished round has left no child or a failed
        // check has left one running.
        if (!client)
            return;
        client->kill(); // SIGKILL
        client->waitForFinished(testtime::ms(10000));
        client.reset();
        // The service notices the dead socket; the next start gets a fresh one.
        (void)QTest::qWaitFor([&] { return e.f.service.socketCount(kAlice) == 0; }, testtime::ms(20000));
    }

    EngineFixture e;
    QTemporaryDir home;
    std::unique_ptr<QProcess> client;
    QString m_dbPath;
};

int main(int argc, char **argv)
{
    // Tested before the application object is made, since clientMain() makes its own and a process
    // may have only one.
    if (qEnvironmentVariableIsSet("KAVREL_FAULT_CLIENT"))
        return clientMain(argc, argv);
    QGuiApplication app(argc, argv);
    TestDeliveryFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_delivery_faults.moc"
