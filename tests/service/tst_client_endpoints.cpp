// The application's endpoint functions against the local service: every function
// once, with the reply fields its callers read, then the flows that change state
// (contacts, groups with their tips, the blacklist) and the calls the service refuses.
#include "ClientRequestSupport.h"
#include "ServiceFixture.h"

#include "crypto/Envelope.h"
#include "core/VymEncrypt.h"
#include "core/api/Api_p.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QUuid>

using namespace client_test;

namespace {

// Shared by the seeded accounts these tests sign in as. signIn() falls back to it, so a row that
// has changed a password must pass the new one explicitly when it signs in again.
const QString kPassword = QStringLiteral("demo1234");

// Points at the fixture owned by the test object, from initTestCase() until cleanupTestCase(). The
// lambdas in the tables below capture nothing, so they reach the running service through this
// global.
ServiceFixture *g_f = nullptr;
// Holds a path, not the picture itself. initTestCase() writes the file before the first row runs.
QString g_image;         // a small PNG for the uploads
// Replaced by each completed signIn(), so after a row switches users it belongs to the later one.
// The offlineMessage row needs exactly that to open an envelope addressed to carol.
QByteArray g_privatePem; // of the user signed in last
// Carries the token from a row's prepare step to its check, since the two lambdas share no other
// state. init() clears it.
QString g_otherToken;    // a second session, for the rows that need one
QString g_textFile;      // a file that is no image
// Points at the same recorder that RequestFeedback writes to. init() empties that object in place,
// so the pointer stays valid from row to row.
RecordingFeedback *g_feedback = nullptr;

// A reply whose data is missing or is not a map comes back as an empty map. Field lookups then
// yield invalid values, and the comparisons fail without crashing.
QVariantMap data(const api::Reply &reply)
{
    return reply.data.toMap();
}
QVariantList items(const api::Reply &reply)
{
    return reply.rows();
}
// Gives 0 when the field is missing or not numeric. The rows expect 1 or more, so an absent page
// count fails the comparison.
int lastPage(const api::Reply &reply)
{
    return reply.lastPage.toInt();
}

// Signs in through the client's login function and keeps the token as the app does.
QCoro::Task<api::Reply> signIn(QString username, QString password = kPassword)
{
    // The username goes out as typed, while the other three values pass through
    // VymEncrypt::encode(). The device id is built from the username: "alice" gives "dev-alice",
    // so signing in again as the same user presents the same device. Rows that need a second
    // device must log in with another id.
    const api::LoginFields form{.username = username,
                                .password = VymEncrypt::encode(password),
                                .deviceId = VymEncrypt::encode(QStringLiteral("dev-") + username),
                                .pushToken = VymEncrypt::encode(QString())};
    // The parameters are taken by value, so username and password live in the coroutine frame.
    // With references, a caller's temporary string could be gone by the time the coroutine resumes
    // after this wait.
    const api::Reply reply = co_await api::postLogin(form);
    // Must happen before the next client call: requests made after this point run as the new user.
    // This is also how a row switches users in the middle of its steps, with no logout in between.
    LocalStorage::save(QStringLiteral("token"), data(reply).value(QStringLiteral("token")).toString());
    // PEM text is plain ASCII, so the Latin-1 conversion loses nothing.
    g_privatePem = data(reply).value(QStringLiteral("private_key")).toString().toLatin1();
    co_return reply;
}

// True when the call fails; the toast it showed is dropped, as the row expected it.
bool fails(QCoro::Task<api::Reply> task)
{
    // Takes over the task and runs it to its end. The answer depends on the request error alone;
    // the status and message are not kept, so rows that compare those call run() themselves.
    const bool failed = run(std::move(task))->error.has_value();
    // Empties the whole log, not just the entry of this call. everyEndpoint() demands an empty log
    // at the end of a row, so an expected failure has to be wiped here.
    g_feedback->log.clear();
    return failed;
}

// What the signed-in user sees now, through the client's own functions.
QVariantMap me()
{
    // Asks the service again, so a check built on this proves that the change was stored and not
    // merely echoed in the reply of the updating call.
    return data(KAVREL_MUST(api::userInfo()));
}
QVariantMap profile(const QString &id)
{
    // The result is relative to the signed-in user: is_friend, is_black, remarks and the visible
    // phone number change with the viewer. Sign in as the right side before calling it.
    return data(KAVREL_MUST(api::friendInfo(id)));
}
QVariantMap group(const QString &id)
{
    // The service refuses this call with 403 to someone outside the group, so the signed-in user
    // must be a member. Where a refusal is the expected result, rows use
    // run(api::getGroupInfo(...)) instead.
    return data(KAVREL_MUST(api::getGroupInfo(id)));
}

// Keeps the order the service sent. friendFlow() compares the complete list, so that order matters
// there, while the rows just test whether an id is contained.
QStringList friendIds()
{
    QStringList ids;
    // items() returns its list by value, so the loop keeps that list alive even though the Reply
    // it came from may already be destroyed.
    for (const QVariant &v : items(KAVREL_MUST(api::getFriendList())))
        ids << v.toMap().value(QStringLiteral("user_id")).toString();
    return ids;
}

// Finds one member by walking the list, because flags such as is_admin and stop_chat are read per
// member. The result is an empty map when the user is not in the group, which the
// deleteGroupMembers row uses as its proof of removal.
QVariantMap member(const QString &groupId, const QString &userId)
{
    // Page 1 with up to 100 members. Someone further down would look absent, so a test with a
    // larger group needs paging here. Simply raising the size has a limit: the service refuses
    // 1000.
    const api::MembersQuery query{groupId, {QString(), 1, 100}};
    for (const QVariant &v : items(KAVREL_MUST(api::getGroupMembers(query))))
        if (v.toMap().value(QStringLiteral("user_id")).toString() == userId)
            return v.toMap();
    return {};
}

// The settings arrive as a list of groups, each with an "options" map keyed by setting name. For
// new_msg_push the path is settings[i].options.new_msg_push.value, giving "0" after the
// updateSettings row. An unknown name gives a null string.
QString settingValue(const QVariantMap &user, const QString &name)
{
    for (const QVariant &g : user.value(QStringLiteral("settings")).toList()) {
        const QVariantMap options = g.toMap().value(QStringLiteral("options")).toMap();
        // Tests for the key, not for a non-empty value, so a setting stored as an empty string
        // ends the search instead of looking missing.
        if (options.contains(name))
            return options.value(name).toMap().value(QStringLiteral("value")).toString();
    }
    return {};
}

// Worked out at call time because init() starts the service again before each row; a stored base
// address could belong to an earlier start.
QString fileBase()
{
    return g_f->service.baseUrl() + QStringLiteral("/files/");
}

// Names the seeded group 1001 and leaves the third field at its default. That field holds a member
// id and is filled in when one person is muted, as in {"1001", true, "3"}.
api::GroupSwitch groupSwitch(bool value)
{
    return {QStringLiteral("1001"), value};
}

// A fresh id per message lets waitForResponse() tell the answer to this message from answers to
// earlier ones.
QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The callers fill exactly one target. A group message passes an empty userId, a private one an
// empty groupId, and the empty key is still sent.
QJsonObject textMessage(const QString &uuid, const QString &userId, const QString &groupId)
{
    return {{QStringLiteral("type"), QStringLiteral("text")},
            {QStringLiteral("data"), QStringLiteral("hello")},
            {QStringLiteral("action"), QStringLiteral("send")},
            {QStringLiteral("uuid"), uuid},
            {QStringLiteral("user_id"), userId},
            {QStringLiteral("group_id"), groupId}};
}

// The content of a "tip" message as the service wrote it.
QJsonObject tipContent(const QJsonObject &message)
{
    // "data" is a string that itself holds JSON, so it has to be parsed a second time. Text that
    // does not parse gives an empty object, and a lookup in it gives an empty string that matches
    // no expected tip.
    return QJsonDocument::fromJson(message.value(QStringLiteral("data")).toString().toUtf8()).object();
}

// The next "tip" of the group whose text is `text`, pushed to the socket.
QJsonObject waitForTip(PushClient &push, const QString &groupId, const QString &text)
{
    // The lambda captures by reference, which works because groupId and text outlive the wait
    // inside this one expression. If the wait yields an empty frame, the lookups end in an empty
    // object, which callers detect with isEmpty().
    return push
        .waitFor([&](const QJsonObject &f) {
            const QJsonObject d = f.value(QStringLiteral("data")).toObject();
            // All three conditions are needed, since the same socket also receives chat messages
            // and the tips of other changes. The nested JSON is parsed last, so it is read just
            // for tips of the right group.
            return d.value(QStringLiteral("type")).toString() == QLatin1String("tip")
                   && d.value(QStringLiteral("group_id")).toString() == groupId
                   && tipContent(d).value(QStringLiteral("text")).toString() == text;
        })
        .value(QStringLiteral("data"))
        .toObject();
}

// everyEndpoint() uses the members in this order: sign in, prepare, call, check. Put setup in
// prepare when it needs no co_await; setup made of client calls sits inside call, ahead of the
// request being tested.
struct Row
{
    // Doubles as the data tag of the test, so it is what identifies a failing row and what selects
    // a single row on the command line.
    const char *name;
    const char *user;              // signed in first; empty: nobody
    std::function<void()> prepare; // may be empty
    // A function that makes the task, not the task itself. The request is therefore created after
    // the sign-in and prepare steps of its own row, against the service started for that row.
    std::function<QCoro::Task<api::Reply>()> call;
    // Runs once the call has returned a value. A row whose call fails stops before it.
    std::function<void(const api::Reply &reply)> check;
};

// The table is built on first use and lives until the program ends, so references and indexes into
// it stay valid between the data function and the test. It outlives any one service start, so a
// lambda here must not store something taken from a running service.
const QList<Row> &rows()
{
    using Task = QCoro::Task<api::Reply>;
    static const QList<Row> all{
        // ---- before login
        {"postLogin",
         "",
         {},
         [] { return signIn(QStringLiteral("alice")); },
         [](const api::Reply &r) {
             const QVariantMap d = data(r);
             QVERIFY(d.value("token").toString().size() >= 32);
             QVERIFY(d.value("public_key").toString().startsWith("-----BEGIN"));
             QVERIFY(d.value("private_key").toString().startsWith("-----BEGIN"));
             QCOMPARE(d.value("user").toMap().value("id").toString(), QStringLiteral("1"));
         }},
        {"postRegister",
         "",
         {},
         []() -> Task {
             api::SmsRequest sms{.type = "register", .countryNum = "86", .phone = "13900000009"};
             co_await api::postSendSms(sms);
             // The code has to be read after the send has been awaited, because it is that request
             // that creates it. It is looked up by country number and phone, the same pair the
             // message was sent to.
             const QString code = g_f->service.lastSmsCode("86", "13900000009");
             // Braced maps stay out of co_await expressions (a g++ 12 coroutine fault).
             api::Registration registration;
             registration.name = QStringLiteral("Fay");
             registration.phone = QStringLiteral("13900000009");
             registration.smsCode = code;
             registration.password = QStringLiteral("secret12");
             registration.confirmPassword = QStringLiteral("secret12");
             co_return co_await api::postRegister(registration);
         },
         [](const api::Reply &r) {
             QCOMPARE(r.status, QStringLiteral("success"));
             // The registration form has no username field, so the account's name is taken from
             // the reply. Signing in with it shows that both the name and the chosen password were
             // stored.
             KAVREL_MUST(signIn(data(r).value("username").toString(), "secret12"));
             QCOMPARE(me().value("name").toString(), QStringLiteral("Fay"));
         }},
        {"postSendSms",
         "",
         {},
         [] {
             return api::postSendSms({.type = "find_password", .countryNum = "86", .phone = "13800000001"});
         },
         [](const api::Reply &) { QCOMPARE(g_f->service.lastSmsCode("86", "13800000001").size(), 6); }},
        {"postFindPassword",
         "",
         {},
         []() -> Task {
             api::SmsRequest sms{.type = "find_password", .countryNum = "86", .phone = "13800000001"};
             co_await api::postSendSms(sms);
             api::PasswordReset recovery;
             recovery.phone = QStringLiteral("13800000001");
             // As with registration, the code exists once the send has finished, so the order of
             // these steps cannot change.
             recovery.code = g_f->service.lastSmsCode("86", "13800000001");
             recovery.password = QStringLiteral("newpass1");
             recovery.confirmPassword = QStringLiteral("newpass1");
             co_return co_await api::postFindPassword(recovery);
         },
         [](const api::Reply &) {
             // Both halves are needed: the old password must stop working and the new one must
             // work. fails() also removes the toast of the refused login, which would otherwise
             // fail the row.
             QVERIFY(fails(signIn("alice", kPassword)));
             KAVREL_MUST(signIn("alice", "newpass1"));
         }},
        {"uploadRegisterAvatar",
         "",
         {},
         [] { return api::uploadRegisterAvatar(g_image); },
         [](const api::Reply &r) {
             const QString url = data(r).value("file").toString();
             QVERIFY2(url.startsWith(fileBase()), qPrintable(url));
             // This client has not logged in, so the row also shows that the uploaded picture can
             // be fetched before there is an account.
             ServiceClient web(*g_f);
             QCOMPARE(web.plain("GET", QUrl(url)).status, 200);
         }},
        // ---- the signed-in account
        {"userInfo",
         "alice",
         {},
         [] { return api::userInfo(); },
         [](const api::Reply &r) {
             const QVariantMap u = data(r);
             QCOMPARE(u.value("id").toString(), QStringLiteral("1"));
             QCOMPARE(u.value("username").toString(), QStringLiteral("alice"));
             // The field is a flag and is compared with true; the reply does not hold the password
             // text here.
             QCOMPARE(u.value("password"), QVariant(true));
             QVERIFY(!u.value("settings").toList().isEmpty());
         }},
        {"userLogout",
         "alice",
         {},
         [] { return api::userLogout(); },
         [](const api::Reply &) {
             // Uses run() because the status is wanted as well as the failure. Nothing clears the
             // log afterwards, so this 401 must leave no feedback, unlike the one in
             // expiredSessionEndsIt(), which records "expired".
             const auto after = run(api::userInfo(true));
             QVERIFY(after->error);
             QCOMPARE(after->error->status(), 401);
         }},
        {"getDevices",
         "alice",
         {},
         [] { return api::getDevices(); },
         [](const api::Reply &r) {
             const QVariantList list = items(r);
             // The service was started afresh and this row signed in once, so exactly one device
             // is expected.
             QCOMPARE(list.size(), 1);
             const QVariantMap d = list.first().toMap();
             QVERIFY(!d.value("id").toString().isEmpty());
             QCOMPARE(d.value("is_current"), QVariant(true));
             QCOMPARE(d.value("is_online"), QVariant(true));
             QCOMPARE(d.value("device_system").toString(), QStringLiteral("windows"));
             QCOMPARE(d.value("device_name").toString(), QStringLiteral("Test PC"));
             QVERIFY(!d.value("last_time").toString().isEmpty());
         }},
        {"removeDevice", "alice",
         [] {
             // Logs in through a separate client, so the token kept for the application's own
             // calls still belongs to the first session. The device id "dev-2" differs from
             // "dev-alice", which makes this a second device.
             ServiceClient other(*g_f);
             g_otherToken = other.login("alice", kPassword, "dev-2").token;
         },
         []() -> Task {
             QString id;
             // With two sessions of the same user, exactly one entry is not current, and its id is
             // the one to remove. The current device would be refused, as a row in refusals()
             // shows.
             for (const QVariant &v : items(co_await api::getDevices()))
                 if (!v.toMap().value("is_current").toBool())
                     id = v.toMap().value("id").toString();
             co_return co_await api::removeDevice(id);
         },
         [](const api::Reply &) {
             // Two effects are checked: the removed session's token is refused with 401, and the
             // session that did the removing still works and is the one device left.
             ServiceClient other(*g_f);
             other.token = g_otherToken;
             QCOMPARE(other.get("/api/v1/user/user/info").status, 401);
             QCOMPARE(items(KAVREL_MUST(api::getDevices())).size(), 1);
         }},
        {"updateName",
         "alice",
         {},
         [] {
             return api::updateName("Alice W");
         },
         [](const api::Reply &) { QCOMPARE(me().value("name").toString(), QStringLiteral("Alice W")); }},
        {"updateUserName",
         "alice",
         {},
         [] {
             return api::updateUserName("alice_w");
         },
         [](const api::Reply &) {
             // The first check uses the session opened under the old name, so the rename must not
             // end it. The second shows that the new name is accepted at login.
             QCOMPARE(me().value("username").toString(), QStringLiteral("alice_w"));
             KAVREL_MUST(signIn("alice_w"));
         }},
        {"updateHomepage",
         "alice",
         {},
         [] {
             return api::updateHomepage("https://kavrel.example/alice");
         },
         [](const api::Reply &) {
             QCOMPARE(me().value("homepage").toString(), QStringLiteral("https://kavrel.example/alice"));
         }},
        {"updateBio",
         "alice",
         {},
         [] {
             return api::updateBio("Tea and trains");
         },
         [](const api::Reply &) { QCOMPARE(me().value("bio").toString(), QStringLiteral("Tea and trains")); }},
        {"uploadUserAvatar",
         "alice",
         {},
         [] { return api::uploadUserAvatar(g_image); },
         [](const api::Reply &r) {
             const QString url = data(r).value("file").toString();
             QVERIFY(url.startsWith(fileBase()));
             // The address in the upload reply and the one stored on the account must be
             // identical, so the upload alone is enough to change the avatar.
             QCOMPARE(me().value("avatar").toString(), url);
         }},
        {"updatePassword",
         "alice",
         {},
         [] {
             return api::updatePassword({.oldPassword = kPassword, .password = "newpass1", .confirmPassword = "newpass1"});
         },
         [](const api::Reply &) {
             QVERIFY(fails(signIn("alice", kPassword)));
             KAVREL_MUST(signIn("alice", "newpass1"));
         }},
        {"bindPhone",
         "alice",
         {},
         []() -> Task {
             api::SmsRequest sms{.type = "bind", .countryNum = "86", .phone = "13900000010"};
             co_await api::postSendSms(sms);
             // The form needs the account password as well as the code. lastSmsCode() is evaluated
             // while the form is built, which is after the send was awaited.
             api::PhoneBinding form{.password = kPassword,
                                    .countryNum = "86",
                                    .phone = "13900000010",
                                    .code = g_f->service.lastSmsCode("86", "13900000010")};
             co_return co_await api::bindPhone(form);
         },
         [](const api::Reply &) { QCOMPARE(me().value("phone").toString(), QStringLiteral("13900000010")); }},
        {"removeUser",
         "alice",
         {},
         [] {
             return api::removeUser(kPassword);
         },
         [](const api::Reply &) {
             QVERIFY(fails(signIn("alice")));
             // The removed account can no longer look at anything, so the consequences are read as
             // bob, who was both its contact and a member of its group.
             KAVREL_MUST(signIn("bob"));
             QVERIFY(!friendIds().contains("1"));
             // Alice's group went with her.
             QCOMPARE(group("1001").value("is_stop"), QVariant(true));
         }},
        {"updateSettings",
         "alice",
         {},
         [] {
             // Settings travel as strings, so "off" is "0" here and is read back as the string
             // "0".
             return api::updateSettings("new_msg_push", "0");
         },
         [](const api::Reply &) { QCOMPARE(settingValue(me(), "new_msg_push"), QStringLiteral("0")); }},
        // ---- contacts
        {"getFriendList",
         "alice",
         {},
         [] { return api::getFriendList(); },
         [](const api::Reply &r) {
             const QVariantList list = items(r);
             // The seed gives alice the contacts 2, 3 and 4. User 5 is the stranger that other
             // rows add, block, search for or try to invite, so adding 5 to the seeded contacts
             // would break those rows.
             QCOMPARE(list.size(), 3);
             const QVariantMap bob = list.first().toMap();
             QCOMPARE(bob.value("user_id").toString(), QStringLiteral("2"));
             QCOMPARE(bob.value("name").toString(), QStringLiteral("Bob Li"));
             QCOMPARE(bob.value("username").toString(), QStringLiteral("bob"));
             QCOMPARE(bob.value("phone").toString(), QStringLiteral("13800000002"));
         }},
        {"getFriendBlackList",
         "alice",
         {},
         []() -> Task {
             // Blocks someone who is not a contact, so the list has one entry and that entry shows
             // what is visible of a stranger.
             co_await api::friendAddToBlack("5");
             co_return co_await api::getFriendBlackList();
         },
         [](const api::Reply &r) {
             const QVariantList list = items(r);
             QCOMPARE(list.size(), 1);
             QCOMPARE(list.first().toMap().value("user_id").toString(), QStringLiteral("5"));
             QCOMPARE(list.first().toMap().value("name").toString(), QStringLiteral("Erin Liu"));
             // Comparing with QString() accepts a missing, null or empty phone. The point is that
             // no number is shown for someone who is not a contact.
             QCOMPARE(list.first().toMap().value("phone").toString(), QString());
         }},
        {"friendInfo",
         "alice",
         {},
         [] { return api::friendInfo("2"); },
         [](const api::Reply &r) {
             const QVariantMap p = data(r);
             QCOMPARE(p.value("id").toString(), QStringLiteral("2"));
             QCOMPARE(p.value("username").toString(), QStringLiteral("bob"));
             QCOMPARE(p.value("is_friend"), QVariant(true));
             // Compared as a QVariant on purpose: a missing field is an invalid value and differs
             // from false, whereas toBool() would turn it into false and let the row pass.
             QCOMPARE(p.value("is_black"), QVariant(false));
             QCOMPARE(p.value("phone").toString(), QStringLiteral("13800000002"));
         }},
        {"searchFriend",
         "alice",
         {},
         [] {
             return api::searchFriend("erin");
         },
         [](const api::Reply &r) {
             // The search returns a single account in data, not a list of rows. The phone is still
             // hidden here and becomes visible once the two are contacts, as the addFriend row
             // checks.
             QCOMPARE(data(r).value("user_id").toString(), QStringLiteral("5"));
             QCOMPARE(data(r).value("is_friend"), QVariant(false));
             QCOMPARE(data(r).value("phone").toString(), QString());
             // The phone number finds the account too.
             QCOMPARE(data(KAVREL_MUST(api::searchFriend("13800000005"))).value("user_id").toString(),
                      QStringLiteral("5"));
         }},
        {"addFriend",
         "alice",
         {},
         [] {
             return api::addFriend("5");
         },
         [](const api::Reply &) {
             QVERIFY(friendIds().contains("5"));
             QCOMPARE(profile("5").value("phone").toString(), QStringLiteral("13800000005"));
         }},
        {"deleteFriend",
         "alice",
         {},
         [] { return api::deleteFriend("2"); },
         [](const api::Reply &) {
             QVERIFY(!friendIds().contains("2"));
             QCOMPARE(profile("2").value("is_friend"), QVariant(false));
         }},
        {"friendAddToBlack",
         "alice",
         {},
         [] { return api::friendAddToBlack("2"); },
         [](const api::Reply &) {
             // A blocked contact keeps a readable profile but disappears from the contact list.
             // Unblocking brings it back, which the next row relies on.
             QCOMPARE(profile("2").value("is_black"), QVariant(true));
             QVERIFY(!friendIds().contains("2"));
         }},
        {"friendRemoveFromBlack",
         "alice",
         {},
         []() -> Task {
             // The block comes first so that the row proves a change. Without it, is_black would
             // be false and user 2 would be in the list before the tested call was made.
             co_await api::friendAddToBlack("2");
             co_return co_await api::friendRemoveFromBlack("2");
         },
         [](const api::Reply &) {
             QCOMPARE(profile("2").value("is_black"), QVariant(false));
             QVERIFY(friendIds().contains("2"));
         }},
        {"friendSetTop",
         "alice",
         {},
         [] { return api::friendSetTop("2"); },
         [](const api::Reply &) { QCOMPARE(profile("2").value("is_top"), QVariant(true)); }},
        {"friendCancelTop",
         "alice",
         {},
         []() -> Task {
             // Pinned first, because the expected value after the cancel is false and would
             // otherwise say nothing about the call.
             co_await api::friendSetTop("2");
             co_return co_await api::friendCancelTop("2");
         },
         [](const api::Reply &) { QCOMPARE(profile("2").value("is_top"), QVariant(false)); }},
        {"friendSetRemind",
         "alice",
         {},
         []() -> Task {
             // Switched off first, so that the true expected by the check must come from the
             // tested call and not from a starting value.
             co_await api::friendCancelRemind("2");
             co_return co_await api::friendSetRemind("2");
         },
         [](const api::Reply &) { QCOMPARE(profile("2").value("remind"), QVariant(true)); }},
        {"friendCancelRemind",
         "alice",
         {},
         [] { return api::friendCancelRemind("2"); },
         [](const api::Reply &) { QCOMPARE(profile("2").value("remind"), QVariant(false)); }},
        {"friendSetRemark",
         "alice",
         {},
         [] {
             const RemarkForm form{.userId = "2",
                                   .name = "Bobby",
                                   .tag = "work",
                                   .phone = "139 0000",
                                   .remark = "Met at the meetup"};
             return api::friendSetRemark(form);
         },
         [](const api::Reply &) {
             // The remark name takes the place of "name" while the person's own name moves to
             // "user_nick". The noted phone is kept apart in "remark_phone", so it does not
             // overwrite the account's real number.
             const QVariantMap p = profile("2");
             QCOMPARE(p.value("name").toString(), QStringLiteral("Bobby"));
             QCOMPARE(p.value("user_nick").toString(), QStringLiteral("Bob Li"));
             QCOMPARE(p.value("remark_phone").toString(), QStringLiteral("139 0000"));
             QCOMPARE(p.value("tag").toString(), QStringLiteral("work"));
             QCOMPARE(p.value("remark").toString(), QStringLiteral("Met at the meetup"));
             // The remark must show in the contact list too, where user 2 is still the first
             // entry.
             QCOMPARE(items(KAVREL_MUST(api::getFriendList())).first().toMap().value("name").toString(),
                      QStringLiteral("Bobby"));
         }},
        // ---- groups
        {"getGroupList",
         "alice",
         {},
         [] {
             // The lower-case keyword has to find "Kavrel Team", so the search must ignore case.
             // The other two values are page 1 and a page size of 5.
             return api::getGroupList({"kavrel", 1, 5});
         },
         [](const api::Reply &r) {
             const QVariantList list = items(r);
             QCOMPARE(list.size(), 1);
             const QVariantMap g = list.first().toMap();
             QCOMPARE(g.value("group_id").toString(), QStringLiteral("1001"));
             QCOMPARE(g.value("title").toString(), QStringLiteral("Kavrel Team"));
             QCOMPARE(g.value("is_creator"), QVariant(true));
             // The client keys a group's conversation "1001_": no "id", an empty "user_id".
             QVERIFY(!g.contains("id"));
             QCOMPARE(g.value("user_id").toString(), QString());
             QCOMPARE(lastPage(r), 1);
             // A search without a match is a successful reply with no rows, not an error.
             QCOMPARE(items(KAVREL_MUST(api::getGroupList({"nothing like it", 1, 40}))).size(), 0);
         }},
        {"postCreateGroup",
         "alice",
         {},
         [] {
             return api::postCreateGroup({"Trip", {"2", "3"}});
         },
         [](const api::Reply &r) {
             const QVariantMap d = data(r);
             QVERIFY(!d.value("id").toString().isEmpty());
             QCOMPARE(d.value("title").toString(), QStringLiteral("Trip"));
             QVERIFY(d.contains("logo"));
             const QVariantMap g = group(d.value("id").toString());
             // The request lists two people and the creator is added to them, so the new group has
             // 2 + 1 = 3 members.
             QCOMPARE(g.value("member_count").toInt(), 3);
             QCOMPARE(g.value("is_creator"), QVariant(true));
         }},
        {"getGroupInfo",
         "alice",
         {},
         [] { return api::getGroupInfo("1001"); },
         [](const api::Reply &r) {
             const QVariantMap g = data(r);
             QCOMPARE(g.value("group_id").toString(), QStringLiteral("1001"));
             // The seeded group has four members: 1 as creator, 2 as administrator, then 3 and 4.
             // The counts expected after joins and removals in later rows start from this 4.
             QCOMPARE(g.value("member_count").toInt(), 4);
             QCOMPARE(g.value("max_member_count").toInt(), 500);
             QCOMPARE(g.value("is_creator"), QVariant(true));
             QCOMPARE(g.value("is_stop"), QVariant(false));
             QCOMPARE(g.value("allow_invite"), QVariant(true));
             QCOMPARE(g.value("members").toList().size(), 4);
         }},
        {"getGroupSimpleInfo",
         "erin",
         {},
         [] { return api::getGroupSimpleInfo("1001"); },
         [](const api::Reply &r) {
             // erin is not a member. This shorter view is open to her, while getGroupInfo() for
             // the same group is refused with 403. Here status 0 stands for a running group and 1
             // for a dissolved one, as the putStopGroup row checks.
             const QVariantMap g = data(r);
             QCOMPARE(g.value("id").toString(), QStringLiteral("1001"));
             QCOMPARE(g.value("title").toString(), QStringLiteral("Kavrel Team"));
             QCOMPARE(g.value("member_count").toInt(), 4);
             QCOMPARE(g.value("status").toInt(), 0);
         }},
        {"getUserGroupInfo",
         "bob",
         {},
         [] { return api::getUserGroupInfo("1001"); },
         [](const api::Reply &r) {
             QCOMPARE(data(r).value("is_admin"), QVariant(true));
             QCOMPARE(data(r).value("is_creator"), QVariant(false));
         }},
        {"getGroupMembers",
         "alice",
         {},
         [] {
             return api::getGroupMembers({"1001", {QString(), 1, 40}});
         },
         [](const api::Reply &r) {
             const QVariantList list = items(r);
             QCOMPARE(list.size(), 4);
             // The order is part of the check: the creator comes first and the administrator
             // second.
             QCOMPARE(list.first().toMap().value("user_id").toString(), QStringLiteral("1"));
             QCOMPARE(list.first().toMap().value("is_creator"), QVariant(true));
             QCOMPARE(list.at(1).toMap().value("is_admin"), QVariant(true));
             QCOMPARE(list.at(1).toMap().value("can_set_admin"), QVariant(true));
             QCOMPARE(lastPage(r), 1);
             // Pages of two: the second holds Carol and Dave.
             const api::Reply page2 = KAVREL_MUST(
                 api::getGroupMembers({"1001", {QString(), 2, 2}}));
             QCOMPARE(items(page2).first().toMap().value("user_id").toString(), QStringLiteral("3"));
             // Four members in pages of two make two pages. The earlier call with a page size of
             // 40 fits them all on one.
             QCOMPARE(lastPage(page2), 2);
         }},
        {"postInviteJoinGroup",
         "alice",
         {},
         []() -> Task {
             // An invitation is accepted for contacts alone, and user 5 is not one in the seed.
             // Without this step the same request ends in the 400 listed in refusals().
             co_await api::addFriend(QStringLiteral("5"));
             const api::GroupMembers invite{"1001", {"5"}};
             co_return co_await api::postInviteJoinGroup(invite);
         },
         [](const api::Reply &) { QCOMPARE(group("1001").value("member_count").toInt(), 5); }},
        {"putJoinGroup",
         "erin",
         {},
         [] { return api::putJoinGroup("1001"); },
         [](const api::Reply &) { QCOMPARE(group("1001").value("member_count").toInt(), 5); }},
        {"putOutGroup",
         "bob",
         {},
         [] { return api::putOutGroup("1001"); },
         [](const api::Reply &) {
             // A failure is expected, so the call goes through run() and not through group(). This
             // refusal shows no toast, as the stranger's row in refusals() states, so the log
             // stays empty without being cleared.
             const auto after = run(api::getGroupInfo("1001"));
             QVERIFY(after->error);
             QCOMPARE(after->error->status(), 403);
         }},
        {"putStopGroup",
         "alice",
         {},
         [] { return api::putStopGroup("1001"); },
         [](const api::Reply &) {
             // A dissolved group remains readable for its creator and in the short view, now with
             // status 1, but it no longer appears in the group list.
             QCOMPARE(group("1001").value("is_stop"), QVariant(true));
             QCOMPARE(items(KAVREL_MUST(api::getGroupList({QString(), 1, 40}))).size(), 0);
             QCOMPARE(data(KAVREL_MUST(api::getGroupSimpleInfo("1001"))).value("status").toInt(), 1);
         }},
        {"deleteGroupMembers",
         "alice",
         {},
         [] {
             return api::deleteGroupMembers({"1001", {"3"}});
         },
         [](const api::Reply &) {
             // One of four members is removed, leaving 3. The lookup of that member must then come
             // back empty.
             QCOMPARE(group("1001").value("member_count").toInt(), 3);
             QVERIFY(member("1001", "3").isEmpty());
         }},
        {"putSetGroupAdmin",
         "alice",
         {},
         [] {
             return api::putSetGroupAdmin({"1001", "3"});
         },
         [](const api::Reply &) { QCOMPARE(member("1001", "3").value("is_admin"), QVariant(true)); }},
        {"putCancelGroupAdmin",
         "alice",
         {},
         [] {
             // User 2 is an administrator in the seed, so false afterwards shows a real change.
             return api::putCancelGroupAdmin({"1001", "2"});
         },
         [](const api::Reply &) { QCOMPARE(member("1001", "2").value("is_admin"), QVariant(false)); }},
        {"postSetGroupMemberStopChat",
         "alice",
         {},
         [] {
             // The order of the values is group, new state, member. The member id is what makes
             // this apply to one person instead of the whole group.
             return api::postSetGroupMemberStopChat({"1001", true, "3"});
         },
         [](const api::Reply &) { QCOMPARE(member("1001", "3").value("stop_chat"), QVariant(true)); }},
        {"postUpdateGroupAllowInvite",
         "alice",
         {},
         [] { return api::postUpdateGroupAllowInvite(groupSwitch(false)); },
         [](const api::Reply &) { QCOMPARE(group("1001").value("allow_invite"), QVariant(false)); }},
        {"postUpdateGroupStopChat",
         "alice",
         {},
         [] { return api::postUpdateGroupStopChat(groupSwitch(true)); },
         [](const api::Reply &) { QCOMPARE(group("1001").value("stop_chat"), QVariant(true)); }},
        {"postUpdateGroupNeedValidate",
         "alice",
         {},
         [] { return api::postUpdateGroupNeedValidate(groupSwitch(true)); },
         [](const api::Reply &) { QCOMPARE(group("1001").value("need_validate"), QVariant(true)); }},
        {"postUpdateGroupCanAddFriend",
         "alice",
         {},
         [] { return api::postUpdateGroupCanAddFriend(groupSwitch(false)); },
         [](const api::Reply &) { QCOMPARE(group("1001").value("can_add_friend"), QVariant(false)); }},
        {"postUpdateGroupShowNick",
         "alice",
         {},
         [] { return api::postUpdateGroupShowNick(groupSwitch(true)); },
         [](const api::Reply &) { QCOMPARE(group("1001").value("show_nick"), QVariant(true)); }},
        {"postUpdateGroupIsTop",
         "alice",
         {},
         [] { return api::postUpdateGroupIsTop(groupSwitch(true)); },
         [](const api::Reply &) { QCOMPARE(group("1001").value("is_top"), QVariant(true)); }},
        {"postUpdateGroupRemind",
         "alice",
         {},
         [] { return api::postUpdateGroupRemind(groupSwitch(false)); },
         [](const api::Reply &) { QCOMPARE(group("1001").value("remind"), QVariant(false)); }},
        {"postUpdateGroupNick",
         "alice",
         {},
         [] {
             return api::postUpdateGroupNick({"1001", "Boss"});
         },
         [](const api::Reply &) { QCOMPARE(group("1001").value("nick").toString(), QStringLiteral("Boss")); }},
        {"postUpdateGroupName",
         "alice",
         {},
         [] {
             return api::postUpdateGroupName({"1001", "Core Team"});
         },
         [](const api::Reply &) { QCOMPARE(group("1001").value("title").toString(), QStringLiteral("Core Team")); }},
        {"postUpdateGroupRemarkTitle",
         "bob",
         {},
         [] {
             return api::postUpdateGroupRemarkTitle({"1001", "Work"});
         },
         [](const api::Reply &) {
             // A member who cannot rename the group for all may still give it a private title.
             // Both views have to be read: bob sees his own title, and alice still sees the shared
             // one.
             QCOMPARE(group("1001").value("title").toString(), QStringLiteral("Work"));
             // Only Bob's own name for the group.
             KAVREL_MUST(signIn("alice"));
             QCOMPARE(group("1001").value("title").toString(), QStringLiteral("Kavrel Team"));
         }},
        {"uploadGroupAvatar",
         "alice",
         {},
         [] { return api::uploadGroupAvatar("1001", g_image); },
         [](const api::Reply &r) {
             const QString url = data(r).value("file").toString();
             QVERIFY(url.startsWith(fileBase()));
             QCOMPARE(group("1001").value("avatar").toString(), url);
         }},
        {"offlineMessage",
         "alice",
         {},
         []() -> Task {
             // The order matters. The group is created while carol has no connection, so its tip
             // is kept for her. signIn() then switches both the token and the private key to carol
             // before the missed messages are requested.
             const api::NewGroup trip{"Trip", {"3"}};
             co_await api::postCreateGroup(trip);
             co_await signIn("carol");
             co_return co_await api::offlineMessage();
         },
         [](const api::Reply &r) {
             const QJsonObject envelope = QJsonObject::fromVariantMap(data(r));
             QVERIFY(envelope.contains("key") && envelope.contains("iv") && envelope.contains("encrypted"));
             // The envelope has to be opened with the key from carol's login, the last one stored.
             // The decrypted text is a JSON array of messages.
             const QJsonArray missed = QJsonDocument::fromJson(Envelope::open(envelope, g_privatePem)).array();
             // The seed leaves nothing waiting for carol, so the creation tip is the single entry.
             QCOMPARE(missed.size(), 1);
             const QJsonObject tip = missed.first().toObject();
             QCOMPARE(tip.value("type").toString(), QStringLiteral("tip"));
             QCOMPARE(tip.value("send_user_id").toString(), QString());
             QCOMPARE(tip.value("group").toObject().value("name").toString(), QStringLiteral("Trip"));
             // A tip carries a template and its values separately: params.name.text fills %name%.
             // Tests therefore compare the raw template and the parameters, not a finished
             // sentence.
             QCOMPARE(tipContent(tip).value("text").toString(), QStringLiteral("%name% 创建了群聊"));
             QCOMPARE(tipContent(tip).value("params").toObject().value("name").toObject().value("text").toString(),
                      QStringLiteral("Alice Chen"));
         }},
        {"uploadChatFile",
         "alice",
         {},
         [] { return api::uploadChatFile(g_image); },
         [](const api::Reply &r) {
             QVERIFY(data(r).value("file").toString().startsWith(fileBase()));
             // An image upload answers with a second address for a thumbnail, next to the file
             // itself.
             QVERIFY(data(r).value("thumb_file").toString().startsWith(fileBase()));
         }},
        // ---- mini-programs, notices, tools and updates
        {"getMyAppCommonly",
         "alice",
         {},
         [] { return api::getMyAppCommonly(); },
         [](const api::Reply &r) {
             QStringList titles;
             for (const QVariant &v : items(r))
                 titles << v.toMap().value("title").toString();
             // Compares the complete list, so both the set of titles and their order are fixed by
             // the seed.
             QCOMPARE(titles, (QStringList{"Calendar", "Notes"}));
             QCOMPARE(items(r).first().toMap().value("id").toString(), QStringLiteral("101"));
         }},
        {"getMyAppFavorite",
         "alice",
         {},
         [] {
             return api::getMyAppFavorite("1", 40);
         },
         [](const api::Reply &r) {
             const QVariantList list = items(r);
             QCOMPARE(list.size(), 2);
             QCOMPARE(list.first().toMap().value("id").toString(), QStringLiteral("102"));
             QCOMPARE(list.last().toMap().value("data_id").toInt(), 3);
             QVERIFY(list.first().toMap().contains("desc"));
         }},
        {"getNotifyList", "alice", [] { g_f->service.setNoticeCount("1", 4); },
         [] {
             return api::getNotifyList(1, 10, QString());
         },
         [](const api::Reply &r) {
             const QVariantList list = items(r);
             // The prepare step set the unread counter to 4, while the list holds one notice, so
             // the counter is not derived from the rows. Starting above zero is what gives the
             // final check for 0 its meaning.
             QCOMPARE(list.size(), 1);
             QCOMPARE(list.first().toMap().value("title").toString(), QStringLiteral("Welcome to Kavrel"));
             QVERIFY(!list.first().toMap().value("body").toMap().value("content").toString().isEmpty());
             QCOMPARE(lastPage(r), 1);
             // Reading the list is seeing the notices: the counter the poller reads is back to 0.
             QCOMPARE(KAVREL_MUST(Request::get("/api/v1/user/notify/system")).value("data").toMap().value("count").toInt(), 0);
         }},
        {"appToolsWorkScreen",
         "alice",
         {},
         [] { return api::appToolsWorkScreen(); },
         [](const api::Reply &r) {
             const QVariantList list = items(r);
             QCOMPARE(list.size(), 2);
             QCOMPARE(list.first().toMap().value("path").toString(), QStringLiteral("/pages/system_notify"));
             QCOMPARE(list.first().toMap().value("button_style").toInt(), 1);
         }},
        {"checkAppUpdate without a newer build",
         "alice",
         {},
         [] { return api::checkAppUpdate(); },
         [](const api::Reply &r) {
             QCOMPARE(r.status, QStringLiteral("success"));
             // "Nothing newer" is a success without any data. isValid() is stricter than looking
             // for an empty map, which would let an empty object pass as well.
             QVERIFY(!r.data.isValid());
         }},
        {"checkAppUpdate with the running build", "alice",
         [] {
             // The same build number as the running program must not be offered. The decision
             // depends on the build being higher, which the next row covers with 8.
             g_f->service.setAppRelease({{"version", "1.0.0"}, {"build", 7}, {"update_status", 1}});
         },
         [] { return api::checkAppUpdate(); }, [](const api::Reply &r) { QVERIFY(!r.data.isValid()); }},
        {"checkAppUpdate with a newer build", "alice",
         [] {
             g_f->service.setAppRelease({{"version", "1.1.0"},
                                         {"build", 8},
                                         {"text", "Faster start"},
                                         {"file", "https://kavrel.example/kavrel-1.1.0.exe"},
                                         {"update_status", 1}});
         },
         [] { return api::checkAppUpdate(); },
         [](const api::Reply &r) {
             // The release data must reach the caller unchanged: the version as text, the build
             // and update status as numbers.
             QCOMPARE(data(r).value("version").toString(), QStringLiteral("1.1.0"));
             QCOMPARE(data(r).value("build").toInt(), 8);
             QCOMPARE(data(r).value("update_status").toInt(), 1);
         }},
    };
    return all;
}

// Calls the service refuses, with the status, the text the user sees and whether
// the client toasts it.
struct Refusal
{
    const char *name;
    const char *user;
    // This table has no prepare step, so any setup is part of the call. A row that signs in as
    // somebody else must sign in as `user` again before the refused request; otherwise the wrong
    // person makes it.
    std::function<QCoro::Task<api::Reply>()> call;
    int status;
    // Compared word for word with the error's text and, when toast is set, with the toast as well.
    QString message;
    // False means that the log must stay empty, so the row also fails if a quiet call starts to
    // show a message.
    bool toast;
};

// Built once on first use and kept until the program ends, like rows(). Each entry must fail on
// its last request; setup requests before it have to succeed and leave no toast.
const QList<Refusal> &refusals()
{
    using Task = QCoro::Task<api::Reply>;
    // Shared by two rows that differ in their feedback: opening the group is refused quietly,
    // while listing its members shows a toast.
    const QString notMember = QStringLiteral("你不是此群聊成员");
    static const QList<Refusal> all{
        // Group rights
        {"a stranger reads a group", "erin", [] { return api::getGroupInfo("1001"); }, 403, notMember, false},
        {"a stranger lists its members", "erin",
         [] {
             return api::getGroupMembers({"1001", {QString(), 1, 40}});
         },
         403, notMember, true},
        {"an unknown group", "alice", [] { return api::getUserGroupInfo("9999"); }, 404, "未找到相关群", false},
        {"a member appoints an admin", "carol",
         [] {
             return api::putSetGroupAdmin({"1001", "4"});
         },
         403, "Only the group's creator can appoint administrators", true},
        {"an admin revokes an admin", "bob",
         [] {
             // The member id is bob's own, so an administrator cannot give up the role through
             // this call either.
             return api::putCancelGroupAdmin({"1001", "2"});
         },
         403, "Only the group's creator can revoke administrators", true},
        {"a member switches a group setting", "carol", [] { return api::postUpdateGroupStopChat(groupSwitch(true)); },
         403, "Only the group's creator or administrators can do this", true},
        {"a member renames the group", "carol",
         [] {
             return api::postUpdateGroupName({"1001", "Mine"});
         },
         403, "Only the group's creator or administrators can rename it", true},
        {"a member changes the logo", "carol", [] { return api::uploadGroupAvatar("1001", g_image); }, 403,
         "你没有修改群头像的权限", true},
        {"a member mutes someone", "carol",
         [] {
             return api::postSetGroupMemberStopChat({"1001", true, "4"});
         },
         403, "Only the group's creator or administrators can do this", true},
        {"an admin mutes an admin", "bob",
         []() -> Task {
             // Only the creator may appoint, so alice first makes user 3 an administrator. bob
             // must then be signed in again, or the mute would be sent by the creator and
             // accepted.
             co_await signIn("alice");
             const api::GroupMember carolAdmin{"1001", "3"};
             co_await api::putSetGroupAdmin(carolAdmin);
             co_await signIn("bob");
             const api::GroupSwitch mute{"1001", true, "3"};
             co_return co_await api::postSetGroupMemberStopChat(mute);
         },
         403, "Only the creator can mute an administrator", true},
        {"an admin removes the creator", "bob",
         [] {
             return api::deleteGroupMembers({"1001", {"1"}});
         },
         403, "The creator cannot be removed", false},
        {"an admin dissolves the group", "bob", [] { return api::putStopGroup("1001"); }, 403,
         "Only the group's creator can dissolve it", true},
        {"the creator leaves", "alice", [] { return api::putOutGroup("1001"); }, 400,
         "The creator cannot leave the group; dissolve it instead", true},
        {"inviting a stranger", "alice",
         [] {
             // The same request succeeds in rows() once user 5 has been added as a contact, so the
             // missing contact is the one reason for this refusal.
             return api::postInviteJoinGroup({"1001", {"5"}});
         },
         400, "Only your contacts can be invited", true},
        {"a member invites when invites are off", "carol",
         []() -> Task {
             co_await signIn("alice");
             co_await api::postUpdateGroupAllowInvite(groupSwitch(false));
             co_await signIn("carol");
             // User 1 already belongs to the group, yet the expected answer is about rights. That
             // check must therefore come before any look at who is being invited.
             const api::GroupMembers invite{"1001", {"1"}};
             co_return co_await api::postInviteJoinGroup(invite);
         },
         403, "Only the group's administrators can invite", true},
        {"a group with a stranger", "alice",
         [] {
             return api::postCreateGroup({"X", {"5"}});
         },
         400, "Only your contacts can be added to a group", false},
        {"a group without a name", "alice",
         [] {
             // Two blanks count as no name, so the service must trim the title before testing it.
             return api::postCreateGroup({"  ", {}});
         },
         400, "Please enter a group name", false},
        {"joining a group that needs approval", "erin",
         []() -> Task {
             // The switch is set by the creator, then erin is signed in again. Without it her
             // request would be accepted, as the putJoinGroup row shows.
             co_await signIn("alice");
             co_await api::postUpdateGroupNeedValidate(groupSwitch(true));
             co_await signIn("erin");
             co_return co_await api::putJoinGroup("1001");
         },
         403, "Joining this group needs an administrator's approval", true},
        {"joining a dissolved group", "erin",
         []() -> Task {
             co_await signIn("alice");
             co_await api::putStopGroup("1001");
             co_await signIn("erin");
             co_return co_await api::putJoinGroup("1001");
         },
         400, "此群已解散", true},
        {"a switch that is no flag", "alice",
         []() -> Task {
             // The client's form holds only flags: the raw form reaches the service's check.
             const QVariantMap form{{"id", "1001"}, {"value", "maybe"}};
             // Request::post() yields the bare body, and Reply::fromBody() wraps it so the row has
             // the same result type as the others.
             co_return api::Reply::fromBody(co_await Request::post(QStringLiteral("/api/v1/user/chat/is_top"), form));
         },
         400, "Invalid switch value", true},
        {"a page size out of range", "alice",
         [] {
             // 1000 lies beyond the accepted page size, while the 100 used by member() lies within
             // it.
             return api::getGroupMembers({"1001", {QString(), 1, 1000}});
         },
         400, "Invalid page or page size", true},
        // Contacts
        {"adding oneself", "alice",
         [] {
             return api::addFriend("1");
         },
         400, "That is your own account", true},
        {"adding an unknown user", "alice",
         [] {
             return api::addFriend("999");
         },
         404, "User not found", true},
        {"adding someone who blocked you", "erin",
         []() -> Task {
             // The block is set by the other side, so the row signs in as alice, blocks 5 and
             // returns to erin before the request is made.
             co_await signIn("alice");
             co_await api::friendAddToBlack("5");
             co_await signIn("erin");
             co_return co_await api::addFriend(QStringLiteral("1"));
         },
         403, "This user cannot be added", true},
        {"deleting a stranger", "alice", [] { return api::deleteFriend("5"); }, 400,
         "This user is not in your contacts", true},
        {"a remark for an unknown user", "alice",
         [] {
             const RemarkForm form{.userId = "999", .name = "x"};
             return api::friendSetRemark(form);
         },
         404, "User not found", true},
        {"a search without a keyword", "alice",
         [] {
             // An empty keyword is bad input and gives 400. A keyword that matches nobody gives
             // 404 in the next row, so the two cases stay distinct.
             return api::searchFriend(QString());
         },
         400, "Please enter an account or phone number", true},
        {"a search that finds nobody", "alice",
         [] {
             return api::searchFriend("nobody");
         },
         404, "No user found", true},
        {"a phone search of someone who hides", "alice",
         []() -> Task {
             // The setting belongs to erin, so she has to change it herself. The same number does
             // find her in the searchFriend row, which shows that the setting causes this 404.
             co_await signIn("erin");
             co_await api::updateSettings(QStringLiteral("search_by_phone"), QStringLiteral("0"));
             co_await signIn("alice");
             co_return co_await api::searchFriend(QStringLiteral("13800000005"));
         },
         404, "No user found", true},
        // The account
        {"removal with a wrong password", "alice",
         [] {
             return api::removeUser(QStringLiteral("wrong"));
         },
         400, "Incorrect password", true},
        {"a password change with a wrong old one", "alice",
         [] {
             return api::updatePassword({.oldPassword = "wrong", .password = "newpass1", .confirmPassword = "newpass1"});
         },
         400, "The old password is incorrect", true},
        {"passwords that differ", "alice",
         [] {
             return api::updatePassword({.oldPassword = kPassword, .password = "newpass1", .confirmPassword = "newpass2"});
         },
         400, "The two passwords differ", true},
        {"an ID that is taken", "alice",
         [] {
             // The existing account is "bob", so IDs must be compared without regard to case.
             return api::updateUserName("BOB");
         },
         400, "This ID is taken", true},
        {"an ID of digits only", "alice",
         [] {
             // searchFriend() accepts either an ID or a phone number, so an ID made of digits
             // could be mistaken for someone's number.
             return api::updateUserName("13800000002");
         },
         400, "The ID needs at least one letter or _", true},
        {"an empty name", "alice",
         [] {
             return api::updateName(" ");
         },
         400, "Please enter a name", true},
        {"a home page that is no web address", "alice",
         [] {
             // The value is a well-formed address with another scheme, so the check has to look at
             // the scheme and not just at the general shape.
             return api::updateHomepage("javascript:alert(1)");
         },
         400, "Please enter a web address starting with http:// or https://", true},
        {"a bio over 50 characters", "alice",
         [] {
             // One character more than the limit of 50, so the row pins the boundary itself.
             return api::updateBio(QString(51, QLatin1Char('x')));
         },
         400, "The bio can have at most 50 characters", true},
        {"an avatar that is no image", "alice", [] { return api::uploadUserAvatar(g_textFile); }, 415,
         "The file must be an image", true},
        {"binding another user's phone", "alice",
         [] {
             // No code was requested for this number, yet the answer is about the number being
             // taken. The number has to be checked before the code.
             return api::bindPhone({.password = kPassword, .countryNum = "86", .phone = "13800000002", .code = "123456"});
         },
         400, "This phone number is already registered", true},
        {"binding with a wrong code", "alice",
         []() -> Task {
             api::SmsRequest sms{.type = "bind", .countryNum = "86", .phone = "13900000011"};
             // A code is really sent, so the refusal comes from the wrong value "x" and not from
             // there being no code for this number.
             co_await api::postSendSms(sms);
             api::PhoneBinding f{.password = kPassword, .countryNum = "86", .phone = "13900000011", .code = "x"};
             co_return co_await api::bindPhone(f);
         },
         400, "The SMS code is wrong or has expired", true},
        {"removing an unknown device", "alice", [] { return api::removeDevice("999"); }, 404,
         "The device is not signed in", true},
        {"removing the current device", "alice",
         []() -> Task {
             const QVariantList devices = items(co_await api::getDevices());
             // alice has a single session here, so the first entry is the current device. value(0)
             // gives an invalid entry on an empty list, where first() would not be allowed.
             co_return co_await api::removeDevice(devices.value(0).toMap().value("id").toString());
         },
         400, "Use Logout to sign this device out", true},
    };
    return all;
}

// Draws the picture in memory, so the test needs no image file of its own. QBuffer writes straight
// into `out`, which holds the complete PNG once save() returns.
QByteArray pngBytes()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

} // namespace

