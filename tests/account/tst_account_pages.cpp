// The account pages' logic against the local service: the removal's whole teardown,
// the settings schema, the device titles, the wallet amounts, the character limit of
// the shared input field, and what the forms write to the console.
#include "SignInFixture.h"

#include "account/pages/AccountPages_p.h"
#include "core/AppNotifier.h"
#include "core/AppWindowListener.h"
#include "shell/ShellHelpers_p.h"
#include "core/UI.h"
#include "core/WindowControl.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace signin;

namespace {

// An invalid value leaves the "value" key out altogether, which is how the "absent" row of
// settingSwitch_data() differs from the "empty" one.
QVariantMap option(const QVariant &value, const QString &type = QStringLiteral("switch"))
{
    QVariantMap o{{QStringLiteral("type"), type},
                  {QStringLiteral("title"), QStringLiteral("T")},
                  {QStringLiteral("value_title"), QStringLiteral("On")}};
    if (value.isValid())
        o.insert(QStringLiteral("value"), value);
    return o;
}

QVariantMap group(const QString &title, const QVariantMap &options)
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("options"), options}};
}

// Looks the option up by name in group g. QList::value() gives a default group when g is out of
// range, so a missing group or name ends in a default SettingOption and the caller's comparison
// decides, with no index out of bounds.
SettingOption optionRow(const QList<SettingGroup> &groups, int g, const QString &name)
{
    for (const SettingOption &o : groups.value(g).options)
        if (o.name == name)
            return o;
    return {};
}

// A tray that does nothing and reports itself as not shown, so initTray() can run on a machine
// without a desktop tray.
class CountingTray : public Tray
{
public:
    void setIcon(const QString &) override {}
    void setToolTip(const QString &) override {}
    void setMenu(const QList<TrayMenuItem> &) override {}
    void show() override {}
    bool isShown() const override { return false; }
};

} // namespace

// One SignInWorld serves all the cases. init() signs out and clears the logs before each, so a
// case that needs a session logs in itself. The service keeps its users between cases: what a case
// changes there stays changed, and removal() uses up erin for good.
class TstAccountPages : public QObject
{
    Q_OBJECT

private:
    SignInWorld w;

    // Signs in with a real reply of the service, then waits up to 10 s for the channel, because
    // login() finishing does not by itself mean that the socket is open.
    void loginAs(const QString &username)
    {
        QCoro::waitFor(UserAction::login(w.loginReply(username)));
        QVERIFY(QTest::qWaitFor([] { return SocketService::isOpen(); }, 10000));
    }

    // How many times the login page was pushed on the root navigator.
    int loginPushes(const QSignalSpy &spy) const
    {
        // The spy has to exist before the pushes it should count. Its first argument is the pushed
        // entry; pushes of other paths are passed over.
        int n = 0;
        for (const QList<QVariant> &args : spy) {
            auto *entry = args.value(0).value<NavEntry *>();
            if (entry && entry->path() == QLatin1String("/pages/login"))
                ++n;
        }
        return n;
    }

    // Scripts one refusal for that path. It answers a single request: in settingSave() the second
    // call, right after the refused one, reaches the service and succeeds. One that was not used
    // is dropped by reset() before the next case.
    void scriptFailure(const QString &path, int status)
    {
        LocalService::ScriptedReply s;
        s.path = path;
        s.status = status;
        s.body = {{QStringLiteral("message"), QStringLiteral("Refused")}};
        w.fixture.service.scriptReply(s);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(w.start());
        // Set before any case calls initTray(), so that no real tray is made.
        AppWindowListener::getInstance()->setTrayFactory([] { return std::make_unique<CountingTray>(); });
    }
    void cleanupTestCase() { w.stop(); }
    void init()
    {
        w.reset();
        // Cleared last, so that requests made while signing out are not left in the log either.
        w.fixture.service.clearLogs();
    }

