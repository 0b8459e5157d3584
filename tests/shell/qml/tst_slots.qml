pragma ComponentBehavior: Bound
import QtQuick
import QtTest
import Kavrel.Core
import Kavrel.Shell

// Bound, as the pages that use these slots: a Loader or a list header built from this
// file's components would be refused.
Item {
    id: root
    width: 600
    height: 400

    property string word: "first"
    property var rows: ["a", "b", "c"]

    Component { id: wordText; Text { objectName: "made"; text: root.word } }
    Component { id: box; Rectangle { objectName: "box"; implicitWidth: 30; implicitHeight: 20 } }
    Component {
        id: componentSlot
        ItemSlot {
            property int loads: 0
            onLoaded: loads++
        }
    }
    Component {
        id: slotList
        SlotListView {
            id: list
            width: 300
            height: 300
            model: root.rows
            headerContent: Text { objectName: "listHeader"; text: root.word; height: 25 }
            footerContent: Item { objectName: "listFooter"; height: 15 }
            delegate: Text {
                required property string modelData
                objectName: "row"
                width: list.width
                height: 20
                text: modelData + root.word
            }
        }
    }
    Component {
        id: navigationBar
        VymNavigationBar {
            width: 400
            middle: Component { Text { objectName: "barTitle"; text: root.word } }
            trailing: Component { Rectangle { objectName: "barAction"; width: 40; height: 30 } }
        }
    }

    TestCase {
        name: "Slots"
        when: windowShown

        function init() {
            failOnWarning(/^(?!.*Cannot open: file:)/)
            root.word = "first"
        }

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

        function test_componentSlot() {
            const slot = createTemporaryObject(componentSlot, root, { component: wordText })
            verify(slot.item)
            compare(slot.item.parent, slot)
            compare(slot.item.text, "first")
            root.word = "second"
            compare(slot.item.text, "second")
            compare(slot.loads, 1)
            verify(slot.visible)
            compare(slot.implicitWidth, slot.item.width)

            const first = slot.item
            slot.component = box
            compare(slot.item.objectName, "box")
            compare(slot.loads, 2)
            compare(first.parent, null)
            compare(slot.implicitWidth, 30)
            compare(slot.implicitHeight, 20)

            slot.fill = true
            slot.fillHeight = true
            slot.component = null
            slot.component = box
            slot.width = 80
            slot.height = 50
            compare(slot.item.width, 80)
            compare(slot.item.height, 50)
            compare(slot.implicitWidth, 30)

            slot.active = false
            compare(slot.item, null)
            slot.active = true
            compare(slot.item.objectName, "box")

            slot.component = null
            compare(slot.item, null)
            verify(!slot.visible)
            compare(slot.implicitWidth, 0)
            compare(findByName(slot, "box"), null)
        }

        function test_slotListHeaderAndFooter() {
            const list = createTemporaryObject(slotList, root)
            tryVerify(() => list.headerItem && list.footerItem)
            const header = findByName(list.headerItem, "listHeader")
            verify(header)
            compare(header.text, "first")
            compare(header.width, 300)
            compare(list.headerItem.height, 25)
            verify(findByName(list.footerItem, "listFooter"))
            compare(list.footerItem.height, 15)

            const rows = []
            for (let i = 0; i < list.contentItem.children.length; ++i) {
                const c = list.contentItem.children[i]
                if (c.objectName === "row")
                    rows.push(c)
            }
            compare(rows.length, 3)
            rows.sort((a, b) => a.y - b.y)
            compare(rows[0].text, "afirst")
            compare(rows[0].y, list.headerItem.y + 25)
            compare(list.footerItem.y, rows[2].y + 20)

            list.footerContent = null
            tryVerify(() => !list.footerItem && !findByName(list, "listFooter"))
        }

        function test_navigationBarParts() {
            const bar = createTemporaryObject(navigationBar, root)
            const title = findByName(bar, "barTitle")
            verify(title)
            compare(title.text, "first")
            const action = findByName(bar, "barAction")
            verify(action)
            const right = action.mapToItem(bar, action.width, 0).x
            compare(right, bar.width - 8)
            // Nothing to go back to: no back button.
            compare(findByName(bar, "backButton"), null)
        }
    }
}