// Qt Test runs the slots in the order declared here and pairs each test with the slot of the same
// name ending in _data. init() runs before each data row as well as before each plain test, so no
// row can build on the state left by another.
class TestClientEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void everyEndpoint_data();
    void everyEndpoint();
    void refused_data();
    void refused();
    void expiredSessionEndsIt();
    void friendFlow();
    void groupFlowWithTips();
    void blacklistRefusesMessages();
    void formsSendTheirFieldsInOrder_data();
    void formsSendTheirFieldsInOrder();

private:
    // g_f points here, so the fixture must live at least as long as the tests run; being a member
    // ensures that.
    ServiceFixture f;
    // Registered with RequestFeedback by address and emptied in init(). It must be deregistered
    // before this object is destroyed, which cleanupTestCase() does.
    RecordingFeedback feedback;
    // Removes its directory, including the two upload files, when the test object is destroyed.
    QTemporaryDir tmp;
};

void TestClientEndpoints::initTestCase()
{
    prepareClient();
    g_f = &f;
    g_feedback = &feedback;
    RequestFeedback::set(&feedback);
    g_image = tmp.filePath(QStringLiteral("photo.png"));
    // Both files are closed, and so fully written, when the QFile objects go out of scope at the
    // end of this function. The first upload happens after that.
    QFile file(g_image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pngBytes());
    g_textFile = tmp.filePath(QStringLiteral("notes.txt"));
    QFile text(g_textFile);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("plain words, not a picture");
}

