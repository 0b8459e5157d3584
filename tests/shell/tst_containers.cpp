/*
 * Tests the logic behind the shell's container widgets without a window. The stateful part feeds
 * scroll steps to PullRefreshState and lets fake rows register with the two classes that close
 * swiped rows; there the order of calls matters, as each check builds on the ones before. The rest
 * compares plain functions for dragging, dividers, badges, amounts, buttons and share icons with
 * expected values.
 */
#include "shell/ShellHelpers_p.h"
#include "shell/Slidable_p.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A row's swipe controller: counts how often it was asked to close.
class FakeRow : public QObject
{
    Q_OBJECT
public:
    int closes = 0;
public slots:
    // A slot, so that code holding only a QObject pointer can call it by name.
    void close() { ++closes; }
};

} // namespace

class TestContainers : public QObject
{
    Q_OBJECT

private slots:
    void pullRefreshOncePerScroll();
    void pullRefreshThresholds_data();
    void pullRefreshThresholds();
    void slidableControllerKeepsRowsOnScreen();
    void slidableGroupsCloseTheOthers();
    void dragMoveBoxStaysInside();
    void dividerDirections_data();
    void dividerDirections();
    void badgeText_data();
    void badgeText();
    void amountText_data();
    void amountText();
    void buttonStyle_data();
    void buttonStyle();
    void shareIcons();
};

void TestContainers::pullRefreshOncePerScroll()
{
    PullRefreshState s;
    // Set before the first update, since the thresholds decide when a signal is due.
    s.setProperty("bottomThreshold", 50);
    s.setProperty("topThreshold", 50);
    QSignalSpy bottom(&s, &PullRefreshState::bottom);
    QSignalSpy top(&s, &PullRefreshState::top);

    // A slow forward scroll through the last 50 px of a 1000 px list.
    for (qreal p = 940; p <= 1000; p += 5)
        s.update(p, 1000, 5);
    // Several steps fall inside the zone, yet only one signal comes: after the first the state
    // stays quiet until end().
    QCOMPARE(bottom.count(), 1);
    s.update(990, 1000, -5); // backwards inside the zone never counts
    // Ends the scroll, so that the next forward step in the zone counts again.
    s.end();
    s.update(980, 1000, -5);
    QCOMPARE(bottom.count(), 1);
    // 1000 - 985 = 15 px from the end is inside the zone of 50.
    s.update(985, 1000, 5);
    QCOMPARE(bottom.count(), 2);

    // A short list (m = 0) reaches its end on any forward movement.
    s.end();
    s.update(0, 0, 1);
    QCOMPARE(bottom.count(), 3);
    QCOMPARE(top.count(), 0);
}

// A negative position is a pull past the start. The top signal needs more than the threshold of
// 80, not exactly 80, and a movement that still goes away from the list.
void TestContainers::pullRefreshThresholds_data()
{
    QTest::addColumn<qreal>("p");
    QTest::addColumn<qreal>("d");
    QTest::addColumn<bool>("top");
    QTest::newRow("exactly the threshold") << -80.0 << -1.0 << false;
    QTest::newRow("one more pixel") << -81.0 << -1.0 << true;
    QTest::newRow("moving back to the start") << -90.0 << 1.0 << false;
    QTest::newRow("no movement") << -90.0 << 0.0 << false;
}

void TestContainers::pullRefreshThresholds()
{
    QFETCH(qreal, p);
    QFETCH(qreal, d);
    QFETCH(bool, top);
    PullRefreshState s;
    s.setProperty("topThreshold", 80);
    s.setProperty("bottomThreshold", 100);
    QSignalSpy topSpy(&s, &PullRefreshState::top);
    // With an extent of 5000 the position is far from the bottom zone, so only the top rule is in
    // play.
    s.update(p, 5000, d);
    QCOMPARE(topSpy.count(), top ? 1 : 0);
}

void TestContainers::slidableControllerKeepsRowsOnScreen()
{
    SlidableBoxController controller;
    // On the heap so that it can be deleted halfway through, after it has been taken out of the
    // controller.
    auto *a = new FakeRow;
    FakeRow b, c;
    controller.add(a);
    controller.add(&b);
    controller.add(&c);
    controller.dispose(a);
    controller.dispose(a); // not registered any more: nothing changes
    FakeRow stranger;
    controller.dispose(&stranger);
    delete a;
    // The remaining rows keep the order in which they were added.
    QCOMPARE(controller.controllers(), (QList<QObject *>{&b, &c}));
    controller.close();
    QCOMPARE(b.closes, 1);
    QCOMPARE(c.closes, 1);

    {
        // Destroyed at the end of the block without dispose().
        FakeRow d;
        controller.add(&d);
        QCOMPARE(controller.count(), 3);
    } // a row gone without saying so leaves the list too
    QCOMPARE(controller.count(), 2);
}

void TestContainers::slidableGroupsCloseTheOthers()
{
    // The instance is shared by the whole process, so the test empties both groups before its rows
    // go out of scope.
    SlidableGroups *groups = SlidableGroups::instance();
    FakeRow a, b, other;
    groups->opened(QStringLiteral("group_members"), &a);
    groups->opened(QStringLiteral("elsewhere"), &other);
    QVERIFY(groups->hasOpen(QStringLiteral("group_members")));
    // Opening a second row closes the first in the same group and leaves other groups alone.
    groups->opened(QStringLiteral("group_members"), &b);
    QCOMPARE(a.closes, 1);
    QCOMPARE(other.closes, 0);
    groups->closeAll(QStringLiteral("group_members"));
    QCOMPARE(b.closes, 1);
    QVERIFY(!groups->hasOpen(QStringLiteral("group_members")));
    // Here the row itself reports that it has closed, and the group forgets it.
    groups->closed(QStringLiteral("elsewhere"), &other);
    QVERIFY(!groups->hasOpen(QStringLiteral("elsewhere")));
}

