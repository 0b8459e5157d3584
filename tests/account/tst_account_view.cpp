// The account pages in the real root view against the local service: alice's Me page
// and profile, a rename the header follows, the bio's character limit, a settings
// switch whose save fails, the devices with their menus, the wallet and the language
// page. With KAVREL_SCREENSHOT_DIR set, each step leaves a picture of the window there.
#include "SignInFixture.h"

#include "account/pages/AccountPages_p.h"
#include "core/AppNotifier.h"
#include "core/AppWindowListener.h"
#include "messaging/ChatListModel.h"
#include "messaging/ImMessageAction.h"
#include "shell/frame/ShellPages.h"
#include "messaging/SystemAction.h"
#include "ViewSupport.h"
#include "core/WindowControl.h"
#include "core/ScenePictures.h"

#include <QCoroTask>
#include <QInputMethodEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// The source never refers to the plugins' code, so in a static build the linker would drop them
// without these imports and the QML modules would not load.
Q_IMPORT_QML_PLUGIN(Kavrel_CorePlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_AccountPlugin)

using namespace signin;

// Alice is signed in once, in initTestCase(), and the cases share her session and the open window.
// They depend on their order: renameFollows() leaves MyinfoPage open, and bioLimit() and
// bindPhonePage() start from it without navigating there.
class TstAccountView : public QObject
{
    Q_OBJECT

private:
    SignInWorld w;
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

    QList<QQuickItem *> findAll(const QString &objectName) const
    {
        return viewtest::named(m_window->contentItem(), objectName);
    }

    // Without an item to search under, the whole window is searched. In find(a, find(b)) a missing
    // b therefore widens the search instead of failing it.
    QQuickItem *find(const QString &objectName, QQuickItem *under = nullptr) const
    {
        return viewtest::firstNamed(under ? under : m_window->contentItem(), objectName);
    }

    // The top page of the page area, once its transition has ended.
    QQuickItem *page(const QString &objectName)
    {
        // Null after 5 s means that the page never came, which the callers check with QVERIFY.
        if (!QTest::qWaitFor([&] { return find(objectName) != nullptr; }, 5000))
            return nullptr;
        // The item exists before its transition is over, and a click sent meanwhile could miss it.
        // The result is not checked: if the entry has not settled in 5 s, the case goes on and its
        // own checks decide.
        QTest::qWaitFor(
            [] {
                NavEntry *top = AppRouter::innerNavigator() ? AppRouter::innerNavigator()->top() : nullptr;
                return top && top->entered();
            },
            5000);
        QTest::qWait(300);
        // Looked up afresh, since the item found before the waits may have been replaced.
        return find(objectName);
    }

    // A popup on the root navigator, once it has slid in.
    QQuickItem *popup(const QString &objectName)
    {
        // Works as page() does, but watches the root navigator, whose top entry is the popup and
        // not a page of the inner area.
        if (!QTest::qWaitFor([&] { return find(objectName) != nullptr; }, 5000))
            return nullptr;
        QTest::qWaitFor(
            [] {
                NavEntry *top = AppRouter::rootNavigator()->top();
                return top && top->entered();
            },
            5000);
        QTest::qWait(300);
        return find(objectName);
    }

    // Sends a real mouse click to the item's centre, so whatever lies on top there receives it, as
    // for a user. A null item gives false, which lets QVERIFY(click(find(...))) report a missing
    // item instead of crashing.
    bool click(QQuickItem *item)
    {
        if (!item)
            return false;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
        return true;
    }

    // Commits the text in one input method event, which carries emoji that single key clicks could
    // not. It goes to the window's focus object, so the field must have the focus first.
    void type(const QString &text)
    {
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(m_window->focusObject(), &event);
    }

    void screenshot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("KAVREL_SCREENSHOT_DIR");
        // Without the variable this costs nothing, not even the wait below.
        if (dir.isEmpty())
            return;
        QTest::qWait(300);
        // The directory must exist already, as saving does not create it.
        QVERIFY(m_window->grabWindow().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }

    QString headerName() const
    {
        // The header is recognised by having both properties, not by an object name. Until it is
        // there the result is empty, so a polling comparison just tries again.
        QQuickItem *header = viewtest::firstWhere(m_window->contentItem(), [](QQuickItem *item) {
            return item->property("accountMenu").isValid() && item->property("userName").isValid();
        });
        return header ? header->property("userName").toString() : QString();
    }

