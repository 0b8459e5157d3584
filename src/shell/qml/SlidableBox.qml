import QtQuick
import Kavrel.Shell

// A list row swiped sideways to uncover its end actions. Opening a row closes the other
// open rows of its group; while a row of the group is open, the rows of the group pass
// no pointer events to their content and a tap on one closes the open rows. An open row
// closes when its list scrolls. The row registers with its page's controller while alive.
Item {
    id: root

    default property alias content: contentBox.data
    property SlidableBoxController controller: null
    property string groupTag
    property Component endActionPane: null
    property int animationDuration: 200

    readonly property bool isOpen: _open
    readonly property real offset: _offset
    property bool _open: false
    property real _offset: 0
    property real _dragStart: 0
    property bool _groupLocked: false
    readonly property real _paneWidth: pane.item ? pane.item.implicitWidth : 0
    readonly property var _list: _findList()

    function open() {
        if (_paneWidth <= 0)
            return
        _offset = -_paneWidth
        if (!_open) {
            _open = true
            SlidableGroups.opened(groupTag, root)
        }
    }
    function close() {
        _offset = 0
        if (_open) {
            _open = false
            SlidableGroups.closed(groupTag, root)
        }
    }
    function _findList() {
        for (let o = parent; o; o = o.parent) {
            if (o instanceof Flickable)
                return o
        }
        return null
    }

    implicitWidth: contentBox.childrenRect.width
    implicitHeight: contentBox.childrenRect.height
    clip: true

    Component.onCompleted: if (controller) controller.add(root)
    Component.onDestruction: {
        if (controller)
            controller.dispose(root)
        if (_open)
            SlidableGroups.closed(groupTag, root)
    }

    Connections {
        target: SlidableGroups
        function onGroupChanged(tag) {
            if (tag === root.groupTag)
                root._groupLocked = SlidableGroups.hasOpen(root.groupTag)
        }
    }
    Connections {
        target: root._list
        ignoreUnknownSignals: true
        function onContentYChanged() { if (root._open) root.close() }
    }

    Loader {
        id: pane
        anchors.right: parent.right
        height: parent.height
        width: root._paneWidth
        sourceComponent: root.endActionPane
    }

    Item {
        id: contentBox
        x: root._offset
        width: root.width
        height: root.height
        Behavior on x {
            enabled: !drag.active
            NumberAnimation { duration: root.animationDuration; easing.type: Easing.OutCubic }
        }
    }

    // While the group has an open row, the content takes no pointer events.
    MouseArea {
        anchors.fill: contentBox
        visible: root.groupTag !== "" && root._groupLocked
        onClicked: SlidableGroups.closeAll(root.groupTag)
    }

    DragHandler {
        id: drag
        target: null
        yAxis.enabled: false
        grabPermissions: PointerHandler.CanTakeOverFromAnything
        onActiveChanged: {
            if (active) {
                root._dragStart = root._offset
            } else if (root._offset < -root._paneWidth / 2) {
                root.open()
            } else {
                root.close()
            }
        }
        onTranslationChanged: {
            if (active)
                root._offset = Math.max(-root._paneWidth, Math.min(0, root._dragStart + translation.x))
        }
    }
}
