#include "shell/NativeContextMenu_p.h"
#include "shell/PopupMenuController_p.h"
#include "shell/VymMenuElement_p.h"
#include "shell/VymMenuSlot_p.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

namespace {

// Stands for whatever lies under the menu layer.
class PressRecorder : public QQuickItem
{
public:
    explicit PressRecorder(QQuickItem *parent) : QQuickItem(parent) { setAcceptedMouseButtons(Qt::AllButtons); }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        ++presses;
        e->accept();
    }
};

// A field beneath the menu that has the keyboard when the menu opens.
class KeyRecorder : public QQuickItem
{
public:
    explicit KeyRecorder(QQuickItem *parent) : QQuickItem(parent) {}
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        keys << e->key();
        e->accept();
    }
};

} // namespace

class TestMenuSlot : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void outsidePress_data();
    void outsidePress();
    void pressInsideKeepsTheCard();
    void openingReplacesTheOpenMenu();
    void hideDeletesLater();
    void controllerNotifiesEveryCall();
    void keys_data();
    void keys();

    void desktopMenuConversion();
    void qmenuShowsGlyphsAndRunsActions();
    void chosenEntryRunsOnceTheMenuIsGone();

private:
    QQuickWindow *m_window = nullptr;
    PressRecorder *m_beneath = nullptr;
};

void TestMenuSlot::init()
{
    m_window = new QQuickWindow;
    m_window->resize(400, 400);
    m_beneath = new PressRecorder(m_window->contentItem());
    m_beneath->setSize(QSizeF(400, 400));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    VymMenuSlot::instance()->setMenuRect(QRectF(100, 100, 120, 60));
}

void TestMenuSlot::cleanup()
{
    VymMenuSlot::instance()->hideVymMenu();
    delete m_window;
    m_window = nullptr;
}

void TestMenuSlot::outsidePress_data()
{
    QTest::addColumn<bool>("barrier");
    QTest::addColumn<int>("button");
    QTest::newRow("barrier") << true << int(Qt::LeftButton);
    QTest::newRow("no barrier") << false << int(Qt::LeftButton);
    QTest::newRow("barrier, right button") << true << int(Qt::RightButton);
    QTest::newRow("no barrier, right button") << false << int(Qt::RightButton);
}

void TestMenuSlot::outsidePress()
{
    QFETCH(bool, barrier);
    QFETCH(int, button);
    VymMenuSlot *slot = VymMenuSlot::instance();
    slot->showVymMenuWidget(new QQuickItem, barrier, m_beneath);
    QVERIFY(slot->isOpen());

    QTest::mousePress(m_window, Qt::MouseButton(button), {}, QPoint(20, 20));
    QVERIFY(!slot->isOpen());
    // Without a barrier the press also acts on what lies beneath.
    QCOMPARE(m_beneath->presses, barrier ? 0 : 1);
    QTest::mouseRelease(m_window, Qt::MouseButton(button), {}, QPoint(20, 20));
}

void TestMenuSlot::pressInsideKeepsTheCard()
{
    VymMenuSlot *slot = VymMenuSlot::instance();
    for (bool barrier : {true, false}) {
        slot->showVymMenuWidget(new QQuickItem, barrier, m_beneath);
        // The card's padding: inside the recorded rectangle, where no row takes the press.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(105, 105));
        QVERIFY(slot->isOpen());
        QCOMPARE(m_beneath->presses, 0);
    }
}

void TestMenuSlot::openingReplacesTheOpenMenu()
{
    VymMenuSlot *slot = VymMenuSlot::instance();
    QSignalSpy opened(slot, &VymMenuSlot::openChanged);
    QPointer<QQuickItem> first = new QQuickItem;
    QPointer<QQuickItem> second = new QQuickItem;
    slot->showVymMenuWidget(first, true, m_beneath);
    slot->showVymMenuWidget(second, true, m_beneath);
    QCOMPARE(slot->openMenu(), second.data());
    QTRY_VERIFY(first.isNull());
    QVERIFY(second);
    QCOMPARE(second->size(), QSizeF(400, 400)); // the card view fills the window
    QVERIFY(opened.count() >= 2);
}

void TestMenuSlot::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Escape") << int(Qt::Key_Escape) << true;
    QTest::newRow("Return") << int(Qt::Key_Return) << false;
    QTest::newRow("a letter") << int(Qt::Key_A) << false;
}

// Escape closes the open menu, as a click outside does, before the field with the
// keyboard sees it; the field keeps the keyboard (a text row keeps its selection) and
// gets every other key.
void TestMenuSlot::keys()
{
    QFETCH(int, key);
    QFETCH(bool, closes);
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    auto *field = new KeyRecorder(m_window->contentItem());
    field->forceActiveFocus();
    VymMenuSlot *slot = VymMenuSlot::instance();
    slot->showVymMenuWidget(new QQuickItem, true, m_beneath);
    QVERIFY(field->hasActiveFocus());

    QTest::keyClick(m_window, Qt::Key(key));
    QCOMPARE(slot->isOpen(), !closes);
    QCOMPARE(field->keys, closes ? QList<int>() : QList<int>{key});
    QVERIFY(field->hasActiveFocus());
    // Closed, Escape is the field's own again.
    slot->hideVymMenu();
    field->keys.clear();
    QTest::keyClick(m_window, Qt::Key_Escape);
    QCOMPARE(field->keys, QList<int>{Qt::Key_Escape});
}