void TestContainers::dragMoveBoxStaysInside()
{
    // A 100 x 100 box at (500, 200) in a 600 x 800 parent: it may move 0 px right.
    const QSizeF parent(600, 800);
    // The offset is limited to what keeps the box inside: x from -500 to 600 - 100 - 500 = 0, y
    // from -200 to 800 - 100 - 200 = 500.
    const QSizeF box(100, 100);
    const QPointF at(500, 200);
    // The sum keeps the full finger movement and only the result is limited. After 50 - 30 = 20
    // the box still waits at the edge, and after 20 - 21 = -1 it moves. Adding up limited offsets
    // instead would make it leave the edge too early.
    QPointF sum(50, 0); // 50 px past the right edge
    QCOMPARE(dragMoveOffset(sum, parent, box, at), QPointF(0, 0));
    sum += QPointF(-30, 0); // back 30: still at the edge
    QCOMPARE(dragMoveOffset(sum, parent, box, at), QPointF(0, 0));
    sum += QPointF(-21, 0); // 21 more: one pixel off the edge
    QCOMPARE(dragMoveOffset(sum, parent, box, at), QPointF(-1, 0));
    QCOMPARE(dragMoveOffset(QPointF(-900, -900), parent, box, at), QPointF(-500, -200));
    QCOMPARE(dragMoveOffset(QPointF(0, 900), parent, box, at), QPointF(0, 500));
}

void TestContainers::dividerDirections_data()
{
    QTest::addColumn<bool>("allowUp");
    QTest::addColumn<bool>("allowDown");
    QTest::addColumn<qreal>("dy");
    QTest::addColumn<bool>("passes");
    QTest::newRow("down only, down") << false << true << 3.0 << true;
    QTest::newRow("down only, up") << false << true << -3.0 << false;
    QTest::newRow("up only, down") << true << false << 3.0 << false;
    QTest::newRow("both, up") << true << true << -3.0 << true;
    // No movement has no direction, so it passes even with both directions off.
    QTest::newRow("zero is passed on") << false << false << 0.0 << true;
}

void TestContainers::dividerDirections()
{
    QFETCH(bool, allowUp);
    QFETCH(bool, allowDown);
    QFETCH(qreal, dy);
    QFETCH(bool, passes);
    QCOMPARE(dividerPasses(dy, allowUp, allowDown), passes);
}

void TestContainers::badgeText_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << "1";
    QTest::newRow("99") << 99 << "99";
    QTest::newRow("100") << 100 << "99+";
    QTest::newRow("12345") << 12345 << "99+";
}

void TestContainers::badgeText()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    // The leading :: is needed because the test slot of the same name hides the free function.
    QCOMPARE(::badgeText(count), text);
}

void TestContainers::amountText_data()
{
    QTest::addColumn<QVariant>("amount");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("text");
    QTest::newRow("real") << QVariant(12.5) << true << "12.5";
    QTest::newRow("negative whole") << QVariant(-30) << true << "30";
    QTest::newRow("zero") << QVariant(0) << true << "0";
    QTest::newRow("whole real keeps its point") << QVariant(100.0) << true << "100.0";
    QTest::newRow("negative real") << QVariant(-0.25) << true << "0.25";
    QTest::newRow("large") << QVariant(123456789.5) << true << "123456789.5";
    QTest::newRow("null") << QVariant::fromValue(nullptr) << false << "";
    QTest::newRow("absent") << QVariant() << false << "";
    QTest::newRow("empty text") << QVariant(QString()) << false << "";
}

void TestContainers::amountText()
{
    QFETCH(QVariant, amount);
    QFETCH(bool, shown);
    QFETCH(QString, text);
    QCOMPARE(noticeHasAmount(amount), shown);
    QCOMPARE(noticeAmountText(amount), text);
}

// Only the value 1, as a number or as exactly the text "1", gives an unfilled button. Everything
// else is filled, including absent and " 1", as the text is not trimmed.
void TestContainers::buttonStyle_data()
{
    QTest::addColumn<QVariant>("style");
    QTest::addColumn<bool>("filled");
    QTest::newRow("1") << QVariant(1) << false;
    QTest::newRow("\"1\"") << QVariant(QStringLiteral("1")) << false;
    QTest::newRow("1.0") << QVariant(1.0) << false;
    QTest::newRow("2") << QVariant(2) << true;
    QTest::newRow("\"2\"") << QVariant(QStringLiteral("2")) << true;
    QTest::newRow("0") << QVariant(0) << true;
    QTest::newRow("absent") << QVariant() << true;
    QTest::newRow("\" 1\"") << QVariant(QStringLiteral(" 1")) << true;
}

void TestContainers::buttonStyle()
{
    QFETCH(QVariant, style);
    QFETCH(bool, filled);
    QCOMPARE(serviceButtonFilled(style), filled);
}

void TestContainers::shareIcons()
{
    QCOMPARE(shareIconAsset(5), QStringLiteral("assets/images/icon_share_shareLink.png"));
    QCOMPARE(shareIconAsset(8), QStringLiteral("assets/images/icon_share_browser.png"));
    // Ids without an icon, negative ones included, give an empty path.
    QVERIFY(shareIconAsset(10).isEmpty());
    QVERIFY(shareIconAsset(100).isEmpty());
    QVERIFY(shareIconAsset(-1).isEmpty());
}

QTEST_GUILESS_MAIN(TestContainers)
#include "tst_containers.moc"
