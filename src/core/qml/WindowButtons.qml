pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core

// Minimise, maximise or restore (while the window is resizable) and close, for the
// frameless window. Close goes to the tray while signed in.
Row {
    id: buttons

    readonly property real buttonSize: 26
    readonly property color glyph: "#222222"

    Item {
        width: buttons.buttonSize; height: buttons.buttonSize
        Rectangle { anchors.fill: parent; color: Theme.highlight; visible: minArea.containsMouse }
        Rectangle { anchors.centerIn: parent; width: 12; height: 1.5; color: buttons.glyph }
        MouseArea { id: minArea; anchors.fill: parent; hoverEnabled: true; onClicked: AppWindowListener.minimize() }
    }
    Item {
        visible: AppWindowListener.resizable
        width: buttons.buttonSize; height: buttons.buttonSize
        Rectangle { anchors.fill: parent; color: Theme.highlight; visible: maxArea.containsMouse }
        Rectangle {
            anchors.centerIn: parent
            width: 11; height: 11
            color: "transparent"
            border.color: buttons.glyph
            border.width: 1.5
        }
        MouseArea { id: maxArea; anchors.fill: parent; hoverEnabled: true; onClicked: AppWindowListener.toggleMaximize() }
    }
    Item {
        width: buttons.buttonSize; height: buttons.buttonSize
        Rectangle { anchors.fill: parent; color: Theme.danger; visible: closeArea.containsMouse }
        Repeater {
            model: [45, -45]
            Rectangle {
                required property int modelData
                anchors.centerIn: parent
                width: 14; height: 1.5
                rotation: modelData
                color: closeArea.containsMouse ? "white" : buttons.glyph
            }
        }
        MouseArea { id: closeArea; anchors.fill: parent; hoverEnabled: true; onClicked: AppWindowListener.closeWindow() }
    }
}