// A fresh service (the demo seed) for every test and every row.
void TestClientEndpoints::init()
{
    QVERIFY2(f.start(), qPrintable(f.service.errorString()));
    f.useForClient();
    MyHttpOverrides::install();
    // Drops the session of the previous row, so rows with an empty user really start signed out.
    LocalStorage::remove(QStringLiteral("token"));
    // Assigns into the existing object. Replacing the object itself would leave g_feedback and
    // RequestFeedback pointing at the old one.
    feedback = RecordingFeedback();
    g_privatePem.clear();
    g_otherToken.clear();
}

void TestClientEndpoints::cleanupTestCase()
{
    // The recorder is a member of this object, so the client has to let go of it before it is
    // destroyed.
    RequestFeedback::set(nullptr);
    g_f = nullptr;
    g_feedback = nullptr;
}

void TestClientEndpoints::everyEndpoint_data()
{
    // The data column holds an index, since a Row contains functions and is not a type that test
    // data can carry directly. The static table keeps the index valid until the test reads it.
    QTest::addColumn<int>("index");
    for (int i = 0; i < rows().size(); ++i)
        QTest::newRow(rows()[i].name) << i;
}

void TestClientEndpoints::everyEndpoint()
{
    QFETCH(int, index);
    const Row &row = rows().at(index);
    // Looks at the first character, so "" means that nobody signs in. The pointer itself must not
    // be null.
    if (*row.user)
        KAVREL_MUST(signIn(QString::fromLatin1(row.user)));
    if (row.prepare)
        row.prepare();
    const auto out = run(row.call());
    // Shows the service's message when the request was refused, and otherwise the text of whatever
    // else went wrong, so the failing row explains itself.
    QVERIFY2(out->value, qPrintable(out->error ? out->error->message() : out->otherError));
    row.check(*out->value);
    // A failed QCOMPARE inside check leaves just the lambda. Without this test the function would
    // continue and report a second failure for the same row.
    if (QTest::currentTestFailed())
        return;
    // A successful call must not show anything to the user. This covers the requests made by
    // prepare and check too, so a failure expected there has to be cleared by the row itself.
    QCOMPARE(feedback.log, QStringList());
}

