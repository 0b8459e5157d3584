// The contacts pages in the home frame: every page file loads, the contacts tab draws its
// sections, the remark field's limit counts emoji as one character each, the picker
// lists a contact who also has a conversation once and counts its ticks, the profile's
// rows span the page, and the contact search lists every match.

#include "core/AppRouter.h"
#include "contacts/ContactListModel_p.h"
#include "contacts/Contacts.h"
#include "DbTestUtil.h"
#include "contacts/FriendAction.h"
#include "core/Global.h"
#include "core/Localization.h"
#include "core/Navigator.h"
#include "shell/ShellHelpers_p.h"
#include "shell/frame/ShellPages.h"
#include "core/UI.h"
#include "ViewSupport.h"
#include "core/WidgetNotify.h"
#include "core/ScenePictures.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QCoroQml>

#include <algorithm>

// Registration functions of the QML modules, declared here so that initTestCase can call them
// before the engine loads a page.
void qml_register_types_Kavrel_Core();
void qml_register_types_Kavrel_Shell();
void qml_register_types_Kavrel_Messaging();
void qml_register_types_Kavrel_Calls();
void qml_register_types_Kavrel_Contacts();

using namespace dbtest;

// Runs the contacts pages in the application's real root view, with a local database and a service
// address that does not answer. The tests share one engine, window, database and ContactListModel,
// so each clears the tables it fills and leaves the frame without its popup or on the index tab. A
// check that fails returns early and skips that tidying, so a later failure can be the result of
// an earlier one.
class TestContactPages : public QObject
{
    Q_OBJECT

private:
    // Owns the root object, so m_window dies with it and must not be used after cleanupTestCase.
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

