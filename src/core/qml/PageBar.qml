import QtQuick
import Kavrel.Core

// A plain page bar: back button when the page can go back, the title in the middle.
// Dragging it moves the frameless window.
Rectangle {
    id: bar

    property string title
    property bool canGoBack: false
    signal back()

    height: Units.u(88)
    color: Theme.navigationBar

    MouseArea {
        anchors.fill: parent
        onPressed: AppWindowListener.startDrag()
        onDoubleClicked: AppWindowListener.toggleMaximize()
    }

    Item {
        id: backButton
        visible: bar.canGoBack
        width: height
        height: parent.height
        Rectangle {
            width: Units.u(20); height: Units.u(3); radius: height / 2
            color: Theme.navigationIndicator
            x: parent.width / 2 - Units.u(6); y: parent.height / 2 - Units.u(6)
            rotation: -45
            transformOrigin: Item.Left
        }
        Rectangle {
            width: Units.u(20); height: Units.u(3); radius: height / 2
            color: Theme.navigationIndicator
            x: parent.width / 2 - Units.u(6); y: parent.height / 2 - Units.u(6)
            rotation: 45
            transformOrigin: Item.Left
        }
        MouseArea {
            anchors.fill: parent
            onClicked: bar.back()
        }
    }

    Text {
        anchors.centerIn: parent
        width: parent.width - 2 * parent.height
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: bar.title
        textFormat: Text.PlainText
        font.pixelSize: Units.u(Theme.headlineSmall.size)
        font.weight: Theme.headlineSmall.weight
        color: Theme.headlineSmall.color
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.navigationShadow
    }
}