void TestClientEndpoints::refused_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < refusals().size(); ++i)
        QTest::newRow(refusals()[i].name) << i;
}

void TestClientEndpoints::refused()
{
    QFETCH(int, index);
    const Refusal &row = refusals().at(index);
    KAVREL_MUST(signIn(QString::fromLatin1(row.user)));
    const auto out = run(row.call());
    // Stops here if the call went through, because the lines below read the error.
    QVERIFY2(out->error, "the service accepted the call");
    QCOMPARE(out->error->status(), row.status);
    QCOMPARE(out->error->message(), row.message);
    // Compares the complete log: either exactly one entry, such as "toast:User not found", or
    // none. A second toast, or one from a setup request, fails the row.
    QCOMPARE(feedback.log, row.toast ? QStringList{QStringLiteral("toast:") + row.message} : QStringList());
}

void TestClientEndpoints::expiredSessionEndsIt()
{
    LocalStorage::save(QStringLiteral("token"), QStringLiteral("not-a-token"));
    const auto out = run(api::getFriendList());
    QVERIFY(out->error);
    QCOMPARE(out->error->kind(), RequestError::Unauthorized);
    // One "expired" entry and no toast: a token the service does not know is reported as the end
    // of the session and not as the failure of this one call.
    QCOMPARE(feedback.log, QStringList{QStringLiteral("expired")});
    // The useless token must be gone from storage, so later requests do not repeat it.
    QVERIFY(LocalStorage::get(QStringLiteral("token")).isNull());
}

