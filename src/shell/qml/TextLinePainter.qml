import QtQuick
import Kavrel.Shell

// Paints one thick line behind its child, along its bottom edge: the marker stroke under
// the login and password-recovery titles.
Item {
    id: root

    default property alias content: box.data
    property real strokeWidth: 9
    property color color: "#441D9BF0"
    property point offset: Qt.point(0, 1)

    implicitWidth: box.childrenRect.width
    implicitHeight: box.childrenRect.height

    Rectangle {
        x: root.offset.x
        // Centred on height - strokeWidth: from 1.5 to 0.5 strokes above the bottom edge.
        y: root.height - 1.5 * root.strokeWidth + root.offset.y
        width: root.width
        height: root.strokeWidth
        color: root.color
    }
    Item {
        id: box
        anchors.fill: parent
    }
}
