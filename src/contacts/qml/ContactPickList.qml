pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell

// The picker's rows: a tick, the avatar and the name of each candidate (a model of
// `record` roles); a tap asks for its tick to flip. headerCell, when given, is the first
// row, as wide as the list.
ListView {
    id: list

    property var ticked: []
    property Component headerCell: null

    signal toggled(var record)

    function isTicked(userId) {
        for (let i = 0; i < list.ticked.length; ++i)
            if (String(list.ticked[i].user_id) === userId)
                return true
        return false
    }

    objectName: "selectRows"
    clip: true
    header: list.headerCell
    onHeaderItemChanged: if (list.headerItem) list.headerItem.width = Qt.binding(() => list.width)

    delegate: HoverBg {
        id: row
        required property var record
        readonly property string userId: String(record.user_id)
        readonly property bool on: list.isTicked(userId)
        objectName: "selectRow"
        width: ListView.view.width
        height: Units.u(120)
        onTap: list.toggled(row.record)
        Image {
            id: tick
            x: Units.u(30)
            anchors.verticalCenter: parent.verticalCenter
            width: Units.u(40); height: Units.u(40)
            source: ImageSource.url("assets/images/radio_" + (row.on ? "1" : "0") + ".png")
            sourceSize: Qt.size(width * 2, height * 2)
        }
        VymAvatar {
            id: avatar
            anchors.left: tick.right
            anchors.leftMargin: Units.u(20)
            anchors.verticalCenter: parent.verticalCenter
            size: Units.u(80)
            record: row.record
        }
        Text {
            objectName: "selectName"
            anchors.left: avatar.right
            anchors.leftMargin: Units.u(20)
            anchors.right: parent.right
            anchors.rightMargin: Units.u(30)
            anchors.verticalCenter: parent.verticalCenter
            text: row.record.user_nick ? String(row.record.user_nick) : String(row.record.name || "")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Units.u(28)
            color: Theme.text
        }
        Rectangle { anchors.bottom: parent.bottom; anchors.left: avatar.left; anchors.right: parent.right; height: 1; color: Theme.divider }
    }
}
