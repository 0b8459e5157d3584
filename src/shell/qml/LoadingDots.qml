pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Shell

// Three dots that bounce in turn, one cycle every 1400 ms.
Row {
    id: root

    property real size: 20
    property color color: "#999999"
    spacing: size / 4

    Repeater {
        model: 3
        Item {
            id: slot
            required property int index
            width: root.size / 2
            height: root.size
            Rectangle {
                id: dot
                width: parent.width
                height: width
                radius: width / 2
                color: root.color
                y: parent.height - height
                SequentialAnimation on y {
                    loops: Animation.Infinite
                    running: root.visible
                    PauseAnimation { duration: slot.index * 160 }
                    NumberAnimation { to: 0; duration: 350; easing.type: Easing.OutQuad }
                    NumberAnimation { to: slot.height - dot.height; duration: 350; easing.type: Easing.InQuad }
                    PauseAnimation { duration: 700 - slot.index * 160 }
                }
            }
        }
    }
}
