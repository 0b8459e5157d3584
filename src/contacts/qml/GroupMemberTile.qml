import QtQuick
import Kavrel.Core
import Kavrel.Shell

// One member of a group: avatar over the name; taps only when `tappable`.
Item {
    id: tile

    property var member: ({})
    property bool tappable: false

    signal tap()

    objectName: "memberTile"
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: Units.u(5)
        VymAvatar {
            anchors.horizontalCenter: parent.horizontalCenter
            size: Units.u(80)
            record: tile.member
        }
        Text {
            objectName: "memberName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: tile.member && tile.member.name !== undefined && tile.member.name !== null ? String(tile.member.name) : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Units.u(24)
            color: Theme.text
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: tile.tappable
        cursorShape: tile.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: tile.tap()
    }
}