    // Scripts a 500 for that path. Its message "Busy" is the text that settingSwitch() then
    // expects in the toast.
    void scriptFailure(const QString &path)
    {
        LocalService::ScriptedReply s;
        s.path = path;
        s.status = 500;
        s.body = {{QStringLiteral("message"), QStringLiteral("Busy")}};
        w.fixture.service.scriptReply(s);
    }

private slots:
    void init() { viewtest::failOnViewWarnings(); }
    void initTestCase()
    {
        QVERIFY(w.start());
        QCoro::waitFor(SystemAction::init());
        QCoro::waitFor(ImMessageAction::init());
        // Pages and chat list are registered before the root view loads, so they are in place when
        // it first asks for them.
        Shell::registerPages();
        Shell::setChatList(ChatListModel::instance());
        Account::registerPages();
        auto *control = new QtWindowControl;
        AppWindowListener::getInstance()->init(control);
        AppNotifier::instance()->setLocale(QStringLiteral("en_US"));

        m_engine = new QQmlApplicationEngine(this);
        m_window = viewtest::loadRootView(m_engine);
        QVERIFY(m_window);
        // The window control was handed over before any window existed and gets its window here,
        // once the view has loaded.
        control->attach(m_window);
        QVERIFY(viewtest::showWindow(m_window, viewtest::Focus::Ask));

        LoginForm form{.username = QStringLiteral("alice"), .password = kPassword};
        QVERIFY(QCoro::waitFor(Account::submitLogin(form)));
        // The page area comes up only some time after the login has returned. The cases navigate
        // in it at once, so both it and the normal status are awaited here.
        QTRY_VERIFY_WITH_TIMEOUT(AppRouter::innerNavigator() != nullptr, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(Global::instance()->appStatus(), Global::Normal, 15000);
    }

    void cleanupTestCase()
    {
        // The engine goes first, and its pages and bindings with it, so none of them runs while
        // stop() closes the channel, the database and the service.
        delete m_engine;
        m_engine = nullptr;
        ScenePictures::release();
        w.stop();
    }

    // The Me page shows alice; a rename from her profile reaches the profile row, the
    // Me page's header and the frame's header without a reload.
    void renameFollows()
    {
        AppRouter::navigateTo(QStringLiteral("/pages/my"));
        QQuickItem *me = page(QStringLiteral("MyPage"));
        QVERIFY(me);
        QCOMPARE(find(QStringLiteral("myName"))->property("text").toString(), QStringLiteral("Alice Chen"));
        QCOMPARE(find(QStringLiteral("myAccount"))->property("text").toString(), QStringLiteral("Account：alice"));
        // Compares two truth values, so the badge must be there with one notice or more and absent
        // with none, whatever number alice has.
        QCOMPARE(find(QStringLiteral("noticeBadge")) != nullptr, me->property("noticeCount").toInt() >= 1);
        QVERIFY(find(QStringLiteral("myQrButton")));
        screenshot(QStringLiteral("1-me"));

        QVERIFY(click(find(QStringLiteral("myInfoRow"))));
        QVERIFY(page(QStringLiteral("MyinfoPage")));
        QVERIFY(find(QStringLiteral("nameRow")));
        screenshot(QStringLiteral("2-myinfo"));
        QVERIFY(click(find(QStringLiteral("nameRow"))));
        QVERIFY(popup(QStringLiteral("EditFieldPage")));
        // type() writes to the focus object, so the text would go elsewhere if the editor did not
        // have the focus yet.
        QTRY_VERIFY(m_window->focusObject() && m_window->focusObject()->objectName() == QLatin1String("inputEditor"));
        QQuickItem *editor = find(QStringLiteral("inputEditor"), find(QStringLiteral("EditFieldPage")));
        QVERIFY(editor);
        editor->setProperty("text", QString());
        // The tags have to survive as plain characters: the record and the header are compared
        // with this exact text below.
        type(QStringLiteral("Alice <b>Chen</b> 2"));
        screenshot(QStringLiteral("3-edit-name"));
        QVERIFY(click(find(QStringLiteral("barAction"))));
        // The edit page leaves once the save has gone through, which waits on the service, hence
        // the long limit.
        QTRY_VERIFY_WITH_TIMEOUT(!find(QStringLiteral("EditFieldPage")), 15000);
        const QString renamed = QStringLiteral("Alice <b>Chen</b> 2");
        QCOMPARE(Global::instance()->userInfo().name, renamed);
        QTRY_COMPARE(headerName(), renamed);
        // The Me page still lives under the profile, and its record must have changed there
        // without being opened again.
        QCOMPARE(me->property("record").value<UserInfo>().name, renamed);
        screenshot(QStringLiteral("4-renamed"));
        // Gives alice her old name back for the cases that follow.
        QVERIFY(QCoro::waitFor(AccountPages::submitField(QStringLiteral("name"), QStringLiteral("Alice Chen"))));
    }

    // The bio takes at most 50 characters, and a two-unit emoji is never cut in half.
    void bioLimit()
    {
        QVERIFY(page(QStringLiteral("MyinfoPage")));
        QVERIFY(click(find(QStringLiteral("bioRow"))));
        QVERIFY(popup(QStringLiteral("EditFieldPage")));
        QQuickItem *editPage = find(QStringLiteral("EditFieldPage"));
        QQuickItem *editor = find(QStringLiteral("inputEditor"), editPage);
        QVERIFY(editor);
        editor->forceActiveFocus();
        editor->setProperty("text", QString());
        // 49 letters leave room for one character. Of the two emoji committed together the first
        // makes 50 and stays, the second is dropped. Counted in UTF-16 units the result is 51
        // long, so a limit on units would have cut the emoji or refused it.
        type(QString(49, QLatin1Char('a')));
        type(QStringLiteral("😀😀"));
        const QString expected = QString(49, QLatin1Char('a')) + QStringLiteral("😀");
        QTRY_COMPARE(editPage->property("edited").toString(), expected);
        QCOMPARE(editor->property("text").toString(), expected);
        type(QStringLiteral("b"));
        // The expected text is there already, so polling would pass at once; the pause gives a
        // wrongly accepted "b" time to show.
        QTest::qWait(50);
        QCOMPARE(editPage->property("edited").toString(), expected);
        screenshot(QStringLiteral("5-bio-limit"));
        // Closed through its navigation entry and not with barAction, so the typed bio is not
        // submitted.
        QMetaObject::invokeMethod(editPage->property("navEntry").value<QObject *>(), "close",
                                  Q_ARG(QVariant, QVariant()));
        QTRY_VERIFY(!find(QStringLiteral("EditFieldPage")));
    }

    // The phone page names the bound number; a wrong code keeps it open and the record.
    void bindPhonePage()
    {
        QVERIFY(page(QStringLiteral("MyinfoPage")));
        QVERIFY(click(find(QStringLiteral("phoneRow"))));
        QQuickItem *bond = popup(QStringLiteral("BondPhonePage"));
        QVERIFY(bond);
        // Its first field, empty, has the keyboard without a click.
        QTRY_VERIFY(m_window->activeFocusItem() && bond->isAncestorOf(m_window->activeFocusItem()));
        QCOMPARE(m_window->activeFocusItem()->objectName(), QStringLiteral("inputEditor"));
        QCOMPARE(m_window->activeFocusItem()->property("text").toString(), QString());
        QCOMPARE(find(QStringLiteral("originalPhone"))->property("text").toString(),
                 QStringLiteral("The original mobile number is +86 13800000001"));
        screenshot(QStringLiteral("5b-bind-phone"));
        // Nothing has been typed, so the attempt must end in a toast.
        QVERIFY(click(find(QStringLiteral("bindButton"))));
        QTRY_VERIFY(!UI::instance()->toastText().isEmpty());
        // The page is checked only after the attempt is over; before that it would be open in any
        // case.
        QTRY_VERIFY(!UI::instance()->loading());
        QVERIFY(find(QStringLiteral("BondPhonePage")));
        QCOMPARE(Global::instance()->userInfo().phone,
                 QStringLiteral("13800000001"));
        QMetaObject::invokeMethod(bond->property("navEntry").value<QObject *>(), "close", Q_ARG(QVariant, QVariant()));
        QTRY_VERIFY(!find(QStringLiteral("BondPhonePage")));
    }

    // A switch whose save failed returns to the saved value; a good save sticks.
    void settingSwitch()
    {
        AppRouter::navigateTo(QStringLiteral("/pages/setting"));
        QVERIFY(page(QStringLiteral("SettingPage")));
        QTRY_VERIFY(find(QStringLiteral("setting_new_msg_push")));
        QQuickItem *sw = find(QStringLiteral("listSwitch"), find(QStringLiteral("setting_new_msg_push")));
        QVERIFY(sw);
        QVERIFY(sw->property("checked").toBool());
        screenshot(QStringLiteral("6-settings"));

        // Finds the switch anew on each call, because a changed record may rebuild the row and
        // leave sw pointing at a deleted item.
        const auto pushSwitch = [this] {
            return find(QStringLiteral("listSwitch"), find(QStringLiteral("setting_new_msg_push")));
        };
        // Empties the toast, so a text left from an earlier case cannot pass for this one.
        UI::showToast(QString());
        scriptFailure(QStringLiteral("/api/v1/user/user/settings"));
        QVERIFY(click(sw));
        // Awaited before the switch is looked at. It was on before the click too, so its state
        // alone would not show that the save had failed and the switch had gone back.
        QTRY_COMPARE(UI::instance()->toastText(), QStringLiteral("Busy"));
        QTRY_VERIFY(pushSwitch() && pushSwitch()->property("checked").toBool());
        QCOMPARE(UserAction::setting(QStringLiteral("new_msg_push")), QStringLiteral("1"));

        // The scripted failure is used up, so this click reaches the service.
        QVERIFY(click(pushSwitch()));
        QTRY_COMPARE(UserAction::setting(QStringLiteral("new_msg_push")), QStringLiteral("0"));
        QTRY_VERIFY(pushSwitch() && !pushSwitch()->property("checked").toBool());
        screenshot(QStringLiteral("7-push-off"));
        QVERIFY(click(pushSwitch()));
        QTRY_COMPARE(UserAction::setting(QStringLiteral("new_msg_push")), QStringLiteral("1"));
    }

    // Two sessions of alice: this one marked and without a menu, the other with "Delete".
    void devices()
    {
        // Opens a second session of alice at the service. loginReply() only fetches the reply and
        // does not sign the client in with it, so this window keeps its own session.
        QVERIFY(!w.loginReply(QStringLiteral("alice")).isEmpty());
        AppRouter::navigateTo(QStringLiteral("/pages/devices"));
        QQuickItem *devicesPage = page(QStringLiteral("DevicesPage"));
        QVERIFY(devicesPage);
        QTRY_VERIFY(findAll(QStringLiteral("deviceRow")).size() >= 2);
        int current = 0, others = 0;
        for (QQuickItem *row : findAll(QStringLiteral("deviceRow"))) {
            const bool isCurrent = find(QStringLiteral("currentDevice"), row) != nullptr;
            // The menu and the mark exclude each other in each row.
            QCOMPARE(row->property("hasMenu").toBool(), !isCurrent);
            (isCurrent ? current : others)++;
        }
        QCOMPARE(current, 1);
        QVERIFY(others >= 1);
        QVariant entries;
        const QVariantList online = devicesPage->property("online").toList();
        for (const QVariant &d : online) {
            if (d.toMap().value(QStringLiteral("is_current")).toBool()) {
                // Functions written in QML take and return QVariant, so both the argument and the
                // result are passed as one. For the current device the list of entries must be
                // empty.
                QMetaObject::invokeMethod(devicesPage, "menuFor", Q_RETURN_ARG(QVariant, entries), Q_ARG(QVariant, d));
                QCOMPARE(entries.toList().size(), 0);
            }
        }
        screenshot(QStringLiteral("8-devices"));
    }

    void wallet()
    {
        AppRouter::navigateTo(QStringLiteral("/pages/wallet"));
        QVERIFY(page(QStringLiteral("WalletPage")));
        // The amount may be filled in after the page has opened, so its text is polled.
        QTRY_VERIFY(find(QStringLiteral("walletMoney"))->property("text").toString().startsWith(QStringLiteral("¥")));
        QVERIFY(find(QStringLiteral("walletFrozen"))->property("text").toString().endsWith(QStringLiteral(".00")));
        screenshot(QStringLiteral("9-wallet"));
    }

    // Each row stores its code ("" to follow the system) and marks itself.
    void language()
    {
        AppRouter::navigateTo(QStringLiteral("/pages/language"));
        QVERIFY(page(QStringLiteral("LanguagePage")));
        // The system row comes last, after both fixed languages, so its empty code has to replace
        // a stored one.
        const QList<QPair<QString, QString>> rows{{QStringLiteral("language_zh_CN"), QStringLiteral("zh_CN")},
                                                  {QStringLiteral("language_en_US"), QStringLiteral("en_US")},
                                                  {QStringLiteral("language_system"), QString()}};
        for (const auto &[row, code] : rows) {
            QVERIFY(click(find(row)));
            QTRY_COMPARE(LocalStorage::get(QStringLiteral("locale")).toString(), code);
            QCOMPARE(AppNotifier::instance()->locale(), code);
            // A change of language may rebuild the rows, so the row is looked up again instead of
            // kept from the click.
            QTRY_VERIFY(find(row) && find(row)->property("chosen").toBool());
            // The title is checked while Chinese is active, since the next row switches the
            // language again.
            if (code == QLatin1String("zh_CN")) {
                QTRY_COMPARE(find(QStringLiteral("pageTitle"))->property("text").toString(), QStringLiteral("语言"));
                screenshot(QStringLiteral("10-language-zh"));
            }
        }
        // The loop ends with the system's language, which differs between machines. English is
        // picked by hand, so the title can be compared with a fixed text.
        QVERIFY(click(find(QStringLiteral("language_en_US"))));
        QTRY_COMPARE(find(QStringLiteral("pageTitle"))->property("text").toString(), QStringLiteral("Language"));
    }
};

QTEST_MAIN(TstAccountView)
#include "tst_account_view.moc"
