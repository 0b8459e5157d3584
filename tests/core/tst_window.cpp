// The window controller and the tray against fakes of the window and the tray host.
#include "core/AppRouter.h"
#include "core/AppWindowListener.h"
#include "core/Global.h"
#include "core/Navigator.h"
#include "core/UI.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

namespace {

// Stands in for the real window without opening one. Calls whose order matters append a line to
// `calls`; the rest only set a flag or do nothing. The tests compare `calls` as a whole list, so
// recording one more call here changes what they must expect.
class FakeWindow : public WindowControl
{
    Q_OBJECT
public:
    QStringList calls; // what the window was told, in order
    bool readyFlag = false;
    QSize sz{640, 480};
    QSize minimum;
    bool resizableFlag = true;
    bool visible = false;
    bool intercepted = false;
    bool frameless = false;
    bool maximized = false;
    bool destroyed = false;

    // The flag is set before the signal goes out, so a slot run directly by the emit already sees
    // isReady() as true.
    void becomeReady()
    {
        readyFlag = true;
        emit ready();
    }

    bool isReady() const override { return readyFlag; }
    void setSize(const QSize &s) override
    {
        sz = s;
        calls << QStringLiteral("size %1x%2").arg(s.width()).arg(s.height());
    }
    QSize size() const override { return sz; }
    void setMinimumSize(const QSize &s) override
    {
        minimum = s;
        calls << QStringLiteral("minimum %1x%2").arg(s.width()).arg(s.height());
    }
    QSize minimumSize() const override { return minimum; }
    void setResizable(bool r) override
    {
        resizableFlag = r;
        calls << (r ? QStringLiteral("resizable") : QStringLiteral("fixed"));
    }
    bool isResizable() const override { return resizableFlag; }
    void center() override { calls << QStringLiteral("center"); }
    // Kept out of `calls`: the listener sets this and the close interception during init, and
    // presetsWaitForTheWindow expects an empty list after that.
    void setFrameless(bool f) override { frameless = f; }
    void setCloseIntercepted(bool i) override { intercepted = i; }
    bool isCloseIntercepted() const override { return intercepted; }
    void show() override
    {
        visible = true;
        calls << QStringLiteral("show");
    }
    void hide() override
    {
        visible = false;
        calls << QStringLiteral("hide");
    }
    // Only marks the window. The object lives on, so a test can still read `destroyed` afterwards,
    // and `visible` keeps its value.
    void destroy() override
    {
        destroyed = true;
        calls << QStringLiteral("destroy");
    }
    void minimize() override { calls << QStringLiteral("minimize"); }
    void maximize() override { maximized = true; }
    void restore() override { maximized = false; }
    bool isMaximized() const override { return maximized; }
    bool isMinimized() const override { return false; }
    bool isVisible() const override { return visible; }
    void startDrag() override {}
    void startResize(Qt::Edges) override {}

    void pressClose() { emit closeRequested(); }
    void gainFocus() { emit focusGained(); }
};

// Records what the listener gives the tray and lets a test play the user's clicks by emitting the
// tray's signals.
class FakeTray : public Tray
{
    Q_OBJECT
public:
    QStringList icons;
    QString toolTip;
    QList<TrayMenuItem> menu;
    bool shown = false;
    bool hostPresent = true; // false: a desktop without a tray host

    // Both flags count: with hostPresent false the tray reports itself as not shown even after
    // show() was called.
    bool isShown() const override { return shown && hostPresent; }
    // Keeps just the file name, so the checks do not depend on the icon's folder. The list grows
    // with each change, and the tests read its last entry.
    void setIcon(const QString &path) override { icons << QFileInfo(path).fileName(); }
    void setToolTip(const QString &text) override { toolTip = text; }
    void setMenu(const QList<TrayMenuItem> &items) override { menu = items; }
    void show() override { shown = true; }

    void click() { emit leftClicked(); }
    void choose(const QString &key) { emit menuTriggered(key); }
};

} // namespace

// QtTest runs init() and cleanup() around each test function and each data row, so every case gets
// a new listener and window. AppRouter and Global outlive a case, which is why init() puts them
// back by hand.
class TstWindow : public QObject
{
    Q_OBJECT

private:
    AppWindowListener *m_listener = nullptr;
    FakeWindow *m_window = nullptr;
    // Does not own the tray; it stays null until the factory has run, and closing() relies on that
    // to tell the "none" row.
    FakeTray *m_tray = nullptr; // the last tray made
    int m_traysMade = 0;

