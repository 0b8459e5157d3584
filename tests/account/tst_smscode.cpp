// The SMS-code request and its countdown, on a clock the test moves and a short tick.
#include "SignInFixture.h"

#include "core/Clock.h"
#include "account/SmsCode_p.h"
#include "core/UI.h"

#include <QCoroTask>
#include <QPointer>
#include <QTest>

using namespace signin;

class TstSmsCode : public QObject
{
    Q_OBJECT

private:
    SignInWorld w;
    FakeClock m_clock;
    int m_nextPhone = 0;

    // A number nobody has asked a code for yet (the service limits repeats per number).
    QString freshPhone() { return QStringLiteral("1390000%1").arg(1000 + m_nextPhone++); }

private slots:
    void initTestCase()
    {
        QVERIFY(w.start());
        Clock::setInstance(&m_clock);
        SmsCode::setTickInterval(std::chrono::milliseconds(5));
    }
    void cleanupTestCase()
    {
        Clock::setInstance(nullptr);
        w.stop();
    }
    void init() { w.fixture.service.clearLogs(); }

    // 90 at once, one less per second of the clock, and "Send code" back after 90.
    void countdownAfterAcceptedRequest()
    {
        SmsCode sms;
        sms.setPurpose(QStringLiteral("register"));
        const QString phone = freshPhone();
        QVERIFY(QCoro::waitFor(sms.request(QStringLiteral("86"), phone)));
        QVERIFY(!w.fixture.service.lastSmsCode(QStringLiteral("86"), phone).isEmpty());
        QCOMPARE(sms.countdown(), 90);
        QVERIFY(sms.ticking());
        QVERIFY(!UI::instance()->loading());

        // While counting no other request leaves the page.
        QVERIFY(!QCoro::waitFor(sms.request(QStringLiteral("86"), phone)));
        QCOMPARE(w.requestCount(QStringLiteral("/send_sms")), 1);

        m_clock.advance(1000);
        QTRY_COMPARE(sms.countdown(), 89);
        m_clock.advance(88'500);
        QTRY_COMPARE(sms.countdown(), 1);
        QVERIFY(sms.ticking());
        m_clock.advance(500);
        QTRY_COMPARE(sms.countdown(), 0);
        QTRY_VERIFY(!sms.ticking());
    }

    // A refused request leaves "Send code" and starts nothing.
    void refusedRequest_data()
    {
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<QString>("phone");
        QTest::newRow("recovery of an unknown number") << "find_password"
                                                       << "13911112222";
        QTest::newRow("registration of a known number") << "register"
                                                        << "13800000001";
        QTest::newRow("empty number") << "register"
                                      << "";
    }

    void refusedRequest()
    {
        QFETCH(QString, purpose);
        QFETCH(QString, phone);
        SmsCode sms;
        sms.setPurpose(purpose);
        QVERIFY(!QCoro::waitFor(sms.request(QStringLiteral("86"), phone)));
        QCOMPARE(sms.countdown(), 0);
        QVERIFY(!sms.ticking());
        QVERIFY(!sms.sending());
        QVERIFY(!UI::instance()->loading());
        QCOMPARE(w.requestCount(QStringLiteral("/send_sms")), 1);
    }

    // The chosen country's dial code travels as "country_num", the number without it.
    void countryAndNumberTravelApart()
    {
        SmsCode sms;
        sms.setPurpose(QStringLiteral("register"));
        QVERIFY(QCoro::waitFor(sms.request(QStringLiteral("852"), QStringLiteral("91234567"))));
        QVERIFY(!w.fixture.service.lastSmsCode(QStringLiteral("852"), QStringLiteral("91234567")).isEmpty());
        QVERIFY(w.fixture.service.lastSmsCode(QStringLiteral("86"), QStringLiteral("91234567")).isEmpty());
    }

    // The page goes while the request runs, or while it counts: nothing is left behind.
    void pageClosedDuringRequestOrCountdown()
    {
        QPointer<SmsCode> sms = new SmsCode;
        sms->setPurpose(QStringLiteral("register"));
        auto running = sms->request(QStringLiteral("86"), freshPhone());
        delete sms;
        QVERIFY(!QCoro::waitFor(std::move(running)));
        QVERIFY(!UI::instance()->loading());

        auto *counting = new SmsCode;
        counting->setPurpose(QStringLiteral("register"));
        QVERIFY(QCoro::waitFor(counting->request(QStringLiteral("86"), freshPhone())));
        QVERIFY(counting->ticking());
        delete counting;
        m_clock.advance(1000);
        QTest::qWait(20);
    }
};

QTEST_MAIN(TstSmsCode)
#include "tst_smscode.moc"
