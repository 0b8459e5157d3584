import QtQuick
import Kavrel.Shell

// Lets the user drag its child around inside the parent. The shift is painting only:
// the layout keeps the box where its parent put it. The running drag sum is kept without
// limits, so past an edge the box waits there until the pointer comes back as far.
Item {
    id: root

    default property alias content: box.data
    readonly property point offset: _offset
    property point _offset: Qt.point(0, 0)
    property point _dragOffset: Qt.point(0, 0)
    property point _last

    implicitWidth: box.childrenRect.width
    implicitHeight: box.childrenRect.height

    Item {
        id: box
        width: root.width
        height: root.height
        transform: Translate { x: root._offset.x; y: root._offset.y }

        MouseArea {
            anchors.fill: parent
            z: -1
            onPressed: function (e) { root._last = mapToGlobal(e.x, e.y) }
            onPositionChanged: function (e) {
                // Global points: the box moves under the pointer, its own coordinates with it.
                const p = mapToGlobal(e.x, e.y)
                root._dragOffset = Qt.point(root._dragOffset.x + p.x - root._last.x,
                                            root._dragOffset.y + p.y - root._last.y)
                root._last = p
                const parentItem = root.parent
                if (!parentItem || root.width <= 0 || root.height <= 0)
                    return
                root._offset = ShellHelpers.dragMoveOffset(root._dragOffset,
                                                           Qt.size(parentItem.width, parentItem.height),
                                                           Qt.size(root.width, root.height),
                                                           Qt.point(root.x, root.y))
            }
        }
    }
}
