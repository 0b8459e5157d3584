import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Messaging
import Kavrel.Conversations

// The emoji tool: a menu above the button holding the picker. A pick goes into the input
// at the cursor, closes the menu and gives the input the focus.
VymPopMenu {
    id: root

    // The composer's text input (the shared text controller).
    property Item textInput: null
    property MessageSenderController composer: null

    objectName: "faceTool"
    pressType: PressType.None
    controller: PopupMenuController { id: popup }
    menuType: VymMenuType.Vertical
    position: VymMenuPosition.Top
    menuBuilder: function () { return [pickerEntry] }

    function insert(emoji) {
        if (textInput) {
            const at = textInput.cursorPosition
            textInput.insert(at, emoji)
            textInput.cursorPosition = at + emoji.length
        }
        popup.hideMenu()
        if (root.composer)
            root.composer.focus()
    }

    property VymMenuItem pickerEntry: VymMenuItem {
        padding: 0
        view: Component {
            Item {
                implicitWidth: Units.u(750)
                implicitHeight: Units.u(700)
                EmojiBox {
                    anchors.fill: parent
                    onSelected: function (emoji) { root.insert(emoji) }
                }
            }
        }
    }

    MessagePcTool {
        image: "assets/images/face.png"
        onActivated: popup.showMenu()
    }
}
