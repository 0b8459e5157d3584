/*
 * Checks the arithmetic that places a popup menu card beside an anchor, shapes its arrow and
 * arranges its tiles. A VymMenuPositionInfo is filled with anchor, window, card and margin; cal()
 * then turns these into the used side, the card's offset and the arrow's shift, and arrow() builds
 * a triangle in card coordinates. For tiles, tileSequence gives entry indexes with -1 for
 * dividers, and flowLayout wraps the boxes made from them into rows. The tests work on plain
 * numbers, with no window shown.
 */
#include "shell/MenuPlacement_p.h"

#include <QTest>

using P = VymMenuPosition::Value;

class TestMenuPlacement : public QObject
{
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void arrowPointsAtAnchorWhenClamped();
    void arrowSides_data();
    void arrowSides();
    void tileRows_data();
    void tileRows();
    void flowWrapsTilesAndCentresRows();
};

void TestMenuPlacement::placement_data()
{
    // Sides travel as int so that the columns need no metatype for the enum. The expected shift is
    // the card's wanted place minus its clamped one, zero where nothing is clamped.
    QTest::addColumn<int>("position");
    QTest::addColumn<QRectF>("anchor");
    QTest::addColumn<QSizeF>("card");
    QTest::addColumn<QMarginsF>("margin");
    QTest::addColumn<int>("expectedPosition");
    QTest::addColumn<QPointF>("expectedOffset");
    QTest::addColumn<QPointF>("expectedShift");

    const QMarginsF none;
    // Window 800 x 600, zero safe area, so the padded edges lie at 10 and 790 / 590.
    QTest::newRow("top centred") << int(P::Top) << QRectF(380, 300, 40, 20) << QSizeF(100, 50) << none << int(P::Top)
                                 << QPointF(350, 240) << QPointF();
    // Centre x 400 less half the card gives 350; y is 300 less the card's 50, the arrow's 10 and
    // the top margin 7, so 233. The bottom margin 9 plays no part above the anchor.
    QTest::newRow("top margin") << int(P::Top) << QRectF(380, 300, 40, 20) << QSizeF(100, 50) << QMarginsF(5, 7, 5, 9)
                                << int(P::Top) << QPointF(350, 233) << QPointF();
    // The anchor's centre is at 30, so the card wants x = 30 - 100 = -70 and is held at 10; the
    // shift is -70 - 10 = -80.
    QTest::newRow("bottom clamps left") << int(P::Bottom) << QRectF(20, 100, 20, 20) << QSizeF(200, 50) << none
                                        << int(P::Bottom) << QPointF(10, 130) << QPointF(-80, 0);
    QTest::newRow("bottom clamps right") << int(P::Bottom) << QRectF(770, 100, 20, 20) << QSizeF(200, 50) << none
                                         << int(P::Bottom) << QPointF(590, 130) << QPointF(90, 0);
    // Wider than the window less 20: only one of the two tests applies.
    QTest::newRow("wide card starting left") << int(P::Bottom) << QRectF(100, 100, 20, 20) << QSizeF(900, 50) << none
                                             << int(P::Bottom) << QPointF(10, 130) << QPointF(-350, 0);
    // The card wants 370 and would end at 1170, so it is set to 790 - 800 = -10. That lies left of
    // the padded edge and is kept.
    QTest::newRow("wide card ending right") << int(P::Bottom) << QRectF(760, 100, 20, 20) << QSizeF(800, 50) << none
                                            << int(P::Bottom) << QPointF(-10, 130) << QPointF(380, 0);
    // Above, y would be 30 - 50 - 10 = -30, past the edge at 10, so the card goes to 30 + 20 + 10
    // = 60 below.
    QTest::newRow("top flips below") << int(P::Top) << QRectF(380, 30, 40, 20) << QSizeF(100, 50) << none
                                     << int(P::Bottom) << QPointF(350, 60) << QPointF();
    QTest::newRow("bottom flips above") << int(P::Bottom) << QRectF(380, 550, 40, 20) << QSizeF(100, 50) << none
                                        << int(P::Top) << QPointF(350, 490) << QPointF();
    // Too tall for either side: one flip, and the second side is not tested again.
    QTest::newRow("fits neither side") << int(P::Top) << QRectF(380, 290, 40, 20) << QSizeF(100, 400) << none
                                       << int(P::Bottom) << QPointF(350, 320) << QPointF();
    QTest::newRow("bottom fits neither side") << int(P::Bottom) << QRectF(380, 290, 40, 20) << QSizeF(100, 400) << none
                                              << int(P::Top) << QPointF(350, -120) << QPointF();
    // Exactly on a padded edge: neither moved nor flipped.
    QTest::newRow("top exactly at edge") << int(P::Top) << QRectF(380, 70, 40, 20) << QSizeF(100, 50) << none
                                         << int(P::Top) << QPointF(350, 10) << QPointF();
    QTest::newRow("left edge exactly") << int(P::Bottom) << QRectF(50, 100, 20, 20) << QSizeF(100, 50) << none
                                       << int(P::Bottom) << QPointF(10, 130) << QPointF();
    QTest::newRow("bottom exactly at edge") << int(P::Bottom) << QRectF(380, 510, 40, 20) << QSizeF(100, 50) << none
                                            << int(P::Bottom) << QPointF(350, 540) << QPointF();

    // Beside the anchor: no arrow height on this axis.
    QTest::newRow("right") << int(P::Right) << QRectF(100, 280, 40, 40) << QSizeF(100, 60) << none << int(P::Right)
                           << QPointF(140, 270) << QPointF();
    QTest::newRow("left with margin") << int(P::Left) << QRectF(400, 280, 40, 40) << QSizeF(100, 60)
                                      << QMarginsF(6, 0, 4, 0) << int(P::Left) << QPointF(294, 270) << QPointF();
    // On the left x would be 50 - 100 - 6 = -56; after the flip only the right margin separates
    // the two: 50 + 40 + 4 = 94.
    QTest::newRow("left flips right") << int(P::Left) << QRectF(50, 280, 40, 40) << QSizeF(100, 60)
                                      << QMarginsF(6, 0, 4, 0) << int(P::Right) << QPointF(94, 270) << QPointF();
    // Flipped to the left, it is separated by both margins.
    QTest::newRow("right flips left with both margins")
        << int(P::Right) << QRectF(700, 280, 40, 40) << QSizeF(100, 60) << QMarginsF(6, 0, 4, 0) << int(P::Left)
        << QPointF(590, 270) << QPointF();
    // Centred on y 570 the card would span 520 to 620; it moves up to 490 and the arrow down by
    // 30.
    QTest::newRow("right clamps up from bottom") << int(P::Right) << QRectF(100, 560, 40, 20) << QSizeF(100, 100)
                                                 << none << int(P::Right) << QPointF(140, 490) << QPointF(0, 30);
    QTest::newRow("left clamps down from top") << int(P::Left) << QRectF(400, 0, 40, 20) << QSizeF(100, 100) << none
                                               << int(P::Left) << QPointF(300, 10) << QPointF(0, -50);
}