void TestClientEndpoints::friendFlow()
{
    KAVREL_MUST(signIn(QStringLiteral("alice")));
    const QVariantMap erin = data(KAVREL_MUST(api::searchFriend("erin")));
    QCOMPARE(erin.value("is_friend"), QVariant(false));
    // Uses the id from the search reply, the way a user would reach it, so the two replies have to
    // agree on it.
    KAVREL_MUST(api::addFriend(erin.value("user_id").toString()));
    // The new contact comes after the seeded ones, and the list must hold nothing else.
    QCOMPARE(friendIds(), (QStringList{"2", "3", "4", "5"}));
    QCOMPARE(profile("5").value("is_friend"), QVariant(true));

    // Erin sees Alice as a contact, phone included, and was told by a notice.
    KAVREL_MUST(signIn(QStringLiteral("erin")));
    QCOMPARE(friendIds(), QStringList{"1"});
    QCOMPARE(profile("1").value("phone").toString(), QStringLiteral("13800000001"));
    // value(0) gives an empty map when there is no notice, so the title comparison fails cleanly.
    const QVariantMap notice = items(KAVREL_MUST(api::getNotifyList(1, 10, QString()))).value(0).toMap();
    QCOMPARE(notice.value("title").toString(), QStringLiteral("New contact"));
    QCOMPARE(notice.value("body").toMap().value("link").toString(), QStringLiteral("/pages/info?user_id=1"));

    // Deleting works from either side.
    KAVREL_MUST(api::deleteFriend("1"));
    KAVREL_MUST(signIn(QStringLiteral("alice")));
    // erin did the deleting, and alice's list must be back to the seeded three. Her view of the
    // phone number closes again at the same time.
    QCOMPARE(friendIds(), (QStringList{"2", "3", "4"}));
    QCOMPARE(profile("5").value("phone").toString(), QString());
    QCOMPARE(feedback.log, QStringList());
}

