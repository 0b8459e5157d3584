import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Messaging
import Kavrel.Conversations

// The screenshot tool: a menu above the button with a region, a window or the whole
// screen; the shot is confirmed with a preview before it is sent.
VymPopMenu {
    id: root

    property MessageSenderController composer: null

    objectName: "capTool"
    pressType: PressType.None
    controller: PopupMenuController { id: popup }
    position: VymMenuPosition.Top
    menuBuilder: function () { return root._menuBuilder() }

    function _menuBuilder() {
        return [regionEntry, windowEntry, screenEntry]
    }
    function cap(mode) { ComposerTools.cap(mode === undefined ? 0 : mode, root.composer) }

    property VymMenuItem regionEntry: VymMenuItem {
        text: L.lg("Custom region")
        image: "assets/images/cap_region.png"
        imageSize: Units.u(42)
        onTap: root.cap(0)
    }
    property VymMenuItem windowEntry: VymMenuItem {
        text: L.lg("Select window")
        image: "assets/images/cap_window.png"
        imageSize: Units.u(42)
        onTap: root.cap(1)
    }
    property VymMenuItem screenEntry: VymMenuItem {
        text: L.lg("Full screen screenshot")
        image: "assets/images/cap_screen.png"
        imageSize: Units.u(42)
        onTap: root.cap(2)
    }

    MessagePcTool {
        image: "assets/images/capturer.png"
        onActivated: popup.showMenu()
    }
}
