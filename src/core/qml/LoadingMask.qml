pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core

// The loading mask: a grey veil that takes every click and key while it shows, with a
// dark box, a spinner and the optional status text. A tap does not dismiss it. The
// window's own buttons under it (minimise, maximise, close) stay usable: a sign-in can
// hold the mask for minutes.
FocusScope {
    id: mask

    property string text
    // The items whose presses pass through, found by name under this item's window.
    readonly property var windowButtonNames: ["minimiseButton", "maximiseButton", "closeButton"]

    function windowButtonAt(x, y) {
        const root = mask.Window.contentItem
        if (!root)
            return null
        const queue = [root]
        while (queue.length > 0) {
            const item = queue.shift()
            if (item === mask || !item.visible)
                continue
            if (windowButtonNames.indexOf(item.objectName) >= 0) {
                const p = item.mapFromItem(mask, x, y)
                if (item.contains(p))
                    return item
                continue
            }
            for (let i = 0; i < item.children.length; ++i)
                queue.push(item.children[i])
        }
        return null
    }

    focus: true
    Keys.onPressed: event => event.accepted = true

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
        onPressed: mouse => mouse.accepted = mask.windowButtonAt(mouse.x, mouse.y) === null
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.max(100, column.implicitWidth + 40)
        height: column.implicitHeight + 40
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.5)

        Column {
            id: column
            anchors.centerIn: parent
            spacing: 12

            Item {
                id: spinner
                anchors.horizontalCenter: parent.horizontalCenter
                width: 32
                height: 32
                Repeater {
                    model: 8
                    Rectangle {
                        required property int index
                        width: 5; height: 5; radius: 2.5
                        color: "white"
                        opacity: 0.25 + 0.75 * index / 7
                        x: spinner.width / 2 - width / 2 + 13 * Math.cos(index * Math.PI / 4)
                        y: spinner.height / 2 - height / 2 + 13 * Math.sin(index * Math.PI / 4)
                    }
                }
                RotationAnimator on rotation {
                    from: 0
                    to: 360
                    duration: 1000
                    loops: Animation.Infinite
                    running: mask.visible
                }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: mask.text !== ""
                text: mask.text
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: "white"
            }
        }
    }
}
