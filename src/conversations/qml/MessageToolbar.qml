pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Messaging
import Kavrel.Conversations

// The message menu around an image, video, file, voice or call-record bubble: a right
// click opens the platform's menu. Its entries are built afresh at every opening, from
// what the message's type offers and whether its file is on disk. The menu control is
// made at the first right click, not for every row of a long list.
Item {
    id: toolbar

    default property alias content: holder.data
    property var message: ({})
    property ChatMessageController selectHandle: null

    objectName: "messageToolbar"
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        cursorShape: Qt.ArrowCursor
        onPressed: function (event) {
            menuSlot.active = true
            menuSlot.item._showNative(mapToGlobal(event.x, event.y))
        }
    }

    ItemSlot {
        id: menuSlot
        active: false
        component: VymPopMenu {
            id: menu
            pressType: PressType.None
            barrier: false
            menuBuilder: function () { return menu.entries() }

            Component { id: itemComponent; VymMenuItem {} }
            Component { id: separatorComponent; VymMenuSeparator {} }

            // Text, the native menu's glyph, the card's picture.
            readonly property var _looks: ({
                forward: ["Forward", "\u21AA", "assets/images/menu_forward.png"],
                recall: ["Recall", "\u21B6", "assets/images/menu_recall.png"],
                save: ["Save", "\u2913", "assets/images/menu_save.png"],
                folder: ["Open the folder...", "\u2750", ""],
                "delete": ["Delete", "\u2715", "assets/images/menu_delete.png"],
                multiple: ["Multiple", "\u2611", "assets/images/menu_multiple.png"]
            })

            function _item(id) {
                if (id === "separator")
                    return separatorComponent.createObject(toolbar)
                const look = _looks[id]
                const props = { text: L.lg(look[0]), icon: look[1] }
                if (look[2] !== "") {
                    props.image = look[2]
                    props.imageSize = Units.u(42)
                }
                const item = itemComponent.createObject(toolbar, props)
                const m = toolbar.message
                item.tap.connect(function () {
                    if (id === "multiple") {
                        if (!toolbar.selectHandle)
                            return
                        toolbar.selectHandle.openSelectControl()
                        toolbar.selectHandle.select(String(m.uuid))
                        return
                    }
                    MessageMedia.runMenuEntry(id, m)
                })
                return item
            }

            function entries() {
                return new Promise(function (resolve) {
                    MessageMedia.menuEntries(toolbar.message).then(function (ids) {
                        const out = []
                        for (let i = 0; i < ids.length; ++i)
                            out.push(menu._item(ids[i]))
                        resolve(out)
                    })
                })
            }
        }
    }
}
