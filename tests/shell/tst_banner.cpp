/*
 * Tests banners at two levels. The release and offset rules of BannerGesture are checked as plain
 * functions with numbers, then InAppNotification is driven in a real window through calls, timers
 * and mouse events. A banner goes from Entering through SlidingIn to Shown, and by timer, call,
 * swipe or replacement through Leaving to Absent. Each test gets a new 400 x 600 window from
 * init(), and waits for Shown before it relies on the banner's geometry.
 */
#include "shell/BannerGesture_p.h"
#include "shell/InAppNotification.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using BannerGesture::Release;

namespace {

// Banner content of a fixed height that may be pressed like a real card.
QQuickItem *card(qreal height = 80)
{
    // The item has no parent; once shown, the notifier disposes of it, as the replacement test
    // checks.
    auto *item = new QQuickItem;
    item->setHeight(height);
    return item;
}

} // namespace

class TestBanner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void verticalRelease_data();
    void verticalRelease();
    void horizontalRelease_data();
    void horizontalRelease();
    void verticalOffsetStaysBetweenRestAndHeight();

    void timerDismissesAfterSlideIn();
    void zeroDurationStays();
    void dismissWithoutBannerDoesNothing();
    void replacedBeforeMeasuredIsDropped();
    void replacedDuringSlideInNeverTimesOutItsSuccessor();
    void replacedWhileShownRunsOnDismissOnce();
    void pressStopsTimer();
    void followsTheWindowsCurrentSize();
    void swipes_data();
    void swipes();
    void showWithoutWrapperFails();

private:
    void waitShown();
    QPointF bannerCentre() const;

    QQuickWindow *m_window = nullptr;
    // Lives under the window's content item and goes with the window, so cleanup() deletes only
    // the window.
    InAppNotification *m_notifier = nullptr;
};