    void signIn(bool in)
    {
        Global::instance()->setUserInfo(UserInfo::fromJson(in ? QVariantMap{{QStringLiteral("username"), QStringLiteral("bob")}}
                                           : QVariantMap()));
    }

private slots:
    void init()
    {
        AppRouter::resetForTest();
        AppRouter::setUp();
        signIn(false);
        Global::instance()->setForeground(false);
        m_listener = new AppWindowListener;
        m_window = new FakeWindow;
        m_traysMade = 0;
        // Set before anything calls initTray(), so the listener gets the fake. The raw pointer is
        // taken before the return hands the tray's ownership over.
        m_listener->setTrayFactory([this] {
            auto tray = std::make_unique<FakeTray>();
            m_tray = tray.get();
            ++m_traysMade;
            return tray;
        });
        m_listener->init(m_window);
    }

    void cleanup()
    {
        delete m_listener; // owns the fake window
        m_listener = nullptr;
        // Without this, the next case would start with a pointer to a tray of the deleted
        // listener.
        m_tray = nullptr;
    }

    // Presets asked for before the window is ready are queued, not dropped or merged. The eight
    // calls expected after ready are one "center" of its own, three from each of the two presets,
    // and the final "show".
    void presetsWaitForTheWindow()
    {
        QVERIFY(m_window->frameless);
        QVERIFY(m_window->intercepted);
        m_listener->setLoginWindowSize();
        m_listener->setRegisterWindowSize();
        QCOMPARE(m_listener->pendingCount(), 2);
        QVERIFY(m_window->calls.isEmpty());

        m_window->becomeReady();
        // Both run in the order asked, the later winning, and only then the window shows.
        QCOMPARE(m_window->calls,
                 (QStringList{"center", "fixed", "size 500x500", "center", "fixed", "size 500x800", "center", "show"}));
        QCOMPARE(m_listener->pendingCount(), 0);
        QCOMPARE(m_window->sz, QSize(500, 800));

        // Once ready, a preset applies at once.
        m_window->calls.clear();
        m_listener->setLoginWindowSize();
        QCOMPARE(m_window->calls, (QStringList{"fixed", "size 500x500", "center"}));
    }

