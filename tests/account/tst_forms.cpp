// The submissions of the login, registration and password-recovery forms against the
// local service: the login fields as the service decrypts them, the failures the user
// sees, and that no password, code or token reaches the console.
#include "SignInFixture.h"

#include "account/Account.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/Navigator.h"
#include "account/SmsCode_p.h"
#include "core/UI.h"
#include "account/UserAction.h"

#include <QCoroTask>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace signin;

class TstForms : public QObject
{
    Q_OBJECT

private:
    SignInWorld w;

    static LoginForm loginForm(const QString &username, const QString &password)
    {
        return {.username = username, .password = password};
    }

    // Asks for a code as the page does and reads the one the service issued.
    QString requestCode(const QString &purpose, const QString &phone)
    {
        SmsCode sms;
        sms.setPurpose(purpose);
        if (!QCoro::waitFor(sms.request(QStringLiteral("86"), phone)))
            return {};
        return w.fixture.service.lastSmsCode(QStringLiteral("86"), phone);
    }

    // The one-button dialog on top of the root navigator, answered.
    static bool answerDialog(const QString &message)
    {
        NavEntry *top = AppRouter::rootNavigator()->top();
        if (!top || top->kind() != NavEntry::Dialog
            || top->properties().value(QStringLiteral("message")).toString() != message) {
            return false;
        }
        top->trigger(QStringLiteral("confirm"));
        return true;
    }

private slots:
    void initTestCase() { QVERIFY(w.start()); }
    void cleanupTestCase() { w.stop(); }
    void init()
    {
        w.reset();
        w.fixture.service.clearLogs();
        UI::showToast(QString());
    }