void TestBanner::init()
{
    m_window = new QQuickWindow;
    m_window->resize(400, 600);
    m_notifier = new InAppNotification(m_window->contentItem());
    m_notifier->setSize(QSizeF(400, 600));
    // Without animation the slides take no time; the test that needs a slide in progress sets its
    // own duration.
    m_notifier->setAnimationDuration(0);
    m_window->show();
    // The mouse tests need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestBanner::cleanup()
{
    delete m_window;
    m_window = nullptr;
    m_notifier = nullptr;
}

void TestBanner::waitShown()
{
    // Showing finishes from the event loop, so the state is polled rather than read once.
    QTRY_COMPARE(m_notifier->state(), InAppNotification::Shown);
}

// Scene coordinates are what the mouse helpers expect for the window. The banner must exist, so
// call this only while one is shown.
QPointF TestBanner::bannerCentre() const
{
    QQuickItem *b = m_notifier->banner();
    return b->mapToScene(QPointF(b->width() / 2, b->height() / 2));
}

// Velocity is negative upwards, and showing is the visible share of the banner. Upward motion past
// the limit dismisses whatever the share; otherwise less than half showing does.
void TestBanner::verticalRelease_data()
{
    QTest::addColumn<qreal>("velocity");
    QTest::addColumn<qreal>("showing");
    QTest::addColumn<bool>("dismissed");
    QTest::newRow("still, most showing") << 0.0 << 0.7 << false;
    QTest::newRow("still, exactly half") << 0.0 << 0.5 << false;
    QTest::newRow("still, less than half") << 0.0 << 0.49 << true;
    QTest::newRow("downwards") << 300.0 << 0.7 << false;
    // The limit is 1/600, about 0.0017 px/s: 0.01 upwards passes it, while the 0.001 of the next
    // row does not and leaves the decision to the share.
    QTest::newRow("any upward motion") << -0.01 << 0.9 << true;
    QTest::newRow("upward below one pixel per screen") << -0.001 << 0.9 << false;
}

void TestBanner::verticalRelease()
{
    QFETCH(qreal, velocity);
    QFETCH(qreal, showing);
    QFETCH(bool, dismissed);
    // Screen 600 high: the upward limit is 1/600 px/s.
    QCOMPARE(BannerGesture::verticalRelease(velocity, 600, showing) == Release::Dismiss, dismissed);
}

// The width is 400, so a drag dismisses from a fifth, 80 px, and a fling from 400 px/s. Both
// limits are inclusive and hold in both directions.
void TestBanner::horizontalRelease_data()
{
    QTest::addColumn<qreal>("velocity");
    QTest::addColumn<qreal>("offset");
    QTest::addColumn<bool>("dismissed");
    QTest::newRow("slow, short drag") << 0.0 << 60.0 << false;
    QTest::newRow("slow, a fifth") << 0.0 << 80.0 << true;
    QTest::newRow("slow, a fifth to the left") << 0.0 << -80.0 << true;
    QTest::newRow("no offset") << 0.0 << 0.0 << false;
    QTest::newRow("fling below a width per second") << 399.0 << 10.0 << false;
    QTest::newRow("fling of a width per second") << 400.0 << 10.0 << true;
    QTest::newRow("fling left") << -800.0 << -5.0 << true;
}

void TestBanner::horizontalRelease()
{
    QFETCH(qreal, velocity);
    QFETCH(qreal, offset);
    QFETCH(bool, dismissed);
    QCOMPARE(BannerGesture::horizontalRelease(velocity, offset, 400) == Release::Dismiss, dismissed);
}

void TestBanner::verticalOffsetStaysBetweenRestAndHeight()
{
    // The arguments are the current offset, the movement and the banner height. Here 0 + 30 would
    // go below the rest position and is held at 0.
    QCOMPARE(BannerGesture::verticalOffset(0, 30, 80), 0.0); // never below its rest
    QCOMPARE(BannerGesture::verticalOffset(0, -30, 80), -30.0);
    // -70 - 30 = -100 is held at -80.
    QCOMPARE(BannerGesture::verticalOffset(-70, -30, 80), -80.0); // at most its own height
    QCOMPARE(BannerGesture::horizontalSide(-3), -1);
    QCOMPARE(BannerGesture::horizontalSide(3), 1);
    QCOMPARE(BannerGesture::horizontalSide(0), 0);
}

void TestBanner::timerDismissesAfterSlideIn()
{
    int dismissed = 0;
    m_notifier->showBanner(card(), 30, [&] { ++dismissed; });
    // The call returns before the banner has been measured, so nothing slides yet.
    QCOMPARE(m_notifier->state(), InAppNotification::Entering);
    waitShown();
    QVERIFY(m_notifier->timerActive()); // starts only after the slide-in
    // The vertical position counts the pixels slid in, so the full height of 80 means y = 0.
    QCOMPARE(m_notifier->verticalPosition(), 80.0);
    QCOMPARE(m_notifier->banner()->y(), 0.0);
    QTRY_COMPARE(m_notifier->state(), InAppNotification::Absent);
    QCOMPARE(dismissed, 1);
    QVERIFY(!m_notifier->banner());
}

// A duration of 0 means no timer at all, rather than one that fires at once.
void TestBanner::zeroDurationStays()
{
    int dismissed = 0;
    m_notifier->showBanner(card(), 0, [&] { ++dismissed; });
    waitShown();
    QVERIFY(!m_notifier->timerActive());
    QTest::qWait(50);
    QCOMPARE(m_notifier->state(), InAppNotification::Shown);
    m_notifier->dismissProgramatically();
    QCOMPARE(dismissed, 1); // runs inside the dismissing call
    QTRY_COMPARE(m_notifier->state(), InAppNotification::Absent);
}

// Dismissing with nothing shown must leave the state alone, whichever argument is passed.
void TestBanner::dismissWithoutBannerDoesNothing()
{
    m_notifier->dismissProgramatically();
    m_notifier->dismissProgramatically(true);
    QCOMPARE(m_notifier->state(), InAppNotification::Absent);
}

void TestBanner::replacedBeforeMeasuredIsDropped()
{
    int firstDismissed = 0;
    int secondDismissed = 0;
    // The QPointer turns null when the notifier deletes the item, which is how the test sees that
    // the dropped card does not leak.
    QPointer<QQuickItem> first = card();
    m_notifier->showBanner(first, 20, [&] { ++firstDismissed; });
    m_notifier->showBanner(card(40), 0, [&] { ++secondDismissed; });
    waitShown();
    QCOMPARE(m_notifier->bannerHeight(), 40.0);
    // The first banner was never visible, so its callback does not run.
    QCOMPARE(firstDismissed, 0);
    QTRY_VERIFY(first.isNull());
    // Well past the first banner's duration, the second still stands.
    QTest::qWait(80);
    QCOMPARE(m_notifier->state(), InAppNotification::Shown);
    QVERIFY(!m_notifier->timerActive());
    QCOMPARE(secondDismissed, 0);
}

// Unlike a banner dropped before it was measured, one caught while sliding in has to leave
// properly first. Its duration of 10 ms must not carry over to the banner that follows.
void TestBanner::replacedDuringSlideInNeverTimesOutItsSuccessor()
{
    // Long enough to catch the slide in progress; with the usual 0 there would be nothing to
    // interrupt.
    m_notifier->setAnimationDuration(120);
    int firstDismissed = 0;
    int secondDismissed = 0;
    m_notifier->showBanner(card(), 10, [&] { ++firstDismissed; });
    QTRY_COMPARE(m_notifier->state(), InAppNotification::SlidingIn);
    QTRY_VERIFY(m_notifier->verticalPosition() > 0);

    m_notifier->showBanner(card(50), 0, [&] { ++secondDismissed; });
    QCOMPARE(firstDismissed, 1); // it was partly shown, so it leaves with its callback
    QCOMPARE(m_notifier->state(), InAppNotification::Leaving);
    waitShown();
    QCOMPARE(m_notifier->bannerHeight(), 50.0);
    QVERIFY(!m_notifier->timerActive());
    // Well past the first banner's 10 ms, so a leftover timer would show.
    QTest::qWait(60);
    QCOMPARE(m_notifier->state(), InAppNotification::Shown);
    QCOMPARE(secondDismissed, 0);
    QCOMPARE(firstDismissed, 1);
}

void TestBanner::replacedWhileShownRunsOnDismissOnce()
{
    int firstDismissed = 0;
    m_notifier->showBanner(card(), 0, [&] { ++firstDismissed; });
    waitShown();
    QPointer<QQuickItem> firstFrame = m_notifier->banner();
    // The empty callback checks that a banner can do without one.
    m_notifier->showBanner(card(60), 5000, {});
    QCOMPARE(firstDismissed, 1);
    waitShown();
    QVERIFY(m_notifier->banner() != firstFrame);
    QTRY_VERIFY(firstFrame.isNull());
    QVERIFY(m_notifier->timerActive());
    m_notifier->dismissProgramatically();
    // Dismissing the second banner must not run the first one's callback again.
    QCOMPARE(firstDismissed, 1);
}

void TestBanner::pressStopsTimer()
{
    // Ten seconds, so that a stopped timer can only come from the press.
    m_notifier->showBanner(card(), 10000, {});
    waitShown();
    QVERIFY(m_notifier->timerActive());
    QTest::mousePress(m_window, Qt::LeftButton, {}, bannerCentre().toPoint());
    QVERIFY(!m_notifier->timerActive());
    QTest::mouseRelease(m_window, Qt::LeftButton, {}, bannerCentre().toPoint());
    QCOMPARE(m_notifier->state(), InAppNotification::Shown);
}

// Only the window is resized, not the notifier, whose size was set in init(). Both the banner on
// screen and one shown later must take the window's width.
void TestBanner::followsTheWindowsCurrentSize()
{
    m_notifier->showBanner(card(), 0, {});
    waitShown();
    QCOMPARE(m_notifier->banner()->width(), 400.0);
    m_window->resize(700, 600);
    QTRY_COMPARE(m_notifier->banner()->width(), 700.0);
    m_notifier->showBanner(card(), 0, {});
    waitShown();
    QCOMPARE(m_notifier->banner()->width(), 700.0);
}

// The card is 80 high and the window 400 wide. Held 30 up, 50/80 = 0.63 still shows and the banner
// stays; 50 up leaves 30/80 = 0.38 and it goes. Aside, 60/400 = 0.15 is under a fifth and 100/400
// = 0.25 over it.
void TestBanner::swipes_data()
{
    QTest::addColumn<QPoint>("move");
    QTest::addColumn<bool>("settleFirst"); // hold still before letting go
    QTest::addColumn<bool>("dismissed");
    QTest::newRow("up a little, held") << QPoint(0, -30) << true << false;
    QTest::newRow("up a little, released moving") << QPoint(0, -30) << false << true;
    QTest::newRow("up more than half") << QPoint(0, -50) << true << true;
    QTest::newRow("down does not move it") << QPoint(0, 40) << true << false;
    QTest::newRow("aside a little") << QPoint(60, 0) << true << false;
    QTest::newRow("aside a fifth") << QPoint(100, 0) << true << true;
    QTest::newRow("flung aside") << QPoint(-30, 0) << false << true;
}

void TestBanner::swipes()
{
    QFETCH(QPoint, move);
    QFETCH(bool, settleFirst);
    QFETCH(bool, dismissed);

    int calls = 0;
    m_notifier->showBanner(card(), 0, [&] { ++calls; });
    waitShown();
    const QPoint start = bannerCentre().toPoint();
    QTest::mousePress(m_window, Qt::LeftButton, {}, start);
    // Moving in two quick steps gives the release a velocity.
    QTest::mouseMove(m_window, start + move / 2, 1);
    QTest::mouseMove(m_window, start + move, 1);
    if (move.y() > 0)
        QCOMPARE(m_notifier->verticalPosition(), 80.0);
    // A late event at the same point lets the velocity die down, so that only the distance
    // decides.
    if (settleFirst)
        QTest::mouseMove(m_window, start + move, 200);
    QTest::mouseRelease(m_window, Qt::LeftButton, {}, start + move, 1);

    if (dismissed) {
        QTRY_COMPARE(m_notifier->state(), InAppNotification::Absent);
        QCOMPARE(calls, 1);
    } else {
        // A kept banner returns to rest, which may take a moment, hence the polling.
        QTRY_COMPARE(m_notifier->verticalPosition(), 80.0);
        QTRY_COMPARE(m_notifier->horizontalPosition(), 0.0);
        QCOMPARE(m_notifier->state(), InAppNotification::Shown);
        QCOMPARE(calls, 0);
    }
}

void TestBanner::showWithoutWrapperFails()
{
    // An item below the notifier finds it among its ancestors.
    auto *inside = new QQuickItem(m_notifier);
    QCOMPARE(InAppNotification::of(inside), m_notifier);
    // Outside the wrapped view but in its window (a dialog entry): the window's wrapper.
    auto *sibling = new QQuickItem(m_window->contentItem());
    QCOMPARE(InAppNotification::of(sibling), m_notifier);
    // A window without one has none.
    QQuickWindow other;
    auto *elsewhere = new QQuickItem(other.contentItem());
    QCOMPARE(InAppNotification::of(elsewhere), nullptr);
}

// These tests open windows and so need a GUI application.
QTEST_MAIN(TestBanner)
#include "tst_banner.moc"
