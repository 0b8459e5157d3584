// The service's state outlives the process: accounts, sessions, friendships, profile
// changes and queued messages come back from DIR/service.db, in-process and after a
// SIGKILL of the program.
#include "crypto/Envelope.h"
#include "ServiceFixture.h"
#include "TestTimes.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

const QString kPassword = QStringLiteral("demo1234");

// Without braces, as the id is sent in the frames and compared as plain text.
QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Fetches the user's queued messages. The reply is sealed for the session, so it opens only with
// that session's private key; after a restart this also shows that the old key is still the one in
// use. Any status but 200 gives an empty array.
QJsonArray catchUp(ServiceClient &rest, const ServiceSession &session)
{
    const ServiceReply reply = rest.get(QStringLiteral("/api/v1/user/chat/message"));
    if (reply.status != 200)
        return {};
    return QJsonDocument::fromJson(Envelope::open(reply.data().toObject(), session.privatePem)).array();
}

// Only the nine permission bits, so the result compares directly with 0700 or 0600. A path that
// cannot be examined gives -1, which equals no mode.
int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Counts either the messages with this uuid or, when response is set, the "response" entries with
// it. The two are kept apart because the answer to a sent message carries the message's own uuid.
int countOf(const QJsonArray &batch, const QString &uuid, bool response = false)
{
    int n = 0;
    for (const QJsonValue &v : batch) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("uuid")).toString() == uuid
            && (o.value(QStringLiteral("type")).toString() == QLatin1String("response")) == response)
            ++n;
    }
    return n;
}

// A direct message: user_id names the receiver and group_id stays empty. The uuid doubles as the
// text.
QJsonObject textTo(const QString &peer, const QString &uuid)
{
    return {{QStringLiteral("action"), QStringLiteral("send")},
            {QStringLiteral("uuid"), uuid},
            {QStringLiteral("user_id"), peer},
            {QStringLiteral("group_id"), QString()},
            {QStringLiteral("type"), QStringLiteral("text")},
            {QStringLiteral("data"), uuid}};
}

// The type is that of the message being acknowledged, "text" for those made by textTo().
QJsonObject ack(const QString &uuid, const QString &type)
{
    return {{QStringLiteral("action"), QStringLiteral("received")},
            {QStringLiteral("uuid"), uuid},
            {QStringLiteral("type"), type}};
}

// Searches the JSON as text, so it does not matter how deep the entry lies. The compact form is
// needed because the indented one puts a space after the colon, and the closing quote keeps "2"
// from matching "25".
bool hasFriend(ServiceClient &rest, const QString &userId)
{
    const ServiceReply r = rest.get(QStringLiteral("/api/v1/user/friend/list"));
    const QByteArray text = QJsonDocument(r.json).toJson(QJsonDocument::Compact);
    return r.status == 200 && text.contains("\"user_id\":\"" + userId.toUtf8() + '"');
}

} // namespace

class TestPersistence : public QObject
{
    Q_OBJECT

private slots:
    void stateSurvivesARestart();
    void resetStartsAfresh();
    void aDatabaseItCannotReadIsRefused();
    void killedAfterAcceptingDeliversOnce();
    void theDataIsTheOwnersAlone();
};

