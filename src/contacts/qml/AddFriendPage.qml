import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Contacts

// The way into the account search, with the user's own account id and QR code.
Rectangle {
    id: page

    property string pageName
    property var navEntry: null
    readonly property var me: Global.userInfo || ({})

    objectName: "addFriendPage"
    color: Theme.pageBackground

    ContactsPageBar {
        id: bar
        width: parent.width
        navEntry: page.navEntry
        title: L.lg("Add friend")
    }

    Column {
        anchors.top: bar.bottom
        anchors.topMargin: Units.u(20)
        width: parent.width
        spacing: Units.u(30)

        Rectangle {
            objectName: "searchUserBox"
            x: Units.u(30)
            width: parent.width - Units.u(60)
            height: Units.u(80)
            radius: Units.u(10)
            color: "white"
            Row {
                anchors.centerIn: parent
                spacing: Units.u(10)
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Units.u(32); height: Units.u(32)
                    source: ImageSource.url("assets/images/search.png")
                    sourceSize: Qt.size(width * 2, height * 2)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: L.lg("Account/Phone")
                    textFormat: Text.PlainText
                    font.pixelSize: Units.u(28)
                    color: Theme.hintText
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: UI.fullScreenPopup("SearchUserPage")
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Units.u(10)
            Text {
                objectName: "myId"
                anchors.verticalCenter: parent.verticalCenter
                text: L.lg("My ID") + "\uFF1A" + (page.me.username ? String(page.me.username) : "")
                textFormat: Text.PlainText
                font.pixelSize: Units.u(26)
                color: Theme.text
            }
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 24; height: 24
                source: ImageSource.url("assets/images/qr.png")
                sourceSize: Qt.size(48, 48)
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: AppRouter.navigateTo("/pages/my_qr")
                }
            }
        }
    }
}