void TestMenuSlot::hideDeletesLater()
{
    VymMenuSlot *slot = VymMenuSlot::instance();
    QPointer<QQuickItem> menu = new QQuickItem;
    slot->showVymMenuWidget(menu, true, m_beneath);
    slot->hideVymMenu();
    // A row whose action closed the menu is still running: the card must outlive the call.
    QVERIFY(menu);
    QVERIFY(!menu->isVisible() || !menu->parentItem()->isVisible());
    QTRY_VERIFY(menu.isNull());
    slot->hideVymMenu(); // nothing open: nothing happens
    QVERIFY(!slot->isOpen());
}

void TestMenuSlot::controllerNotifiesEveryCall()
{
    PopupMenuController c;
    QSignalSpy changed(&c, &PopupMenuController::changed);
    c.showMenu();
    c.showMenu();
    QVERIFY(c.menuIsShowing());
    c.hideMenu();
    QVERIFY(!c.menuIsShowing());
    QCOMPARE(changed.count(), 3);
}

void TestMenuSlot::desktopMenuConversion()
{
    VymMenuItem copy;
    copy.setText(QStringLiteral("Copy"));
    copy.setIcon(QStringLiteral("⎘"));
    copy.setImage(QStringLiteral("assets/images/copy.png"));
    VymMenuSeparator line;
    VymMenuItem more;
    more.setText(QStringLiteral("More"));
    VymMenuItem inner;
    inner.setText(QStringLiteral("Inner"));
    more.appendEntry(&inner);
    QObject stranger;

    const QList<NativeMenuEntry> entries = makeDesktopMenu({&copy, &stranger, &line, &more});
    QCOMPARE(entries.size(), 3); // anything that is not an entry is skipped
    QCOMPARE(entries.at(0).kind, NativeMenuEntry::Action);
    QCOMPARE(entries.at(0).text, QStringLiteral("Copy"));
    QCOMPARE(entries.at(0).icon, QStringLiteral("⎘"));
    QCOMPARE(entries.at(1).kind, NativeMenuEntry::Separator);
    QCOMPARE(entries.at(2).kind, NativeMenuEntry::Submenu);
    QCOMPARE(entries.at(2).children.size(), 1);
    QCOMPARE(entries.at(2).children.at(0).text, QStringLiteral("Inner"));
}

void TestMenuSlot::qmenuShowsGlyphsAndRunsActions()
{
    VymMenuItem copy;
    copy.setText(QStringLiteral("Copy"));
    copy.setIcon(QStringLiteral("C"));
    VymMenuItem plain;
    plain.setText(QStringLiteral("Plain"));
    plain.setImage(QStringLiteral("assets/images/x.png")); // never shown natively
    VymMenuSeparator line;
    VymMenuItem more;
    more.setText(QStringLiteral("More"));
    VymMenuItem inner;
    inner.setText(QStringLiteral("Inner"));
    more.appendEntry(&inner);

    QMenu menu;
    QMenuPresenter::fill(&menu, makeDesktopMenu({&copy, &plain, &line, &more}));
    const QList<QAction *> actions = menu.actions();
    QCOMPARE(actions.size(), 4);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Copy"));
    QVERIFY(!actions.at(0)->icon().isNull());
    QVERIFY(actions.at(1)->icon().isNull());
    QVERIFY(actions.at(2)->isSeparator());
    QVERIFY(actions.at(3)->menu());
    QCOMPARE(actions.at(3)->menu()->actions().at(0)->text(), QStringLiteral("Inner"));

    QSignalSpy copied(&copy, &VymMenuElement::tap);
    QSignalSpy innerTapped(&inner, &VymMenuElement::tap);
    actions.at(0)->trigger();
    actions.at(3)->menu()->actions().at(0)->trigger();
    QCOMPARE(copied.count() + innerTapped.count(), 0); // never inside the menu's own handler
    QTRY_COMPARE(copied.count(), 1);
    QTRY_COMPARE(innerTapped.count(), 1);

    // An entry that is gone by the time its action runs does nothing.
    QMenu late;
    {
        VymMenuItem gone;
        gone.setText(QStringLiteral("Gone"));
        QMenuPresenter::fill(&late, makeDesktopMenu({&gone}));
    }
    late.actions().at(0)->trigger();
}

// An entry may open a modal dialog (an event loop of its own, which deletes what was
// deleted later): it runs once the shown menu is gone, never while the menu handles the
// key or click that chose it.
void TestMenuSlot::chosenEntryRunsOnceTheMenuIsGone()
{
    VymMenuItem save;
    save.setText(QStringLiteral("Save"));
    QPointer<QMenu> shown;
    int runs = 0;
    bool menuGone = false;
    connect(&save, &VymMenuElement::tap, this, [&] {
        ++runs;
        menuGone = shown.isNull();
    });
    QMenuPresenter presenter;
    presenter.popup(makeDesktopMenu({&save}), QPoint(100, 100), {});
    shown = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(shown);
    shown->setActiveAction(shown->actions().at(0));
    QTest::keyClick(shown, Qt::Key_Return);
    QCOMPARE(runs, 0);
    QTRY_COMPARE(runs, 1);
    QVERIFY(menuGone);
}

QTEST_MAIN(TestMenuSlot)
#include "tst_menuslot.moc"
