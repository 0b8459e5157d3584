import QtQuick
import Kavrel.Core
import Kavrel.Shell

// The "+" button of the work screen: "Create task" in a menu below it. The entry is
// ready-made; its text follows the language, so a menu opened after a change shows
// the new one.
VymPopMenu {
    id: menu

    property list<VymMenuElement> entries: [
        VymMenuItem {
            text: L.lg("Create task")
            image: "assets/images/add_task.png"
            imageSize: Units.u(40)
            padding: Units.u(20)
            onTap: AppRouter.navigateTo("/pages/add_task")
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
