import QtQuick
import Kavrel.Core
import Kavrel.Shell

// The "+" button of the tab page bars (phone layout): "Create group chat" and
// "Add friend" in a menu below it. The entries are ready-made; their texts follow the
// language, so a menu opened after a change shows the new one.
VymPopMenu {
    id: menu

    property list<VymMenuElement> entries: [
        VymMenuItem {
            text: L.lg("Create group chat")
            image: "assets/images/group_chat.png"
            imageSize: Units.u(40)
            padding: Units.u(20)
            onTap: actions.openCreateGroup()
        },
        VymMenuItem {
            text: L.lg("Add friend")
            image: "assets/images/add_friend.png"
            imageSize: Units.u(40)
            padding: Units.u(20)
            onTap: AppRouter.navigateTo("/pages/add_friend")
        }
    ]

    FrameActions { id: actions }

    width: Units.u(44)
    height: Units.u(44)
    pressType: PressType.SingleClick
    controller: PopupMenuController {}
    position: VymMenuPosition.Bottom
    menuType: VymMenuType.Vertical
    fontSize: Units.u(32)
    menuBuilder: function () {
        const out = []
        for (let i = 0; i < menu.entries.length; ++i)
            out.push(menu.entries[i])
        return out
    }

    Image {
        width: Units.u(44)
        height: Units.u(44)
        source: ImageSource.url("assets/images/plus.png")
        sourceSize: Qt.size(width * 2, height * 2)
        fillMode: Image.PreserveAspectFit
    }
}