void TestMenuPlacement::placement()
{
    QFETCH(int, position);
    QFETCH(QRectF, anchor);
    QFETCH(QSizeF, card);
    QFETCH(QMarginsF, margin);
    QFETCH(int, expectedPosition);
    QFETCH(QPointF, expectedOffset);
    QFETCH(QPointF, expectedShift);

    VymMenuPositionInfo info;
    info.position = static_cast<P>(position);
    info.anchorOffset = anchor.topLeft();
    info.anchorSize = anchor.size();
    info.windowSize = QSizeF(800, 600);
    info.cardSize = card;
    info.margin = margin;
    // cal() works from the fields set above, so it must come after them and before the results are
    // read.
    info.cal();

    QCOMPARE(int(info.usedPosition), expectedPosition);
    QCOMPARE(info.offset, expectedOffset);
    QCOMPARE(info.arrowShift, expectedShift);
}

void TestMenuPlacement::arrowPointsAtAnchorWhenClamped()
{
    // A bottom card 200 wide under an anchor whose centre lies 30 px from the left edge.
    VymMenuPositionInfo info;
    info.position = P::Bottom;
    info.anchorOffset = QPointF(20, 100);
    info.anchorSize = QSizeF(20, 20);
    info.windowSize = QSizeF(800, 600);
    info.cardSize = QSizeF(200, 80);
    info.cal();
    QCOMPARE(info.offset.x(), 10.0);
    QCOMPARE(info.arrowShift.x(), -80.0);

    // Along the card's top edge the base runs from 10 to 30; the tip sits opposite the anchor's centre.
    const QPolygonF arrow = info.arrow();
    QCOMPARE(arrow.at(0), QPointF(10, 0));
    QCOMPARE(arrow.at(2), QPointF(30, 0));
    QCOMPARE(arrow.at(1), QPointF(20, -10));
    QCOMPARE(arrow.at(1).x() + info.offset.x(), 30.0);

    // Clamped vertically, the side arrow moves along the edge by the same amount.
    VymMenuPositionInfo side;
    side.position = P::Right;
    side.anchorOffset = QPointF(100, 560);
    side.anchorSize = QSizeF(40, 20);
    side.windowSize = QSizeF(800, 600);
    side.cardSize = QSizeF(100, 100);
    side.cal();
    // The card's middle is at 50; shifted by 30 the tip is at 80, and with the offset 490 it meets
    // the anchor's centre at 570.
    const QPolygonF a = side.arrow().translated(side.offset);
    QCOMPARE(a.at(1).y(), side.anchorOffset.y() + side.anchorSize.height() / 2);
}

