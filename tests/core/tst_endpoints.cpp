// The endpoint functions against an in-process HTTPS server: every function's method,
// path and toast setting, and the fields, encryption and ids of representative ones.

#include "RestTestServer.h"

#include "core/VymEncrypt.h"
#include "core/api/Api_p.h"

#include <QTemporaryDir>

using namespace rest_test;

namespace {

struct Endpoint
{
    const char *name;
    std::function<QCoro::Task<api::Reply>()> call;
    QByteArray method;
    QString path;
    bool toast; // a plain failure shows a toast
};

const QString kId = QStringLiteral("42");
QString g_file; // a small file for the uploads

const QList<Endpoint> &endpoints()
{
    static const QList<Endpoint> all = [] {
        const RemarkForm form{.userId = QStringLiteral("1")};
        const api::PageQuery page{QStringLiteral("x"), 1, 5};
        const api::GroupSwitch setting{kId, true};
        const api::GroupText text{kId, QStringLiteral("x")};
        const api::GroupMembers members{kId, {QStringLiteral("3")}};
        const api::GroupMember member{kId, QStringLiteral("3")};
        QList<Endpoint> e{
            // index
            {"postLogin", [] { return api::postLogin({}); }, "POST", "login", true},
            {"postRegister", [] { return api::postRegister({}); }, "POST", "register", true},
            {"postSendSms", [] { return api::postSendSms({.type = QStringLiteral("register")}); }, "POST",
             "send_sms", true},
            {"postFindPassword", [] { return api::postFindPassword({}); }, "POST", "find_password", true},
            {"uploadRegisterAvatar", [] { return api::uploadRegisterAvatar(g_file); }, "POST", "upload_avatar", true},
            // user
            {"userInfo", [] { return api::userInfo(false); }, "GET", "user/info", false},
            {"userLogout", [] { return api::userLogout(); }, "GET", "user/logout", true},
            {"getDevices", [] { return api::getDevices(); }, "GET", "user/devices", true},
            {"removeDevice", [] { return api::removeDevice(kId); }, "DELETE", "user/devices/42", true},
            {"updateName", [] { return api::updateName(QStringLiteral("x")); }, "POST", "user/update_name", true},
            {"updateUserName", [] { return api::updateUserName(QStringLiteral("x")); }, "POST", "user/update_username", true},
            {"updateHomepage", [] { return api::updateHomepage(QStringLiteral("x")); }, "POST", "user/update_homepage", true},
            {"updateBio", [] { return api::updateBio(QStringLiteral("x")); }, "POST", "user/update_bio", true},
            {"uploadUserAvatar", [] { return api::uploadUserAvatar(g_file); }, "POST", "user/upload_avatar", true},
            {"updatePassword", [] { return api::updatePassword({}); }, "POST", "user/update_password", true},
            {"bindPhone", [] { return api::bindPhone({}); }, "POST", "user/bind_phone", true},
            {"removeUser", [] { return api::removeUser(QStringLiteral("x")); }, "POST", "user/remove", true},
            {"updateSettings", [] { return api::updateSettings(QStringLiteral("x"), 1); }, "POST", "user/settings", true},
            // friend
            {"getFriendList", [] { return api::getFriendList(); }, "GET", "friend/list", false},
            {"getFriendBlackList", [] { return api::getFriendBlackList(); }, "GET", "friend/black_list", false},
            {"friendInfo", [] { return api::friendInfo(kId); }, "GET", "friend/info/42", false},
            {"searchFriend", [] { return api::searchFriend(QStringLiteral("x")); }, "POST", "friend/search", true},
            {"addFriend", [] { return api::addFriend(kId); }, "POST", "friend/add", true},
            {"deleteFriend", [] { return api::deleteFriend(kId); }, "DELETE", "friend/delete/42", true},
            {"friendAddToBlack", [] { return api::friendAddToBlack(kId); }, "PUT", "friend/black/42", true},
            {"friendRemoveFromBlack", [] { return api::friendRemoveFromBlack(kId); }, "PUT", "friend/black_out/42",
             true},
            {"friendSetTop", [] { return api::friendSetTop(kId); }, "PUT", "friend/top/42", true},
            {"friendCancelTop", [] { return api::friendCancelTop(kId); }, "PUT", "friend/cancel_top/42", true},
            {"friendSetRemind", [] { return api::friendSetRemind(kId); }, "PUT", "friend/remind/42", true},
            {"friendCancelRemind", [] { return api::friendCancelRemind(kId); }, "PUT", "friend/cancel_remind/42", true},
            {"friendSetRemark", [=] { return api::friendSetRemark(form); }, "POST", "friend/remark", true},
            // chat
            {"getGroupList", [=] { return api::getGroupList(page); }, "GET", "chat/group_list", false},
            {"postCreateGroup", [] { return api::postCreateGroup({QStringLiteral("x"), {}}); }, "POST", "chat/create_group", false},
            {"getGroupInfo", [] { return api::getGroupInfo(kId); }, "GET", "chat/group/42", false},
            {"getGroupSimpleInfo", [] { return api::getGroupSimpleInfo(kId); }, "GET", "chat/group_simple_info/42",
             true},
            {"getUserGroupInfo", [] { return api::getUserGroupInfo(kId); }, "GET", "chat/user_group/42", false},
            {"getGroupMembers", [=] { return api::getGroupMembers({kId, page}); }, "GET", "chat/group_members", true},
            {"postInviteJoinGroup", [=] { return api::postInviteJoinGroup(members); }, "POST", "chat/invite_join_group",
             true},
            {"putJoinGroup", [] { return api::putJoinGroup(kId); }, "PUT", "chat/join_group/42", true},
            {"putOutGroup", [] { return api::putOutGroup(kId); }, "PUT", "chat/out_group/42", true},
            {"putStopGroup", [] { return api::putStopGroup(kId); }, "PUT", "chat/stop_group/42", true},
            {"deleteGroupMembers", [=] { return api::deleteGroupMembers(members); }, "DELETE", "chat/group_member", false},
            {"putSetGroupAdmin", [=] { return api::putSetGroupAdmin(member); }, "PUT", "chat/set_group_admin", true},
            {"putCancelGroupAdmin", [=] { return api::putCancelGroupAdmin(member); }, "PUT", "chat/cancel_group_admin",
             true},
            {"postSetGroupMemberStopChat", [=] { return api::postSetGroupMemberStopChat({kId, true, QStringLiteral("3")}); }, "POST",
             "chat/member_stop_chat", true},
            {"postUpdateGroupAllowInvite", [=] { return api::postUpdateGroupAllowInvite(setting); }, "POST",
             "chat/allow_invite", true},
            {"postUpdateGroupStopChat", [=] { return api::postUpdateGroupStopChat(setting); }, "POST", "chat/stop_chat",
             true},
            {"postUpdateGroupNeedValidate", [=] { return api::postUpdateGroupNeedValidate(setting); }, "POST",
             "chat/need_validate", true},
            {"postUpdateGroupCanAddFriend", [=] { return api::postUpdateGroupCanAddFriend(setting); }, "POST",
             "chat/can_add_friend", true},
            {"postUpdateGroupShowNick", [=] { return api::postUpdateGroupShowNick(setting); }, "POST", "chat/show_nick",
             true},
            {"postUpdateGroupIsTop", [=] { return api::postUpdateGroupIsTop(setting); }, "POST", "chat/is_top", true},
            {"postUpdateGroupRemind", [=] { return api::postUpdateGroupRemind(setting); }, "POST", "chat/remind", true},
            {"postUpdateGroupNick", [=] { return api::postUpdateGroupNick(text); }, "POST", "chat/nick", true},
            {"postUpdateGroupName", [=] { return api::postUpdateGroupName(text); }, "POST", "chat/update_group_name",
             true},
            {"postUpdateGroupRemarkTitle", [=] { return api::postUpdateGroupRemarkTitle(text); }, "POST", "chat/title",
             true},
            {"uploadGroupAvatar", [] { return api::uploadGroupAvatar(kId, g_file); }, "POST",
             "chat/update_group_logo/42", true},
            {"offlineMessage", [] { return api::offlineMessage(); }, "GET", "chat/message", false},
            {"uploadChatFile", [] { return api::uploadChatFile(g_file); }, "POST", "chat/upload", true},
            // mp, notify, app_tool, app
            {"getMyAppCommonly", [] { return api::getMyAppCommonly(); }, "GET", "mp/commonly", false},
            {"getMyAppFavorite", [] { return api::getMyAppFavorite(QStringLiteral("0"), 5); }, "GET", "mp/my_favorite", false},
            {"getNotifyList", [] { return api::getNotifyList(1, 5, QString()); }, "GET", "notify/list", false},
            {"appToolsWorkScreen", [] { return api::appToolsWorkScreen(); }, "GET", "app_tool/work_screen", false},
            {"checkAppUpdate", [] { return api::checkAppUpdate(); }, "GET", "app/check_update", true},
        };
        for (Endpoint &x : e)
            x.path = QStringLiteral("/api/v1/user/") + x.path;
        return e;
    }();
    return all;
}

QByteArray privateKey()
{
    QFile f(dataDir() + QStringLiteral("/crypto/private_pkcs8.pem"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("private key fixture missing");
    return f.readAll();
}

// The plain text of a field the client encrypted with the service key.
QString decrypt(const QString &base64)
{
    return QString::fromUtf8(Crypto::rsaDecrypt(privateKey(), Crypto::fromBase64Strict(base64)));
}

} // namespace

class TestEndpoints : public QObject
{
    Q_OBJECT

private:
    Server *server = nullptr;
    FakeFeedback feedback;
    QTemporaryDir tmp;

private slots:
    void initTestCase()
    {
        prepareClient();
        server = new Server;
        server->becomeService();
        VymEncrypt::resetForTest();
        RequestFeedback::set(&feedback);
        g_file = tmp.filePath(QStringLiteral("photo.png"));
        QFile f(g_file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("png-bytes");
    }

    void cleanupTestCase()
    {
        RequestFeedback::set(nullptr);
        delete server;
    }

    void init()
    {
        feedback = FakeFeedback();
        server->requests.clear();
        server->held.clear();
        server->handler = nullptr;
        LocalStorage::save(QStringLiteral("token"), QStringLiteral("tok-123"));
    }

    void everyEndpoint_data()
    {
        QTest::addColumn<int>("index");
        const auto &all = endpoints();
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(all[i].name) << i;
    }

    // Method, path and whether a plain failure toasts, for all 63 request functions.
    void everyEndpoint()
    {
        QFETCH(int, index);
        const Endpoint &e = endpoints().at(index);
        server->handler = [](const Recorded &) { return json(400, R"({"message":"Refused"})"); };
        auto out = run(e.call());
        QVERIFY(out->error);
        QCOMPARE(out->error->message(), QStringLiteral("Refused"));
        QCOMPARE(server->requests.size(), 1);
        QCOMPARE(server->requests.first().method, e.method);
        QCOMPARE(server->requests.first().path, e.path);
        QCOMPARE(feedback.log, e.toast ? QStringList{"toast:Refused"} : QStringList{});
    }

    void tableIsComplete()
    {
        QCOMPARE(endpoints().size(), 63);
        QSet<QString> paths;
        for (const Endpoint &e : endpoints())
            paths.insert(QString::fromLatin1(e.method) + e.path);
        QCOMPARE(paths.size(), 63);
    }

    void formsAndQueries_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QVariantMap>("fields"); // name -> QStringList
        QTest::newRow("create group: members one field each")
            << 0 << QByteArray() << QVariantMap{{"title", QStringList{"Trip"}}, {"members", QStringList{"7", "8"}}};
        QTest::newRow("group without members sends no members field")
            << 1 << QByteArray() << QVariantMap{{"title", QStringList{"Solo"}}};
        QTest::newRow("mute a member: boolean value")
            << 2 << QByteArray()
            << QVariantMap{{"id", QStringList{"9"}}, {"user_id", QStringList{"3"}}, {"value", QStringList{"true"}}};
        QTest::newRow("group list: query string")
            << 3 << QByteArray("keyword=a%20b&page=1&pagesize=5") << QVariantMap{};
        QTest::newRow("delete members: DELETE with a body")
            << 4 << QByteArray() << QVariantMap{{"group_id", QStringList{"9"}}, {"members", QStringList{"3", "4"}}};
        QTest::newRow("remark form as given") << 5 << QByteArray()
                                              << QVariantMap{{"user_id", QStringList{"3"}},
                                                             {"name", QStringList{"Bo"}},
                                                             {"tag", QStringList{""}},
                                                             {"phone", QStringList{"+86 1"}},
                                                             {"remark", QStringList{"r"}}};
        QTest::newRow("group switch: no user id")
            << 7 << QByteArray() << QVariantMap{{"id", QStringList{"9"}}, {"value", QStringList{"false"}}};
        QTest::newRow("members page: query string")
            << 8 << QByteArray("group_id=9&keyword=Bo&page=2&pagesize=40") << QVariantMap{};
        QTest::newRow("login fields pass through, the empty ones too")
            << 6 << QByteArray()
            << QVariantMap{{"username", QStringList{"ann"}},
                           {"password", QStringList{"cipher"}},
                           {"device_id", QStringList{""}},
                           {"push_token", QStringList{""}}};
    }

    void formsAndQueries()
    {
        QFETCH(int, which);
        QFETCH(QByteArray, query);
        QFETCH(QVariantMap, fields);
        std::shared_ptr<Outcome<api::Reply>> out;
        switch (which) {
        case 0:
            out = run(api::postCreateGroup({"Trip", {"7", "8"}}));
            break;
        case 1:
            out = run(api::postCreateGroup({"Solo", {}}));
            break;
        case 2:
            out = run(api::postSetGroupMemberStopChat({"9", true, "3"}));
            break;
        case 3:
            out = run(api::getGroupList({"a b", 1, 5}));
            break;
        case 4:
            out = run(api::deleteGroupMembers({"9", {"3", "4"}}));
            break;
        case 5: {
            // A null tag is sent, as an empty field.
            const RemarkForm remark{.userId = "3", .name = "Bo", .tag = QString(), .phone = "+86 1", .remark = "r"};
            out = run(api::friendSetRemark(remark));
            break;
        }
        case 6:
            out = run(api::postLogin({.username = "ann", .password = "cipher"}));
            break;
        case 7:
            out = run(api::postUpdateGroupStopChat({"9", false}));
            break;
        case 8:
            out = run(api::getGroupMembers({"9", {"Bo", 2, 40}}));
            break;
        }
        QVERIFY(out->value);
        const Recorded &r = server->requests.last();
        QCOMPARE(r.rawQuery, query);
        const QByteArrayList sent = r.fieldNames();
        QCOMPARE(QSet<QByteArray>(sent.cbegin(), sent.cend()).size(), fields.size());
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            QCOMPARE(r.field(it.key().toUtf8()), it.value().toStringList());
    }

    void replyOfABody_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("isRecord");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QVariant>("lastPage");
        QTest::newRow("a record") << QByteArray(R"({"message":"ok","status":"success","data":{"file":"/f/a.png"}})")
                                  << "ok" << "success" << true << 0 << QVariant();
        QTest::newRow("a page of rows") << QByteArray(R"({"data":[{"id":1},{"id":2}],"meta":{"last_page":3}})") << ""
                                        << "" << false << 2 << QVariant(3);
        QTest::newRow("meta without its last page")
            << QByteArray(R"({"data":[],"meta":{"total":0}})") << "" << "" << false << 0 << QVariant();
        QTest::newRow("no data, refused in a 2xx")
            << QByteArray(R"({"status":"error","message":"No"})") << "No" << "error" << false << 0 << QVariant();
    }

    // What the callers read of a reply, taken from the body the service sent.
    void replyOfABody()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(QString, status);
        QFETCH(bool, isRecord);
        QFETCH(int, rows);
        QFETCH(QVariant, lastPage);
        server->handler = [body](const Recorded &) { return json(200, body); };
        auto out = run(api::getFriendList());
        QVERIFY(out->value);
        const api::Reply &r = *out->value;
        QCOMPARE(r.message, message);
        QCOMPARE(r.status, status);
        QCOMPARE(r.record().has_value(), isRecord);
        QCOMPARE(r.rows().size(), rows);
        QCOMPARE(r.lastPage.isValid(), lastPage.isValid());
        if (lastPage.isValid())
            QCOMPARE(r.lastPage.toInt(), lastPage.toInt());
        if (isRecord)
            QCOMPARE(r.fileAddress(), QStringLiteral("/f/a.png"));
    }

