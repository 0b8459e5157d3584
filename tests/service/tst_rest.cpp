// The REST side of the local service, spoken to as the application speaks.
#include "crypto/Envelope.h"
#include "ServiceFixture.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QTest>

namespace {

// Drives the REST interface of the local service through a test client, from its start-up files to
// sign-in, account records, uploads and administration. Most tests share one running service, so
// what one of them changes, such as a setting or a new account, is still there for those after it.
// Tests that need other start options bring up a service of their own. The _data slots supply rows
// to the slot of the same name, and each test signs in with its own client objects, which keep the
// session token between calls.
const QString kLogin = QStringLiteral("/api/v1/user/login");

// Encodes a plain one-colour picture in memory, so the upload tests need no image file on disk.
// The size is up to the caller, which lets a test choose one larger than the thumbnail limit.
QByteArray pngBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Returns the reply's "message" text, or an empty string if the key is missing or not a string.
// Tests that require it to be non-empty therefore reject both cases.
QString message(const ServiceReply &r)
{
    return r.json.value(QStringLiteral("message")).toString();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase() before the
// rest. Keep that in mind when adding a test that changes a seeded account, since later slots see
// the change.
class TestRest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startupFilesAndReuse();
    void login();
    void loginRefused_data();
    void loginRefused();
    void unauthorized_data();
    void unauthorized();
    void logoutEndsTheToken();
    void badRequests_data();
    void badRequests();
    void accountRecords();
    void ownTextsInTheRequestsLanguage_data();
    void ownTextsInTheRequestsLanguage();
    void registerAndRecoverWithSms();
    void chatUploadServesFiles();
    void uploadLimits();
    void scriptedReplyAndLog();
    void adminEndpoint();

private:
    // Stays up for the whole run. uploadLimits() and adminEndpoint() use separate fixtures because
    // options take effect through start().
    ServiceFixture f;
};

void TestRest::initTestCase()
{
    QVERIFY2(f.start(), qPrintable(f.service.errorString()));
}

// Checks that the files written at start agree with what the running service reports, then starts
// a second service on the same data folder while the first is still up.
void TestRest::startupFilesAndReuse()
{
    QFile endpointFile(f.service.endpointFile());
    QVERIFY(endpointFile.open(QIODevice::ReadOnly));
    const QJsonObject endpoint = QJsonDocument::fromJson(endpointFile.readAll()).object();
    // The port is taken from the service and not fixed in the test, so the expected address is
    // built at run time.
    QCOMPARE(endpoint.value(QStringLiteral("base_url")).toString(),
             QStringLiteral("https://127.0.0.1:%1").arg(f.service.port()));
    QCOMPARE(endpoint.value(QStringLiteral("ca_file")).toString(), f.service.caFile());
    QCOMPARE(endpoint.value(QStringLiteral("public_key")).toString(), f.service.publicKeyPath());
    QFile publicKey(f.service.publicKeyPath());
    QVERIFY(publicKey.open(QIODevice::ReadOnly));
    QCOMPARE(publicKey.readAll(), f.service.publicKeyPem());
    // Masks out everything but the two read bits and expects nothing left: mode 0600 passes, while
    // 0640 would leave ReadGroup and fail.
    QCOMPARE(QFileInfo(QDir(f.dir.path()).filePath(QStringLiteral("private.pem"))).permissions()
                 & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());

    // A second start in the same folder keeps the CA and the service key.
    LocalService again;
    // Sharing dataDir is the point of this second start: the keys compared below can only match if
    // they were loaded from the folder and not generated again.
    LocalService::Options o;
    o.dataDir = f.dir.path();
    o.seedFile = ServiceFixture::demoSeedPath();
    o.quiet = true;
    QVERIFY2(again.start(o), qPrintable(again.errorString()));
    QCOMPARE(again.caCertificate(), f.service.caCertificate());
    QCOMPARE(again.publicKeyPem(), f.service.publicKeyPem());
    // Both services are listening at this moment, so they cannot share a port on the same address.
    QVERIFY(again.port() != f.service.port());
}

// Signs in by user name and then by phone number, using two clients so that both sessions exist
// side by side.
void TestRest::login()
{
    ServiceClient client(f);
    const ServiceSession alice = client.login(QStringLiteral("alice"), QStringLiteral("demo1234"),
                                              QStringLiteral("dev-1"));
    QVERIFY(alice.isValid());
    QVERIFY(alice.token.size() >= 32);
    QCOMPARE(alice.userId, QStringLiteral("1"));
    QCOMPARE(alice.user.value(QStringLiteral("username")).toString(), QStringLiteral("alice"));
    // toBool() yields false for anything that is not a JSON boolean, so a record carrying the
    // password itself as text would fail here.
    QCOMPARE(alice.user.value(QStringLiteral("password")).toBool(), true);
    QVERIFY(alice.user.value(QStringLiteral("settings")).toArray().size() >= 1);
    // The key pair works together: what is sealed for the public key opens with the private one.
    const QJsonObject sealed = Envelope::seal("hello", alice.publicPem);
    QCOMPARE(Envelope::open(sealed, alice.privatePem), QByteArray("hello"));

    // The phone number signs in too, with a new token for the same user.
    ServiceClient byPhone(f);
    const ServiceSession again = byPhone.login(QStringLiteral("13800000001"), QStringLiteral("demo1234"));
    QVERIFY(again.isValid());
    // A repeated token would mean the two sign-ins shared a session, and ending one would end the
    // other.
    QVERIFY(again.token != alice.token);
    QCOMPARE(again.userId, alice.userId);

    // Made with the first client after the second sign-in, so it also requires that the earlier
    // token still works.
    const ServiceReply info = client.get(QStringLiteral("/api/v1/user/user/info"));
    QCOMPARE(info.status, 200);
    QCOMPARE(info.data().toObject().value(QStringLiteral("id")).toString(), QStringLiteral("1"));
}

// Apart from the empty form, each row spoils a single thing in an otherwise good sign-in, so the
// refusal can be traced to that one cause.
void TestRest::loginRefused_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password"); // encrypted unless plainPassword
    QTest::addColumn<bool>("plainPassword");
    QTest::addColumn<bool>("withDeviceId");

