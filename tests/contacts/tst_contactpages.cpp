// The contacts pages in the home frame: every page file loads, the contacts tab draws its
// sections, the remark field's limit counts emoji as one character each, the picker
// lists a contact who also has a conversation once and counts its ticks, the profile's
// rows span the page, and the contact search lists every match.

#include "AppRouter.h"
#include "Contacts.h"
#include "DbTestUtil.h"
#include "Global.h"
#include "Localization.h"
#include "ShellHelpers.h"
#include "ShellPages.h"
#include "UI.h"
#include "ViewSupport.h"
#include "WidgetNotify.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QCoroQml>

void qml_register_types_Kavrel_Core();
void qml_register_types_Kavrel_Shell();
void qml_register_types_Kavrel_Messaging();
void qml_register_types_Kavrel_Calls();
void qml_register_types_Kavrel_Contacts();

using namespace dbtest;

class TestContactPages : public QObject
{
    Q_OBJECT

private:
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

    QList<QQuickItem *> named(const QString &name) const { return viewtest::named(m_window->contentItem(), name); }
    void click(QQuickItem *item) const
    {
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    QStringList texts(const QString &name) const
    {
        QStringList out;
        for (QQuickItem *item : named(name))
            out << item->property("text").toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("KAVREL_SERVICE_URL", "https://127.0.0.1:1");
        qml_register_types_Kavrel_Core();
        qml_register_types_Kavrel_Shell();
        qml_register_types_Kavrel_Messaging();
        qml_register_types_Kavrel_Calls();
        qml_register_types_Kavrel_Contacts();
        QCoro::Qml::registerTypes();
        WidgetNotify::getInstance()->setInterval(std::chrono::milliseconds(0));
        ImDb::setUserIdSource([] { return QVariant(QStringLiteral("contactpages")); });
        run(ImDb::remove());
        run(ImDb::open());
        I18n::instance()->setRequestedLocale(QStringLiteral("en_US"));
        Global::instance()->setUserInfo({{"username", "ann"}, {"name", "Ann"}, {"id", "1"}});
        Global::instance()->setAppStatus(Global::Normal);
        AppRouter::resetForTest();
        AppRouter::setUp();
        Shell::registerPages();
        Contacts::install();
        AppRouter::pushInitialRoute();
        m_engine = new QQmlApplicationEngine;
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_window = viewtest::loadRootView(m_engine);
        QVERIFY(m_window);
        m_window->resize(1000, 700);
        QVERIFY(viewtest::showWindow(m_window));
        QTRY_VERIFY(AppRouter::innerNavigator());
    }

    void cleanupTestCase() { delete m_engine; }

    void everyPageLoads_data()
    {
        QTest::addColumn<QString>("file");
        for (const char *f : {"ContactPage", "ContactList", "IndexBar", "InfoPage", "RemarkPage", "AddFriendPage",
                              "BlackListPage", "ContactSelectPage", "ContactPickList", "SearchUserPage", "SearchContactPage",
                              "ContactsPageBar"})
            QTest::newRow(f) << QString::fromLatin1(f);
    }
    void everyPageLoads()
    {
        QFETCH(QString, file);
        QQmlComponent component(m_engine, QUrl(QStringLiteral("qrc:/Kavrel/Contacts/") + file + QStringLiteral(".qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
    }

    // Sections in order, "#" last, and the count of every contact.
    void contactsTabShowsSections()
    {
        // The tab publishes the stored contacts before it asks the service (unreachable here).
        run(ImDb::query(QStringLiteral("DELETE FROM contact")));
        run(ImDb::query(QStringLiteral("INSERT INTO contact (user_id, name, user_nick, avatar, created_at) VALUES "
                                       "('1', 'Bob', '', '', ''), ('2', '曾小明', '', '', ''), "
                                       "('3', '123', '', '', ''), ('4', 'alice', '', '', '')")));
        AppRouter::setTabPageName(QStringLiteral("contact"));
        QTRY_COMPARE(named(QStringLiteral("contactPage")).size(), 1);
        QTRY_COMPARE(named(QStringLiteral("contactRow")).size(), 4);
        QTRY_COMPARE(texts(QStringLiteral("contactName")),
                     (QStringList{QStringLiteral("alice"), QStringLiteral("Bob"), QStringLiteral("曾小明"),
                                  QStringLiteral("123")}));
        QCOMPARE(texts(QStringLiteral("contactCount")), QStringList{QStringLiteral("4 friends and contacts")});

        // A jump to a letter of a list shorter than the view leaves it where it was, in bounds,
        // with no floating header over the entry rows.
        QQuickItem *rows = named(QStringLiteral("contactRows")).first();
        const qreal top = rows->property("contentY").toReal();
        QMetaObject::invokeMethod(rows->parentItem(), "moveTo", Q_ARG(QVariant, QStringLiteral("#")));
        QCOMPARE(rows->property("contentY").toReal(), top);
        QCOMPARE(rows->parentItem()->property("currentIndex").toInt(), 0);
        // The rows end before the letter strip.
        QQuickItem *strip = named(QStringLiteral("indexBar")).first();
        QVERIFY(rows->mapToScene(QPointF(rows->width(), 0)).x() <= strip->mapToScene(QPointF(0, 0)).x());
        AppRouter::setTabPageName(QStringLiteral("index"));
    }

    // The shared field's limit of 200 counts whole characters: emoji are never split.
    void remarkLimitCountsEmoji()
    {
        const QString heart = QStringLiteral("\U0001F600");
        QCOMPARE(ShellHelpers().characterCount(heart.repeated(3)), 3);
        QCOMPARE(ShellHelpers().clipCharacters(QStringLiteral("ab") + heart + heart, 3), QStringLiteral("ab") + heart);
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        QCOMPARE(ShellHelpers().characterCount(family + QStringLiteral("x")), 2);

        auto task = UI::fullScreenPopup(QStringLiteral("RemarkPage"),
                                        {{QStringLiteral("record"), QVariantMap{{"user_id", "9"}, {"name", "Nine"}}}});
        Q_UNUSED(task);
        QTRY_COMPARE(named(QStringLiteral("remarkDescribe")).size(), 1);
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
        QCOMPARE(editor->property("text").toString().size(), 201);
        QTRY_COMPARE(named(QStringLiteral("remarkDone")).first()->property("disable").toBool(), false);
        AppRouter::rootNavigator()->pop({});
    }

    // A contact who also has a one-to-one conversation is listed once, as the contact.
    void pickerListsEachPersonOnce()
    {
        run(ImDb::query(QStringLiteral("DELETE FROM contact")));
        run(ImDb::query(QStringLiteral("DELETE FROM chat_list")));
        run(ImDb::query(QStringLiteral("INSERT INTO contact (user_id, name, user_nick, avatar, created_at) VALUES "
                                       "('2', 'Bob', 'bobby', '', ''), ('3', 'Carol', '', '', '')")));
        run(ImDb::query(QStringLiteral("INSERT INTO chat_list (uuid, user_id, group_id, title, avatar) VALUES "
                                       "('_2', '2', '', 'Bob Li', ''), ('_5', '5', '', 'Erin', ''), "
                                       "('9_', '', '9', 'Group', '')")));
        auto ids = [](const QVariantList &rows) {
            QStringList out;
            for (const QVariant &r : rows)
                out << r.toMap().value(QStringLiteral("user_id")).toString();
            out.sort();
            return out;
        };
        QCOMPARE(ids(run(Contacts::pickerCandidates(QString()))), (QStringList{"2", "3", "5"}));
        // Found by the conversation title only: still once.
        QCOMPARE(ids(run(Contacts::pickerCandidates(QStringLiteral("Li")))), (QStringList{"2"}));
        QCOMPARE(ids(run(Contacts::pickerCandidates(QStringLiteral("bob")))), (QStringList{"2"}));

        UI::fullScreenPopup(QStringLiteral("ContactSelectPage"), {});
        QTRY_COMPARE(named(QStringLiteral("selectRow")).size(), 3);
        QStringList shown = texts(QStringLiteral("selectName"));
        shown.sort();
        QCOMPARE(shown, (QStringList{"Carol", "Erin", "bobby"}));
        // A tap ticks a row and "Done" counts it; a second tap takes the tick back.
        QCOMPARE(texts(QStringLiteral("selectDone")), QStringList{QStringLiteral("Done")});
        QQuickItem *slot = named(QStringLiteral("contactSelectPage")).first();
        while (slot && !slot->property("progress").isValid())
            slot = slot->parentItem();
        QVERIFY(slot);
        QTRY_COMPARE(slot->property("progress").toReal(), 1.0); // slid in
        QQuickItem *row = named(QStringLiteral("selectRow")).first();
        click(row);
        QTRY_COMPARE(texts(QStringLiteral("selectDone")), QStringList{QStringLiteral("Done(1)")});
        QVERIFY(row->property("on").toBool());
        click(named(QStringLiteral("selectRow")).last());
        QTRY_COMPARE(texts(QStringLiteral("selectDone")), QStringList{QStringLiteral("Done(2)")});
        click(row);
        QTRY_COMPARE(texts(QStringLiteral("selectDone")), QStringList{QStringLiteral("Done(1)")});
        QVERIFY(!row->property("on").toBool());
        AppRouter::rootNavigator()->pop({});
    }

    // The profile's detail rows span the page and show the record's texts; rows without a
    // text stay out.
    void profileRowsSpanThePage()
    {
        Global::instance()->setSearchUser({{"user_id", "7"}, {"name", "Seven"}, {"bio", "Plays chess"},
                                           {"homepage", "https://example.com/seven"}});
        auto task = UI::fullScreenPopup(QStringLiteral("InfoPage"), {});
        Q_UNUSED(task);
        QTRY_COMPARE(named(QStringLiteral("infoPage")).size(), 1);
        QQuickItem *page = named(QStringLiteral("infoPage")).first();
        for (const char *name : {"rowBio", "rowHomepage"}) {
            QQuickItem *loader = named(QLatin1String(name)).value(0);
            QVERIFY2(loader, name);
            QQuickItem *row = nullptr;
            QTRY_VERIFY((row = loader->property("item").value<QQuickItem *>()));
            QTRY_COMPARE(row->width(), page->width());
            QVERIFY(row->height() > 0);
        }
        QCOMPARE(named(QStringLiteral("rowBio")).first()->property("item").value<QQuickItem *>()->property("value").toString(),
                 QStringLiteral("Plays chess"));
        QVERIFY(!named(QStringLiteral("rowPhone")).first()->property("item").value<QQuickItem *>());
        QCOMPARE(named(QStringLiteral("infoMore")).size(), 1);
        AppRouter::rootNavigator()->pop({});
        QTRY_VERIFY(named(QStringLiteral("infoPage")).isEmpty());
    }

    // Every contact whose name or nickname holds the keyword, not only five; the nickname
    // line only where there is one; the empty view's hint follows the keyword.
    void contactSearchListsEveryMatch()
    {
        run(ImDb::query(QStringLiteral("DELETE FROM contact")));
        run(ImDb::query(QStringLiteral("INSERT INTO contact (user_id, name, user_nick, avatar, created_at) VALUES "
                                       "('1', 'Li Na', '', '', ''), ('2', 'Bob', 'lily', '', ''), "
                                       "('3', 'Ali', '', '', ''), ('4', 'Eli', '', '', ''), ('5', 'Lin', '', '', ''), "
                                       "('6', 'Olive', '', '', ''), ('7', 'Carol', '', '', ''), ('8', '50%', '', '', '')")));
        UI::fullScreenPopup(QStringLiteral("SearchContactPage"), {});
        QTRY_COMPARE(texts(QStringLiteral("searchContactEmpty")), QStringList{QStringLiteral("Search contacts")});
        AppRouter::rootNavigator()->pop({});
        QTRY_VERIFY(named(QStringLiteral("searchContactPage")).isEmpty());

        UI::fullScreenPopup(QStringLiteral("SearchContactPage"), {{QStringLiteral("keyword"), QStringLiteral("li")}});
        QTRY_COMPARE(named(QStringLiteral("searchContactRow")).size(), 6);
        QCOMPARE(texts(QStringLiteral("searchContactNick")), QStringList{QStringLiteral("lily")});
        QQuickItem *page = named(QStringLiteral("searchContactPage")).first();
        QMetaObject::invokeMethod(page, "search", Q_ARG(QVariant, QStringLiteral("0%")));
        QTRY_COMPARE(named(QStringLiteral("searchContactRow")).size(), 1);
        QMetaObject::invokeMethod(page, "search", Q_ARG(QVariant, QStringLiteral("zz")));
        QTRY_COMPARE(texts(QStringLiteral("searchContactEmpty")), QStringList{QStringLiteral("No data found")});
        AppRouter::rootNavigator()->pop({});
    }
};

QTEST_MAIN(TestContactPages)
#include "tst_contactpages.moc"
