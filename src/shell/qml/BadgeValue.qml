import QtQuick
import Kavrel.Shell

// The count label: at least minSize wide and high, "99+" from 100 on.
Item {
    id: root

    property int count: 0
    property real minSize: 8
    property real fontSize: 10
    property color color: "white"

    implicitWidth: Math.max(minSize, label.implicitWidth)
    implicitHeight: Math.max(minSize, label.implicitHeight)

    Text {
        id: label
        objectName: "badgeLabel"
        anchors.centerIn: parent
        text: ShellHelpers.badgeText(root.count)
        textFormat: Text.PlainText
        color: root.color
        font.pixelSize: root.fontSize
    }
}