    QTest::newRow("wrong password") << "alice"
                                    << "nope" << false << true;
    QTest::newRow("unknown account") << "nobody"
                                     << "demo1234" << false << true;
    QTest::newRow("empty form") << ""
                                << "" << false << true;
    QTest::newRow("password not encrypted") << "alice"
                                            << "demo1234" << true << true;
    QTest::newRow("device_id missing") << "alice"
                                       << "demo1234" << false << false;
}

// Builds the form by hand instead of calling login(), because the rows need to leave out a field
// or send the password unencrypted.
void TestRest::loginRefused()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(bool, plainPassword);
    QFETCH(bool, withDeviceId);
    ServiceClient client(f);
    ServiceClient::Fields fields{{QStringLiteral("username"), username},
                                 {QStringLiteral("password"), plainPassword ? password : f.encryptField(password)},
                                 {QStringLiteral("push_token"), f.encryptField(QString())}};
    // Rows with the field send an encrypted empty text. Only the "device_id missing" row drops the
    // field altogether, which is a different case from an empty value.
    if (withDeviceId)
        fields.append({QStringLiteral("device_id"), f.encryptField(QString())});
    const ServiceReply reply = client.post(kLogin, fields);
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.json.value(QStringLiteral("status")).toString(), QStringLiteral("error"));
    QVERIFY(!message(reply).isEmpty());
    QVERIFY(reply.json.contains(QStringLiteral("type")));
    // A refusal must not look like a session: no token, and no object under "data" that could be
    // taken for a user record.
    QVERIFY(!reply.json.contains(QStringLiteral("token")) && !reply.data().isObject());
}

// Covers a missing token and invented ones, one as long as a real token may be and one of a single
// character, over different kinds of endpoint.
void TestRest::unauthorized_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("path");
    QTest::newRow("no token, user info") << ""
                                         << "/api/v1/user/user/info";
    QTest::newRow("made-up token, friends") << "0123456789abcdef0123456789abcdef"
                                            << "/api/v1/user/friend/list";
    QTest::newRow("made-up token, catch-up") << "x"
                                             << "/api/v1/user/chat/message";
    QTest::newRow("no token, group") << ""
                                     << "/api/v1/user/chat/group/1001";
}

void TestRest::unauthorized()
{
    QFETCH(QString, token);
    QFETCH(QString, path);
    ServiceClient client(f);
    // Set directly, with no sign-in, so the service has never issued this value.
    client.token = token;
    const ServiceReply reply = client.get(path);
    QCOMPARE(reply.status, 401);
    // The client hands a 401 body back as its result: it must be an object that is no record.
    QCOMPARE(reply.json.value(QStringLiteral("status")).toString(), QStringLiteral("error"));
    QVERIFY(!reply.data().isObject());
}

