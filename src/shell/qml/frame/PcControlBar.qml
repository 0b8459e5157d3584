pragma ComponentBehavior: Bound
import QtQuick
import Kavrel.Core
import Kavrel.Shell

// The window buttons of the frameless window: minimise, maximise or restore, close.
// With a controller the maximise glyph follows the header's toggles; without one only
// its own. Either way it also follows the window's real state when that changes.
Item {
    id: bar

    property PcControlBarController controller: null
    readonly property PcControlBarController _controller: controller ? controller : ownController
    property bool maximised: false

    readonly property color glyph: "#222222"
    property color closeGlyph: glyph

    implicitWidth: Global.isPc ? buttons.implicitWidth : 0
    implicitHeight: Global.isPc ? buttons.implicitHeight : 0
    visible: Global.isPc

    PcControlBarController { id: ownController }

    Component.onCompleted: maximised = _controller.isMaxWindow

    Connections {
        target: bar._controller
        function onIsMaxWindowChanged() { bar.maximised = bar._controller.isMaxWindow }
    }
    Connections {
        target: AppWindowListener
        function onWindowChanged() { bar.maximised = AppWindowListener.maximized }
    }

    function toggleWindowMax() {
        if (AppWindowListener.isMaximized()) {
            AppWindowListener.restore()
            maximised = false
        } else {
            AppWindowListener.maximize()
            maximised = true
        }
    }

    component WindowButton: HoverBg {
        width: 26
        height: 26
        padding: 3
        color: "transparent"
    }

    // The whole row drags the window and maximises on a double-click.
    WindowGestureArea {
        id: gestures
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: buttons.implicitWidth
        height: buttons.implicitHeight
        onDoubleClicked: bar.toggleWindowMax()

        Row {
            id: buttons

            WindowButton {
                objectName: "minimiseButton"
                onTap: AppWindowListener.minimize()
                Item {
                    width: 20; height: 20
                    Rectangle { anchors.centerIn: parent; width: 12; height: 1.5; color: bar.glyph }
                }
            }

            WindowButton {
                objectName: "maximiseButton"
                onTap: bar.toggleWindowMax()
                Item {
                    width: 20; height: 20
                    // Maximise: one square.
                    Rectangle {
                        visible: !bar.maximised
                        anchors.centerIn: parent
                        width: 11; height: 11
                        color: "transparent"
                        border.color: bar.glyph
                        border.width: 1.5
                    }
                    // Restore: two overlapping squares.
                    Item {
                        objectName: "restoreGlyph"
                        visible: bar.maximised
                        anchors.centerIn: parent
                        width: 12; height: 12
                        Rectangle {
                            x: 3; y: 0
                            width: 9; height: 9
                            color: "transparent"
                            border.color: bar.glyph
                            border.width: 1.5
                        }
                        Rectangle {
                            x: 0; y: 3
                            width: 9; height: 9
                            color: "transparent"
                            border.color: bar.glyph
                            border.width: 1.5
                        }
                    }
                }
            }

            WindowButton {
                objectName: "closeButton"
                highlightColor: Theme.danger
                onTap: AppWindowListener.closeWindow()
                onHover: bar.closeGlyph = "white"
                onUnHover: bar.closeGlyph = bar.glyph
                Item {
                    width: 20; height: 20
                    Repeater {
                        model: [45, -45]
                        Rectangle {
                            required property int modelData
                            anchors.centerIn: parent
                            width: 14; height: 1.5
                            rotation: modelData
                            color: bar.closeGlyph
                        }
                    }
                }
            }
        }
    }
}
