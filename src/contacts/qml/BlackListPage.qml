pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell
import Kavrel.Contacts

// The users the signed-in user has blocked, each with "Delete" (asked first).
Rectangle {
    id: page

    property string pageName
    property var navEntry: null

    objectName: "blackListPage"
    color: "white"

    ListModel { id: rows }

    Component.onCompleted: Contacts.blackList().then(function (list) {
        rows.clear()
        for (let i = 0; i < list.length; ++i)
            rows.append({ userId: String(list[i].user_id), name: typeof list[i].name === "string" ? list[i].name : "" })
    })

    function removeRow(userId) {
        UI.confirm(L.lg("Are you sure to remove from the blacklist?"), function () {
            Contacts.changeRelation(Contacts.profileOf(userId), "unblock").then(function (changed) {
                if (!changed)
                    return
                for (let i = 0; i < rows.count; ++i) {
                    if (rows.get(i).userId === userId) {
                        rows.remove(i)
                        break
                    }
                }
            })
        })
    }

    ContactsPageBar {
        id: bar
        width: parent.width
        navEntry: page.navEntry
        title: L.lg("Blacklist")
    }

    ListView {
        objectName: "blackRows"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: rows
        delegate: Item {
            required property string userId
            required property string name
            objectName: "blackRow"
            width: ListView.view.width
            height: Units.u(110)
            Text {
                x: Units.u(30)
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - Units.u(220)
                text: parent.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Units.u(28)
                color: Theme.text
            }
            SmallButton {
                objectName: "blackDelete"
                anchors.right: parent.right
                anchors.rightMargin: Units.u(30)
                anchors.verticalCenter: parent.verticalCenter
                text: L.lg("Delete")
                bgColor: Theme.danger
                onTap: page.removeRow(parent.userId)
            }
            Rectangle { anchors.bottom: parent.bottom; x: Units.u(30); width: parent.width - Units.u(30); height: 1; color: Theme.divider }
        }
    }

    NoData {
        objectName: "blackEmpty"
        anchors.centerIn: parent
        visible: rows.count === 0
    }
}