// Uses one client throughout: the sign-out call needs the token, and the same client is then
// turned away with 401 because it never signs in again.
void TestRest::logoutEndsTheToken()
{
    ServiceClient client(f);
    QVERIFY(client.login(QStringLiteral("bob"), QStringLiteral("demo1234")).isValid());
    QCOMPARE(client.get(QStringLiteral("/api/v1/user/user/logout")).status, 200);
    QCOMPARE(client.get(QStringLiteral("/api/v1/user/user/info")).status, 401);
}

// Malformed requests to the sign-in address. Broken multipart data and missing headers expect 400,
// while a body of the wrong media type expects 415.
void TestRest::badRequests_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("standardHeaders");
    QTest::addColumn<int>("status");

    // One complete part without the closing delimiter. Rows that need a well-formed body append
    // "--B--"; the first row sends it as it is, so the parser reaches the end of the data without
    // finding the end mark.
    const QByteArray field = "--B\r\nContent-Disposition: form-data; name=\"username\"\r\n\r\nalice\r\n";
    QTest::newRow("unterminated multipart") << QByteArray("multipart/form-data; boundary=B") << field << true << 400;
    QTest::newRow("no boundary") << QByteArray("multipart/form-data") << QByteArray(field + "--B--\r\n") << true << 400;
    QTest::newRow("part without name") << QByteArray("multipart/form-data; boundary=B")
                                       << QByteArray("--B\r\nContent-Disposition: form-data\r\n\r\nx\r\n--B--\r\n")
                                       << true << 400;
    QTest::newRow("JSON body") << QByteArray("application/json") << QByteArray("{\"username\":\"alice\"}") << true
                               << 415;
    // The body here is complete and its boundary matches, so the 400 can only come from the
    // headers left out.
    QTest::newRow("headers missing") << QByteArray("multipart/form-data; boundary=B") << QByteArray(field + "--B--\r\n")
                                     << false << 400;
}

// Sends the raw bytes of each row, then proves with an ordinary sign-in that the bad request left
// the service usable.
void TestRest::badRequests()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(bool, standardHeaders);
    QFETCH(int, status);
    ServiceClient client(f);
    client.sendStandardHeaders = standardHeaders;
    const ServiceReply reply = client.raw("POST", kLogin, contentType, body);
    QCOMPARE(reply.status, status);
    QVERIFY(!message(reply).isEmpty());
    // The service carries on as before.
    ServiceClient next(f);
    QVERIFY(next.login(QStringLiteral("carol"), QStringLiteral("demo1234")).isValid());
}