void TestMenuPlacement::arrowSides_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QPointF>("tip");
    QTest::newRow("top: below the bottom edge") << int(P::Top) << QPointF(50, 70);
    QTest::newRow("bottom: above the top edge") << int(P::Bottom) << QPointF(50, -10);
    QTest::newRow("left: right of the right edge") << int(P::Left) << QPointF(110, 30);
    QTest::newRow("right: left of the left edge") << int(P::Right) << QPointF(-10, 30);
}

void TestMenuPlacement::arrowSides()
{
    QFETCH(int, position);
    QFETCH(QPointF, tip);
    VymMenuPositionInfo info;
    // Sets the result side directly instead of calling cal(), so arrowShift keeps its initial
    // value and the tip is expected opposite the middle of the edge.
    info.usedPosition = static_cast<P>(position);
    info.cardSize = QSizeF(100, 60);
    const QPolygonF arrow = info.arrow();
    QCOMPARE(arrow.size(), 3);
    QCOMPARE(arrow.at(1), tip);
    // Points 0 and 2 are the ends of the base and point 1 is the tip; hypot gives the length
    // whether the base lies flat or, for side cards, upright.
    const QPointF base = arrow.at(2) - arrow.at(0);
    QCOMPARE(std::hypot(base.x(), base.y()), 20.0);
}

void TestMenuPlacement::tileRows_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("dividersAfter"); // positions of -1 in the sequence
    QTest::newRow("none") << 0 << QList<int>{};
    QTest::newRow("five") << 5 << QList<int>{};
    QTest::newRow("six") << 6 << QList<int>{5};
    QTest::newRow("ten") << 10 << QList<int>{5};
    // The first divider takes a place of its own, so entries 5 to 9 stand at 6 to 10 and the
    // second divider at 11. A full last row, as with ten, gets none after it.
    QTest::newRow("eleven") << 11 << QList<int>{5, 11};
    QTest::newRow("twelve") << 12 << QList<int>{5, 11};
}

void TestMenuPlacement::tileRows()
{
    QFETCH(int, count);
    QFETCH(QList<int>, dividersAfter);
    const QList<int> seq = tileSequence(count);
    QList<int> dividers;
    QList<int> entries;
    for (int i = 0; i < seq.size(); ++i) {
        if (seq.at(i) < 0)
            dividers.append(i);
        else
            entries.append(seq.at(i));
    }
    QCOMPARE(dividers, dividersAfter);
    QCOMPARE(entries.size(), count);
    for (int i = 0; i < entries.size(); ++i)
        QCOMPARE(entries.at(i), i);     // the caller's order, nothing dropped
    QCOMPARE(tileSequence(count), seq); // the same list gives the same dividers every time
}

void TestMenuPlacement::flowWrapsTilesAndCentresRows()
{
    // Twelve tiles of 62.5 px in a 312.5 px area with the dividers of a context menu:
    // rows of 5, divider, 5, divider, 2.
    QList<QSizeF> boxes;
    // The divider is as wide as the area, so it gets a row to itself. Entry 1 is 60 tall to make
    // the first row higher than its other tiles. Five times 62.5 is exactly 312.5 in binary
    // floating point, so the fifth tile still fits.
    for (int i : tileSequence(12))
        boxes.append(i < 0 ? QSizeF(312.5, 11) : QSizeF(62.5, i == 1 ? 60 : 40));
    const FlowLayout f = flowLayout(boxes, 312.5);
    QCOMPARE(f.rows, (QList<int>{0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2, 3, 4, 4}));
    QCOMPARE(f.size.width(), 312.5);
    QCOMPARE(f.size.height(), 60.0 + 11 + 40 + 11 + 40);
    QCOMPARE(f.positions.at(0), QPointF(0, 10)); // centred in the 60 px row
    QCOMPARE(f.positions.at(1), QPointF(62.5, 0));
    QCOMPARE(f.positions.at(4).x(), 250.0);
    QCOMPARE(f.positions.at(5), QPointF(0, 60));
    // 60 + 11 + 40 + 11 = 122; the short last row starts at x = 0 and is not centred across the
    // width.
    QCOMPARE(f.positions.at(12), QPointF(0, 122));
}

// Runs without an application object, which plain geometry allows; a test that needs fonts or
// windows would need QTEST_MAIN.
QTEST_APPLESS_MAIN(TestMenuPlacement)
#include "tst_menuplacement.moc"
