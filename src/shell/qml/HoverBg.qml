import QtQuick
import Kavrel.Shell
import Kavrel.Core

// A background that lights up while the mouse is over it or while it is pressed.
// The release switches it off 100 ms after the button goes up, even with the pointer
// still over it; a move of more than 10 px from the press along either axis switches
// it off too. While `selected`, it stays lit and the hover logic is frozen.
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
        onHoveredChanged: {
            if (hovered) {
                if (!root._isHover && !root.selected) {
                    root._on()
                    root.hover()
                }
            } else if (root._isHover && !root.selected) {
                root._off()
                root.unHover()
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
