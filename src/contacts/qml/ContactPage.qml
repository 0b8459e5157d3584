import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Contacts

// The "contact" tab: the page bar with the contact search, and the grouped contact list.
// The friend list is refreshed when the page is made and each time the tab becomes current.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null

    objectName: "contactPage"
    color: Theme.background

    Component.onCompleted: Contacts.refreshList()
    Connections {
        target: AppRouter
        function onTabPageNameChanged() {
            if (AppRouter.tabPageName === "contact")
                Contacts.refreshList()
        }
    }

    ContactsPageBar {
        id: bar
        width: parent.width
        title: L.lg("Contacts Book")
        trailing: Image {
            objectName: "contactSearch"
            width: Units.u(44)
            height: Units.u(44)
            source: ImageSource.url("assets/images/search_1.png")
            sourceSize: Qt.size(width * 2, height * 2)
            fillMode: Image.PreserveAspectFit
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: UI.fullScreenPopup("SearchContactPage")
            }
        }
    }

    ContactList {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
    }
}