    // A wrong password keeps everything; the right one removes the account, its file
    // and the channel for good, keeps the tray icon (only a logout removes it), and
    // opens the login page once.
    void removal()
    {
        loginAs(QStringLiteral("erin"));
        AppWindowListener::getInstance()->initTray();
        QVERIFY(AppWindowListener::getInstance()->trayInited());
        // The path and the id are read while erin is signed in. After the removal the record is
        // empty, and the checks below still need both.
        const QString path = ImDb::openPath();
        const QString erinId = UserAction::info().id;
        QVERIFY(QFileInfo::exists(path));

        // A refusal comes back as false and not as an exception, so waiting on the task directly
        // is fine here.
        QVERIFY(!QCoro::waitFor(AccountPages::submitRemove(QStringLiteral("wrong"))));
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(Global::instance()->isLogin());
        QVERIFY(!UI::instance()->loading());

        // Both spies start after the login and the refused attempt. The socket that loginAs()
        // opened is therefore not counted, and one socketOpened from here on would be a reconnect.
        QSignalSpy pushes(AppRouter::rootNavigator(), &Navigator::didPush);
        QSignalSpy opened(&w.fixture.service, &LocalService::socketOpened);
        QVERIFY(QCoro::waitFor(AccountPages::submitRemove(kPassword)));
        QVERIFY(!QFileInfo::exists(path));
        // No file for an empty user id may appear beside the removed one, as could happen if
        // something opened the database again after the record was cleared.
        QVERIFY(!QFileInfo::exists(QFileInfo(path).dir().filePath(ImDb::fileNameFor(QString()))));
        QVERIFY(SignInWorld::sessionKeysGone());
        QVERIFY(Global::instance()->userInfo().isEmpty());
        QVERIFY(AppWindowListener::getInstance()->trayInited());
        QVERIFY(!UserAction::retryPending());
        QVERIFY(SocketService::closedByUser);
        QVERIFY(!UI::instance()->loading());
        // The change of route may come after the task has ended, so it is polled.
        QTRY_COMPARE(AppRouter::pathList(), QStringList{QStringLiteral("/pages/login")});
        QCOMPARE(w.fixture.service.socketCount(erinId), 0);

        // Later: no reconnect, no second login page.
        for (int i = 0; i < 5; ++i) {
            // Five calls with 100 ms between them make 500 ms, while start() sets the reconnect
            // delay to 100 ms. A reconnect that the removal failed to prevent would have time to
            // show in the spy.
            SocketService::liveManager();
            QTest::qWait(100);
        }
        QCOMPARE(opened.count(), 0);
        QCOMPARE(loginPushes(pushes), 1);
        QCOMPARE(AppRouter::pathList(), QStringList{QStringLiteral("/pages/login")});
    }

    // A 401 on the removal request fails the removal: the file stays, the session ends
    // as a refused session does, and the login page opens once.
    void removalRefusedSession()
    {
        loginAs(QStringLiteral("dave"));
        const QString path = ImDb::openPath();
        QSignalSpy pushes(AppRouter::rootNavigator(), &Navigator::didPush);
        // The password sent below is the right one, so the scripted 401 is what makes the removal
        // fail.
        scriptFailure(QStringLiteral("/api/v1/user/user/remove"), 401);
        QVERIFY(!QCoro::waitFor(AccountPages::submitRemove(kPassword)));
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(!Global::instance()->isLogin());
        QVERIFY(!UI::instance()->loading());
        QTRY_COMPARE(AppRouter::pathList(), QStringList{QStringLiteral("/pages/login")});
        // The first login page is already there. The 300 ms give a second one time to be pushed
        // before the count is taken.
        QTest::qWait(300);
        QCOMPARE(loginPushes(pushes), 1);
    }