// Makes one change of each kind, restarts the service on the same data, then looks for each
// change, partly through sessions from before the restart and partly through new logins.
void TestPersistence::stateSurvivesARestart()
{
    ServiceFixture f;
    QVERIFY2(f.start(), qPrintable(f.service.errorString()));
    ServiceClient alice(f);
    const ServiceSession aliceSession = alice.login(QStringLiteral("alice"), kPassword);
    QVERIFY(aliceSession.isValid());

    // A registration.
    ServiceClient anon(f);
    const QString phone = QStringLiteral("13912345678");
    QCOMPARE(anon.post(QStringLiteral("/api/v1/user/send_sms"),
                       {{QStringLiteral("type"), f.encryptField(QStringLiteral("register"))},
                        {QStringLiteral("country_num"), QStringLiteral("86")},
                        {QStringLiteral("phone"), phone}})
                 .status,
             200);
    // The code must have been requested first: lastSmsCode() asks the service in this process for
    // the one just issued for this number.
    QCOMPARE(anon.post(QStringLiteral("/api/v1/user/register"),
                       {{QStringLiteral("avatar"), QString()},
                        {QStringLiteral("name"), QStringLiteral("Frank")},
                        {QStringLiteral("country_num"), QStringLiteral("86")},
                        {QStringLiteral("phone"), phone},
                        {QStringLiteral("sms_code"), f.service.lastSmsCode(QStringLiteral("86"), phone)},
                        {QStringLiteral("password"), QStringLiteral("secret-1")},
                        {QStringLiteral("confirm_password"), QStringLiteral("secret-1")},
                        {QStringLiteral("invite_code"), QString()}})
                 .status,
             200);
    // A password change (the session that made it stays).
    QCOMPARE(alice
                 .post(QStringLiteral("/api/v1/user/user/update_password"),
                       {{QStringLiteral("old_password"), f.encryptField(kPassword)},
                        {QStringLiteral("password"), f.encryptField(QStringLiteral("newpass1"))},
                        {QStringLiteral("confirm_password"), f.encryptField(QStringLiteral("newpass1"))}})
                 .status,
             200);
    // A friendship and a profile change of bob's.
    ServiceClient bob(f);
    const ServiceSession bobSession = bob.login(QStringLiteral("bob"), kPassword);
    // User 5 is erin. The friendship is checked from her side after the restart, where her list
    // must contain bob, user 2.
    QCOMPARE(
        bob.post(QStringLiteral("/api/v1/user/friend/add"), {{QStringLiteral("user_id"), QStringLiteral("5")}}).status,
        200);
    QCOMPARE(bob.post(QStringLiteral("/api/v1/user/user/update_name"),
                      {{QStringLiteral("name"), QStringLiteral("Bobby")}})
                 .status,
             200);
    // A message for alice while she has no socket.
    PushClient bobPush(f, bobSession);
    QVERIFY(bobPush.open() && bobPush.subscribe());
    const QString uuid = newUuid();
    bobPush.send(QStringLiteral("chat"), textTo(QStringLiteral("1"), uuid));
    // Wait for the answer to "send", so that the message has been accepted before the service goes
    // down.
    QVERIFY(!bobPush.waitForResponse(uuid, QStringLiteral("send")).isEmpty());

    QVERIFY2(f.restart(), qPrintable(f.service.errorString()));

    // alice's session, keys and queue are back: signed in, her socket binds, the catch-up opens.
    QCOMPARE(alice.get(QStringLiteral("/api/v1/user/user/info")).status, 200);
    // Uses the session obtained before the restart; no new login is made for alice's socket.
    PushClient alicePush(f, aliceSession);
    QVERIFY(alicePush.open() && alicePush.subscribe());
    QCOMPARE(countOf(catchUp(alice, aliceSession), uuid), 1);
    // The second device's session ended with the password change and stays ended.
    ServiceClient login(f);
    QVERIFY(login.login(QStringLiteral("alice"), QStringLiteral("newpass1")).isValid());
    // The old password must fail as well: had the restart applied the seed again, it would work
    // once more.
    QVERIFY(!login.login(QStringLiteral("alice"), kPassword).isValid());
    QVERIFY(login.login(phone, QStringLiteral("secret-1")).isValid());
    ServiceClient erin(f);
    QVERIFY(erin.login(QStringLiteral("erin"), kPassword).isValid());
    QVERIFY(hasFriend(erin, QStringLiteral("2")));
    // The seed was applied once: bob keeps his new name.
    QCOMPARE(
        bob.get(QStringLiteral("/api/v1/user/user/info")).data().toObject().value(QStringLiteral("name")).toString(),
        QStringLiteral("Bobby"));

    // What alice acknowledges is gone for good, also after another restart.
    alicePush.send(QStringLiteral("chat"), ack(uuid, QStringLiteral("text")));
    // The acknowledgement must have been handled before the queue is read again.
    QVERIFY(alicePush.sync());
    QCOMPARE(countOf(catchUp(alice, aliceSession), uuid), 0);
    // This restart shows that the removal was stored and did not happen in memory only.
    QVERIFY(f.restart());
    QCOMPARE(countOf(catchUp(alice, aliceSession), uuid), 0);
}

