// The real root view with the sign-in pages against the local service: a user types
// into the login page, presses "Login" and lands in the home frame with the channel
// up; signs out and in as another user in the same process; the registration page
// resizes the window and coming back restores the login size.
#include "SignInFixture.h"

#include "core/AppWindowListener.h"
#include "messaging/ChatListModel.h"
#include "shell/frame/ShellPages.h"
#include "messaging/ImMessageAction.h"
#include "messaging/SystemAction.h"
#include "ViewSupport.h"
#include "core/WindowControl.h"
#include "core/ScenePictures.h"

#include <QApplication>
#include <QCoroTask>
#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QImage>
#include <cmath>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kavrel_CorePlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_AccountPlugin)

using namespace signin;

class TstLoginView : public QObject
{
    Q_OBJECT

private:
    SignInWorld w;
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

    QQuickItem *find(const QString &objectName, QQuickItem *from = nullptr) const
    {
        return viewtest::firstNamed(from ? from : m_window->contentItem(), objectName);
    }

    // The page on top has finished coming in, so its items stand where they stay.
    static bool settled()
    {
        return QTest::qWaitFor(
            [] {
                NavEntry *top = AppRouter::rootNavigator()->top();
                return top && top->entered();
            },
            5000);
    }

    // Scrolls the page's list so that the item is inside the window.
    void ensureVisible(QQuickItem *item)
    {
        for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
            if (!p->inherits("QQuickFlickable"))
                continue;
            const qreal bottom = item->mapToScene(QPointF(0, item->height())).y();
            if (bottom > m_window->height()) {
                p->setProperty("contentY", p->property("contentY").toReal() + bottom - m_window->height() + 10);
                QTest::qWait(0);
            }
            return;
        }
    }

    bool click(QQuickItem *item)
    {
        if (!item || !settled())
            return false;
        ensureVisible(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
        return true;
    }

    // Clicks into the field's editor and types the text as keys.
    bool type(const QString &fieldName, const QString &text)
    {
        QQuickItem *field = find(fieldName);
        QQuickItem *editor = field ? find(QStringLiteral("inputEditor"), field) : nullptr;
        if (!editor || !click(editor))
            return false;
        if (!QTest::qWaitFor([editor] { return editor->hasActiveFocus(); }, 5000))
            return false;
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
        return true;
    }

    QString editorText(const QString &fieldName)
    {
        QQuickItem *field = find(fieldName);
        QQuickItem *editor = field ? find(QStringLiteral("inputEditor"), field) : nullptr;
        return editor ? editor->property("text").toString() : QStringLiteral("<none>");
    }

    // The nearest named item around the keyboard focus.
    QString focusOwner() const
    {
        for (QQuickItem *item = m_window->activeFocusItem(); item; item = item->parentItem())
            if (!item->objectName().isEmpty() && item->objectName() != QLatin1String("inputEditor"))
                return item->objectName();
        return QString();
    }

    bool onLoginPage() const { return find(QStringLiteral("LoginPage")) != nullptr; }

    // Types the account and password and presses "Login".
    void signInThroughTheView(const QString &account)
    {
        QTRY_VERIFY(onLoginPage());
        QVERIFY(type(QStringLiteral("loginUsername"), account));
        QVERIFY(type(QStringLiteral("loginPassword"), kPassword));
        QVERIFY(click(find(QStringLiteral("loginButton"))));
    }

    // The home frame, its empty page area and the push channel of that user.
    void expectHome(const QString &userId)
    {
        QTRY_VERIFY_WITH_TIMEOUT(AppRouter::innerNavigator() != nullptr, 15000);
        QTRY_VERIFY(!onLoginPage());
        QCOMPARE(AppRouter::innerNavigator()->names(), QStringList{QStringLiteral("/default")});
        QCOMPARE(UserAction::info().id, userId);
        QTRY_COMPARE_WITH_TIMEOUT(w.fixture.service.socketCount(userId), 1, 15000);
        // "Online": subscribed and caught up.
        QTRY_COMPARE_WITH_TIMEOUT(Global::instance()->appStatus(), Global::Normal, 15000);
        QVERIFY(ImDb::openPath().endsWith(ImDb::fileNameFor(userId)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(w.start());
        QCoro::waitFor(SystemAction::init());
        QCoro::waitFor(ImMessageAction::init());
        Shell::registerPages();
        Shell::setChatList(ChatListModel::instance());
        Account::registerPages();
        auto *control = new QtWindowControl;
        AppWindowListener::getInstance()->init(control);

        m_engine = new QQmlApplicationEngine(this);
        m_window = viewtest::loadRootView(m_engine);
        QVERIFY(m_window);
        control->attach(m_window);
        QVERIFY(viewtest::showWindow(m_window, viewtest::Focus::WaitActive));
    }

    void cleanupTestCase()
    {
        delete m_engine;
        m_engine = nullptr;
        ScenePictures::release();
        w.stop();
    }

    // Every case starts signed out, on the login page.
    void init()
    {
        viewtest::failOnViewWarnings();
        if (Global::instance()->isLogin())
            QCoro::waitFor(UserAction::clearLoginInfo());
        if (!onLoginPage() || AppRouter::rootNavigator()->depth() != 1) {
            AppRouter::navigateTo(QStringLiteral("/pages/login"),
                                  {.clearStack = true, .navigator = AppRouter::rootNavigator()});
        }
        QTRY_VERIFY(onLoginPage());
        QVERIFY(settled());
        UI::showToast(QString());
    }

    // Each form opens with its first empty field taking the keyboard, so typing needs no
    // click; Tab walks the fields, the links and the button in reading order, Shift+Tab back.
    void formsOpenWithTheKeyboardInTheirFirstField_data()
    {
        QTest::addColumn<QString>("link"); // from the login page; empty: the login page itself
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("tabOrder");
        QTest::newRow("login") << QString() << "LoginPage"
                               << QStringList{"loginUsername", "loginPassword", "forgotPasswordLink", "loginButton",
                                              "registerLink"};
        QTest::newRow("registration") << "registerLink"
                                      << "RegisterPage" << QStringList{"registerName", "phoneNumberField"};
        QTest::newRow("recovery") << "forgotPasswordLink"
                                  << "FindPasswordPage" << QStringList{"phoneNumberField"};
    }

    void formsOpenWithTheKeyboardInTheirFirstField()
    {
        QFETCH(QString, link);
        QFETCH(QString, page);
        QFETCH(QStringList, tabOrder);
        if (!link.isEmpty()) {
            QVERIFY(click(find(link)));
            QTRY_VERIFY(find(page));
            QVERIFY(settled());
        } else {
            // The login page as a fresh start shows it.
            AppRouter::navigateTo(QStringLiteral("/pages/login"),
                                  {.clearStack = true, .navigator = AppRouter::rootNavigator()});
            QTRY_VERIFY(onLoginPage());
            QVERIFY(settled());
        }
        QTRY_COMPARE(focusOwner(), tabOrder.first());
        // A digit: every first field here takes one (the phone fields take nothing else).
        QTest::keyClick(m_window, Qt::Key_1);
        QCOMPARE(editorText(tabOrder.first()), QStringLiteral("1"));
        for (qsizetype i = 1; i < tabOrder.size(); ++i) {
            QTest::keyClick(m_window, Qt::Key_Tab);
            QCOMPARE(focusOwner(), tabOrder.at(i));
        }
        for (qsizetype i = tabOrder.size() - 2; i >= 0; --i) {
            QTest::keyClick(m_window, Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focusOwner(), tabOrder.at(i));
        }
    }

    // To registration and back; "Register" waits for the agreement.
    void registrationAndBack()
    {
        QVERIFY(click(find(QStringLiteral("registerLink"))));
        QTRY_VERIFY(find(QStringLiteral("RegisterPage")));
        QQuickItem *button = find(QStringLiteral("registerButton"));
        QVERIFY(button);
        QVERIFY(button->property("disable").toBool());
        QVERIFY(click(find(QStringLiteral("agreementCheck"))));
        QTRY_VERIFY(!button->property("disable").toBool());
        QVERIFY(click(find(QStringLiteral("agreementCheck"))));
        QTRY_VERIFY(button->property("disable").toBool());

        // Another country, a number, and a code asked for: the countdown takes the
        // button's place.
        QQuickItem *page = find(QStringLiteral("RegisterPage"));
        QVERIFY(QMetaObject::invokeMethod(find(QStringLiteral("registerPhone")), "selectCountry",
                                          Q_ARG(QVariant, QStringLiteral("HK"))));
        QVERIFY(type(QStringLiteral("registerPhone"), QStringLiteral("9123-4567")));
        const auto form = page->property("form").value<api::Registration>();
        QCOMPARE(form.countryNum, QStringLiteral("852"));
        QCOMPARE(form.phone, QStringLiteral("91234567"));
        QVERIFY(click(find(QStringLiteral("sendCodeButton"))));
        QTRY_VERIFY(find(QStringLiteral("countdownText")));
        QVERIFY(!find(QStringLiteral("sendCodeButton")));
        QVERIFY(!w.fixture.service.lastSmsCode(QStringLiteral("852"), QStringLiteral("91234567")).isEmpty());
        QVERIFY(click(find(QStringLiteral("loginLink"))));
        QTRY_VERIFY(!find(QStringLiteral("RegisterPage")));
        QVERIFY(onLoginPage());
    }

    // The avatar's camera screen and cropper load; a cancelled cut uploads nothing.
    void avatarScreensLoad()
    {
        for (const char *file : {"CameraCapture.qml", "AvatarCropper.qml"}) {
            QQmlComponent component(m_engine, QUrl(QStringLiteral("qrc:/Kavrel/Account/") + QLatin1String(file)));
            QScopedPointer<QObject> view(component.create());
            QVERIFY2(view, qPrintable(component.errorString()));
        }
        const int uploads = w.requestCount(QStringLiteral("/upload_avatar"));
        QVERIFY(click(find(QStringLiteral("registerLink"))));
        QTRY_VERIFY(find(QStringLiteral("RegisterPage")));
        QVERIFY(settled());
        QVERIFY(QMetaObject::invokeMethod(find(QStringLiteral("RegisterPage")), "showCropper",
                                          Q_ARG(QVariant, QStringLiteral("/nonexistent.png"))));
        QTRY_VERIFY(find(QStringLiteral("cropCancel")));
        QVERIFY(click(find(QStringLiteral("cropCancel"))));
        QTRY_VERIFY(!find(QStringLiteral("cropCancel")));
        QVERIFY(!UI::instance()->loading());
        QCOMPARE(w.requestCount(QStringLiteral("/upload_avatar")), uploads);
    }

    // The picture moves and zooms under a fixed square; the cut is what the square shows.
    void avatarCutIsWhatTheFrameShows()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("halves.png"));
        QImage halves(400, 200, QImage::Format_RGB32);
        halves.fill(Qt::red);
        for (int y = 0; y < 200; ++y)
            for (int x = 200; x < 400; ++x)
                halves.setPixelColor(x, y, Qt::blue);
        halves.setPixelColor(399, 0, Qt::green);
        QVERIFY(halves.save(path));

        QVERIFY(click(find(QStringLiteral("registerLink"))));
        QTRY_VERIFY(find(QStringLiteral("RegisterPage")));
        QVERIFY(settled());
        QVERIFY(QMetaObject::invokeMethod(find(QStringLiteral("RegisterPage")), "showCropper", Q_ARG(QVariant, path)));
        QTRY_VERIFY(find(QStringLiteral("AvatarCropper")));
        QObject *cropper = find(QStringLiteral("AvatarCropper"));
        QTRY_VERIFY(cropper->property("placed").toBool());
        const auto cut = [&] {
            QVariant value;
            QMetaObject::invokeMethod(cropper, "cut", Q_RETURN_ARG(QVariant, value));
            return value.toRectF();
        };
        const auto near = [](double v, double expected) { return std::abs(v - expected) < 0.01; };

        // At first the centre, as tall as the picture.
        QRectF c = cut();
        QVERIFY2(near(c.x(), 0.25) && near(c.y(), 0) && near(c.width(), 0.5) && near(c.height(), 1),
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(c.x()).arg(c.y()).arg(c.width()).arg(c.height())));
        // Dragged as far left as it goes: the right half, all blue.
        QVERIFY(QMetaObject::invokeMethod(cropper, "moveBy", Q_ARG(QVariant, -10000.0), Q_ARG(QVariant, 0.0)));
        c = cut();
        QVERIFY(near(c.x(), 0.5) && near(c.width(), 0.5));
        QImage right(Account::cropSquare(path, c));
        QCOMPARE(right.size(), QSize(200, 200));
        QCOMPARE(right.pixelColor(10, 100), QColor(Qt::blue));
        // Zoomed in twice and pushed into the top-right corner: the corner quarter of that half.
        const double zoom = cropper->property("zoom").toDouble();
        QVERIFY(QMetaObject::invokeMethod(cropper, "zoomAt", Q_ARG(QVariant, zoom * 2), Q_ARG(QVariant, 0.0),
                                          Q_ARG(QVariant, 0.0)));
        QVERIFY(QMetaObject::invokeMethod(cropper, "moveBy", Q_ARG(QVariant, -10000.0), Q_ARG(QVariant, 10000.0)));
        c = cut();
        QVERIFY(near(c.x(), 0.75) && near(c.y(), 0) && near(c.width(), 0.25) && near(c.height(), 0.5));
        QImage corner(Account::cropSquare(path, c));
        QCOMPARE(corner.size(), QSize(100, 100));
        QCOMPARE(corner.pixelColor(99, 0), QColor(Qt::green));
        // Never smaller than the frame: zooming out stops where the picture still fills it.
        QVERIFY(QMetaObject::invokeMethod(cropper, "zoomAt", Q_ARG(QVariant, 0.0001), Q_ARG(QVariant, 0.0),
                                          Q_ARG(QVariant, 0.0)));
        c = cut();
        QVERIFY(near(c.height(), 1) && c.x() >= 0 && c.x() <= 0.5 + 1e-9);

        // "Done" uploads that cut.
        const int uploads = w.requestCount(QStringLiteral("/upload_avatar"));
        QVERIFY(click(find(QStringLiteral("cropDone"))));
        QTRY_VERIFY(!find(QStringLiteral("AvatarCropper")));
        QTRY_COMPARE(w.requestCount(QStringLiteral("/upload_avatar")), uploads + 1);
        QTRY_VERIFY(!UI::instance()->loading());
    }

    // Login 500 x 500, registration 500 x 800, recovery 500 x 700, back to 500 x 500,
    // the home frame 950 x 680, and 500 x 500 again after signing out.
    void windowSizePresets()
    {
        QTRY_COMPARE(m_window->size(), QSize(500, 500));
        QVERIFY(click(find(QStringLiteral("registerLink"))));
        QTRY_COMPARE(m_window->size(), QSize(500, 800));
        QVERIFY(click(find(QStringLiteral("loginLink"))));
        QTRY_COMPARE(m_window->size(), QSize(500, 500));
        QVERIFY(click(find(QStringLiteral("forgotPasswordLink"))));
        QTRY_VERIFY(find(QStringLiteral("FindPasswordPage")));
        QTRY_COMPARE(m_window->size(), QSize(500, 700));
        QVERIFY(settled());
        AppRouter::rootNavigator()->pop();
        QTRY_COMPARE(m_window->size(), QSize(500, 500));

        signInThroughTheView(QStringLiteral("carol"));
        QTRY_VERIFY_WITH_TIMEOUT(!onLoginPage(), 15000);
        QTRY_COMPARE(m_window->size(), QSize(950, 680));
        QVERIFY(QCoro::waitFor(UserAction::logout()));
        QTRY_VERIFY(onLoginPage());
        QTRY_COMPARE(m_window->size(), QSize(500, 500));
    }

    void signInSignOutAndSignInAsAnother()
    {
        // The account field keeps only digits, Latin letters and "_".
        QVERIFY(type(QStringLiteral("loginUsername"), QStringLiteral("a l+i-ce")));
        QCOMPARE(editorText(QStringLiteral("loginUsername")), QStringLiteral("alice"));
        QVERIFY(type(QStringLiteral("loginPassword"), kPassword));
        QVERIFY(click(find(QStringLiteral("loginButton"))));
        expectHome(QStringLiteral("1"));

        QVERIFY(QCoro::waitFor(UserAction::logout()));
        QTRY_VERIFY(onLoginPage());
        QTRY_VERIFY(!AppRouter::innerNavigator());
        QTRY_COMPARE(w.fixture.service.socketCount(QStringLiteral("1")), 0);

        // By phone number this time.
        signInThroughTheView(QStringLiteral("13800000002"));
        expectHome(QStringLiteral("2"));
        QCOMPARE(w.fixture.service.socketCount(QStringLiteral("1")), 0);
    }

    // Enter pressed three times in a row: one sign-in, the button drawn disabled while
    // it runs, and the home frame online.
    void enterThreeTimesSignsInOnce()
    {
        const QString erin = SignInWorld::userId(w.loginReply(QStringLiteral("erin")));
        w.fixture.service.clearLogs();
        QVERIFY(type(QStringLiteral("loginUsername"), QStringLiteral("erin")));
        QVERIFY(type(QStringLiteral("loginPassword"), kPassword));
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(find(QStringLiteral("loginButton"))->property("disable").toBool());
        QTest::keyClick(m_window, Qt::Key_Return);
        QTest::keyClick(m_window, Qt::Key_Return);
        expectHome(erin);
        QCOMPARE(w.requestCount(QStringLiteral("/api/v1/user/login")), 1);
        QVERIFY(QCoro::waitFor(UserAction::logout()));
        QTRY_VERIFY(onLoginPage());
        QVERIFY(!find(QStringLiteral("loginButton"))->property("disable").toBool());
    }

    // A refused login keeps the page and what was typed; Enter in the password field
    // submits.
    void refusedLoginStaysOnThePage()
    {
        QVERIFY(type(QStringLiteral("loginUsername"), QStringLiteral("carol")));
        QVERIFY(type(QStringLiteral("loginPassword"), QStringLiteral("wrong")));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE(UI::instance()->toastText(), QStringLiteral("Incorrect account or password"));
        QVERIFY(onLoginPage());
        QCOMPARE(editorText(QStringLiteral("loginUsername")), QStringLiteral("carol"));
        QVERIFY(!Global::instance()->isLogin());
    }
};

int main(int argc, char **argv)
{
    // The tray and the native menus need a widgets application.
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TstLoginView test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_login_view.moc"