    void loginFieldsAsTheServiceReadsThem_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::newRow("account and password") << "alice"
                                              << "demo1234";
        QTest::newRow("empty form") << ""
                                    << "";
        QTest::newRow("non-ASCII password") << "13800000002"
                                            << "pässwörd 密码";
    }

    void loginFieldsAsTheServiceReadsThem()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        const api::LoginFields fields = Account::loginFields(loginForm(username, password));
        QCOMPARE(fields.username, username);
        QCOMPARE(w.decrypt(fields.password), password);
        const QString device = Global::instance()->systemInfo().deviceUuid;
        QVERIFY(!device.isEmpty());
        QCOMPARE(w.decrypt(fields.deviceId), device);
        QVERIFY(!fields.pushToken.isEmpty());
        QCOMPARE(w.decrypt(fields.pushToken), QString());
        // Each encryption is fresh: the same text never gives the same field twice.
        QVERIFY(Account::loginFields(loginForm(username, password)).password != fields.password);
    }

    void loginByNameOrPhone_data()
    {
        QTest::addColumn<QString>("username");
        QTest::newRow("account name") << "bob";
        QTest::newRow("phone") << "13800000002";
    }

    void loginByNameOrPhone()
    {
        QFETCH(QString, username);
        QVERIFY(QCoro::waitFor(Account::submitLogin(loginForm(username, kPassword))));
        QCOMPARE(Global::instance()->userInfo().username, QStringLiteral("bob"));
        QVERIFY(!UI::instance()->loading());
    }

    // A refused login shows the service's message and leaves everything as it was.
    void refusedLogin()
    {
        QVERIFY(!QCoro::waitFor(Account::submitLogin(loginForm(QStringLiteral("alice"), QStringLiteral("wrong")))));
        QCOMPARE(UI::instance()->toastText(), QStringLiteral("Incorrect account or password"));
        QVERIFY(!UI::instance()->loading());
        QVERIFY(SignInWorld::sessionKeysGone());
        QVERIFY(!Global::instance()->isLogin());
    }

    // A password that cannot be encrypted is not sent, and the user is told.
    void unencryptableLogin()
    {
        const QByteArray key = qgetenv("KAVREL_PUBLIC_KEY");
        qputenv("KAVREL_PUBLIC_KEY", "/nonexistent/public.pem");
        Config::reload();
        VymEncrypt::resetForTest();
        const bool ok = QCoro::waitFor(Account::submitLogin(loginForm(QStringLiteral("alice"), kPassword)));
        qputenv("KAVREL_PUBLIC_KEY", key);
        Config::reload();
        VymEncrypt::resetForTest();

        QVERIFY(!ok);
        QCOMPARE(UI::instance()->toastText(), QStringLiteral("登陆失败"));
        QVERIFY(!UI::instance()->loading());
        QCOMPARE(w.requestCount(QStringLiteral("/login")), 0);
    }

    // A picked picture is cut square, uploaded, and the address registers with the account.
    void avatarCutUploadedAndRegistered()
    {
        QTemporaryDir dir;
        const QString picked = dir.filePath(QStringLiteral("wide.jpg"));
        QImage wide(300, 200, QImage::Format_RGB32);
        wide.fill(Qt::darkCyan);
        QVERIFY(wide.save(picked));
        const QString cut = Account::cropSquare(picked);
        QVERIFY(!cut.isEmpty());
        QCOMPARE(QImage(cut).size(), QSize(200, 200));
        QCOMPARE(Account::cropSquare(dir.filePath(QStringLiteral("missing.png"))), QString());

        const QString address = QCoro::waitFor(Account::uploadRegisterAvatar(cut));
        QVERIFY(address.startsWith(w.fixture.service.baseUrl()));
        QVERIFY(!UI::instance()->loading());

        const QString phone = QStringLiteral("13912340000");
        const QString code = requestCode(QStringLiteral("register"), phone);
        api::Registration form;
        form.avatar = address;
        form.name = QStringLiteral("Gina");
        form.phone = phone;
        form.smsCode = code;
        form.password = kPassword;
        form.confirmPassword = kPassword;
        QVERIFY(QCoro::waitFor(Account::submitRegister(form)));
        QVERIFY(answerDialog(QStringLiteral("Registration successful, please go to login")));
        QVERIFY(QCoro::waitFor(Account::submitLogin(loginForm(phone, kPassword))));
        QCOMPARE(Global::instance()->userInfo().avatar, address);
    }

    // Registration with the SMS code, then the new account signs in; recovery of a
    // password by the bound phone, then only the new password signs in. Neither the
    // passwords, the codes nor the token are written anywhere on the console.
    void registerRecoverAndSignInWithoutSecretsInTheLog()
    {
        const QString phone = QStringLiteral("13912345678");
        const QString password = QStringLiteral("Secret-%1").arg(QDateTime::currentMSecsSinceEpoch());
        const QString newPassword = password + QStringLiteral("-new");
        ConsoleCapture capture;
        QStringList secrets{password, newPassword};

        const QString code = requestCode(QStringLiteral("register"), phone);
        QVERIFY(!code.isEmpty());
        secrets << code;
        api::Registration form;
        form.name = QStringLiteral("Frank");
        form.phone = phone;
        form.smsCode = code;
        form.password = password;
        form.confirmPassword = password;
        QVERIFY(QCoro::waitFor(Account::submitRegister(form)));
        QVERIFY(answerDialog(QStringLiteral("Registration successful, please go to login")));
        QCOMPARE(AppRouter::rootNavigator()->top()->kind(), NavEntry::Page);

        QVERIFY(QCoro::waitFor(Account::submitLogin(loginForm(phone, password))));
        QCOMPARE(Global::instance()->userInfo().name, QStringLiteral("Frank"));
        secrets << UserAction::token().toString();
        QVERIFY(QCoro::waitFor(UserAction::logout()));

        // A wrong code is refused; the form could be sent again.
        api::PasswordReset reset;
        reset.phone = phone;
        reset.code = QStringLiteral("000000");
        reset.password = newPassword;
        reset.confirmPassword = newPassword;
        QVERIFY(!QCoro::waitFor(Account::submitFindPassword(reset)));
        QVERIFY(!answerDialog(QStringLiteral("Password reset successful, please go to login")));

        const QString resetCode = requestCode(QStringLiteral("find_password"), phone);
        QVERIFY(!resetCode.isEmpty());
        secrets << resetCode;
        reset.code = resetCode;
        QVERIFY(QCoro::waitFor(Account::submitFindPassword(reset)));
        QVERIFY(answerDialog(QStringLiteral("Password reset successful, please go to login")));

        QVERIFY(!QCoro::waitFor(Account::submitLogin(loginForm(phone, password))));
        QVERIFY(QCoro::waitFor(Account::submitLogin(loginForm(phone, newPassword))));
        secrets << UserAction::token().toString();

        const QByteArray log = capture.stop();
        // The capture saw the console: the refused login wrote its line.
        QVERIFY(log.contains("/api/v1/user/login 400"));
        for (const QString &secret : std::as_const(secrets)) {
            QVERIFY(!secret.isEmpty());
            QVERIFY2(!log.contains(secret.toUtf8()), qPrintable(QStringLiteral("a secret reached the console")));
        }
    }
};

QTEST_MAIN(TstForms)
#include "tst_forms.moc"
