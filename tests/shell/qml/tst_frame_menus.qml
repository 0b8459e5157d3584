import QtQuick
import QtTest
import Kavrel.Core
import Kavrel.Shell

// The "+" menus and the header's "Clear pages", over a page area of their own.
Item {
    id: root
    width: 1000
    height: 600

    TestCase {
        id: test
        name: "FrameMenus"
        when: windowShown

        Component {
            id: pageArea
            Navigator { inner: true; initialRoute: "/default" }
        }
        Component { id: addMenu; AddMenu { x: 100; y: 100 } }
        Component { id: workAddMenu; WorkAddMenu { x: 100; y: 100 } }
        Component { id: pageHeader; PcPageHeader { width: 1000 } }

        // Every warning fails a test, but for bundled pictures a test build may lack.
        function init() { failOnWarning(/^(?!.*Cannot open: file:)/) }
        function cleanup() {
            VymMenuSlot.hideVymMenu()
            wait(0)
        }

        function makeArea() {
            const nav = createTemporaryObject(pageArea, test)
            verify(nav)
            compare(AppRouter.innerNavigator, nav)
            compare(nav.depth, 1)
            return nav
        }
        function open(menu) {
            tryVerify(function () { return menu._laidOut })
            mouseClick(menu, menu.width / 2, menu.height / 2)
            tryVerify(function () { return VymMenuSlot.isOpen })
            return VymMenuSlot.openMenu.entries
        }

        function test_menus_data() {
            return [
                { tag: "add", menu: addMenu, texts: ["Create group chat", "Add friend"],
                  pick: 1, path: "/pages/add_friend" },
                { tag: "work", menu: workAddMenu, texts: ["Create task"], pick: 0, path: "/pages/add_task" },
            ]
        }
        // Each menu opens below its button with its entries; an entry opens its page.
        function test_menus(data) {
            const nav = makeArea()
            const menu = createTemporaryObject(data.menu, root)
            const entries = open(menu)
            compare(entries.map(function (e) { return e.text }), data.texts)
            const r = VymMenuSlot.menuRect
            verify(r.y >= menu.mapToItem(null, 0, menu.height).y)
            entries[data.pick].trigger()
            tryCompare(nav, "depth", 2)
            compare(nav.top.name, data.path)
        }

        // "Clear pages" returns the page area to its first page.
        function test_clearPages() {
            const nav = makeArea()
            AppRouter.navigateTo("/pages/one")
            AppRouter.navigateTo("/pages/two")
            tryCompare(nav, "depth", 3)
            const header = createTemporaryObject(pageHeader, root)
            let button = null
            tryVerify(function () { button = findChild(header, "clearPagesButton"); return button && button.width > 0 })
            mouseClick(button, button.width / 2, button.height / 2)
            tryCompare(nav, "depth", 1)
            compare(nav.top.name, "/default")
        }
    }
}
