import QtQuick
import QtTest
import Kavrel.Core
import Kavrel.Shell

Item {
    id: root
    width: 600
    height: 600

    TestCase {
        id: test
        name: "Containers"
        when: windowShown

        Component {
            id: divider
            DragAbleDivider {
                property var steps: []
                width: 300
                onDrag: function (dy) { steps.push(dy) }
            }
        }
        Component {
            id: bar
            VymNavigationBar {
                width: 400
                middle: Component { Text { text: "Title"; textFormat: Text.PlainText } }
            }
        }
        QtObject {
            id: fakeNavigator
            property bool canPop: true
            property int pops: 0
            function pop() { pops++; return true }
        }
        Component {
            id: rowComponent
            SlidableBox {
                width: 400
                height: 50
                groupTag: "group_members"
                endActionPane: Component { Rectangle { implicitWidth: 120; color: "red" } }
                Rectangle { width: 400; height: 50; color: "white" }
            }
        }
        SlidableBoxController { id: rows }
        Component {
            id: moveBox
            Item {
                width: 300
                height: 300
                property alias box: box
                DragMoveBox {
                    id: box
                    x: 200
                    y: 0
                    width: 100
                    height: 100
                    Rectangle { width: 100; height: 100; color: "blue" }
                }
            }
        }
        Component {
            id: pullList
            PullRefresh {
                property int bottoms: 0
                width: 200
                height: 200
                bottomThreshold: 50
                onBottomReached: bottoms++
                ListView {
                    width: 200
                    height: 200
                    model: 40
                    delegate: Rectangle { width: 200; height: 30; border.width: 1 }
                }
            }
        }

        // Every warning fails a test, but for bundled pictures a test build may lack.
        function init() { failOnWarning(/^(?!.*Cannot open: file:)/) }

        function findByName(item, name) {
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findByName(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function test_dividerDirections() {
            const d = createTemporaryObject(divider, root, { allowUp: false, allowDown: true })
            mousePress(d, 10, 4)
            mouseMove(d, 10, -6)
            mouseMove(d, 10, 4)
            mouseRelease(d, 10, 4)
            compare(d.steps, [10]) // the upward step was refused
        }

        function test_barWithoutNavigatorHasNoBack() {
            const b = createTemporaryObject(bar, root)
            verify(!b.canGoBack)
            verify(!findByName(b, "backButton"))
        }

        function test_barBackButtonAndBadge() {
            const b = createTemporaryObject(bar, root, { navigator: fakeNavigator, badgeCount: 100 })
            verify(b.canGoBack)
            const back = findByName(b, "backButton")
            verify(back)
            const badge = findByName(back, "backBadge")
            verify(badge.visible)
            compare(findByName(badge, "badgeLabel").text, "99+")
            mouseClick(back, back.width / 2, back.height / 2)
            compare(fakeNavigator.pops, 1)
            const noBadge = createTemporaryObject(bar, root, { navigator: fakeNavigator, badgeCount: 0 })
            verify(!findByName(findByName(noBadge, "backButton"), "backBadge").visible)
        }

        function test_swipeOpensAndGroupsCloseEachOther() {
            const a = createTemporaryObject(rowComponent, root, { y: 0, controller: rows })
            const b = createTemporaryObject(rowComponent, root, { y: 100, controller: rows })
            compare(rows.count, 2)
            mouseDrag(a, 350, 25, -100, 0)
            tryVerify(function () { return a.isOpen })
            compare(a.offset, -120)
            mouseDrag(b, 350, 25, -100, 0)
            tryVerify(function () { return b.isOpen })
            verify(!a.isOpen) // opening one row closes the other of its tag
            // While a row of the tag is open, a tap on a row closes the open rows.
            mouseClick(a, 100, 25)
            tryVerify(function () { return !b.isOpen })
            mouseDrag(a, 350, 25, -100, 0)
            tryVerify(function () { return a.isOpen })
            rows.close()
            verify(!a.isOpen)
            b.destroy()
            tryCompare(rows, "count", 1)
        }

        function test_dragMoveBoxStaysInItsParent() {
            const holder = createTemporaryObject(moveBox, root)
            const box = holder.box
            mouseDrag(box, 50, 50, 80, 40)
            compare(box.offset.x, 0)  // already at the right edge
            compare(box.offset.y, 40)
            // The sum kept 80 px past the edge: back 60 leaves it there, 100 moves it 20.
            mouseDrag(box, 50, 50 + 40, -60, 0)
            compare(box.offset.x, 0)
            mouseDrag(box, 50, 50 + 40, -40, 0)
            compare(box.offset.x, -20)
            compare(box.x, 200) // painting only: the layout stays
        }

        function test_pullRefreshCallsBottomOncePerScroll() {
            const p = createTemporaryObject(pullList, root)
            const list = p._list
            verify(list instanceof Flickable)
            list.contentY = list.contentHeight - list.height - 80
            for (let i = 0; i < 3; ++i) {
                mousePress(list, 100, 150)
                for (let s = 1; s <= 6; ++s)
                    mouseMove(list, 100, 150 - s * 15)
                mouseRelease(list, 100, 60)
                tryVerify(function () { return !list.moving })
                list.contentY = list.contentHeight - list.height - 80
            }
            compare(p.bottoms, 3)
        }
    }
}