void TestClientEndpoints::groupFlowWithTips()
{
    // carol gets her own REST client and socket. Her connection stays open while the application's
    // client, which holds a single token, switches between alice, bob and carol.
    ServiceClient carolRest(f);
    const ServiceSession carol = carolRest.login(QStringLiteral("carol"), kPassword);
    PushClient carolPush(f, carol);
    // She must be listening before the group exists. A tip sent earlier would be kept as a missed
    // message, and the first wait below would not see it on the socket.
    QVERIFY(carolPush.open() && carolPush.subscribe());

    KAVREL_MUST(signIn(QStringLiteral("alice")));
    const QString id = data(KAVREL_MUST(api::postCreateGroup({"Trip", {"2", "3"}})))
                           .value("id")
                           .toString();
    const QJsonObject created = waitForTip(carolPush, id, QStringLiteral("%name% 创建了群聊"));
    QCOMPARE(created.value("group").toObject().value("name").toString(), QStringLiteral("Trip"));
    // user_id stays empty for a group message; the group is identified by group_id, which
    // waitForTip() has already matched.
    QCOMPARE(created.value("user_id").toString(), QString());

    // Alice makes Bob an administrator; Bob may now rename the group for everyone.
    KAVREL_MUST(api::putSetGroupAdmin({id, "2"}));
    KAVREL_MUST(signIn(QStringLiteral("bob")));
    QCOMPARE(data(KAVREL_MUST(api::getUserGroupInfo(id))).value("is_admin"), QVariant(true));
    KAVREL_MUST(api::postUpdateGroupName({id, "Trip 2"}));
    const QJsonObject renamed = tipContent(waitForTip(carolPush, id, QStringLiteral("%name% 修改群聊名称为 %value%")));
    QCOMPARE(renamed.value("params").toObject().value("name").toObject().value("text").toString(),
             QStringLiteral("Bob Li"));
    QCOMPARE(renamed.value("params").toObject().value("value").toString(), QStringLiteral("Trip 2"));
    // Besides the text, the tip names the changed field under "update", so a client can apply the
    // new title without asking for the group again.
    QCOMPARE(renamed.value("update").toObject().value("title").toString(), QStringLiteral("Trip 2"));

    // A group switch names its new state; while the group is muted only managers speak.
    KAVREL_MUST(api::postUpdateGroupStopChat({id, true}));
    const QJsonObject muted = tipContent(waitForTip(carolPush, id, QStringLiteral("%name% %value% 禁止发言")));
    QCOMPARE(muted.value("params").toObject().value("value").toString(), QStringLiteral("开启"));
    const QString whileMuted = newUuid();
    // carol is a plain member, so her message has to be answered with "fail" under its own uuid.
    // After the switch is turned back, the same kind of message goes through, which rules out
    // another cause.
    carolPush.send(QStringLiteral("chat"), textMessage(whileMuted, QString(), id));
    QVERIFY(!carolPush.waitForResponse(whileMuted, QStringLiteral("fail")).isEmpty());
    KAVREL_MUST(api::postUpdateGroupStopChat({id, false}));
    const QString spoken = newUuid();
    carolPush.send(QStringLiteral("chat"), textMessage(spoken, QString(), id));
    QVERIFY(!carolPush.waitForResponse(spoken, QStringLiteral("send")).isEmpty());

    // Carol, a plain member, may not rename it; the group stays as it is.
    KAVREL_MUST(signIn(QStringLiteral("carol")));
    const auto refused = run(api::postUpdateGroupName({id, "Carol's"}));
    QVERIFY(refused->error);
    QCOMPARE(refused->error->status(), 403);
    QCOMPARE(group(id).value("title").toString(), QStringLiteral("Trip 2"));
    // The refused rename above left its toast in the log, and the final comparison expects an
    // empty one.
    feedback.log.clear();

    // Dissolved: the members are told and nobody can write there any more.
    KAVREL_MUST(signIn(QStringLiteral("alice")));
    KAVREL_MUST(api::putStopGroup(id));
    QVERIFY(!waitForTip(carolPush, id, QStringLiteral("%name% 解散了群聊")).isEmpty());
    // A new uuid, so that the "fail" from the muted period cannot be taken for the answer to this
    // message.
    const QString uuid = newUuid();
    carolPush.send(QStringLiteral("chat"), textMessage(uuid, QString(), id));
    QVERIFY(!carolPush.waitForResponse(uuid, QStringLiteral("fail")).isEmpty());
    QCOMPARE(group(id).value("is_stop"), QVariant(true));
    QCOMPARE(feedback.log, QStringList());
}