    void sendSmsEncryptsTheType()
    {
        auto out = run(api::postSendSms({.type = "register", .countryNum = "86", .phone = "13800000000"}));
        QVERIFY(out->value);
        const Recorded &r = server->requests.last();
        QCOMPARE(r.fieldNames(), (QByteArrayList{"type", "country_num", "phone"}));
        const QString cipher = r.field("type").value(0);
        QVERIFY(cipher != QLatin1String("register"));
        QCOMPARE(decrypt(cipher), QStringLiteral("register"));
        QCOMPARE(r.field("phone"), QStringList{"13800000000"});
    }

    void bindPhoneEncryptsThePassword()
    {
        auto out = run(api::bindPhone({.password = "secret1", .countryNum = "86", .phone = "1", .code = "1234"}));
        QVERIFY(out->value);
        const Recorded &r = server->requests.last();
        QCOMPARE(r.fieldNames(), (QByteArrayList{"password", "country_num", "phone", "code"}));
        QCOMPARE(decrypt(r.field("password").value(0)), QStringLiteral("secret1"));
        QCOMPARE(r.field("code"), QStringList{"1234"});
    }

    // A registration or recovery without a dial code goes as "86".
    void dialCodeDefaultsTo86()
    {
        api::Registration registration;
        registration.countryNum.clear();
        QVERIFY(run(api::postRegister(registration))->value);
        QCOMPARE(server->requests.last().field("country_num"), QStringList{"86"});
        api::PasswordReset reset;
        reset.countryNum = QStringLiteral("852");
        QVERIFY(run(api::postFindPassword(reset))->value);
        QCOMPARE(server->requests.last().field("country_num"), QStringList{"852"});
    }