    // The order within each row counts too: recovery sets its size before it fixes the window,
    // while login and registration fix it first.
    void presets_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("main") << "setDefaultWindowSize"
                              << QStringList{"resizable", "minimum 800x600", "size 950x680", "center"};
        QTest::newRow("login") << "setLoginWindowSize" << QStringList{"fixed", "size 500x500", "center"};
        QTest::newRow("registration") << "setRegisterWindowSize" << QStringList{"fixed", "size 500x800", "center"};
        QTest::newRow("recovery") << "setFindPasswordWindowSize" << QStringList{"size 500x700", "fixed", "center"};
    }

    void presets()
    {
        QFETCH(QString, preset);
        QFETCH(QStringList, calls);
        m_window->becomeReady();
        // Drops what becoming ready recorded, so that only the preset's own calls are compared.
        m_window->calls.clear();
        // Calls the preset by name through the meta-object. An unknown name makes this return
        // false and fails the row.
        QVERIFY(QMetaObject::invokeMethod(m_listener, preset.toUtf8().constData()));
        QCOMPARE(m_window->calls, calls);
    }

    void closing_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("tray"); // "shown", "no host" or "none" (not made yet)
        QTest::addColumn<QString>("outcome");
        QTest::newRow("signed in, tray shown") << true << "shown"
                                               << "hidden";
        // Hidden, the window could not be reached again.
        QTest::newRow("signed in, no tray host") << true << "no host"
                                                 << "minimized";
        QTest::newRow("signed in, no tray yet") << true << "none"
                                                << "minimized";
        QTest::newRow("signed out") << false << "shown"
                                    << "destroyed";
    }

    void closing()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, tray);
        QFETCH(QString, outcome);
        m_window->becomeReady();
        if (tray != QLatin1String("none")) {
            m_listener->initTray();
            // Changed only after initTray(), so the "no host" row has a tray that was made and yet
            // reports itself as not shown.
            m_tray->hostPresent = tray == QLatin1String("shown");
        }
        signIn(signedIn);
        // Starts as true so that the later check proves that closing cleared it.
        Global::instance()->setForeground(true);
        m_window->calls.clear();
        m_window->pressClose();

        // "hidden" means not destroyed, no "minimize" and not visible. "minimized" leaves
        // `visible` true, since the fake's minimize() does not touch it. "destroyed" expects it
        // false, and as destroy() leaves it alone too, the window must also have been hidden.
        QCOMPARE(m_window->destroyed, outcome == QLatin1String("destroyed"));
        QCOMPARE(m_window->calls.contains(QStringLiteral("minimize")), outcome == QLatin1String("minimized"));
        QCOMPARE(m_window->visible, outcome == QLatin1String("minimized"));
        if (outcome == QLatin1String("destroyed"))
            return;
        QVERIFY(!Global::instance()->isForeground());
        // The way back: "Show App" from the tray, or the task bar.
        if (m_tray)
            m_tray->choose(QStringLiteral("show"));
        else
            m_listener->showWindow();
        // In the minimized rows the window was visible all along, so there the foreground check is
        // the one that shows the way back worked.
        QVERIFY(m_window->visible);
        QVERIFY(Global::instance()->isForeground());
    }

    void trayInstallsOnceAndAgainAfterRemoval()
    {
        m_listener->initTray();
        m_listener->initTray();
        QCOMPARE(m_traysMade, 1);
        QVERIFY(m_tray->shown);
        QCOMPARE(m_tray->toolTip, QStringLiteral("Kavrel"));
        QStringList menu;
        // Flattens the menu to texts, a separator as "-" and an entry as key=label, so one
        // comparison covers order, keys and labels.
        for (const auto &item : std::as_const(m_tray->menu))
            menu << (item.separator ? QStringLiteral("-") : item.key + QLatin1Char('=') + item.label);
        QCOMPARE(menu, (QStringList{"my=My Info", "settings=Settings", "-", "show=Show App", "-", "exit=Exit App"}));
        QCOMPARE(m_tray->icons.last(), QStringLiteral("favicon.ico"));

        m_listener->removeTray();
        QVERIFY(!m_listener->trayInited());
        m_listener->initTray();
        QCOMPARE(m_traysMade, 2);
        QVERIFY(m_listener->trayInited());
    }

    // Steps the flicker by calling flickerTick() directly instead of waiting for the timer. The
    // icons go blank, normal, blank, normal, so the second flickerTray() starts from the normal
    // icon and the blank one seen next is its own doing.
    void flickerUntilFocus()
    {
        m_window->becomeReady();
        m_listener->initTray();
        QSignalSpy focused(m_listener, &AppWindowListener::windowFocused);

        m_listener->flickerTray();
        QVERIFY(m_listener->isFlickering());
        QCOMPARE(m_tray->icons.last(), QStringLiteral("favicon_null.ico"));
        m_listener->flickerTick();
        QCOMPARE(m_tray->icons.last(), QStringLiteral("favicon.ico"));
        m_listener->flickerTick();
        QCOMPARE(m_tray->icons.last(), QStringLiteral("favicon_null.ico"));
        m_listener->flickerTick();

        // Another message restarts from the blank icon; still one timer.
        m_listener->flickerTray();
        QCOMPARE(m_tray->icons.last(), QStringLiteral("favicon_null.ico"));
        QVERIFY(m_listener->isFlickering());

        m_window->gainFocus();
        QVERIFY(!m_listener->isFlickering());
        QVERIFY(!m_listener->trayIconBlank());
        QCOMPARE(m_tray->icons.last(), QStringLiteral("favicon.ico"));
        QCOMPARE(focused.count(), 1);
        // Focus does not decide whether the window is in front.
        QVERIFY(!Global::instance()->isForeground());
    }

    void trayClicksAndMenu()
    {
        m_window->becomeReady();
        m_listener->initTray();
        // Hidden straight on the fake, so that the click has something to undo.
        m_window->hide();
        m_tray->click();
        QVERIFY(m_window->visible);
        QVERIFY(Global::instance()->isForeground());

        AppRouter::pushInitialRoute();
        m_tray->choose(QStringLiteral("settings"));
        // The keys do not match the page names: "settings" opens /pages/my, while "my" opens
        // /pages/myinfo.
        QCOMPARE(AppRouter::rootNavigator()->top()->path(), QStringLiteral("/pages/my"));
        m_tray->choose(QStringLiteral("my"));
        QCOMPARE(AppRouter::rootNavigator()->top()->path(), QStringLiteral("/pages/myinfo"));
    }

    void exitAsksFirst()
    {
        m_window->becomeReady();
        m_listener->initTray();
        AppRouter::pushInitialRoute();
        m_window->hide();

        m_tray->choose(QStringLiteral("exit"));
        // The window shows so the question can be seen.
        QVERIFY(m_window->visible);
        NavEntry *dialog = AppRouter::rootNavigator()->top();
        QCOMPARE(dialog->kind(), NavEntry::Dialog);
        QCOMPARE(dialog->properties().value(QStringLiteral("message")).toString(),
                 QStringLiteral("Are you sure to exit the app?"));
        // Cancelling must leave the window alone; the second "exit" then asks again, and its
        // dialog is fetched anew from the navigator because `dialog` stands for the cancelled one.
        dialog->trigger(QStringLiteral("cancel"));
        QVERIFY(!m_window->destroyed);

        m_tray->choose(QStringLiteral("exit"));
        AppRouter::rootNavigator()->top()->trigger(QStringLiteral("confirm"));
        QVERIFY(m_window->destroyed);
    }
};

QTEST_MAIN(TstWindow)
#include "tst_window.moc"