void TestClientEndpoints::blacklistRefusesMessages()
{
    // bob speaks over a socket with his own session, while the application's client stays signed
    // in as alice for the whole test.
    ServiceClient bobRest(f);
    const ServiceSession bob = bobRest.login(QStringLiteral("bob"), kPassword);
    PushClient bobPush(f, bob);
    QVERIFY(bobPush.open() && bobPush.subscribe());

    KAVREL_MUST(signIn(QStringLiteral("alice")));
    KAVREL_MUST(api::friendAddToBlack("2"));
    QVERIFY(!friendIds().contains("2"));
    QCOMPARE(items(KAVREL_MUST(api::getFriendBlackList())).value(0).toMap().value("user_id").toString(),
             QStringLiteral("2"));

    // The message is addressed to user 1, who has just blocked the sender. The same message with a
    // new uuid is accepted after the unblock, so the block is what causes this "fail".
    const QString refused = newUuid();
    bobPush.send(QStringLiteral("chat"), textMessage(refused, QStringLiteral("1"), QString()));
    QVERIFY(!bobPush.waitForResponse(refused, QStringLiteral("fail")).isEmpty());

    KAVREL_MUST(api::friendRemoveFromBlack("2"));
    QVERIFY(friendIds().contains("2"));
    // Unblocking has to empty the blacklist as well as restore the contact.
    QCOMPARE(items(KAVREL_MUST(api::getFriendBlackList())).size(), 0);
    const QString accepted = newUuid();
    bobPush.send(QStringLiteral("chat"), textMessage(accepted, QStringLiteral("1"), QString()));
    QVERIFY(!bobPush.waitForResponse(accepted, QStringLiteral("send")).isEmpty());
    QCOMPARE(feedback.log, QStringList());
}