    void updatePasswordSendsExactlyThreeEncryptedFields()
    {
        auto out = run(api::updatePassword({.oldPassword = "old", .password = "new1", .confirmPassword = "new1"}));
        QVERIFY(out->value);
        const Recorded &r = server->requests.last();
        QByteArrayList names = r.fieldNames();
        std::sort(names.begin(), names.end());
        QCOMPARE(names, (QByteArrayList{"confirm_password", "old_password", "password"}));
        QCOMPARE(decrypt(r.field("old_password").value(0)), QStringLiteral("old"));
        QCOMPARE(decrypt(r.field("password").value(0)), QStringLiteral("new1"));
        QCOMPARE(decrypt(r.field("confirm_password").value(0)), QStringLiteral("new1"));
    }

    void removeUserSendsOnlyThePassword()
    {
        auto out = run(api::removeUser(QStringLiteral("pw")));
        QVERIFY(out->value);
        const Recorded &r = server->requests.last();
        QCOMPARE(r.fieldNames(), QByteArrayList{"password"});
        QCOMPARE(decrypt(r.field("password").value(0)), QStringLiteral("pw"));
    }

    void registerAvatarSendsFileAndEncryptedType()
    {
        auto out = run(api::uploadRegisterAvatar(g_file));
        QVERIFY(out->value);
        const Recorded &r = server->requests.last();
        QVERIFY(r.file("file"));
        QCOMPARE(r.file("file")->fileName, QByteArray("photo.png"));
        QCOMPARE(r.file("file")->data, QByteArray("png-bytes"));
        QCOMPARE(decrypt(r.field("type").value(0)), QStringLiteral("avatar"));
    }

