import QtQuick
import Kavrel.Shell

// Wraps a list (a Flickable or ListView) and turns its scrolling into two callbacks:
// bottomReached() once per scroll when it comes within bottomThreshold of its far end
// while moving towards it, topReached() once per drag pulled more than topThreshold
// beyond its start. (An Item's top and bottom are its anchor lines, hence the names.)
// In a list laid out bottom to top the far end is at the top of the screen.
Item {
    id: root

    default property alias content: box.data
    property real topThreshold: 50
    property real bottomThreshold: 50
    // The list; the first Flickable child when not given.
    property Flickable flickable: null

    signal topReached()
    signal bottomReached()

    readonly property Flickable _list: flickable ? flickable : _firstFlickable()
    property real _lastOffset: 0

    function _firstFlickable() {
        for (let i = 0; i < box.children.length; ++i) {
            if (box.children[i] instanceof Flickable)
                return box.children[i]
        }
        return null
    }
    // Offset from the list's start, in the list's own direction.
    function _offset() {
        const f = _list
        if (f.verticalLayoutDirection === ListView.BottomToTop)
            return (f.originY + f.contentHeight - f.height) - f.contentY
        return f.contentY - f.originY
    }
    function _max() {
        return Math.max(0, _list.contentHeight - _list.height)
    }

    implicitWidth: box.childrenRect.width
    implicitHeight: box.childrenRect.height

    PullRefreshState {
        id: tracker
        topThreshold: root.topThreshold
        bottomThreshold: root.bottomThreshold
        onTop: root.topReached()
        onBottom: root.bottomReached()
    }

    Connections {
        target: root._list
        function onContentYChanged() {
            const p = root._offset()
            const d = p - root._lastOffset
            root._lastOffset = p
            if (root._list.moving || root._list.dragging || root._list.flicking)
                tracker.update(p, root._max(), d)
        }
        function onMovementStarted() { root._lastOffset = root._offset() }
        function onMovementEnded() { tracker.end() }
    }

    Item {
        id: box
        anchors.fill: parent
    }
}