    void settingSwitch_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("on");
        // The rows pin down both the text and its type. "1 " with a blank is off, so nothing is
        // trimmed, and the number 1 is off too, although QVariant(1).toString() would give "1".
        QTest::newRow("1") << QVariant(QStringLiteral("1")) << true;
        QTest::newRow("0") << QVariant(QStringLiteral("0")) << false;
        QTest::newRow("empty") << QVariant(QString()) << false;
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("1 with a blank") << QVariant(QStringLiteral("1 ")) << false;
        QTest::newRow("true") << QVariant(QStringLiteral("true")) << false;
        QTest::newRow("number 1") << QVariant(1) << false;
    }

    // Only the exact text "1" shows a switch on.
    void settingSwitch()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, on);
        const QVariantMap user{
            {QStringLiteral("settings"),
             QVariantList{group(QStringLiteral("G"), {{QStringLiteral("new_msg_push"), option(value)}})}}};
        // Takes the whole way from the user's JSON through UserInfo to the row, as the settings
        // page gets it.
        QCOMPARE(optionRow(AccountPages::settingGroups(UserInfo::fromJson(user)), 0, QStringLiteral("new_msg_push")).on,
                 on);
    }

    // No "settings", or not a list: no groups. A group without options has no rows.
    // An option in two groups is switched in both; the others keep their values.
    void settingSchema()
    {
        QVERIFY(AccountPages::settingGroups(UserInfo()).isEmpty());
        QVERIFY(AccountPages::settingGroups(UserInfo::fromJson({{QStringLiteral("settings"), QStringLiteral("x")}})).isEmpty());

        // "new_msg_push" stands in A and again in B, and the group between them has no "options"
        // key. That group must keep its place, so A is at index 0, "Empty" at 1 and B at 2, which
        // are the indexes used below.
        const QVariantMap user{
            {QStringLiteral("settings"),
             QVariantList{
                 group(QStringLiteral("A"), {{QStringLiteral("new_msg_push"), option(QStringLiteral("1"))},
                                             {QStringLiteral("open_remind_sound"), option(QStringLiteral("1"))}}),
                 QVariantMap{{QStringLiteral("title"), QStringLiteral("Empty")}},
                 group(QStringLiteral("B"),
                       {{QStringLiteral("new_msg_push"), option(QStringLiteral("1"))},
                        {QStringLiteral("level"), option(QStringLiteral("3"), QStringLiteral("text"))}}),
             }}};
        QList<SettingGroup> groups = AccountPages::settingGroups(UserInfo::fromJson(user));
        QCOMPARE(groups.size(), 3);
        QVERIFY(groups[1].options.isEmpty());
        QCOMPARE(optionRow(groups, 2, QStringLiteral("level")).type, QStringLiteral("text"));

        // The option is found by name alone, so the one call has to change it at index 0 and at
        // index 2. Both the raw value and the derived on flag must follow.
        groups = AccountPages::withOptionValue(groups, QStringLiteral("new_msg_push"), QStringLiteral("0"));
        QVERIFY(!optionRow(groups, 0, QStringLiteral("new_msg_push")).on);
        QVERIFY(!optionRow(groups, 2, QStringLiteral("new_msg_push")).on);
        QCOMPARE(optionRow(groups, 2, QStringLiteral("new_msg_push")).value, QStringLiteral("0"));
        // Shares group A with the changed option and must stay on.
        QVERIFY(optionRow(groups, 0, QStringLiteral("open_remind_sound")).on);
        // The list QML holds converts back unchanged.
        QCOMPARE(AccountPages::settingGroupsOf(AccountPages::settingList(groups)), groups);
    }

    // A failed save leaves the stored value; a good one is what the record then holds.
    void settingSave()
    {
        loginAs(QStringLiteral("carol"));
        // Fixes the starting value, without which the check after the failed save would prove
        // nothing.
        QCOMPARE(UserAction::setting(QStringLiteral("new_msg_push")), QStringLiteral("1"));
        scriptFailure(QStringLiteral("/api/v1/user/user/settings"), 500);
        // updateSetting() reports failure by throwing, so it goes through fails(); waiting on it
        // directly would hang the test.
        QVERIFY(fails(UserAction::updateSetting(QStringLiteral("new_msg_push"), QStringLiteral("0"))));
        QCOMPARE(UserAction::setting(QStringLiteral("new_msg_push")), QStringLiteral("1"));
        QCoro::waitFor(UserAction::updateSetting(QStringLiteral("new_msg_push"), QStringLiteral("0")));
        QCOMPARE(UserAction::setting(QStringLiteral("new_msg_push")), QStringLiteral("0"));
        // Puts the value back, since reset() signs out but does not undo what the service has
        // stored for carol.
        QCoro::waitFor(UserAction::updateSetting(QStringLiteral("new_msg_push"), QStringLiteral("1")));
    }

    // A name wins over the system. Without a name the system gives the title, "windows" becoming
    // "Windows device", and with both empty the device is unknown. The last row shows that the
    // title follows the interface language.
    void deviceTitle_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("title");
        QTest::newRow("named") << "en_US"
                               << "Alice's laptop"
                               << "linux"
                               << "Alice's laptop";
        QTest::newRow("system") << "en_US"
                                << ""
                                << "windows"
                                << "Windows device";
        QTest::newRow("unknown") << "en_US"
                                 << ""
                                 << ""
                                 << "Unknown device";
        QTest::newRow("unknown zh") << "zh_CN"
                                    << ""
                                    << "" << QStringLiteral("未知 设备");
    }

    void deviceTitle()
    {
        QFETCH(QString, locale);
        QFETCH(QString, name);
        QFETCH(QString, system);
        QFETCH(QString, title);
        AppNotifier::instance()->setLocale(locale);
        QCOMPARE(AccountPages::deviceTitle({.name = name, .system = system}), title);
        // Back to English for the rows and cases that follow.
        AppNotifier::instance()->setLocale(QStringLiteral("en_US"));
    }

    // Online and offline in the service's order; a reply whose data is no list empties both.
    void splitDevices()
    {
        // The types are mixed as JSON numbers and flags may be. An id of 1.0 has to come out as
        // "1" and not "1.0", and is_online given as the number 1 counts as true. So 1 and 3 are
        // online, in that order, and 2 is offline.
        const QVariantList list{
            QVariantMap{{QStringLiteral("id"), 1.0}, {QStringLiteral("is_online"), true}},
            QVariantMap{{QStringLiteral("id"), 2}, {QStringLiteral("is_online"), false}},
            QVariantMap{{QStringLiteral("id"), 3},
                        {QStringLiteral("is_online"), 1},
                        {QStringLiteral("is_current"), true},
                        {QStringLiteral("device_name"), QStringLiteral("Desk")}},
        };
        const DeviceLists split = AccountPages::splitDevices(list);
        QVERIFY(split.ok);
        QCOMPARE(split.online.size(), 2);
        QCOMPARE(split.online[0].id, QStringLiteral("1"));
        QCOMPARE(split.online[1].id, QStringLiteral("3"));
        QVERIFY(split.online[1].current);
        QCOMPARE(split.online[1].name, QStringLiteral("Desk"));
        QCOMPARE(split.offline.size(), 1);
        // The page reads the lists as arrays of records.
        QCOMPARE(split.onlineList().at(1).value<Device>(), split.online[1]);
        // A map where the list should be, as a reply of the wrong shape would bring.
        const DeviceLists none = AccountPages::splitDevices(QVariantMap{{QStringLiteral("id"), 1}});
        QVERIFY(none.online.isEmpty());
        QVERIFY(none.offline.isEmpty());
    }

    // The zh_CN currency form whatever the interface language.
    void walletAmount_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QVariant>("amount");
        QTest::addColumn<QString>("text");
        // Two locales times three amounts make six rows, and the expected text is the same for
        // both locales. An absent amount reads as zero; 1234.5 shows the grouping and the padding
        // to two decimals.
        for (const char *loc : {"en_US", "zh_CN"}) {
            QTest::addRow("%s 1234.5", loc) << loc << QVariant(1234.5) << QStringLiteral("¥1,234.50");
            QTest::addRow("%s absent", loc) << loc << QVariant() << QStringLiteral("¥0.00");
            QTest::addRow("%s 1000000", loc) << loc << QVariant(1000000) << QStringLiteral("¥1,000,000.00");
        }
    }

    void walletAmount()
    {
        QFETCH(QString, locale);
        QFETCH(QVariant, amount);
        QFETCH(QString, text);
        AppNotifier::instance()->setLocale(locale);
        // The interface language and Qt's default locale are both switched, so a result that
        // leaned on either would differ between the en_US and the zh_CN row.
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(AccountPages::walletAmount(amount), text);
        // Undone so that later number formatting does not depend on the last row.
        QLocale::setDefault(QLocale::c());
        AppNotifier::instance()->setLocale(QStringLiteral("en_US"));
    }

    // The build arrives as a number and follows the version in brackets with no blank: "1.2.3" and
    // 45 give "1.2.3(45)".
    void versionText()
    {
        QCOMPARE(AccountPages::versionText(SystemInfo::fromMap(
                     {{QStringLiteral("app_version"), QStringLiteral("1.2.3")}, {QStringLiteral("app_build"), 45}})),
                 QStringLiteral("1.2.3(45)"));
    }

    // The number decides: with a country code but no phone the text is empty, not a lone "+86".
    void phoneText()
    {
        QCOMPARE(AccountPages::phoneText(UserInfo()), QString());
        QCOMPARE(AccountPages::phoneText({.phone = QString(), .countryNum = "86"}), QString());
        QCOMPARE(AccountPages::phoneText({.phone = QStringLiteral("13800000009"), .countryNum = QStringLiteral("86")}),
                 QStringLiteral("+86 13800000009"));
    }

    // Counts go by visible characters, not UTF-16 units. Three emoji are six units but count 3,
    // and "e" with a combining accent is two units and counts 1. The joined family is one
    // character, so with the "x" it counts 2 and a clip to 2 leaves the text whole.
    void characterLimit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("clippedTo2");
        QTest::newRow("ascii") << "abc" << 3 << "ab";
        QTest::newRow("astral emoji") << QStringLiteral("😀😀😀") << 3 << QStringLiteral("😀😀");
        QTest::newRow("rare cjk") << QStringLiteral("a𠀋b") << 3 << QStringLiteral("a𠀋");
        QTest::newRow("family") << QStringLiteral("👨‍👩‍👧x") << 2 << QStringLiteral("👨‍👩‍👧x");
        QTest::newRow("combining") << QStringLiteral("e\u0301e\u0301e") << 3 << QStringLiteral("e\u0301e\u0301");
    }

    // The shared field counts characters as the user sees them and never cuts one.
    void characterLimit()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, clippedTo2);
        QCOMPARE(characterCount(text), count);
        QCOMPARE(clipCharacters(text, 2), clippedTo2);
        // A limit above the count returns the text as it was.
        QCOMPARE(clipCharacters(text, 50), text);
    }

    // Failed submissions name their step on the console, never what was typed.
    void formsDoNotLogTyped()
    {
        loginAs(QStringLiteral("bob"));
        const QString secret = QStringLiteral("Typed-Secret-4711");
        // Only the bio needs a scripted failure. The other three forms send the secret as the
        // password, which is not bob's, and are refused without help.
        scriptFailure(QStringLiteral("/api/v1/user/user/update_bio"), 500);
        // Started after the login, so only what the four submissions write is examined.
        ConsoleCapture capture;
        QVERIFY(!QCoro::waitFor(AccountPages::submitField(QStringLiteral("bio"), secret)));
        const api::PasswordChange change{.oldPassword = secret, .password = secret, .confirmPassword = secret};
        QVERIFY(!QCoro::waitFor(AccountPages::submitPassword(change)));
        const api::PhoneBinding binding{.password = secret, .countryNum = "86", .phone = secret, .code = secret};
        QVERIFY(!QCoro::waitFor(AccountPages::submitBindPhone(binding)));
        QVERIFY(!QCoro::waitFor(AccountPages::submitRemove(secret)));
        // Stopped before the checks, so that their own messages go to the real output.
        const QByteArray out = capture.stop();
        // Shows that the capture caught the log at all; with an empty capture the next check would
        // pass without meaning anything.
        QVERIFY(out.contains("failed"));
        QVERIFY2(!out.contains(secret.toUtf8()), out.constData());
        // A wrong password in a form must not end the session.
        QVERIFY(Global::instance()->isLogin());
    }

    // A saved field reaches the stored and the published record.
    void fieldSaved()
    {
        loginAs(QStringLiteral("bob"));
        QVERIFY(QCoro::waitFor(AccountPages::submitField(QStringLiteral("name"), QStringLiteral("Bobby"))));
        // The published record first, then the stored one; both must have the new name before
        // anything is reloaded.
        QCOMPARE(Global::instance()->userInfo().name, QStringLiteral("Bobby"));
        QCOMPARE(UserAction::info().name, QStringLiteral("Bobby"));
        // Fetches the record again, which shows that the service saved the name and not just the
        // client.
        QVERIFY(QCoro::waitFor(UserAction::loadInfo()));
        QCOMPARE(UserAction::info().name, QStringLiteral("Bobby"));
        QVERIFY(!QCoro::waitFor(AccountPages::submitField(QStringLiteral("avatar"), QStringLiteral("x"))));
    }
};

QTEST_MAIN(TstAccountPages)
#include "tst_account_pages.moc"
