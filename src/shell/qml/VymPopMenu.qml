import QtQuick
import Kavrel.Core
import Kavrel.Shell

// Wraps a control and opens a menu card for it: on a click, a right click, or when its
// controller asks. The entries come from `menuBuilder` at every opening; it may return
// the list or a promise of it. A builder that fails opens nothing and leaves the open
// menu alone; a control that is gone by the time its builder finishes opens nothing.
Item {
    id: root

    default property alias content: holder.data
    property var menuBuilder: function () { return [] }
    property int pressType: PressType.SingleClick
    property bool barrier: true
    property PopupMenuController controller: null
    property var fontSize: undefined
    property var margin: undefined
    property int menuType: VymMenuType.Horizontal
    property int position: VymMenuPosition.Top

    readonly property PopupMenuController menuController: controller ? controller : ownController
    property bool _laidOut: false
    property bool _gone: false

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    PopupMenuController { id: ownController }

    Connections {
        target: root.menuController
        function onChanged() { root._updateView() }
    }

    Component.onCompleted: {
        const guard = VymMenuSlot.watch(root)
        Qt.callLater(function () { if (guard.alive && !root._gone) root._laidOut = true })
    }
    // Ending any menu control closes the open menu, whoever opened it.
    Component.onDestruction: {
        _gone = true
        VymMenuSlot.hideVymMenu()
    }

    function _updateView() {
        const wanted = menuController.menuIsShowing
        const guard = VymMenuSlot.watch(root)
        Promise.resolve().then(function () {
            if (!guard.alive || root._gone)
                return
            if (wanted)
                root._showMenu()
            else
                VymMenuSlot.hideVymMenu()
        })
    }

    // Runs the builder; calls done(entries) only when it succeeded and this control remains.
    function _build(done) {
        const guard = VymMenuSlot.watch(root)
        let result
        try {
            result = root.menuBuilder()
        } catch (e) {
            console.warn("menu builder failed:", e)
            return
        }
        const built = function (entries) {
            if (guard.alive && !root._gone)
                done(entries || [])
        }
        // A task from C++ takes one callback (its failures are its own); a promise two.
        if (result && typeof result.then === "function" && !(result instanceof Promise))
            result.then(built)
        else
            Promise.resolve(result).then(built, function (e) {
                console.warn("menu builder failed:", e)
            })
    }

    function _showMenu() {
        if (!_laidOut)
            return
        Global.hideTextToolbar()
        // Measured now, so the card opens where the control was when asked.
        const origin = root.mapToItem(null, 0, 0)
        const size = Qt.size(root.width, root.height)
        _build(function (entries) {
            const props = {
                entries: entries,
                anchorOffset: origin,
                anchorSize: size,
                menuType: root.menuType,
                position: root.position
            }
            if (root.margin !== undefined && root.margin !== null)
                props.margin = root.margin
            if (root.fontSize !== undefined && root.fontSize !== null)
                props.fontSize = root.fontSize
            const menu = cardComponent.createObject(null, props)
            if (menu)
                VymMenuSlot.showVymMenuWidget(menu, root.barrier, root)
        })
    }

    function _showNative(screenPoint) {
        _build(function (entries) { NativeContextMenu.popup(entries, screenPoint) })
    }

    Component {
        id: cardComponent
        ContextMenu {}
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    MouseArea {
        anchors.fill: parent
        enabled: root.pressType !== PressType.None
        acceptedButtons: root.pressType === PressType.SingleClick ? Qt.LeftButton : Qt.RightButton
        cursorShape: root.pressType === PressType.SingleClick ? Qt.PointingHandCursor : Qt.ArrowCursor
        onPressed: function (event) {
            if (event.button !== Qt.RightButton)
                return
            if (root.pressType === PressType.Secondary)
                root.menuController.showMenu()
            else if (root.pressType === PressType.LongPress)
                root._showNative(mapToGlobal(event.x, event.y))
        }
        onClicked: function (event) {
            if (root.pressType === PressType.SingleClick && event.button === Qt.LeftButton)
                root.menuController.showMenu()
        }
    }
}
