import QtQuick
import Kavrel.Shell

// A pressable area: drawn at opacity 0.7 while pressed, or on `pressColor` when given.
// It reacts only while enabled; a drag that starts on it clears the press without a tap.
Item {
    id: root

    default property alias content: box.data
    // Background while not pressed; used only together with pressColor.
    property var color: undefined
    // Background while pressed; without it the press is shown by opacity.
    property var pressColor: undefined
    readonly property bool hasPressColor: pressColor !== undefined && pressColor !== null
    // Corner radius of the fill.
    property real radius: 0
    readonly property bool pressed: _isPressed
    property bool _isPressed: false
    property bool _dragged: false
    property point _pressPos

    signal tap()

    implicitWidth: box.childrenRect.width
    implicitHeight: box.childrenRect.height
    onEnabledChanged: if (!enabled) _isPressed = false

    Rectangle {
        anchors.fill: parent
        visible: root.hasPressColor
        radius: root.radius
        color: root._isPressed && root.hasPressColor ? root.pressColor : (root.color !== undefined && root.color !== null ? root.color : "transparent")
    }

    Item {
        id: box
        anchors.fill: parent
        opacity: !root.hasPressColor && root._isPressed ? 0.7 : 1
    }

    MouseArea {
        anchors.fill: parent
        enabled: root.enabled
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        onPressed: function (event) {
            if (event.button !== Qt.LeftButton) {
                event.accepted = true // a right click does nothing else
                return
            }
            root._pressPos = Qt.point(event.x, event.y)
            root._dragged = false
            root._isPressed = true
        }
        onPositionChanged: function (event) {
            if (!root._isPressed)
                return
            const d = Qt.styleHints.startDragDistance
            if (Math.abs(event.x - root._pressPos.x) > d || Math.abs(event.y - root._pressPos.y) > d) {
                root._dragged = true
                root._isPressed = false
            }
        }
        onReleased: root._isPressed = false
        onCanceled: root._isPressed = false
        onClicked: function (event) {
            if (event.button !== Qt.LeftButton || root._dragged)
                return
            root.tap()
            root._isPressed = false
        }
    }
}