void TestClientEndpoints::formsSendTheirFieldsInOrder_data()
{
    // The path serves twice: its last segment selects the client function to call, and the whole
    // path picks the matching entries from the request log.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("login") << "/api/v1/user/login" << QStringList{"username", "password", "device_id", "push_token"};
    QTest::newRow("register") << "/api/v1/user/register"
                              << QStringList{"avatar",   "name",     "country_num",      "phone",
                                             "sms_code", "password", "confirm_password", "invite_code"};
    QTest::newRow("send sms") << "/api/v1/user/send_sms" << QStringList{"type", "country_num", "phone"};
    QTest::newRow("find password") << "/api/v1/user/find_password"
                                   << QStringList{"country_num", "phone", "code", "password", "confirm_password"};
    QTest::newRow("bind phone") << "/api/v1/user/user/bind_phone"
                                << QStringList{"password", "country_num", "phone", "code"};
    QTest::newRow("update password") << "/api/v1/user/user/update_password"
                                     << QStringList{"old_password", "password", "confirm_password"};
    QTest::newRow("remark") << "/api/v1/user/friend/remark" << QStringList{"user_id", "name", "tag", "phone", "remark"};
    QTest::newRow("create group") << "/api/v1/user/chat/create_group" << QStringList{"title", "members"};
}

// The service reads the fields in the order the body holds them: they go out as each
// form lists them.
void TestClientEndpoints::formsSendTheirFieldsInOrder()
{
    QFETCH(QString, path);
    QFETCH(QStringList, order);
    KAVREL_MUST(signIn(QStringLiteral("alice")));
    // Must come after the sign-in. That login posts to the path of the "login" row, and its four
    // field names would otherwise be collected as well, giving eight instead of four.
    f.service.clearLogs();
    // Used by the remark branch just to look values up by name. A QVariantMap sorts its keys, so
    // it could not serve as a source for the order being tested.
    QVariantMap form;
    for (const QString &name : order)
        form.insert(name, QStringLiteral("1"));
    // Takes the text after the last slash: "/api/v1/user/user/bind_phone" gives "bind_phone". A
    // new row needs a branch below. Without one it would call friendSetRemark(), nothing would be
    // logged under its path, and the comparison would fail.
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // The results of these calls are ignored, since nearly empty forms may well be refused. What
    // counts is the request the service recorded, and empty fields must be part of it too.
    if (last == QLatin1String("login"))
        run(api::postLogin({}));
    else if (last == QLatin1String("register"))
        run(api::postRegister({}));
    else if (last == QLatin1String("send_sms"))
        run(api::postSendSms({.type = QStringLiteral("1")}));
    else if (last == QLatin1String("find_password"))
        run(api::postFindPassword({}));
    else if (last == QLatin1String("bind_phone"))
        run(api::bindPhone({}));
    else if (last == QLatin1String("update_password"))
        run(api::updatePassword({}));
    else if (last == QLatin1String("create_group"))
        run(api::postCreateGroup({QStringLiteral("1"), {QStringLiteral("1")}}));
    else
        run(api::friendSetRemark({.userId = form.value("user_id").toString(),
                                  .name = form.value("name").toString(),
                                  .tag = form.value("tag").toString(),
                                  .phone = form.value("phone").toString(),
                                  .remark = form.value("remark").toString()}));
    feedback.log.clear();
    QStringList sent;
    // Collects the names from all entries with this path, in the order received. A request sent
    // twice would double the list and fail, just as a missing, extra or misplaced field would.
    for (const QJsonValue &entry : f.service.requestLog()) {
        if (entry.toObject().value(QStringLiteral("path")).toString() != path)
            continue;
        for (const QJsonValue &field : entry.toObject().value(QStringLiteral("fields")).toArray())
            sent << field.toObject().value(QStringLiteral("name")).toString();
    }
    QCOMPARE(sent, order);
}

// Starts a QCoreApplication, so no display is needed; QImage can draw and save without a GUI
// application. The class is declared in this .cpp, so its generated moc code has to be included
// below.
QTEST_GUILESS_MAIN(TestClientEndpoints)
#include "tst_client_endpoints.moc"