// The counterpart of the restart test: start() on a fixture already in use wipes the data and
// applies the seed again, where restart() keeps it.
void TestPersistence::resetStartsAfresh()
{
    ServiceFixture f;
    QVERIFY(f.start());
    ServiceClient bob(f);
    QVERIFY(bob.login(QStringLiteral("bob"), kPassword).isValid());
    QCOMPARE(bob.post(QStringLiteral("/api/v1/user/user/update_name"),
                      {{QStringLiteral("name"), QStringLiteral("Bobby")}})
                 .status,
             200);
    QVERIFY(f.start()); // the fixture's start is a reset
    // The session went with the old data, so the client has to log in again before it can read the
    // name.
    QCOMPARE(bob.get(QStringLiteral("/api/v1/user/user/info")).status, 401);
    QVERIFY(bob.login(QStringLiteral("bob"), kPassword).isValid());
    // The seed's name is back, and the change to Bobby is gone.
    QCOMPARE(
        bob.get(QStringLiteral("/api/v1/user/user/info")).data().toObject().value(QStringLiteral("name")).toString(),
        QStringLiteral("Bob Li"));
}

// Marks the database with a schema number the service does not know and expects the start to fail
// with a clear message, not to wipe or convert the file.
void TestPersistence::aDatabaseItCannotReadIsRefused()
{
    ServiceFixture f;
    QVERIFY(f.start());
    const QString file = f.service.databaseFile();
    // Stop first, so that the test has the file to itself while it changes it.
    f.service.stop();
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    // SQLite stores user_version for the application and gives it no meaning of its own, so the
    // file remains a valid database and only the service can object to it.
    QCOMPARE(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
    // Closed before the restart, so that no handle of the test is left on the file.
    sqlite3_close(db);
    QVERIFY(!f.restart());
    QVERIFY2(f.service.errorString().contains(QLatin1String("newer version")), qPrintable(f.service.errorString()));
    QVERIFY(QFile::exists(file)); // left as it was
    QVERIFY(f.start());           // a reset starts afresh
}

// Runs the real program, because a service inside the test process cannot be killed without ending
// the test. Three runs share one data folder: the first accepts messages and is killed, the second
// delivers them and takes the acknowledgements, the third must have nothing left to deliver.
void TestPersistence::killedAfterAcceptingDeliversOnce()
{
    // Declared before the process, so it is destroyed after it: QProcess ends a program still
    // running before the folder is removed.
    QTemporaryDir dir;
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString endpoint = QDir(dir.path()).filePath(QStringLiteral("endpoint.json"));
    // The program is ready once its endpoint file exists. The file of the previous run must go
    // first, or the wait would end at once on stale data. The seed is named at each start and must
    // not undo what the folder already holds.
    auto startService = [&] {
        QFile::remove(endpoint);
        service.start(QStringLiteral(KAVREL_SERVICE_EXE),
                      {QStringLiteral("--data"), dir.path(), QStringLiteral("--seed"), ServiceFixture::demoSeedPath()});
        return service.waitForStarted(testtime::ms(30000))
               && QTest::qWaitFor([&] { return QFile::exists(endpoint); }, testtime::ms(20000));
    };
    // Waits for the exit as well, since the same QProcess cannot be started again while its
    // program is still running.
    auto killService = [&] {
        service.kill(); // SIGKILL
        return service.waitForFinished(testtime::ms(30000));
    };

    QVERIFY(startService());
    ServiceFixture f;
    // Points the fixture at the separate program; it has to be repeated after each start, as the
    // endpoint file is written anew.
    QVERIFY(f.attach(endpoint));
    ServiceClient alice(f), bob(f);
    const ServiceSession aliceSession = alice.login(QStringLiteral("alice"), kPassword);
    const ServiceSession bobSession = bob.login(QStringLiteral("bob"), kPassword);
    QVERIFY(aliceSession.isValid() && bobSession.isValid());
    // Three messages, so that one lost or doubled among several is noticed too.
    const QStringList uuids{newUuid(), newUuid(), newUuid()};
    {
        PushClient bobPush(f, bobSession);
        QVERIFY(bobPush.open() && bobPush.subscribe());
        for (const QString &uuid : uuids)
            bobPush.send(QStringLiteral("chat"), textTo(QStringLiteral("1"), uuid));
        // Answered "send": committed. The process dies before alice had any of it.
        for (const QString &uuid : uuids)
            QVERIFY(!bobPush.waitForResponse(uuid, QStringLiteral("send")).isEmpty());
        // Killed while bob's socket is still open, so nothing gets the chance to close in an
        // orderly way.
        QVERIFY(killService());
    }

    QVERIFY(startService());
    QVERIFY(f.attach(endpoint));
    // alice comes back with the session from before: live and in the catch-up.
    PushClient alicePush(f, aliceSession);
    QVERIFY(alicePush.open() && alicePush.subscribe());
    const QJsonArray batch = catchUp(alice, aliceSession);
    // Exactly one of each: 0 would be a lost message, 2 a doubled one.
    for (const QString &uuid : uuids)
        QCOMPARE(countOf(batch, uuid), 1);
    for (const QString &uuid : uuids)
        alicePush.send(QStringLiteral("chat"), ack(uuid, QStringLiteral("text")));
    QVERIFY(alicePush.sync());
    // bob's "send" responses wait for him the same way.
    const QJsonArray bobBatch = catchUp(bob, bobSession);
    // bob's socket already saw these answers before the kill, yet they stay queued until
    // acknowledged. Passing true counts the answers and not messages.
    for (const QString &uuid : uuids)
        QCOMPARE(countOf(bobBatch, uuid, true), 1);
    // Follows the successful sync() with no orderly shutdown between, so the acknowledgements must
    // already be on disk.
    QVERIFY(killService());

    // Acknowledged before the kill: not delivered again.
    QVERIFY(startService());
    QVERIFY(f.attach(endpoint));
    const QJsonArray after = catchUp(alice, aliceSession);
    for (const QString &uuid : uuids)
        QCOMPARE(countOf(after, uuid), 0);
    // The last stop is a polite one; what matters has been checked by now.
    service.terminate();
    service.waitForFinished(testtime::ms(30000));
}

// The folder holds every user's private key: the owner's alone, and so are the
// database and its -wal and -shm files, also when an older run left them open to all.
void TestPersistence::theDataIsTheOwnersAlone()
{
    ServiceFixture f;
    LocalService::Options options;
    // Inside the fixture's folder but not created here, so the mode of the new folder is the
    // service's own doing.
    options.dataDir = f.dir.filePath(QStringLiteral("data")); // made by the service
    QVERIFY2(f.start(options), qPrintable(f.service.errorString()));
    const QString db = f.service.databaseFile();
    // A failing QCOMPARE returns only from this lambda, not from the test, so the caller has to
    // ask whether it failed.
    const auto check = [&] {
        QCOMPARE(modeOf(options.dataDir), 0700);
        QCOMPARE(modeOf(db), 0600);
        QCOMPARE(modeOf(db + QStringLiteral("-wal")), 0600); // open in WAL mode: both exist
        QCOMPARE(modeOf(db + QStringLiteral("-shm")), 0600);
    };
    check();
    if (QTest::currentTestFailed())
        return;
    // The modes are loosened while the service is down, so that the next start finds them as an
    // older run might have left them.
    f.service.stop();
    QVERIFY(::chmod(QFile::encodeName(options.dataDir).constData(), 0755) == 0);
    // SQLite normally removes the -wal and -shm files when the last connection closes, so after a
    // stop they may be absent.
    for (const QString &file : {db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm")})
        if (QFile::exists(file))
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
    // restart() and not start(), which would wipe the folder: the point is that files already
    // there are tightened again.
    QVERIFY2(f.restart(), qPrintable(f.service.errorString()));
    check();
}

QTEST_MAIN(TestPersistence)
#include "tst_persistence.moc"