    void encryptionFailureSendsNothing()
    {
        qputenv("KAVREL_PUBLIC_KEY", QFile::encodeName(tmp.filePath(QStringLiteral("no-such-key.pem"))));
        Config::reload();
        VymEncrypt::resetForTest();
        auto sms = run(api::postSendSms({.type = "register"}));
        auto removal = run(api::removeUser(QStringLiteral("pw")));
        server->becomeService();
        VymEncrypt::resetForTest();
        QVERIFY(sms->error);
        QVERIFY(removal->error);
        QCOMPARE(int(sms->error->kind()), int(RequestError::Invalid));
        QVERIFY(server->requests.isEmpty());
    }

    void idsAreOneSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path"); // empty: refused before sending
        QTest::newRow("plain") << "42"
                               << "/api/v1/user/friend/info/42";
        QTest::newRow("slash and space") << "a/b c"
                                         << "/api/v1/user/friend/info/a%2Fb%20c";
        QTest::newRow("query and fragment") << "1?x=2#y"
                                            << "/api/v1/user/friend/info/1%3Fx%3D2%23y";
        QTest::newRow("non-ASCII") << "é"
                                   << "/api/v1/user/friend/info/%C3%A9";
        QTest::newRow("parent segment") << ".."
                                        << "";
        QTest::newRow("current segment") << "."
                                         << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void idsAreOneSegment()
    {
        QFETCH(QString, id);
        QFETCH(QString, path);
        auto out = run(api::friendInfo(id));
        if (path.isEmpty()) {
            QVERIFY(out->error);
            QCOMPARE(int(out->error->kind()), int(RequestError::Invalid));
            QVERIFY(server->requests.isEmpty());
        } else {
            QVERIFY(out->value);
            QCOMPARE(server->requests.last().path, path);
        }
    }