    // Finds visible items only; a hidden one needs viewtest::firstNamed with Visibility::Any.
    QList<QQuickItem *> named(const QString &name) const { return viewtest::named(m_window->contentItem(), name); }
    // Clicks the item's centre where it is at this moment, so an item that is still moving has to
    // settle first.
    void click(QQuickItem *item) const
    {
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    // The texts come in the order of the item tree, which need not be the order on screen;
    // shownNames sorts by position.
    QStringList texts(const QString &name) const
    {
        QStringList out;
        for (QQuickItem *item : named(name))
            out << item->property("text").toString();
        return out;
    }

    // The contact names on screen, top to bottom (the view makes rows in any order).
    QStringList shownNames() const
    {
        // The sort key is the top edge in the scene, because names in different rows have
        // different parents and their own y values do not compare.
        QList<QQuickItem *> items = named(QStringLiteral("contactName"));
        std::sort(items.begin(), items.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QStringList out;
        for (QQuickItem *item : std::as_const(items))
            out << item->property("text").toString();
        return out;
    }

    // The contacts tab over "A00".."H39", five per letter; its list view.
    QQuickItem *showFortyContacts()
    {
        // Emptied first, so the wait below sees this round's rows.
        ContactListModel::instance()->setContacts({});
        run(ImDb::query(QStringLiteral("DELETE FROM contact")));
        for (int i = 0; i < 40; ++i) {
            // Five numbers share a letter: 7 gives "B07" since 7 / 5 is 1, and 39 gives "H39". The
            // two-digit padding makes the text order equal the number order.
            const QString name = QChar(QLatin1Char(char('A' + i / 5)))
                                 + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
            // Row and user id go together: row n holds user 100 + n, so row 20 is user 120. The
            // tests below rely on that.
            run(ImDb::query(QStringLiteral("INSERT INTO contact (user_id, name, user_nick, avatar, created_at) "
                                           "VALUES (?, ?, '', '', '')"),
                            {QString::number(100 + i), name}));
        }
        AppRouter::setTabPageName(QStringLiteral("contact"));
        run(FriendAction::queryList());
        // The model is filled from the table, so the wait is for its row count. A null result lets
        // the caller's QVERIFY report the failure.
        if (!QTest::qWaitFor([] { return ContactListModel::instance()->rowCount() == 40; }, 5000))
            return nullptr;
        QQuickItem *rows = nullptr;
        // value(0) gives null while the list has no match, where first() would assert. A height
        // above zero means the view has been laid out and can be scrolled.
        QTest::qWaitFor([&] { return (rows = named(QStringLiteral("contactRows")).value(0)) && rows->height() > 0; },
                        5000);
        return rows;
    }

private slots:
    // Set again before each test function and data row, since QTest drops the setting once a
    // function ends.
    void init() { viewtest::failOnViewWarnings(); }
    void initTestCase()
    {
        // Comes first, so that the paths asked for later are the test locations and not the user's
        // own data.
        QStandardPaths::setTestModeEnabled(true);
        // Set before the application's parts start. Requests to this local port fail, so what the
        // pages show comes from the database and the values set here.
        qputenv("KAVREL_SERVICE_URL", "https://127.0.0.1:1");
        // The types must be known to QML before the engine loads the root view, which imports
        // them.
        qml_register_types_Kavrel_Core();
        qml_register_types_Kavrel_Shell();
        qml_register_types_Kavrel_Messaging();
        qml_register_types_Kavrel_Calls();
        qml_register_types_Kavrel_Contacts();
        QCoro::Qml::registerTypes();
        WidgetNotify::getInstance()->setInterval(std::chrono::milliseconds(0));
        ImDb::setUserIdSource([] { return QVariant(QStringLiteral("contactpages")); });
        // Removing before opening drops what an earlier run left behind, so each run starts with
        // an empty database.
        run(ImDb::remove());
        run(ImDb::open());
        // The checks compare English texts such as "Done(1)" and "4 friends and contacts", so the
        // system's language must not decide.
        I18n::instance()->setRequestedLocale(QStringLiteral("en_US"));
        Global::instance()->setUserInfo(UserInfo::fromJson({{"username", "ann"}, {"name", "Ann"}, {"id", "1"}}));
        Global::instance()->setAppStatus(Global::Normal);
        // The router, its pages and the first route are in place before the root view loads,
        // because the view shows what the router holds.
        AppRouter::resetForTest();
        AppRouter::setUp();
        Shell::registerPages();
        Contacts::install();
        AppRouter::pushInitialRoute();
        m_engine = new QQmlApplicationEngine;
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_window = viewtest::loadRootView(m_engine);
        QVERIFY(m_window);
        // Sized before it is shown, so the first layout is already the final one. At this height
        // four contacts fit and forty have to scroll, which the tests of jumps and positions
        // depend on.
        m_window->resize(1000, 700);
        QVERIFY(viewtest::showWindow(m_window));
        // The inner navigator appears only once the frame is up, and the tests that switch tabs
        // need it.
        QTRY_VERIFY(AppRouter::innerNavigator());
    }

    void cleanupTestCase()
    {
        // The engine takes the window and its items along; the pictures are released only after
        // the items that draw them are gone.
        delete m_engine;
        m_engine = nullptr;
        ScenePictures::release();
    }

    // The list is kept by hand: a page added to the module is loaded here only when its name is
    // added too.
    void everyPageLoads_data()
    {
        QTest::addColumn<QString>("file");
        for (const char *f :
             {"ContactPage", "ContactList", "IndexBar", "InfoPage", "RemarkPage", "AddFriendPage", "BlackListPage",
              "ContactSelectPage", "ContactPickList", "SearchUserPage", "SearchContactPage", "ContactsPageBar"})
            QTest::newRow(f) << QString::fromLatin1(f);
    }
    void everyPageLoads()
    {
        QFETCH(QString, file);
        // A file from the resources compiles at once, so the component is ready or failed on the
        // next line and needs no wait.
        QQmlComponent component(m_engine,
                                QUrl(QStringLiteral("qrc:/Kavrel/Contacts/") + file + QStringLiteral(".qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // Created without a parent, a navigator or any properties, so the file has to cope with
        // missing values. A warning from a binding fails the row through init().
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
    }

    // A jump puts the letter's section header at the top; the floating header and the
    // strip then name that letter, also after scrolling on past further headers.
    void jumpNamesTheLetter()
    {
        QQuickItem *rows = showFortyContacts();
        QVERIFY(rows);
        // The list's parent is the item that offers moveTo, currentInitial and currentIndex.
        QQuickItem *list = rows->parentItem();
        // Looked up whatever its visibility, because at the top of the list it is hidden.
        QQuickItem *floating = viewtest::firstNamed(list, QStringLiteral("floatingHeader"), viewtest::Visibility::Any);
        QVERIFY(floating);
        // Down, further down and back up, so a jump is tested in both directions.
        for (const char *letter : {"C", "F", "B"}) {
            QMetaObject::invokeMethod(list, "moveTo", Q_ARG(QVariant, QString::fromLatin1(letter)));
            QCOMPARE(list->property("currentInitial").toString(), QString::fromLatin1(letter));
            QVERIFY(floating->isVisible());
            QCOMPARE(named(QStringLiteral("indexBar")).first()->property("highlighted").toString(),
                     QString::fromLatin1(letter));
        }
        // Scrolled to just above the D section's header: still C's rows at the top.
        QMetaObject::invokeMethod(list, "moveTo", Q_ARG(QVariant, QStringLiteral("D")));
        // Two pixels back, D's header is no longer at the top edge and the end of C shows above
        // it, so the current letter has to be C again.
        rows->setProperty("contentY", rows->property("contentY").toReal() - 2);
        QCOMPARE(list->property("currentInitial").toString(), QStringLiteral("C"));
        // "-1" stands for the top of the page rather than a letter: the index returns to 0 and the
        // floating header goes, as the entry rows are in view.
        QMetaObject::invokeMethod(list, "moveTo", Q_ARG(QVariant, QStringLiteral("-1")));
        QCOMPARE(list->property("currentIndex").toInt(), 0);
        QVERIFY(!floating->isVisible());
        // Leaves the contacts tab, so the next test that opens it starts from another page.
        AppRouter::setTabPageName(QStringLiteral("index"));
    }

    // Rows that leave or arrive above the top of the list, and the section headers that
    // move with them, leave the rows shown where they were.
    void rowsChangingAboveKeepTheTop_data()
    {
        // Each change is an SQL statement run on the table, so it reaches the list the way a
        // stored change does: through queryList and the model's row signals.
        QTest::addColumn<QString>("change");
        // Rows are "A00".."H39", five per letter; row 20 is at the top.
        QTest::newRow("a row above leaves for below") << "UPDATE contact SET name='Zz' WHERE user_id='102'";
        // "A" is a prefix of "A00" and sorts before it, so the last row of the list becomes the
        // first and takes over the section header from "A00".
        QTest::newRow("a row from below becomes the first of A") << "UPDATE contact SET name='A' WHERE user_id='139'";
        // User 100 is "A00"; as "Zy" it goes to the end and the header of A passes to "A01".
        QTest::newRow("the first row of A moves below") << "UPDATE contact SET name='Zy' WHERE user_id='100'";
        // User 122 is "E22", close below the top row. "Ab" sorts after "A04" because a letter has
        // a higher code than a digit, so the row joins A at its end.
        QTest::newRow("a row on screen moves to the end of A") << "UPDATE contact SET name='Ab' WHERE user_id='122'";
        QTest::newRow("a row on screen heads A") << "UPDATE contact SET name='A' WHERE user_id='122'";
        // User 125 is "F25", where section F begins, so its header has to pass to "F26" as the row
        // leaves.
        QTest::newRow("the first row of a section on screen moves above")
            << "UPDATE contact SET name='Ab' WHERE user_id='125'";
        // User 105 is "B05", the first row of B, so the row goes and the header moves on to "B06".
        QTest::newRow("a row above goes") << "DELETE FROM contact WHERE user_id='105'";
        QTest::newRow("a new row above heads A")
            << "INSERT INTO contact (user_id, name, user_nick, avatar, created_at) "
               "VALUES ('200', 'A', '', '', '')";
    }
    void rowsChangingAboveKeepTheTop()
    {
        QFETCH(QString, change);
        QQuickItem *rows = showFortyContacts();
        QVERIFY(rows);
        ContactListModel *model = ContactListModel::instance();

        // Looks the row up by user id, since its number changes with the rows above. The result is
        // null while the view has no item for that row, so callers wait for it.
        const auto itemOf = [&](const QString &id) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(rows, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item),
                                      Q_ARG(int, model->rowOfUser(id)));
            return item;
        };
        QMetaObject::invokeMethod(rows, "positionViewAtIndex", Q_ARG(int, 20), Q_ARG(int, 0 /* ListView.Beginning */));
        // Ten pixels further, the top edge no longer lies on the place a jump leads to. A list
        // that merely jumped back to the row would be ten pixels off.
        rows->setProperty("contentY", rows->property("contentY").toReal() + 10);
        const QString shown = QStringLiteral("120");
        QTRY_VERIFY(itemOf(shown));
        // The distance from the top of the view, which is what the user sees: an item at y 1000
        // with contentY 1010 stands at -10. Both numbers may change when rows above do, but not
        // their difference.
        const qreal offset = itemOf(shown)->y() - rows->property("contentY").toReal();

        run(ImDb::query(change));
        run(FriendAction::queryList());
        // The refresh may rebuild the item, so it is looked up again instead of reusing the
        // pointer from before.
        QTRY_VERIFY(itemOf(shown));
        // Retried because the view corrects its position during layout, after the model has
        // changed.
        QTRY_COMPARE(itemOf(shown)->y() - rows->property("contentY").toReal(), offset);
        AppRouter::setTabPageName(QStringLiteral("index"));
    }

    // Sections in order, "#" last, and the count of every contact.
    void contactsTabShowsSections()
    {
        // The tab publishes the stored contacts before it asks the service (unreachable here).
        run(ImDb::query(QStringLiteral("DELETE FROM contact")));
        // Stored in an order other than the one expected on screen, so the sorting is the model's
        // work and not the table's.
        run(
            ImDb::query(QStringLiteral("INSERT INTO contact (user_id, name, user_nick, avatar, created_at) VALUES "
                                       "('1', 'Bob', '', '', ''), ('2', '曾小明', '', '', ''), "
                                       "('3', '123', '', '', ''), ('4', 'alice', '', '', '')")));
        AppRouter::setTabPageName(QStringLiteral("contact"));
        QTRY_COMPARE(named(QStringLiteral("contactPage")).size(), 1);
        QTRY_COMPARE(named(QStringLiteral("contactRow")).size(), 4);
        // One name for each kind of key: "alice" under A, "Bob" under B, 曾 read as zeng under Z
        // and the digits under "#". The wait covers rows that exist but are not yet placed.
        QTRY_COMPARE(shownNames(), (QStringList{QStringLiteral("alice"), QStringLiteral("Bob"),
                                                QStringLiteral("曾小明"), QStringLiteral("123")}));
        QCOMPARE(texts(QStringLiteral("contactCount")), QStringList{QStringLiteral("4 friends and contacts")});

        // A jump to a letter of a list shorter than the view leaves it where it was, in bounds,
        // with no floating header over the entry rows.
        QQuickItem *rows = named(QStringLiteral("contactRows")).first();
        // The position is remembered instead of assumed to be 0, because a list view with a header
        // can start at a negative contentY.
        const qreal top = rows->property("contentY").toReal();
        QMetaObject::invokeMethod(rows->parentItem(), "moveTo", Q_ARG(QVariant, QStringLiteral("#")));
        // The "#" row cannot reach the top without scrolling past the end of the content, so the
        // position must not change at all.
        QCOMPARE(rows->property("contentY").toReal(), top);
        QCOMPARE(rows->parentItem()->property("currentIndex").toInt(), 0);
        // The rows end before the letter strip.
        QQuickItem *strip = named(QStringLiteral("indexBar")).first();
        // The two items have different parents, so their edges are compared in the scene.
        QVERIFY(rows->mapToScene(QPointF(rows->width(), 0)).x() <= strip->mapToScene(QPointF(0, 0)).x());
        AppRouter::setTabPageName(QStringLiteral("index"));
    }

    // The shared field's limit of 200 counts whole characters: emoji are never split.
    void remarkLimitCountsEmoji()
    {
        const QString heart = QStringLiteral("\U0001F600");
        // The emoji takes two UTF-16 units, so the string's size() is 6 while the count is 3.
        QCOMPARE(ShellHelpers().characterCount(heart.repeated(3)), 3);
        // Three characters are "a", "b" and one emoji, four units in all. A cut by units would
        // keep only half of the emoji.
        QCOMPARE(ShellHelpers().clipCharacters(QStringLiteral("ab") + heart + heart, 3), QStringLiteral("ab") + heart);
        // Three emoji held together by two zero-width joiners: eight units, drawn as one picture
        // and counted as one character. With the "x" that makes 2.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        QCOMPARE(ShellHelpers().characterCount(family + QStringLiteral("x")), 2);

        auto task = UI::fullScreenPopup(QStringLiteral("RemarkPage"),
                                        {{QStringLiteral("record"), QVariant::fromValue(Profile::fromJson({{"user_id", "9"}, {"name", "Nine"}}))}});
        Q_UNUSED(task);
        QTRY_COMPARE(named(QStringLiteral("remarkDescribe")).size(), 1);
        // The page can hold more than one inputEditor, so the one inside the description field is
        // picked by its ancestor. The lambda runs again at each retry until the field has built
        // its editor.
        QQuickItem *field = named(QStringLiteral("remarkDescribe")).first();
        QQuickItem *editor = nullptr;
        QTRY_VERIFY((editor = [&]() -> QQuickItem * {
            for (QQuickItem *e : named(QStringLiteral("inputEditor")))
                if (field->isAncestorOf(e))
                    return e;
            return nullptr;
        }()));
        // "Done" in the bar waits for a change.
        QTRY_COMPARE(named(QStringLiteral("remarkDone")).size(), 1);
        QCOMPARE(named(QStringLiteral("remarkDone")).first()->property("disable").toBool(), true);
        // 199 letters and two emoji: the second emoji does not fit, and the first stays whole.
        editor->setProperty("text", QStringLiteral("a").repeated(199) + heart + heart);
        QTRY_COMPARE(field->property("currentText").toString(), QStringLiteral("a").repeated(199) + heart);
        // 199 letters plus one emoji of two units make 201 units, which are 200 characters: the
        // limit is reached but not passed.
        QCOMPARE(editor->property("text").toString().size(), 201);
        // The text now differs from the empty one in the record, so the button becomes usable.
        QTRY_COMPARE(named(QStringLiteral("remarkDone")).first()->property("disable").toBool(), false);
        AppRouter::rootNavigator()->pop({});
    }

    // A contact who also has a one-to-one conversation is listed once, as the contact.
    void pickerListsEachPersonOnce()
    {
        // Both tables are emptied because the picker draws its candidates from both.
        run(ImDb::query(QStringLiteral("DELETE FROM contact")));
        run(ImDb::query(QStringLiteral("DELETE FROM chat_list")));
        run(
            ImDb::query(QStringLiteral("INSERT INTO contact (user_id, name, user_nick, avatar, created_at) VALUES "
                                       "('2', 'Bob', 'bobby', '', ''), ('3', 'Carol', '', '', '')")));
        // Three kinds of conversation: with Bob, who is a contact as well, with Erin, who is not,
        // and a group, which has no user id and must not be offered.
        run(
            ImDb::query(QStringLiteral("INSERT INTO chat_list (uuid, user_id, group_id, title, avatar) VALUES "
                                       "('_2', '2', '', 'Bob Li', ''), ('_5', '5', '', 'Erin', ''), "
                                       "('9_', '', '9', 'Group', '')")));
        // Reduces the rows to sorted user ids, so the checks are about who is listed and how
        // often, not in what order.
        auto ids = [](const QVariantList &rows) {
            QStringList out;
            for (const QVariant &r : rows)
                out << r.toMap().value(QStringLiteral("user_id")).toString();
            out.sort();
            return out;
        };
        // "2" is in both tables and comes once, "3" is only a contact, "5" only a conversation,
        // and the group is left out.
        QCOMPARE(ids(run(Contacts::pickerCandidates(QString()))), (QStringList{"2", "3", "5"}));
        // Found by the conversation title only: still once.
        QCOMPARE(ids(run(Contacts::pickerCandidates(QStringLiteral("Li")))), (QStringList{"2"}));
        // The keyword fits Bob's name, his nickname and the conversation's title at once and still
        // gives one row; upper and lower case do not matter.
        QCOMPARE(ids(run(Contacts::pickerCandidates(QStringLiteral("bob")))), (QStringList{"2"}));

        UI::fullScreenPopup(QStringLiteral("ContactSelectPage"), {});
        QTRY_COMPARE(named(QStringLiteral("selectRow")).size(), 3);
        QStringList shown = texts(QStringLiteral("selectName"));
        shown.sort();
        // Bob's row shows his nickname "bobby", not the name or the title. It sorts last because
        // lower case follows upper case.
        QCOMPARE(shown, (QStringList{"Carol", "Erin", "bobby"}));
        // A tap ticks a row and "Done" counts it; a second tap takes the tick back.
        QCOMPARE(texts(QStringLiteral("selectDone")), QStringList{QStringLiteral("Done")});
        // Climbs from the page to the ancestor that carries the slide's progress. Clicks go to a
        // point in the scene, so one made before the slide ends could miss its row.
        QQuickItem *slot = named(QStringLiteral("contactSelectPage")).first();
        while (slot && !slot->property("progress").isValid())
            slot = slot->parentItem();
        QVERIFY(slot);
        QTRY_COMPARE(slot->property("progress").toReal(), 1.0); // slid in
        QQuickItem *row = named(QStringLiteral("selectRow")).first();
        click(row);
        // The button's text follows the selection, so it serves as the count; with no tick it is
        // plain "Done", without a number.
        QTRY_COMPARE(texts(QStringLiteral("selectDone")), QStringList{QStringLiteral("Done(1)")});
        QVERIFY(row->property("on").toBool());
        // With three rows the last is a different person from the first, so the count has to go up
        // to 2.
        click(named(QStringLiteral("selectRow")).last());
        QTRY_COMPARE(texts(QStringLiteral("selectDone")), QStringList{QStringLiteral("Done(2)")});
        // Taking the first tick back leaves the second in place: the count falls to 1, not to
        // none.
        click(row);
        QTRY_COMPARE(texts(QStringLiteral("selectDone")), QStringList{QStringLiteral("Done(1)")});
        QVERIFY(!row->property("on").toBool());
        AppRouter::rootNavigator()->pop({});
    }

    // The profile's detail rows span the page and show the record's texts; rows without a
    // text stay out.
    void profileRowsSpanThePage()
    {
        // The page takes its person from Global rather than from its properties, so this has to be
        // set before the popup opens.
        Global::instance()->setSearchUser(
            Profile::fromJson({{"user_id", "7"}, {"name", "Seven"}, {"bio", "Plays chess"}, {"homepage", "https://example.com/seven"}}));
        auto task = UI::fullScreenPopup(QStringLiteral("InfoPage"), {});
        Q_UNUSED(task);
        QTRY_COMPARE(named(QStringLiteral("infoPage")).size(), 1);
        QQuickItem *page = named(QStringLiteral("infoPage")).first();
        for (const char *name : {"rowBio", "rowHomepage"}) {
            // The named item is a loader; the row itself is its "item", which is null while there
            // is nothing to show. Both have to be there before widths can be compared.
            QQuickItem *loader = named(QLatin1String(name)).value(0);
            QVERIFY2(loader, name);
            QQuickItem *row = nullptr;
            QTRY_VERIFY((row = loader->property("item").value<QQuickItem *>()));
            // The width is retried, since the row gets it from the layout after it has been
            // loaded.
            QTRY_COMPARE(row->width(), page->width());
            QVERIFY(row->height() > 0);
        }
        QCOMPARE(named(QStringLiteral("rowBio"))
                     .first()
                     ->property("item")
                     .value<QQuickItem *>()
                     ->property("value")
                     .toString(),
                 QStringLiteral("Plays chess"));
        // The record has no phone, so the loader is there but has made no row.
        QVERIFY(!named(QStringLiteral("rowPhone")).first()->property("item").value<QQuickItem *>());
        QCOMPARE(named(QStringLiteral("infoMore")).size(), 1);
        AppRouter::rootNavigator()->pop({});
        // A popped page stays for a moment. Without this wait the next test that opens the same
        // page could find the old one.
        QTRY_VERIFY(named(QStringLiteral("infoPage")).isEmpty());
    }

    // The avatar opens the gallery on that one picture; without a picture the dialog says so.
    void avatarOpensItsPicture()
    {
        QTemporaryDir dir;
        QFile stub(dir.filePath(QStringLiteral("Gallery.qml")));
        QVERIFY(stub.open(QIODevice::WriteOnly));
        // Stands in for the gallery page and only records what it is opened with. index starts at
        // -1, so the 0 checked below must come from the avatar's tap.
        stub.write(
            "import QtQuick\nItem { objectName: \"galleryStub\"; property var files; property int index: -1\n"
            "  property string pageName; property var navEntry: null }\n");
        // Closing writes the buffered text out, so the engine reads a whole file when the page is
        // opened.
        stub.close();
        AppRouter::registerPage(QStringLiteral("VymImageGallery"), QUrl::fromLocalFile(stub.fileName()));
        Navigator *root = AppRouter::rootNavigator();

        // An empty avatar first: this tap has to end in a dialog, with no gallery behind it.
        Global::instance()->setSearchUser(Profile::fromJson({{"name", "Seven"}, {"avatar", ""}}));
        UI::fullScreenPopup(QStringLiteral("InfoPage"), {});
        QTRY_COMPARE(named(QStringLiteral("infoAvatar")).size(), 1);
        // The avatar's own tap, not a mouse click: the popup is still sliding in.
        const auto tapAvatar = [this] {
            // Looks for the mouse area among the avatar's direct children and raises its clicked
            // signal by name. The event is a null pointer, so the handler must not read the event.
            // A failed check in here leaves only this lambda, not the test.
            QQuickItem *avatar = named(QStringLiteral("infoAvatar")).first();
            QQuickItem *area = nullptr;
            for (QQuickItem *child : avatar->childItems())
                if (child->inherits("QQuickMouseArea"))
                    area = child;
            QVERIFY(area);
            void *noEvent = nullptr;
            QVERIFY(QMetaObject::invokeMethod(area, "clicked", QGenericArgument("QQuickMouseEvent*", &noEvent)));
        };
        tapAvatar();
        // The navigator's top entry is checked instead of an item on screen, because it tells a
        // dialog from a page and holds the message it was given.
        QTRY_VERIFY(root->top() && root->top()->kind() == NavEntry::Dialog);
        QCOMPARE(root->top()->properties().value("message").toString(),
                 QStringLiteral("The user has not uploaded an avatar"));
        QVERIFY(named(QStringLiteral("galleryStub")).isEmpty());
        // Two entries are open, the dialog above the profile, and each pop closes one.
        root->pop({});
        root->pop({});
        QTRY_VERIFY(named(QStringLiteral("infoPage")).isEmpty());

        // Nothing answers at this address: the test is about the address reaching the gallery, not
        // about a picture being drawn.
        const QString picture = QStringLiteral("https://127.0.0.1:1/seven.png");
        Global::instance()->setSearchUser(Profile::fromJson({{"name", "Seven"}, {"avatar", picture}}));
        UI::fullScreenPopup(QStringLiteral("InfoPage"), {});
        QTRY_COMPARE(named(QStringLiteral("infoAvatar")).size(), 1);
        tapAvatar();
        QTRY_COMPARE(named(QStringLiteral("galleryStub")).size(), 1);
        QQuickItem *gallery = named(QStringLiteral("galleryStub")).first();
        // One picture only, the avatar itself, so the list has a single entry and index 0 points
        // at it.
        QCOMPARE(gallery->property("files").toStringList(), QStringList{picture});
        QCOMPARE(gallery->property("index").toInt(), 0);
        // The gallery goes first, then the profile under it.
        root->pop({});
        root->pop({});
        QTRY_VERIFY(named(QStringLiteral("infoPage")).isEmpty());
    }

    // Every contact whose name or nickname holds the keyword, not only five; the nickname
    // line only where there is one; the empty view's hint follows the keyword.
    void contactSearchListsEveryMatch()
    {
        run(ImDb::query(QStringLiteral("DELETE FROM contact")));
        // Six rows hold "li" regardless of case: Li Na, Ali, Eli, Lin and Olive in the name, Bob
        // through his nickname "lily". Carol and "50%" do not.
        run(ImDb::query(
            QStringLiteral("INSERT INTO contact (user_id, name, user_nick, avatar, created_at) VALUES "
                           "('1', 'Li Na', '', '', ''), ('2', 'Bob', 'lily', '', ''), "
                           "('3', 'Ali', '', '', ''), ('4', 'Eli', '', '', ''), ('5', 'Lin', '', '', ''), "
                           "('6', 'Olive', '', '', ''), ('7', 'Carol', '', '', ''), ('8', '50%', '', '', '')")));
        UI::fullScreenPopup(QStringLiteral("SearchContactPage"), {});
        // Without a keyword the page lists nobody and invites a search, which differs from the
        // text for a search without a match.
        QTRY_COMPARE(texts(QStringLiteral("searchContactEmpty")), QStringList{QStringLiteral("Search contacts")});
        AppRouter::rootNavigator()->pop({});
        // The first page has to be gone before the second opens, or the lookups by name could find
        // both.
        QTRY_VERIFY(named(QStringLiteral("searchContactPage")).isEmpty());

        UI::fullScreenPopup(QStringLiteral("SearchContactPage"), {{QStringLiteral("keyword"), QStringLiteral("li")}});
        QTRY_COMPARE(named(QStringLiteral("searchContactRow")).size(), 6);
        // Bob is the only match with a nickname, so there is one nickname line among six rows.
        QCOMPARE(texts(QStringLiteral("searchContactNick")), QStringList{QStringLiteral("lily")});
        QQuickItem *page = named(QStringLiteral("searchContactPage")).first();
        // A new search on the open page replaces the rows: only "50%" holds this text, so six
        // become one.
        QMetaObject::invokeMethod(page, "search", Q_ARG(QVariant, QStringLiteral("0%")));
        QTRY_COMPARE(named(QStringLiteral("searchContactRow")).size(), 1);
        QMetaObject::invokeMethod(page, "search", Q_ARG(QVariant, QStringLiteral("zz")));
        // With a keyword and no match the hint reports the empty result instead of inviting a
        // search.
        QTRY_COMPARE(texts(QStringLiteral("searchContactEmpty")), QStringList{QStringLiteral("No data found")});
        AppRouter::rootNavigator()->pop({});
    }
};

QTEST_MAIN(TestContactPages)
#include "tst_contactpages.moc"
