import QtQuick
import Kavrel.Shell

// The 8 px handle at the top edge of the composer: vertical drag steps go to drag(dy)
// unless their direction is refused.
Item {
    id: root

    property real thickness: 0
    property color color: "#9E9E9E"
    property bool allowUp: true
    property bool allowDown: true
    property real _lastY: 0

    signal drag(real dy)

    implicitHeight: 8
    implicitWidth: parent ? parent.width : 0

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: root.thickness
        color: root.color
        visible: root.thickness > 0
    }

    MouseArea {
        anchors.fill: parent
        // Qt has no resize-up or resize-down cursor: the split cursor stands for down only.
        cursorShape: root.allowUp && root.allowDown ? Qt.SizeVerCursor
                   : root.allowDown ? Qt.SplitVCursor : Qt.UpArrowCursor
        onPressed: function (e) { root._lastY = mapToGlobal(e.x, e.y).y }
        onPositionChanged: function (e) {
            const y = mapToGlobal(e.x, e.y).y
            const dy = y - root._lastY
            root._lastY = y
            if (ShellHelpers.dividerPasses(dy, root.allowUp, root.allowDown))
                root.drag(dy)
        }
    }
}
