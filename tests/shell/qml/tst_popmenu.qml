import QtQuick
import QtTest
import Kavrel.Shell

// The anchored menus: the single menu slot, outside presses, builders that overlap,
// fail or outlive their control, tile rows and dividers, and the native menu.
Item {
    id: root
    width: 800
    height: 600

    // What lies under the menu layer.
    MouseArea {
        anchors.fill: parent
        onPressed: test.beneathPresses++
    }

    TestCase {
        id: test
        name: "VymPopMenu"
        when: windowShown
        width: 800
        height: 600

        property var log: []
        property int beneathPresses: 0

        VymMenuItem { id: copyItem; text: "Copy"; icon: "C"; onTap: test.log.push("copy:" + VymMenuSlot.isOpen) }
        VymMenuItem { id: forwardItem; text: "Forward"; icon: "F"; onTap: test.log.push("forward") }
        VymMenuSeparator { id: line }
        VymMenuItem {
            id: moreItem
            text: "More"
            VymMenuItem { id: innerItem; text: "Inner"; onTap: test.log.push("inner") }
        }
        VymMenuItem { id: bareItem; text: "Bare" }
        VymMenuItem { id: closerItem; text: "Closer"; onTap: VymMenuSlot.hideVymMenu() }

        Component {
            id: itemFactory
            VymMenuItem {}
        }

        Component {
            id: popComponent
            VymPopMenu {
                x: 380
                y: 300
                width: 40
                height: 40
                menuType: VymMenuType.Vertical
                menuBuilder: function () { return [copyItem, line, forwardItem] }
                Rectangle { width: 40; height: 40; color: "steelblue" }
            }
        }

        function init() {
            log = []
            beneathPresses = 0
            nativeMenuLog.reset()
            // Every warning fails a test, but for the builder failures a test asks for
            // and bundled pictures a test build may lack.
            failOnWarning(/^(?!menu builder failed|.*Cannot open: file:)/)
        }
        function cleanup() {
            VymMenuSlot.hideVymMenu()
            wait(0)
        }

        function makePop(props) {
            const pop = createTemporaryObject(popComponent, root, props || {})
            verify(pop)
            // Requests before the first layout pass are ignored.
            tryVerify(function () { return pop._laidOut })
            return pop
        }
        function entryViews() {
            const out = []
            const walk = function (item) {
                for (let i = 0; i < item.children.length; ++i) {
                    const c = item.children[i]
                    if (c.entry !== undefined && c.menu !== undefined)
                        out.push(c)
                    walk(c)
                }
            }
            if (VymMenuSlot.openMenu)
                walk(VymMenuSlot.openMenu)
            return out
        }
        function openedTexts() {
            const m = VymMenuSlot.openMenu
            if (!m)
                return []
            return m.entries.map(function (e) { return e.text })
        }
        function twelve(n) {
            const list = []
            for (let i = 0; i < n; ++i)
                list.push(itemFactory.createObject(test, { text: "e" + i, icon: "x" }))
            return list
        }

        function test_clickOpensAndEntryRunsBeforeTheCardCloses() {
            const pop = makePop()
            mouseClick(pop, 20, 20)
            tryVerify(function () { return VymMenuSlot.isOpen })
            compare(openedTexts(), ["Copy", "", "Forward"])
            // The card sits above the anchor (top by default) and records its rectangle.
            const r = VymMenuSlot.menuRect
            verify(r.width > 0 && r.height > 0)
            verify(r.y + r.height <= 300)
            let rows = []
            tryVerify(function () { rows = entryViews(); return rows.length === 2 })
            mouseClick(rows[0], rows[0].width / 2, rows[0].height / 2)
            compare(log, ["copy:true"])
            verify(!VymMenuSlot.isOpen)
        }

        function test_pressOnThePaddingKeepsTheCard() {
            const pop = makePop()
            pop.menuController.showMenu()
            tryVerify(function () { return VymMenuSlot.isOpen })
            const r = VymMenuSlot.menuRect
            mouseClick(root, r.x + 2, r.y + 2)
            verify(VymMenuSlot.isOpen)
            compare(beneathPresses, 0)
        }

        function test_outsidePress_data() {
            return [
                { tag: "barrier", barrier: true, beneath: 0 },
                { tag: "no barrier", barrier: false, beneath: 1 },
            ]
        }
        function test_outsidePress(data) {
            const pop = makePop({ barrier: data.barrier })
            pop.menuController.showMenu()
            tryVerify(function () { return VymMenuSlot.isOpen })
            mousePress(root, 20, 580)
            verify(!VymMenuSlot.isOpen)
            compare(beneathPresses, data.beneath)
            mouseRelease(root, 20, 580)
        }

        function test_tileRows_data() {
            return [
                { tag: "12 entries", count: 12, rows: 3, dividers: 2 },
                { tag: "10 entries", count: 10, rows: 2, dividers: 1 },
                { tag: "5 entries", count: 5, rows: 1, dividers: 0 },
            ]
        }
        function test_tileRows(data) {
            const entries = twelve(data.count)
            const pop = makePop({ menuType: VymMenuType.Horizontal, menuBuilder: function () { return entries } })
            for (let round = 0; round < 2; ++round) { // the same list twice: the same dividers
                pop.menuController.showMenu()
                tryVerify(function () { return VymMenuSlot.isOpen })
                const shown = VymMenuSlot.openMenu.displayEntries
                compare(shown.filter(function (e) { return e.isSeparator }).length, data.dividers)
                compare(shown.length, data.count + data.dividers)
                let tiles = []
                tryVerify(function () { tiles = entryViews(); return tiles.length === data.count })
                // Tiles land in rows of five.
                tryVerify(function () {
                    const ys = {}
                    for (let i = 0; i < tiles.length; ++i)
                        ys[Math.round(tiles[i].parent.y)] = (ys[Math.round(tiles[i].parent.y)] || 0) + 1
                    const counts = Object.keys(ys).map(function (k) { return ys[k] })
                    return counts.length === data.rows && counts.every(function (c, i) {
                        return c === Math.min(5, data.count - 5 * i)
                    })
                })
                compare(entries.length, data.count) // the caller's list is untouched
                VymMenuSlot.hideVymMenu()
            }
        }

        function test_overlappingBuildersLastToFinishStays() {
            let resolveSlow
            const slow = makePop({ menuBuilder: function () {
                return new Promise(function (resolve) { resolveSlow = resolve })
            } })
            const fast = makePop({ menuBuilder: function () { return [forwardItem] } })
            slow.menuController.showMenu()
            tryVerify(function () { return resolveSlow !== undefined })
            fast.menuController.showMenu()
            tryVerify(function () { return VymMenuSlot.isOpen })
            compare(openedTexts(), ["Forward"])
            resolveSlow([copyItem])
            tryVerify(function () { return openedTexts()[0] === "Copy" })
        }

        function test_failingBuilderOpensNothing_data() {
            return [
                { tag: "throws", builder: function () { throw new Error("boom") } },
                { tag: "rejects", builder: function () { return Promise.reject(new Error("boom")) } },
            ]
        }
        function test_failingBuilderOpensNothing(data) {
            ignoreWarning(/menu builder failed/)
            const good = makePop()
            good.menuController.showMenu()
            tryVerify(function () { return VymMenuSlot.isOpen })
            const before = VymMenuSlot.openMenu
            const bad = makePop({ menuBuilder: data.builder })
            bad.menuController.showMenu()
            wait(20)
            // The open menu stays and the test process goes on.
            compare(VymMenuSlot.openMenu, before)
            VymMenuSlot.hideVymMenu()
            bad.menuController.showMenu()
            wait(20)
            verify(!VymMenuSlot.isOpen)
        }

        function test_controlGoneWhileBuildingLeavesNoMenu() {
            let resolveLate
            const pop = makePop({ menuBuilder: function () {
                return new Promise(function (resolve) { resolveLate = resolve })
            } })
            pop.menuController.showMenu()
            tryVerify(function () { return resolveLate !== undefined })
            pop.destroy()
            wait(0)
            resolveLate([copyItem])
            wait(20)
            verify(!VymMenuSlot.isOpen)
        }

        function test_disposingAnyControlClosesTheOpenMenu() {
            const a = makePop()
            const b = makePop()
            a.menuController.showMenu()
            tryVerify(function () { return VymMenuSlot.isOpen })
            b.destroy()
            tryVerify(function () { return !VymMenuSlot.isOpen })
        }

        function test_rowWhoseActionClosesTheMenu() {
            const pop = makePop({ menuBuilder: function () { return [closerItem, copyItem] } })
            pop.menuController.showMenu()
            let rows = []
            tryVerify(function () { rows = entryViews(); return rows.length === 2 })
            const row = rows[0]
            mouseClick(row, row.width / 2, row.height / 2)
            verify(!VymMenuSlot.isOpen)
            wait(150) // the row's release timer and deletion pass without touching a dead row
        }

        function test_controllerOnly() {
            const pop = makePop({ pressType: PressType.None })
            mouseClick(pop, 20, 20)
            wait(20)
            verify(!VymMenuSlot.isOpen)
            pop.menuController.showMenu()
            tryVerify(function () { return VymMenuSlot.isOpen })
            pop.menuController.hideMenu()
            tryVerify(function () { return !VymMenuSlot.isOpen })
            // The flag is not cleared by a choice: a second showMenu opens it again.
            pop.menuController.showMenu()
            tryVerify(function () { return VymMenuSlot.isOpen })
        }

        function test_secondaryOpensOnRightPress() {
            const pop = makePop({ pressType: PressType.Secondary })
            mouseClick(pop, 20, 20, Qt.LeftButton)
            wait(20)
            verify(!VymMenuSlot.isOpen)
            mousePress(pop, 20, 20, Qt.RightButton)
            tryVerify(function () { return VymMenuSlot.isOpen })
            mouseRelease(pop, 20, 20, Qt.RightButton)
        }

        function test_longPressShowsTheNativeMenu() {
            const pop = makePop({ pressType: PressType.LongPress,
                                  menuBuilder: function () { return [copyItem, line, moreItem] } })
            mousePress(pop, 20, 20, Qt.RightButton)
            tryCompare(nativeMenuLog, "count", 1)
            mouseRelease(pop, 20, 20, Qt.RightButton)
            compare(nativeMenuLog.describe(), ["Copy", "-", "More>Inner"])
            compare(nativeMenuLog.iconAt(0), "C")
            nativeMenuLog.trigger(0)
            compare(log, ["copy:false"])
            verify(!VymMenuSlot.isOpen)
        }

        Component {
            id: cardComponent
            VymMenuWidget {
                width: 800
                height: 600
                anchorOffset: Qt.point(300, 300)
                anchorSize: Qt.size(40, 40)
                textColor: "#FF0000"
                hoverTextColor: "#0000FF"
            }
        }

        function test_rowColoursAndQuestionMark() {
            const card = createTemporaryObject(cardComponent, root, { entries: [bareItem, copyItem] })
            let rows = []
            const walk = function (item) {
                for (let i = 0; i < item.children.length; ++i) {
                    const c = item.children[i]
                    if (c.currentTextColor !== undefined)
                        rows.push(c)
                    walk(c)
                }
            }
            tryVerify(function () { rows = []; walk(card); return rows.length === 2 })
            // Before the pointer was ever over it, a row shows the menu's text colour.
            verify(Qt.colorEqual(rows[0].currentTextColor, "#FF0000"))
            mouseMove(rows[0], 5, 5)
            tryVerify(function () { return Qt.colorEqual(rows[0].currentTextColor, "#0000FF") })
            // An item without icon and image shows a question mark.
            let glyphs = []
            const findText = function (item) {
                for (let i = 0; i < item.children.length; ++i) {
                    const c = item.children[i]
                    if (c.text !== undefined && c.visible && (c.text === "?" || c.text === "C"))
                        glyphs.push(c.text)
                    findText(c)
                }
            }
            findText(card)
            compare(glyphs, ["?", "C"])
        }

        function test_cardIsPlacedAndRecordsItsRectangle() {
            const card = createTemporaryObject(cardComponent, root, { entries: [copyItem], position: VymMenuPosition.Bottom })
            tryVerify(function () { return card.cardRect.width > 0 })
            compare(card.usedPosition, VymMenuPosition.Bottom)
            compare(card.cardRect.y, 300 + 40 + 10)
            compare(card.cardRect.x, 320 - card.cardRect.width / 2)
            compare(VymMenuSlot.menuRect, card.cardRect)
            card.entries = []
            compare(VymMenuSlot.menuRect, Qt.rect(0, 0, 0, 0))
        }
    }
}