    void userInfoPassesIgnoreNotLogin_data()
    {
        QTest::addColumn<bool>("ignoreNotLogin");
        QTest::addColumn<bool>("sessionCleared");
        QTest::newRow("start-up lookup keeps the session") << true << false;
        QTest::newRow("ordinary lookup ends it") << false << true;
    }

    void userInfoPassesIgnoreNotLogin()
    {
        QFETCH(bool, ignoreNotLogin);
        QFETCH(bool, sessionCleared);
        server->handler = [](const Recorded &) { return json(401, R"({"message":"Unauthenticated."})"); };
        auto out = run(api::userInfo(ignoreNotLogin));
        QVERIFY(out->error);
        QCOMPARE(int(out->error->kind()), int(RequestError::Unauthorized));
        QCOMPARE(LocalStorage::get(QStringLiteral("token")).isNull(), sessionCleared);
        QCOMPARE(feedback.log, sessionCleared ? QStringList{"expired"} : QStringList{});
    }

    void chatUploadsOfOnePathShareOneRequest()
    {
        server->handler = [](const Recorded &) {
            Reply r;
            r.mode = Reply::Hold;
            return r;
        };
        const QString other = tmp.filePath(QStringLiteral("other.bin"));
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();

        QVERIFY(!api::isFileUploading(g_file));
        auto first = start(api::uploadChatFile(g_file));
        auto second = start(api::uploadChatFile(g_file));
        auto third = start(api::uploadChatFile(other));
        QVERIFY(api::isFileUploading(g_file));
        QTRY_COMPARE(server->held.size(), std::size_t(2)); // one per path
        const int firstIndex = server->held[0].request.file("file")->fileName == "photo.png" ? 0 : 1;
        server->release(firstIndex, json(200, R"({"data":{"file":"/f/1.png","thumb_file":"/f/1t.png"}})"));
        QTRY_VERIFY(first->done && second->done);
        QVERIFY(first->value && second->value);
        QCOMPARE(*first->value, *second->value);
        QCOMPARE(second->value->fileAddress(), QStringLiteral("/f/1.png"));
        QVERIFY(!api::isFileUploading(g_file));
        QVERIFY(api::isFileUploading(other));
        server->release(1 - firstIndex, json(500, R"({"message":"Disk full"})"));
        QTRY_VERIFY(third->done);
        QVERIFY(third->error);
        QVERIFY(!api::isFileUploading(other)); // removed on failure too
        QCOMPARE(server->requests.size(), 2);
    }
};

QTEST_MAIN(TestEndpoints)
#include "tst_endpoints.moc"
