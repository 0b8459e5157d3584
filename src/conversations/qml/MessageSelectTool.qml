import QtQuick
import Kavrel.Core
import Kavrel.Messaging

// The bar of multi-select mode: one delete button, which asks before deleting the ticked
// messages.
Rectangle {
    id: bar
    property ChatMessageController selectHandle: null

    objectName: "selectTool"
    height: Units.u(110)
    color: Theme.navigationBar
    Rectangle { width: parent.width; height: 1; color: Theme.navigationShadow }

    Text {
        objectName: "selectDelete"
        anchors.centerIn: parent
        text: "\u{1F5D1}"
        font.pixelSize: Units.u(44)
        color: Theme.text
        MouseArea {
            anchors.fill: parent
            anchors.margins: -10
            onClicked: if (bar.selectHandle) bar.selectHandle.doDelete()
        }
    }
}
