import QtQuick
import Kavrel.Shell
import Kavrel.Core

// A background that lights up while the mouse is over it or while it is pressed.
// The release switches it off 100 ms after the button goes up, even with the pointer
// still over it; a move of more than 10 px from the press along either axis switches
// it off too. While `selected`, it stays lit and the hover logic is frozen.
// A control made under a pointer that has not moved since (a list that appears under
// the place of the last click) lights only once the pointer moves: until then the hover
// it is told of is where the pointer was, not where it is.
Item {
    id: root

    default property alias content: box.data
    property color color: Theme.background
    property color highlightColor: Theme.highlight
    property bool selected: false
    // Space between the background's edge and the child: a number or {left, top, right, bottom}.
    property var padding: 0
    property int releaseDelay: 100
    property real moveThreshold: 10

    readonly property bool isHover: _isHover
    readonly property bool pressed: mouse.pressed
    property bool _isHover: false
    property point _pressPosition
    property bool _hasPress: false
    property bool _longPressed: false
    // The pointer's moves counted when this control was made: a hover before the next
    // one places the pointer where it was then.
    readonly property int _madeAtMove: PointerMoves.serial()
    function _pointerMoved() { return PointerMoves.serial() !== _madeAtMove }

    signal tap()
    signal hover()
    signal unHover()
    signal longPress()

    readonly property var _pad: Insets.of(padding)
    implicitWidth: box.childrenRect.width + _pad.left + _pad.right
    implicitHeight: box.childrenRect.height + _pad.top + _pad.bottom

    function _on() { _isHover = true }
    function _off() { _isHover = false }

    // While selected, the highlight logic is frozen: a press lights it and a drag or the
    // release timer would not switch it off. Once no longer selected, a highlight that
    // the pointer has left goes, or the row would stay lit with the pointer elsewhere.
    onSelectedChanged: {
        if (!selected && _isHover && !hoverHandler.hovered && !mouse.pressed) {
            unHover()
            _off()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: root._isHover || root.selected ? root.highlightColor : root.color
    }

    Item {
        id: box
        anchors.fill: parent
        anchors.leftMargin: root._pad.left
        anchors.topMargin: root._pad.top
        anchors.rightMargin: root._pad.right
        anchors.bottomMargin: root._pad.bottom
    }

    HoverHandler {
        id: hoverHandler
        cursorShape: Qt.PointingHandCursor
        function light() {
            if (!root._isHover && !root.selected) {
                root._on()
                root.hover()
            }
        }
        property bool waitingForMove: false
        onHoveredChanged: {
            waitingForMove = false
            if (hovered) {
                if (root._pointerMoved())
                    light()
                else
                    waitingForMove = true
            } else if (root._isHover && !root.selected) {
                root._off()
                root.unHover()
            }
        }
        // The first real move over a control that was made under a still pointer.
        onPointChanged: {
            if (waitingForMove && hovered && root._pointerMoved()) {
                waitingForMove = false
                light()
            }
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor

        onPressed: function (event) {
            root._pressPosition = mapToGlobal(event.x, event.y)
            root._hasPress = true
            root._longPressed = false
            root.hover()
            root._on()
        }
        onPositionChanged: function (event) {
            if (!pressed || !root._hasPress || root.selected)
                return
            const p = mapToGlobal(event.x, event.y)
            if (Math.abs(p.x - root._pressPosition.x) > root.moveThreshold
                    || Math.abs(p.y - root._pressPosition.y) > root.moveThreshold) {
                root._pressPosition = p
                root.unHover()
                root._off()
            }
        }
        onReleased: {
            releaseTimer.restart()
            if (root._longPressed && root._isHover && !root.selected) {
                root.unHover()
                root._off()
            }
        }
        onCanceled: releaseTimer.restart()
        onClicked: {
            root.unHover()
            root.tap()
            root._off()
        }
        onPressAndHold: {
            root._longPressed = true
            root.longPress()
        }
    }

    // Destroyed with the control, so it never fires on a control that is gone.
    Timer {
        id: releaseTimer
        interval: root.releaseDelay
        onTriggered: {
            if (!root.selected) {
                root.unHover()
                root._off()
            }
        }
    }
}
