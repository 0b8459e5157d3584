import QtQuick
import Kavrel.Core
import Kavrel.Shell

// What the "+" menus and the account menu open; each menu holds one.
QtObject {
    id: actions

    // The picker's first row: a group without chosen members.
    readonly property Component createGroupRow: Component {
        ListCell {
            title: L.lg("Create a group chat directly")
            iconPath: "assets/images/group.png"
            iconSize: Units.u(48)
            bottomLineWidget: Rectangle { implicitHeight: 1; color: Theme.divider }
            // No ids here: the picker may build the row in a context of its own.
            onTap: {
                if (AppRouter.rootNavigator.canPop)
                    AppRouter.pop()
                ShellFrame.createGroup([])
            }
        }
    }

    // The picker is the top entry of the root navigator; it closes only when it can.
    function closePicker() {
        if (AppRouter.rootNavigator.canPop)
            AppRouter.pop()
    }

    // The contact picker, full screen: its choice becomes a new group.
    function openCreateGroup() {
        UI.fullScreenPopup("ContactSelectPage", {
            properties: {
                selectCallback: function (contacts) {
                    actions.closePicker()
                    ShellFrame.createGroup(contacts || [])
                },
                headerCell: actions.createGroupRow
            }
        })
    }

    function openSearch() {
        UI.fullScreenPopup("SearchPage")
    }

    function openSearchUser() {
        UI.fullScreenPopup("SearchUserPage")
    }

    function confirmLogout() {
        UI.confirm(L.lg("Are you sure to exit the current account?"), function () {
            ShellFrame.logout()
        })
    }
}