// Reads friends, contact details, groups, settings and notice counts as alice, with erin as the
// outsider who is neither her friend nor in the group.
void TestRest::accountRecords()
{
    ServiceClient alice(f);
    QVERIFY(alice.login(QStringLiteral("alice"), QStringLiteral("demo1234")).isValid());

    const QJsonArray friends = alice.get(QStringLiteral("/api/v1/user/friend/list")).data().toArray();
    QStringList ids;
    for (const QJsonValue &v : friends)
        ids << v.toObject().value(QStringLiteral("user_id")).toString();
    // Comparing lists checks the order as well as the content, so the friends must arrive as 2, 3,
    // 4 and without duplicates.
    QCOMPARE(ids, (QStringList{"2", "3", "4"}));
    QCOMPARE(friends[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Bob Li"));

    const QJsonObject bob = alice.get(QStringLiteral("/api/v1/user/friend/info/2")).data().toObject();
    // Compared as a QJsonValue so that the type counts: 1 or "true" would not match, and neither
    // would a missing key. With toBool() a missing key would pass as false for erin below.
    QCOMPARE(bob.value(QStringLiteral("is_friend")), QJsonValue(true));
    QCOMPARE(bob.value(QStringLiteral("phone")).toString(), QStringLiteral("13800000002"));
    const QJsonObject erin = alice.get(QStringLiteral("/api/v1/user/friend/info/5")).data().toObject();
    QCOMPARE(erin.value(QStringLiteral("is_friend")), QJsonValue(false));
    QCOMPARE(erin.value(QStringLiteral("phone")).toString(), QString()); // a stranger's number stays private
    // An unknown user is not an HTTP error here: the reply is 200 and the "data" key is left out
    // entirely, which is how a caller tells it from a found record.
    const ServiceReply unknown = alice.get(QStringLiteral("/api/v1/user/friend/info/999"));
    QCOMPARE(unknown.status, 200);
    QVERIFY(!unknown.json.contains(QStringLiteral("data")));

    const QJsonObject group = alice.get(QStringLiteral("/api/v1/user/chat/user_group/1001")).data().toObject();
    QCOMPARE(group.value(QStringLiteral("group_id")).toString(), QStringLiteral("1001"));
    QCOMPARE(group.value(QStringLiteral("is_creator")), QJsonValue(true));
    QCOMPARE(group.value(QStringLiteral("member_count")).toInt(), 4);
    QCOMPARE(alice.get(QStringLiteral("/api/v1/user/chat/group/1001")).data().toObject().value(QStringLiteral("title")),
             QJsonValue(QStringLiteral("Kavrel Team")));
    ServiceClient erinClient(f);
    QVERIFY(erinClient.login(QStringLiteral("erin"), QStringLiteral("demo1234")).isValid());
    // Group 1001 exists but erin is no member, hence 403; the next check asks for a group that
    // does not exist and expects 404. Keep the two apart.
    QCOMPARE(erinClient.get(QStringLiteral("/api/v1/user/chat/group/1001")).status, 403);
    QCOMPARE(alice.get(QStringLiteral("/api/v1/user/chat/group/42")).status, 404);

    // A switched option comes back with the record.
    QCOMPARE(alice
                 .post(QStringLiteral("/api/v1/user/user/settings"),
                       {{QStringLiteral("name"), QStringLiteral("new_msg_push")},
                        {QStringLiteral("value"), QStringLiteral("0")}})
                 .status,
             200);
    // An option name the service does not know must be refused and not stored as a new setting.
    QCOMPARE(alice
                 .post(QStringLiteral("/api/v1/user/user/settings"),
                       {{QStringLiteral("name"), QStringLiteral("no_such_option")},
                        {QStringLiteral("value"), QStringLiteral("1")}})
                 .status,
             400);
    const QJsonArray settings = alice.get(QStringLiteral("/api/v1/user/user/info"))
                                    .data()
                                    .toObject()
                                    .value(QStringLiteral("settings"))
                                    .toArray();
    // Starts empty, so if no group contains the option the comparison with "0" fails instead of
    // passing unnoticed.
    QString value;
    // Settings come as an array of groups, each with an "options" object keyed by option name. The
    // loop searches all groups, so the test does not depend on which one holds the option.
    for (const QJsonValue &g : settings) {
        const QJsonObject options = g.toObject().value(QStringLiteral("options")).toObject();
        if (options.contains(QStringLiteral("new_msg_push")))
            value = options.value(QStringLiteral("new_msg_push")).toObject().value(QStringLiteral("value")).toString();
    }
    QCOMPARE(value, QStringLiteral("0"));

    // User 1 is alice. The count is set straight on the service, so no real notices have to be
    // created to get the 3 expected below.
    f.service.setNoticeCount(QStringLiteral("1"), 3);
    const QJsonObject notices = alice.get(QStringLiteral("/api/v1/user/notify/system")).data().toObject();
    QCOMPARE(notices.value(QStringLiteral("count")).toInt(), 3);
    QCOMPARE(notices.value(QStringLiteral("show_num")), QJsonValue(true));
}

// Pairs a language value with whether Chinese is expected. Both the bare code and the form with a
// region must work, and an empty value falls back to English.
void TestRest::ownTextsInTheRequestsLanguage_data()
{
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<bool>("chinese");
    QTest::newRow("zh") << QByteArray("zh") << true;
    QTest::newRow("zh_CN") << QByteArray("zh_CN") << true;
    QTest::newRow("en_US") << QByteArray("en_US") << false;
    QTest::newRow("en") << QByteArray("en") << false;
    QTest::newRow("none") << QByteArray() << false;
}

// The setting labels, reply messages and the contact notice are the service's own texts;
// what users wrote (a name in a notice) stays as it is.
void TestRest::ownTextsInTheRequestsLanguage()
{
    QFETCH(QByteArray, lang);
    QFETCH(bool, chinese);
    ServiceClient alice(f);
    // Set before signing in, so the whole session of this client runs in the row's language.
    alice.lang = lang;
    QVERIFY(alice.login(QStringLiteral("alice"), QStringLiteral("demo1234")).isValid());
    const QJsonArray groups =
        alice.get(QStringLiteral("/api/v1/user/user/info")).data().toObject().value(QStringLiteral("settings")).toArray();
    QVERIFY(!groups.isEmpty());
    const QJsonObject first = groups.first().toObject();
    // Takes the first group and expects new_msg_push in it, so reordering the groups in the
    // service would break this test, unlike the search in accountRecords().
    const QJsonObject push = first.value(QStringLiteral("options")).toObject().value(QStringLiteral("new_msg_push")).toObject();
    QCOMPARE(first.value(QStringLiteral("title")).toString(),
             chinese ? QStringLiteral("新消息通知") : QStringLiteral("New message notification"));
    QCOMPARE(push.value(QStringLiteral("title")).toString(),
             chinese ? QStringLiteral("在应用内显示新消息") : QStringLiteral("Show new messages in the app"));

    const ServiceReply unknown = alice.post(QStringLiteral("/api/v1/user/user/settings"),
                                            {{QStringLiteral("name"), QStringLiteral("nothing")},
                                             {QStringLiteral("value"), QStringLiteral("1")}});
    QCOMPARE(message(unknown), chinese ? QStringLiteral("未知设置") : QStringLiteral("Unknown setting"));

    // Erin adds alice; alice reads the notice in her request's language. Erin's name is hers.
    ServiceClient erin(f);
    // Erin's client keeps its default language while the row sets only alice's. The notice must
    // therefore follow the language of the one who reads it, not of the one who caused it.
    QVERIFY(erin.login(QStringLiteral("erin"), QStringLiteral("demo1234")).isValid());
    QCOMPARE(erin.post(QStringLiteral("/api/v1/user/friend/add"), {{QStringLiteral("user_id"), QStringLiteral("1")}}).status,
             200);
    const QJsonArray notices =
        alice.get(QStringLiteral("/api/v1/user/notify/list"), QUrlQuery(QStringLiteral("page=1&pagesize=10")))
            .data()
            .toArray();
    // Undone before the notice is checked: a failing check leaves the function at once, and the
    // contact would then remain for the next row, which adds it again.
    QCOMPARE(erin.call("DELETE", QStringLiteral("/api/v1/user/friend/delete/1")).status, 200);
    QVERIFY(!notices.isEmpty());
    const QJsonObject notice = notices.first().toObject();
    QCOMPARE(notice.value(QStringLiteral("title")).toString(),
             chinese ? QStringLiteral("新联系人") : QStringLiteral("New contact"));
    QCOMPARE(notice.value(QStringLiteral("body")).toObject().value(QStringLiteral("content")).toString(),
             chinese ? QStringLiteral("Erin Liu（erin）已将你添加为联系人。")
                     : QStringLiteral("Erin Liu (erin) added you to their contacts."));
}

// Follows one phone number from unknown to registered to recovered. The order matters, since each
// step depends on the state the one before it left in the service.
void TestRest::registerAndRecoverWithSms()
{
    ServiceClient client(f);
    const QString phone = QStringLiteral("13912345678");
    // Requests a code for the fixed phone number. The type is encrypted unless the caller passes
    // false, which is how the refusal of a plain value is tested.
    auto sendSms = [&](const QString &type, bool encrypt = true) {
        return client.post(QStringLiteral("/api/v1/user/send_sms"),
                           {{QStringLiteral("type"), encrypt ? f.encryptField(type) : type},
                            {QStringLiteral("country_num"), QStringLiteral("86")},
                            {QStringLiteral("phone"), phone}});
    };
    QCOMPARE(sendSms(QStringLiteral("register"), false).status, 400); // "type" must be encrypted
    QCOMPARE(sendSms(QStringLiteral("find_password")).status, 400);   // not registered yet
    // Also shows that the two refused requests above did not count towards the limit, because this
    // one is accepted straight after them.
    QCOMPARE(sendSms(QStringLiteral("register")).status, 200);
    QCOMPARE(sendSms(QStringLiteral("register")).status, 429); // one code a minute
    // Reads the code from the service itself, standing in for the phone that would receive it.
    const QString code = f.service.lastSmsCode(QStringLiteral("86"), phone);
    QCOMPARE(code.size(), 6);

    // Submits the same registration each time and varies only the code, so a different result
    // comes from the code or from what the service has stored since.
    auto registerWith = [&](const QString &smsCode) {
        return client.post(QStringLiteral("/api/v1/user/register"),
                           {{QStringLiteral("avatar"), QString()},
                            {QStringLiteral("name"), QStringLiteral("Frank")},
                            {QStringLiteral("country_num"), QStringLiteral("86")},
                            {QStringLiteral("phone"), phone},
                            {QStringLiteral("sms_code"), smsCode},
                            {QStringLiteral("password"), QStringLiteral("secret-1")},
                            {QStringLiteral("confirm_password"), QStringLiteral("secret-1")},
                            {QStringLiteral("invite_code"), QString()}});
    };
    // Makes sure the wrong code really is wrong: if the service happened to issue 000000, then
    // 111111 is used instead.
    const QString wrong = code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    QCOMPARE(registerWith(wrong).status, 400);
    // Succeeds after a failed attempt, so one wrong guess must not use up the code that was sent.
    QCOMPARE(registerWith(code).status, 200);
    QCOMPARE(registerWith(code).status, 400); // the phone is taken now (and the code used)

    ServiceClient frank(f);
    const ServiceSession session = frank.login(phone, QStringLiteral("secret-1"));
    QVERIFY(session.isValid());
    QCOMPARE(session.user.value(QStringLiteral("name")).toString(), QStringLiteral("Frank"));

    // Recovery: a new password, and the old session ends.
    QCOMPARE(sendSms(QStringLiteral("find_password")).status, 200);
    const QString recovery = f.service.lastSmsCode(QStringLiteral("86"), phone);
    const ServiceReply reset = client.post(QStringLiteral("/api/v1/user/find_password"),
                                           {{QStringLiteral("country_num"), QStringLiteral("86")},
                                            {QStringLiteral("phone"), phone},
                                            {QStringLiteral("code"), recovery},
                                            {QStringLiteral("password"), QStringLiteral("secret-2")},
                                            {QStringLiteral("confirm_password"), QStringLiteral("secret-2")}});
    QCOMPARE(reset.status, 200);
    // Frank's client still holds the token from before the reset, and that token must have stopped
    // working along with the old password.
    QCOMPARE(frank.get(QStringLiteral("/api/v1/user/user/info")).status, 401);
    ServiceClient again(f);
    // Both passwords are tried: rejecting the old one alone would also pass if the reset had
    // locked the account.
    QVERIFY(!again.login(phone, QStringLiteral("secret-1")).isValid());
    QVERIFY(again.login(phone, QStringLiteral("secret-2")).isValid());
}

// Uploads a picture, fetches it back in several ways, then checks a text file and the avatar
// endpoint, which is used before an account exists.
void TestRest::chatUploadServesFiles()
{
    ServiceClient client(f);
    QVERIFY(client.login(QStringLiteral("alice"), QStringLiteral("demo1234")).isValid());
    // Larger than the 240 pixel thumbnail limit on both sides and not square, so an unscaled copy
    // would fail the size check below.
    const QByteArray png = pngBytes(800, 400);
    // The file name climbs out of its folder and contains a space. The address returned must still
    // lie under "/files/" and hold no "..".
    const ServiceReply up = client.post(QStringLiteral("/api/v1/user/chat/upload"), {},
                                        {{QStringLiteral("file"), QStringLiteral("../../holiday photo.png"), png,
                                          "image/png"}});
    QCOMPARE(up.status, 200);
    const QString file = up.data().toObject().value(QStringLiteral("file")).toString();
    const QString thumb = up.data().toObject().value(QStringLiteral("thumb_file")).toString();
    QVERIFY(file.startsWith(f.service.baseUrl() + QStringLiteral("/files/")));
    QVERIFY(!file.contains(QLatin1String("..")));

    // This client never signs in, so the checks below also show that an uploaded file can be
    // fetched by its address without a token.
    ServiceClient plain(f);
    const ServiceReply head = plain.plain("HEAD", QUrl(file));
    QCOMPARE(head.status, 200);
    // The length must be that of the whole file even though HEAD sends none of it.
    QCOMPARE(head.header("Content-Length").toLongLong(), png.size());
    QVERIFY(head.body.isEmpty());
    const ServiceReply get = plain.plain("GET", QUrl(file));
    QCOMPARE(get.status, 200);
    QCOMPARE(get.body, png);
    QCOMPARE(get.header("Content-Type"), QByteArray("image/png"));
    // Byte ranges include both ends, so 0-7 means eight bytes, the same as png.left(8), and a
    // partial answer has status 206.
    const ServiceReply part = plain.plain("GET", QUrl(file), "bytes=0-7");
    QCOMPARE(part.status, 206);
    QCOMPARE(part.body, png.left(8));

    QImage thumbnail;
    // Decoding the bytes proves that the address leads to a real image and not to an error page.
    QVERIFY(thumbnail.loadFromData(plain.plain("GET", QUrl(thumb)).body));
    QVERIFY(thumbnail.width() <= 240 && thumbnail.height() <= 240);

    // A file that is no image gets no thumbnail; an unknown address is not found.
    const ServiceReply doc = client.post(QStringLiteral("/api/v1/user/chat/upload"), {},
                                         {{QStringLiteral("file"), QStringLiteral("notes.txt"), "plain notes"}});
    // toString() gives an empty string for a missing key too, so the service may either omit
    // "thumb_file" or send it empty.
    QCOMPARE(doc.data().toObject().value(QStringLiteral("thumb_file")).toString(), QString());
    QCOMPARE(plain.plain("GET", QUrl(f.service.baseUrl() + QStringLiteral("/files/nope/notes.txt"))).status, 404);

    // The registration avatar: its "type" is encrypted, and it must be an image.
    ServiceClient anonymous(f);
    QCOMPARE(anonymous
                 .post(QStringLiteral("/api/v1/user/upload_avatar"),
                       {{QStringLiteral("type"), f.encryptField(QStringLiteral("avatar"))}},
                       {{QStringLiteral("file"), QStringLiteral("a.png"), png, "image/png"}})
                 .status,
             200);
    // The name ends in .png but the content is text, so the name alone must not be enough to pass
    // as an image.
    QCOMPARE(anonymous
                 .post(QStringLiteral("/api/v1/user/upload_avatar"),
                       {{QStringLiteral("type"), f.encryptField(QStringLiteral("avatar"))}},
                       {{QStringLiteral("file"), QStringLiteral("a.png"), "not an image"}})
                 .status,
             415);
    // The picture is valid this time; the plain "type" is what leads to 400.
    QCOMPARE(anonymous
                 .post(QStringLiteral("/api/v1/user/upload_avatar"),
                       {{QStringLiteral("type"), QStringLiteral("avatar")}},
                       {{QStringLiteral("file"), QStringLiteral("a.png"), png, "image/png"}})
                 .status,
             400);
}

// Tests both sides of the size limit: 1024 bytes are accepted and 1025 are refused with 413.
void TestRest::uploadLimits()
{
    ServiceFixture small;
    LocalService::Options o;
    // The limit applies to the file and not to the whole request: a 1024-byte file plus its
    // multipart headers is longer than 1024 bytes and must still be accepted.
    o.maxUploadBytes = 1024;
    QVERIFY(small.start(o));
    ServiceClient client(small);
    QVERIFY(client.login(QStringLiteral("alice"), QStringLiteral("demo1234")).isValid());
    QCOMPARE(client
                 .post(QStringLiteral("/api/v1/user/chat/upload"), {},
                       {{QStringLiteral("file"), QStringLiteral("ok.bin"), QByteArray(1024, 'a')}})
                 .status,
             200);
    const ServiceReply big = client.post(QStringLiteral("/api/v1/user/chat/upload"), {},
                                         {{QStringLiteral("file"), QStringLiteral("big.bin"), QByteArray(1025, 'a')}});
    QCOMPARE(big.status, 413);
    QVERIFY(!message(big).isEmpty());
    QCOMPARE(client.post(QStringLiteral("/api/v1/user/chat/upload"), {}).status, 400); // no file at all
}

// Replaces one reply of the service with a prepared one, then looks at the request log that has
// built up so far.
void TestRest::scriptedReplyAndLog()
{
    ServiceClient client(f);
    QVERIFY(client.login(QStringLiteral("dave"), QStringLiteral("demo1234")).isValid());
    LocalService::ScriptedReply s;
    s.path = QStringLiteral("/api/v1/user/friend/list");
    s.status = 422;
    // Here "data" is a string that contains JSON, not a nested object, and the comparison below
    // requires it to arrive unchanged in that form.
    s.body = {{QStringLiteral("message"), QStringLiteral("Try later")},
              {QStringLiteral("type"), QStringLiteral("alert")},
              {QStringLiteral("data"), QStringLiteral("{\"action\":\"back\"}")}};
    f.service.scriptReply(s);
    const ServiceReply scripted = client.get(s.path);
    QCOMPARE(scripted.status, 422);
    QCOMPARE(scripted.json, s.body);
    // The same request now reaches the real handler, so a scripted reply is used up by a single
    // match.
    QCOMPARE(client.get(s.path).status, 200); // only the next one

    // The log shows what came, never the secrets.
    const QByteArray log = QJsonDocument(f.service.requestLog()).toJson();
    QVERIFY(log.contains("/api/v1/user/login"));
    QVERIFY(log.contains("<redacted>"));
    QVERIFY(!log.contains(client.token.toUtf8()));
    QVERIFY(!log.contains("demo1234"));
}

// Checks that the administration addresses are absent by default, need a token when enabled, and
// can deliver a message in a user's name.
void TestRest::adminEndpoint()
{
    ServiceClient client(f);
    // Off unless asked for.
    QCOMPARE(client.plain("GET", QUrl(f.service.baseUrl() + QStringLiteral("/admin/log"))).status, 404);

    ServiceFixture withAdmin;
    LocalService::Options o;
    o.admin = true;
    QVERIFY(withAdmin.start(o));
    ServiceClient admin(withAdmin);
    const QUrl logUrl(withAdmin.service.baseUrl() + QStringLiteral("/admin/log"));
    // With the option on, the address exists but the token is missing, so the answer is 403 and no
    // longer 404.
    QCOMPARE(admin.plain("GET", logUrl).status, 403);
    QFile tokenFile(withAdmin.service.adminTokenFile());
    QVERIFY(tokenFile.open(QIODevice::ReadOnly));
    // The requests below go through a plain network manager so that the test can set the token
    // header itself. Each request then needs the fixture's TLS configuration as well.
    QNetworkAccessManager nam;
    QNetworkRequest request(logUrl);
    request.setSslConfiguration(withAdmin.sslConfiguration());
    const QByteArray token = tokenFile.readAll();
    request.setRawHeader("X-Admin-Token", token);
    QNetworkReply *reply = nam.get(request);
    // qWaitFor() keeps the event loop running while it waits, which the reply needs to make
    // progress. It gives up after ten seconds, so a silent service fails the test instead of
    // hanging it.
    QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QVERIFY(QJsonDocument::fromJson(reply->readAll())
                .object()
                .value(QStringLiteral("data"))
                .toObject()
                .contains(QStringLiteral("requests")));
    // Freed only once the answer has been read. If a check above fails, the function returns early
    // and the reply is deleted with nam, its parent.
    delete reply;

    // A message handed in as a user is delivered, or the caller learns why it was not:
    // a refused one shows in no chat.
    struct Case
    {
        const char *sender;
        const char *type;
        const char *uuid;
        int status;
        const char *reason;
    };
    // The first row is the good one and each of the others changes one thing that matters: a type
    // that is not allowed, a uuid with a space in it, and a sender who does not exist.
    const Case cases[] = {
        {"1", "sound", "note-1", 200, ""},
        {"1", "voice", "note-2", 400, "message type not allowed"},
        {"1", "sound", "note 3", 400, "without a usable uuid"},
        {"99", "sound", "note-4", 400, "no such user"},
    };
    for (const Case &c : cases) {
        const QJsonObject chat{{QStringLiteral("action"), QStringLiteral("send")},
                               {QStringLiteral("uuid"), QLatin1String(c.uuid)},
                               {QStringLiteral("type"), QLatin1String(c.type)},
                               {QStringLiteral("user_id"), QStringLiteral("2")},
                               {QStringLiteral("data"), QStringLiteral("{\"file\":\"https://h.invalid/a.wav\"}")}};
        const QJsonObject body{{QStringLiteral("user_id"), QLatin1String(c.sender)}, {QStringLiteral("data"), chat}};
        QNetworkRequest deliver(QUrl(withAdmin.service.baseUrl() + QStringLiteral("/admin/deliver")));
        deliver.setSslConfiguration(withAdmin.sslConfiguration());
        deliver.setRawHeader("X-Admin-Token", token);
        deliver.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // Taken anew for each case because the queue keeps growing: after note-1 user 2 has one
        // message more, and the refused cases must leave that number as it is.
        const int queuedBefore = withAdmin.service.queuedCount(QStringLiteral("2"));
        QNetworkReply *answer = nam.post(deliver, QJsonDocument(body).toJson());
        QVERIFY(QTest::qWaitFor([answer] { return answer->isFinished(); }, 10000));
        const QJsonObject out = QJsonDocument::fromJson(answer->readAll()).object();
        QCOMPARE(answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), c.status);
        delete answer;
        // The uuid serves as the failure text, since it tells which of the cases went wrong.
        QVERIFY2(out.value(QStringLiteral("message")).toString().contains(QLatin1String(c.reason)), c.uuid);
        // User 2 is not connected to this service, so a delivered message waits in the queue: the
        // count rises by one for status 200 and by nothing for a refusal.
        QCOMPARE(withAdmin.service.queuedCount(QStringLiteral("2")) - queuedBefore, c.status == 200 ? 1 : 0);
    }
}

// Runs without a GUI application, so no display is needed; QImage, used for the pictures above,
// works without one.
QTEST_GUILESS_MAIN(TestRest)
#include "tst_rest.moc"
